// What went wrong, and what else a job has to say, as values: the jobs below
// the front ends never print; qvset says these on its standard error, the
// desktop program in a message box.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qv {
struct Model;
}

namespace qv::jobs {

// How a job ended; qvset exits with these.
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;      // a device, a write, the input or the output failed
inline constexpr int kUsage = 2;       // bad usage or a bad value; nothing was written
inline constexpr int kSomeFailed = 3;  // of several devices, some failed

// What went wrong before a job could begin, and what about (--json names it: KindText, cli/output.cpp).
enum class ProblemKind { None, Usage, Value, Input, Device };
struct Problem {
  Problem() = default;
  Problem(ProblemKind kind, std::string message, std::string setting = {}, int line = 0)
      : kind(kind), message(std::move(message)), setting(std::move(setting)), line(line) {}
  ProblemKind kind = ProblemKind::None;  // None while nothing went wrong
  std::string message;  // in the user's language, escaped where it quotes a name
  std::string setting;  // the setting it is about, as typed; or empty
  int line = 0;         // the line of the profile or hex text it is about; or 0
  // A setting that is none of this model's (and the one it is likely a slip for):
  // kept so that a front end can say it its own way.
  const Model* unknownTo = nullptr;
  std::string nearest;
};

// One thing a job has to say, in the order it was found.
struct Said {
  enum class As {
    Problem,  // a problem (the first is the one --json answers with)
    Note,     // a note beside what goes well ("10 mm is sent as 9.95 mm"); not said with -q
    Summary,  // a line summing up the problems ("and 3 more wrong lines"), said with -q too
    Warning,  // something that went wrong beside the job, which stands (the journal)
  };
  As as = As::Problem;
  Problem problem;  // with As::Problem; else only its message
};

// What a job has said: kept in order, or handed at once to a front end that
// says each as it is found (a profile of millions of lines may have a note a line).
class Findings {
 public:
  Findings() = default;
  explicit Findings(std::function<void(const Said&)> tell) : tell_(std::move(tell)) {}
  void Add(Problem problem) { Keep({Said::As::Problem, std::move(problem)}); }
  void Note(std::string text) { Say(Said::As::Note, std::move(text)); }
  void Summary(std::string text) { Say(Said::As::Summary, std::move(text)); }
  void Warn(std::string text) { Say(Said::As::Warning, std::move(text)); }
  const std::vector<Said>& said() const { return said_; }
  bool empty() const { return said_.empty(); }

 private:
  void Say(Said::As as, std::string text) { Keep({as, Problem(ProblemKind::None, std::move(text))}); }
  void Keep(Said said) {
    if (tell_) {
      tell_(said);
    } else {
      said_.push_back(std::move(said));
    }
  }
  std::function<void(const Said&)> tell_;
  std::vector<Said> said_;
};

}  // namespace qv::jobs
