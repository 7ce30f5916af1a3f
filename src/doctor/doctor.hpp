// The doctor: what stands between qvset and a device, each thing found with its
// evidence and the fix to copy. It reads and connects, never writes a byte to a
// device nor changes the system; findings come back as values for a front end to show.
#pragma once

#include <string>
#include <vector>

namespace qv::doctor {

// problem: qvset cannot write; warning: it can, but bytes may be lost or printed wrong.
enum class Severity { Problem, Warning, Note };
// The checks, in the order the walk makes them.
enum class Check { Name, Exists, Access, Holders, Line, Transport };

struct Finding {
  Severity severity = Severity::Note;
  Check check = Check::Name;
  std::string cause;     // one sentence, in the user's language
  std::string evidence;  // the file, property or value read
  std::string fix;       // a command or a step to copy; empty when there is none to give
};

// One device's walk, its findings in the order found.
struct Examination {
  std::string device;     // as it was named
  std::string address;    // as the transports take it; empty when the name parses to none
  std::string transport;  // its transport's name; empty likewise
  std::vector<Finding> findings;
};

// Where the system's files are read (/sys, /run, /var, /proc, /dev, /etc): the
// directory QV_TEST_ROOT names, so that tests give a tree of their own; "/" when unset.
struct Root {
  std::string prefix;  // empty for the system's own
  // The path as read: absolute paths under those folders with the prefix before them.
  std::string operator()(const std::string& path) const;
  // A path read under the root, named again as the system names it.
  std::string Unrooted(const std::string& path) const;
};
Root SystemRoot();

// The walk for one device name, as -d takes it; it stops where a problem makes the rest moot.
Examination Examine(const std::string& name, const Root& root);
// The devices qvset devices lists, under the root.
std::vector<std::string> DevicesPresent(const Root& root);

bool HasProblem(const Examination& e);
// English words, as JSON keeps them; N_ texts for _().
const char* SeverityWord(Severity s);
const char* CheckWord(Check c);

// Whether the user may write a node, from its owner, group and mode against the
// user's groups: those of this session (getgroups) and those of the account
// (getgrouplist), which differ until the user logs in again after being added.
struct NodeAccess {
  std::string path;
  unsigned mode = 0;  // st_mode's permission bits
  unsigned owner = 0, group = 0, uid = 0;
  std::string groupName, userName, modeText;  // modeText as ls shows it: "crw-rw----"
  std::vector<unsigned> sessionGroups, accountGroups;
};
// The access problem the mode bits tell, none (an empty cause) when they let the user write.
Finding AccessFinding(const NodeAccess& a);

// The platforms' halves: a device node (node_posix.cpp, node_win32.cpp) and a
// network peer (network_posix.cpp, network_win32.cpp), each adding its findings.
void ExamineNode(const std::string& path, const Root& root, Examination& e);
void ExamineNetwork(const std::string& hostPort, bool rfc2217, Examination& e);
// The USB printer -d usb reaches: the one the usb transport would take, or why there is none.
void ExamineUsbPrinter(const Root& root, Examination& e);

}  // namespace qv::doctor
