// A verb of qvset as the command line knows it: the subcommand it adds, with its
// options, and what it runs once the line is parsed. A verb is one file,
// verbs/NAME.cpp, whose maker is listed once in QV_EACH_VERB (cli/main.cpp); what
// several verbs' command lines share is here.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "cli/deliver.hpp"
#include "cli/io.hpp"

namespace qv::cli {

// The options of the whole command line, before or after the verb: -v, -q,
// --json. A verb's own --json sets json too.
struct SharedOptions {
  bool verbose = false;
  bool quiet = false;
  bool json = false;
};

// What a parsed verb runs with.
struct Call {
  const CLI::App& app;  // the whole command line, every verb's subcommand in it
  Io io;                // with --json, io.problem keeps the first problem said
  bool json = false;    // --json, wherever it was given
};

class Verb {
 public:
  virtual ~Verb() = default;
  // Its subcommand of app, with its options, which write into the verb itself
  // or into shared; called once, in the order of QV_EACH_VERB.
  virtual CLI::App* Add(CLI::App& app, SharedOptions& shared) = 0;
  // Once its subcommand was parsed: the exit status. A refusal is Reported with
  // kUsage; with --json, a failure the verb wrote no answer for is answered by
  // the error document.
  virtual int Run(const Call& call) = 0;
  // Whether --json means anything to it; when not, --json is refused.
  virtual bool WritesJson() const { return true; }
};

// "unknown verb 'x'", with the verb of app it is nearest to, if one is near.
std::string UnknownVerb(const std::string& verb, const CLI::App& app);

// The journal: the one given, else $QVSET_JOURNAL, else the user's (empty when none can be named).
std::string JournalOr(const std::string& given);

// The options of a job on devices, which send and apply share: the devices
// (-d, again for more), --json, the serial line, -j, --if-changed and the journal.
class DeviceJobOptions {
 public:
  // Adds them to verb, in the order its help lists them.
  void Add(CLI::App& verb, SharedOptions& shared);
  // The job as the command line gives it, into fleet; kUsage, Reported, when it
  // cannot be. deviceNeeded: no device given is refused unless QVSET_DEVICE
  // names one. check: nothing is to be written (--check).
  int Fleet(const Call& call, bool deviceNeeded, bool check, FleetOptions& fleet);
  bool IfChanged() const { return ifChanged_; }

 private:
  std::vector<std::string> devices_;
  PortSettings line_;
  int dataBits_ = line_.dataBits;  // read as a number, not as a character
  std::string flow_;
  int jobs_ = static_cast<int>(jobs::kMostAtOnce);
  CLI::Option* jobsOption_ = nullptr;
  bool ifChanged_ = false, noJournal_ = false;
  std::string journal_;
};

}  // namespace qv::cli
