// The verbs of qvset.
#include "cli/commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <ostream>
#include <sstream>
#include <utility>

#include "cli/fleet.hpp"
#include "cli/platform.hpp"
#include "cli/press.hpp"
#include "cli/profile.hpp"
#include "cli/settings_arg.hpp"
#include "cli/text.hpp"
#include "connection/devices.hpp"
#include "connection/transport.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

const char* const kExitStatusHelp = N_(
    "Exit status:\n"
    "  0  done\n"
    "  1  failed: a device or a write, reading the input or writing the output;\n"
    "     decode: bytes that are no command of the model\n"
    "  2  bad usage or a bad value (nothing was written)\n"
    "  3  of several devices, some failed\n"
    "  130, 143  send, apply: stopped by Ctrl-C or SIGTERM (the press being\n"
    "     written was finished, every device is reported)\n");

namespace {

bool Quiet(const Io& io) { return io.verbosity == Verbosity::Quiet; }
bool Verbose(const Io& io) { return io.verbosity == Verbosity::Verbose; }

std::vector<std::string> ModelKeysAndNames() {
  std::vector<std::string> out;
  for (const Model& m : AllModels()) {
    out.push_back(m.key);
    out.push_back(m.name);
  }
  return out;
}

const Model* ModelOrUsage(const std::string& key, std::ostream& err) {
  if (const Model* m = FindModel(key)) return m;
  std::string keys;
  for (const Model& m : AllModels()) keys += (keys.empty() ? "" : " ") + std::string(m.key);
  const std::string nearest = Nearest(key, ModelKeysAndNames());
  err << "qvset: "
      << (nearest.empty() ? Fmt(_("unknown model '%s'; models: %s"), {Escaped(key), keys})
                          : Fmt(_("unknown model '%s'; did you mean %s? Models: %s"),
                                {Escaped(key), FindModel(nearest)->key, keys}))
      << '\n';
  return nullptr;
}

// Columns padded to their widest cell (in terminal columns); the last one is not padded.
void PrintColumns(const std::vector<std::vector<std::string>>& rows, std::ostream& out) {
  std::vector<std::size_t> width;
  for (const auto& r : rows) {
    for (std::size_t i = 0; i + 1 < r.size(); ++i) {
      if (width.size() <= i) width.resize(i + 1, 0);
      width[i] = std::max(width[i], DisplayWidth(r[i]));
    }
  }
  for (const auto& r : rows) {
    std::string line;
    for (std::size_t i = 0; i < r.size(); ++i) {
      line += r[i];
      if (i + 1 < r.size()) line += std::string(width[i] - DisplayWidth(r[i]) + 2, ' ');
    }
    out << line.substr(0, line.find_last_not_of(' ') + 1) << '\n';
  }
}

std::string JsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& i : items) out += (out.size() > 1 ? ", " : "") + Json(i);
  return out + "]";
}

// The press for a setting, or the message why there is none and the status to exit with.
struct PressOrError {
  std::optional<Press> press;
  std::string message;
  int status = kOk;
};

PressOrError PressFor(const Model& model, const std::string& setting, const std::string& where) {
  auto r = ResolveSetting(model, setting);
  if (auto* n = std::get_if<NotASetting>(&r)) return {std::nullopt, where + ": " + n->message, kUsage};
  auto& resolved = std::get<Resolved>(r);
  if (auto* refusal = std::get_if<Refusal>(&resolved.writes)) {
    // A value out of its range is said in qvset's own words, with what the
    // setting takes; a wizard's refusal of its result is the wizard's own text.
    const std::string message = resolved.accepted.empty()
                                    ? where + ": " + refusal->message
                                    : Fmt(_("%s: out of range; %s"), {where, resolved.accepted});
    return {std::nullopt, message, kUsage};
  }
  return {Press{where, setting, resolved.caption, std::get<ByteStrings>(resolved.writes), resolved.value}, {}, kOk};
}

// Says what goes out where it is not what was typed (10 mm is sent as 9.95 mm).
void Note(const Press& p, const Io& io) {
  if (Quiet(io) || !p.value) return;
  const std::string note = SentNote(p.setting, *p.value);
  if (!note.empty()) io.err << "qvset: " << Fmt(_("note: %s"), {Escaped(note)}) << '\n';
}

// Every setting resolved and built before anything is written; nothing on the first that fails.
std::optional<std::vector<Press>> PressesFor(const Model& model, const std::vector<std::string>& settings,
                                             const Io& io, int& status) {
  std::vector<Press> presses;
  for (const std::string& s : settings) {
    PressOrError p = PressFor(model, s, Escaped(s));
    if (!p.press) {
      io.err << "qvset: " << Escaped(p.message) << '\n';
      status = p.status;
      return std::nullopt;
    }
    presses.push_back(std::move(*p.press));
  }
  for (const Press& p : presses) Note(p, io);
  return presses;
}

// Bytes from a file descriptor. A read error ends the input and is kept (its
// errno), never thrown: the verbs read through rdbuf(), where the standard file
// buffer's exception would pass every istream and end the program.
class FdBuf : public std::streambuf {
 public:
  FdBuf() : buffer_(new char[kSize]) {}
  FdBuf(const FdBuf&) = delete;
  FdBuf& operator=(const FdBuf&) = delete;
  ~FdBuf() override { Close(); }

  void Use(int fd, bool own) {
    Close();
    fd_ = fd;
    own_ = own;
    error_ = 0;
    ended_ = false;
    setg(buffer_.get(), buffer_.get(), buffer_.get());
  }
  int fd() const { return fd_; }
  int error() const { return error_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    while (fd_ >= 0 && !ended_) {
#ifdef _WIN32
      const int n = ::_read(fd_, buffer_.get(), kSize);
#else
      const ssize_t n = ::read(fd_, buffer_.get(), kSize);
#endif
      if (n > 0) {
        setg(buffer_.get(), buffer_.get(), buffer_.get() + n);
        return traits_type::to_int_type(*gptr());
      }
      if (n < 0 && errno == EINTR) continue;
#ifndef _WIN32
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // A descriptor left non-blocking by whoever passed it: wait for its bytes.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
      }
#endif
      if (n < 0) error_ = errno;
      ended_ = true;
    }
    return traits_type::eof();
  }

 private:
  static constexpr unsigned kSize = 64 * 1024;
  void Close() {
#ifdef _WIN32
    if (own_ && fd_ >= 0) ::_close(fd_);
#else
    if (own_ && fd_ >= 0) ::close(fd_);
#endif
    fd_ = -1;
    own_ = false;
  }

  std::unique_ptr<char[]> buffer_;
  int fd_ = -1;
  bool own_ = false, ended_ = false;
  int error_ = 0;
};

int OpenForReading(const std::string& name) {
#ifdef _WIN32
  return ::_open(name.c_str(), _O_RDONLY | _O_BINARY);
#else
  return ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
#endif
}

// A regular file as it was when it was checked: a walk that finds it otherwise stops.
struct FileIdentity {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t seconds = 0, nanoseconds = 0;  // last modified
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && seconds == o.seconds &&
           nanoseconds == o.nanoseconds;
  }
  bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};

// Nothing when fd is not a regular file (a pipe, a terminal, a device), which is read once.
std::optional<FileIdentity> IdentityOf(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.seconds = static_cast<std::int64_t>(st.st_mtime);
#ifndef _WIN32
  id.nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
#endif
  return id;
}

// The input a verb reads: standard input for "-", else the named file.
class Input {
 public:
  Input(std::string name, std::istream& standard) : name_(std::move(name)), standard_(standard), stream_(&buf_) {}

  // Opens the file; false, with a message on err, when it is a directory or
  // cannot be opened. The process's own standard input is read by its
  // descriptor like a file; any other stream given as standard input as it is.
  bool Open(std::ostream& err) {
    if (name_ == "-") {
      if (&standard_ == &std::cin) buf_.Use(0, false);
      return true;
    }
    struct stat st {};
    if (::stat(name_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      err << "qvset: " << Fmt(_("'%s' is a directory, not a file"), {Escaped(name_)}) << '\n';
      return false;
    }
    const int fd = OpenForReading(name_);
    if (fd < 0) {
      err << "qvset: " << Fmt(_("cannot open '%s': %s"), {Escaped(name_), std::strerror(errno)}) << '\n';
      return false;
    }
    buf_.Use(fd, true);
    identity_ = IdentityOf(fd);
    return true;
  }
  // Read once, so held where it is needed again: standard input, a pipe, a device.
  bool once() const { return !identity_; }
  const std::optional<FileIdentity>& identity() const { return identity_; }
  std::istream& stream() { return name_ == "-" && &standard_ != &std::cin ? standard_ : stream_; }
  const std::string& name() const { return name_; }
  // After the last read: false, with a message on err, when reading failed.
  bool ReadWell(std::ostream& err) {
    if (!buf_.error() && !stream().bad()) return true;
    const std::string why = std::strerror(buf_.error() ? buf_.error() : EIO);
    err << "qvset: "
        << (name_ == "-" ? Fmt(_("cannot read standard input: %s"), {why})
                         : Fmt(_("cannot read '%s': %s"), {Escaped(name_), why}))
        << '\n';
    return false;
  }

 private:
  std::string name_;
  std::istream& standard_;
  FdBuf buf_;
  std::istream stream_;
  std::optional<FileIdentity> identity_;
};

// Fails, with a message, once the output could not be written (a full disk, a closed pipe).
bool WroteOut(const Io& io) {
  io.out.flush();
  if (io.out) return true;
  io.err << "qvset: " << _("cannot write the output") << '\n';
  return false;
}

std::string NoDeviceNamed() {
  return Fmt(_("no device named; use a serial device, /dev/usb/lpN, /dev/lpN, usb or an address: %s"),
             {AddressForms()});
}

}  // namespace

std::optional<DeviceTarget> TargetFor(const DeviceOptions& device, Platform platform, std::string& why) {
  const std::string& name = device.device;
  DeviceTarget t;
  t.settings = device.line;
  if (CodePoints(name) > kMaxDeviceName) {
    // The desktop program keeps no more characters; a name cut short would write elsewhere.
    why = Fmt(_("device name longer than %s characters: '%s'"), {std::to_string(kMaxDeviceName), Escaped(name)});
    return std::nullopt;
  }
  if (SameIgnoringCase(name, "usb")) {
    t.interface = Interface::Usb;
    return t;
  }
  if (const Transport* scheme = SchemeTransportFor(name)) {
    if (name.size() == std::strlen(scheme->scheme)) {
      why = NoDeviceNamed();
      return std::nullopt;
    }
    t.interface = Interface::Parallel;
    t.settings.parallelName = name;  // an address of its own transport: file:, socket:// ...
    return t;
  }
  if (platform == Platform::Windows) {
    if (DeviceNumber(name, "com") >= 0) {
      t.interface = Interface::Serial;
      t.settings.serialName = name;
    } else if (DeviceNumber(name, "lpt") >= 0) {
      t.interface = Interface::Parallel;
      t.settings.parallelName = name;
    } else {
      why = Fmt(_("no device '%s'; use COMn, LPTn, usb or an address: %s"), {Escaped(name), AddressForms()});
      return std::nullopt;
    }
    return t;
  }
  if (name.empty()) {
    why = NoDeviceNamed();
    return std::nullopt;
  }
  if (StartsWith(name, "/dev/usb/lp") || StartsWith(name, "/dev/lp")) {
    t.interface = Interface::Parallel;
    t.settings.parallelName = name;
  } else {
    t.interface = Interface::Serial;
    t.settings.serialName = name;
  }
  // A link left by a killed virtual printer may lead to a person's terminal by now.
  if (std::string refused = RefusedDevice(name); !refused.empty()) {
    why = std::move(refused);
    return std::nullopt;
  }
  return t;
}

std::string DecodedLine(const Decoded& d, const Model& model) {
  std::ostringstream line;
  line << std::setw(6) << d.offset << '\t' << ToHex(d.bytes) << '\t';
  if (d.known) {
    line << d.setting << '\t' << Trimmed(d.caption);
  } else {
    line << _("unknown") << '\t' << Fmt(_("no command of %s"), {model.name});
  }
  return line.str();
}

void PrintSettingsTable(const PrinterState& state, const Model& model, std::ostream& out) {
  out << "# " << Fmt(_("settings of %s"), {model.name}) << "\nmodel " << model.key << '\n';
  for (const Setting& s : state.Table()) out << s.name << '=' << s.value << '\n';
}

int RunModels(bool json, Io io) {
  if (json) {
    io.out << "{\"models\": [";
    bool first = true;
    for (const Model& m : AllModels()) {
      io.out << (first ? "\n  " : ",\n  ") << "{\"key\": " << Json(m.key) << ", \"name\": " << Json(m.name)
             << ", \"attached\": " << Json(m.portHint) << "}";
      first = false;
    }
    io.out << "\n]}\n";
  } else {
    std::vector<std::vector<std::string>> rows;
    for (const Model& m : AllModels()) rows.push_back({m.key, m.name, _(m.portHint)});
    PrintColumns(rows, io.out);
  }
  return WroteOut(io) ? kOk : kFailed;
}

int RunSettings(const std::string& key, bool json, Io io) {
  const Model* model = ModelOrUsage(key, io.err);
  if (!model) return kUsage;
  const std::vector<SettingInfo> settings = DescribeSettings(*model);
  if (json) {
    io.out << "{\"model\": " << Json(model->key) << ", \"settings\": [";
    for (std::size_t i = 0; i < settings.size(); ++i) {
      const SettingInfo& s = settings[i];
      io.out << (i ? ",\n  " : "\n  ") << "{\"setting\": " << Json(s.key) << ", \"values\": " << Json(s.values)
             << ", \"caption\": " << Json(Trimmed(s.caption)) << ", \"aliases\": " << JsonList(s.aliases)
             << ", \"measured\": [";
      for (std::size_t j = 0; j < s.letters.size(); ++j) {
        io.out << (j ? ", " : "") << "{\"letter\": " << Json(s.letters[j].first)
               << ", \"label\": " << Json(s.letters[j].second) << "}";
      }
      io.out << "]}";
    }
    io.out << "\n]}\n";
    return WroteOut(io) ? kOk : kFailed;
  }
  std::vector<std::vector<std::string>> rows;
  bool directed = false;
  for (const SettingInfo& s : settings) {
    rows.push_back({s.key, _(s.values.c_str()), Trimmed(s.caption)});
    for (const std::string& alias : s.aliases) rows.push_back({"  " + alias, "", Fmt(_("same as %s"), {s.key})});
    directed = directed || s.key.find("[,back]") != std::string::npos;
  }
  PrintColumns(rows, io.out);
  if (directed) io.out << '\n' << _("MM[,back]: ',back' after a distance, or 'back:' before it, means backward.") << '\n';
  for (const SettingInfo& s : settings) {
    if (s.letters.empty()) continue;
    io.out << '\n' << Fmt(_("%s: the distances the wizard asks for, in mm:"), {s.key.substr(0, s.key.find('='))}) << '\n';
    for (const auto& [letter, label] : s.letters) io.out << "  " << letter << std::string(4 - letter.size(), ' ') << label << '\n';
  }
  return WroteOut(io) ? kOk : kFailed;
}

int RunShow(const std::string& key, const std::vector<std::string>& settings, bool json, Io io) {
  const Model* model = ModelOrUsage(key, io.err);
  if (!model) return kUsage;
  int status = kOk;
  const auto presses = PressesFor(*model, settings, io, status);
  if (!presses) return status;
  if (!json) {
    for (const Press& p : *presses) {
      if (Verbose(io)) {
        io.out << "# " << p.setting << ": " << Trimmed(p.caption);
        if (p.value && p.value->steps >= 0) {
          io.out << "; " << Fmt(_("%s steps, %s"), {std::to_string(p.value->steps), p.value->means});
        } else if (p.value) {
          io.out << "; " << Fmt(_("sends %s"), {p.value->means});
        }
        io.out << '\n';
      }
      for (const ByteString& w : p.writes) io.out << ToHex(w) << '\n';
    }
    return WroteOut(io) ? kOk : kFailed;
  }
  io.out << "{\"model\": " << Json(model->key) << ", \"settings\": [";
  for (std::size_t i = 0; i < presses->size(); ++i) {
    const Press& p = (*presses)[i];
    io.out << (i ? ",\n  " : "\n  ") << "{\"setting\": " << Json(p.setting) << ", \"caption\": " << Json(Trimmed(p.caption))
           << ", \"writes\": [";
    for (std::size_t j = 0; j < p.writes.size(); ++j) io.out << (j ? ", " : "") << Json(ToHex(p.writes[j]));
    io.out << "]";
    if (p.value) {
      io.out << ", \"value\": {\"typed\": " << Json(p.value->typed) << ", \"sent\": " << Json(p.value->means);
      if (p.value->steps >= 0) io.out << ", \"steps\": " << p.value->steps;
      io.out << ", \"differs\": " << (p.value->differs ? "true" : "false") << "}";
    }
    io.out << "}";
  }
  io.out << "\n]}\n";
  return WroteOut(io) ? kOk : kFailed;
}

namespace {

// Presses held in memory: the settings of send.
class PressList : public PressSource {
 public:
  explicit PressList(std::vector<Press> presses) : presses_(std::move(presses)) {}
  std::size_t size() const override { return presses_.size(); }
  std::function<const Press*()> Walk() const override {
    return [this, i = std::size_t{0}]() mutable { return i < presses_.size() ? &presses_[i++] : nullptr; };
  }

 private:
  std::vector<Press> presses_;
};

// A profile read once (standard input, a pipe) is held to be checked whole
// before anything goes out; this much at most.
constexpr std::size_t kLargestHeldProfile = 16u << 20;

// Reads a profile through, checking every line as apply would send it. Calls
// each(press) for every line; nothing but the lines' text is kept, and that
// only when held is given. Returns the status, with the message on io.err.
int CheckProfile(Input& input, const Io& io, const std::function<void(const Press&)>& each,
                 std::vector<ProfileLine>* held, const Model** model) {
  ProfileReader reader(input.stream());
  std::size_t heldBytes = 0;
  const std::string name = Escaped(input.name());
  for (ProfileLine line; reader.Next(line);) {
    PressOrError p =
        PressFor(*reader.model(), line.setting, name + ":" + std::to_string(line.number) + ": " + Escaped(line.setting));
    if (!p.press) {
      if (!input.ReadWell(io.err)) return kFailed;  // the line may be cut short by the error
      io.err << "qvset: " << Escaped(p.message) << '\n';
      return p.status;
    }
    Note(*p.press, io);
    each(*p.press);
    if (held) {
      heldBytes += line.setting.size() + sizeof line;
      if (heldBytes > kLargestHeldProfile) {
        const std::string mib = std::to_string(kLargestHeldProfile >> 20);
        io.err << "qvset: "
               << (input.name() == "-"
                       ? Fmt(_("a profile on standard input may hold %s MiB at most; give a larger one as a file"), {mib})
                       : Fmt(_("'%s' is not a regular file and is held while it is sent: %s MiB at most; give a "
                               "larger profile as a regular file"),
                             {Escaped(input.name()), mib}))
               << '\n';
        return kUsage;
      }
      held->push_back(std::move(line));
    }
  }
  if (!input.ReadWell(io.err)) return kFailed;
  if (const auto& e = reader.error()) {
    io.err << "qvset: "
           << Escaped(input.name() + (e->line ? ":" + std::to_string(e->line) : std::string()) + ": " + e->message)
           << '\n';
    return kUsage;
  }
  *model = reader.model();
  return kOk;
}

// A checked profile: a regular file is read again by each walk, so that no
// size of profile is held; anything read once was held by the check.
class ProfilePresses : public PressSource {
 public:
  ProfilePresses(std::string path, const Model& model, std::size_t count, std::vector<ProfileLine> held,
                 std::optional<FileIdentity> checked)
      : path_(std::move(path)),
        shownPath_(Escaped(path_)),
        model_(model),
        count_(count),
        held_(std::move(held)),
        checked_(checked) {}
  std::size_t size() const override { return count_; }

  std::function<const Press*()> Walk() const override {
    struct State {
      FdBuf buf;
      std::istream in{&buf};
      std::optional<ProfileReader> reader;
      std::size_t next = 0;
      Press press;
    };
    auto state = std::make_shared<State>();
    if (checked_) {
      // A file gone or replaced since it was checked gives nothing.
      const int fd = OpenForReading(path_);
      if (fd >= 0) {
        state->buf.Use(fd, true);
        if (IdentityOf(fd) == checked_) state->reader.emplace(state->in);
      }
    }
    return [this, state]() -> const Press* {
      if (state->next == count_) return nullptr;
      ProfileLine line;
      if (checked_) {
        // The file is looked at after each line is read: one written to since
        // the check stops the walk, whatever its lines say now.
        if (!state->reader || !state->reader->Next(line) || state->buf.error() != 0 ||
            IdentityOf(state->buf.fd()) != checked_) {
          return nullptr;
        }
      } else {
        line = held_[state->next];
      }
      ++state->next;
      PressOrError p = PressFor(model_, line.setting, shownPath_ + ":" + std::to_string(line.number));
      if (!p.press) return nullptr;  // changed since it was checked: nothing more goes out
      state->press = std::move(*p.press);
      return &state->press;
    };
  }

 private:
  std::string path_, shownPath_;
  const Model& model_;
  std::size_t count_;
  std::vector<ProfileLine> held_;
  std::optional<FileIdentity> checked_;  // none when held
};

}  // namespace

std::unique_ptr<PressSource> PressesForSettings(const std::string& key, const std::vector<std::string>& settings,
                                                const Io& io, int& status) {
  const Model* model = ModelOrUsage(key, io.err);
  if (!model) {
    status = kUsage;
    return nullptr;
  }
  auto presses = PressesFor(*model, settings, io, status);
  if (!presses) return nullptr;
  return std::make_unique<PressList>(std::move(*presses));
}

std::unique_ptr<PressSource> PressesForProfile(const std::string& path, const Io& io, int& status) {
  Input input(path, io.in);
  if (!input.Open(io.err)) {
    status = kFailed;
    return nullptr;
  }
  std::vector<ProfileLine> held;
  const Model* model = nullptr;
  std::size_t count = 0;
  status = CheckProfile(input, io, [&](const Press&) { ++count; }, input.once() ? &held : nullptr, &model);
  if (status != kOk) return nullptr;
  return std::make_unique<ProfilePresses>(path, *model, count, std::move(held), input.identity());
}

int RunSend(DeviceBackend& backend, const DeviceOptions& device, const std::string& key,
            const std::vector<std::string>& settings, Io io) {
  return RunSend(FleetOptions{{device.device}, device.line, false}, key, settings, io, Borrowing(backend));
}

int RunSend(const DeviceOptions& device, const std::string& model, const std::vector<std::string>& settings, Io io) {
  return RunSend(FleetOptions{{device.device}, device.line, false}, model, settings, io);
}

int RunApply(DeviceBackend& backend, const DeviceOptions& device, const std::string& path, Io io) {
  return RunApply(FleetOptions{{device.device}, device.line, false}, path, io, Borrowing(backend));
}

int RunApply(const DeviceOptions& device, const std::string& profile, Io io) {
  return RunApply(FleetOptions{{device.device}, device.line, false}, profile, io);
}

int RunCheckProfile(const std::string& path, Io io) {
  Input input(path, io.in);
  if (!input.Open(io.err)) return kFailed;
  std::size_t count = 0;
  const Model* model = nullptr;
  const int status = CheckProfile(input, io, [&](const Press&) { ++count; }, nullptr, &model);
  if (status != kOk) return status;
  if (!Quiet(io)) {
    io.out << Fmt(count == 1 ? _("%s: 1 setting for %s, all valid; nothing was written.")
                             : _("%s: %s settings for %s, all valid; nothing was written."),
                  count == 1 ? std::initializer_list<std::string>{Escaped(input.name()), model->name}
                             : std::initializer_list<std::string>{Escaped(input.name()), std::to_string(count), model->name})
           << '\n';
  }
  return WroteOut(io) ? kOk : kFailed;
}

namespace {

// Bytes from the input: as they are, or read from hex text ("1B 7C 77", '#' to the end of a line is a comment).
class ByteReader {
 public:
  ByteReader(Input& input, bool hex) : input_(input), hex_(hex) {}

  // Up to size bytes into data; 0 at the end or at an error (see error()).
  std::size_t Read(std::uint8_t* data, std::size_t size) {
    std::streambuf* buf = input_.stream().rdbuf();
    if (!hex_) {
      const std::streamsize n = buf->sgetn(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size));
      return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    std::size_t n = 0;
    for (int c; n < size && (c = buf->sbumpc()) != std::char_traits<char>::eof();) {
      if (comment_) {
        comment_ = c != '\n';
        line_ += c == '\n';
        continue;
      }
      const int digit = HexDigit(c);
      if (digit >= 0) {
        if (half_ < 0) {
          half_ = digit;
        } else {
          data[n++] = static_cast<std::uint8_t>(half_ * 16 + digit);
          half_ = -1;
        }
        continue;
      }
      if (c != '#' && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
        return Fail(Fmt(_("'%s' is not a hex digit"), {Escaped(std::string(1, static_cast<char>(c)))}));
      }
      if (half_ >= 0) return Fail(_("a hex byte needs two digits"));
      comment_ = c == '#';
      line_ += c == '\n';
    }
    if (n < size && half_ >= 0) return Fail(_("a hex byte needs two digits"));
    return n;
  }
  const std::string& error() const { return error_; }

 private:
  static int HexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  std::size_t Fail(std::string why) {
    error_ = Escaped(input_.name() + ":" + std::to_string(line_) + ": " + why);
    return 0;
  }

  Input& input_;
  bool hex_;
  int half_ = -1;
  bool comment_ = false;
  int line_ = 1;
  std::string error_;
};

// How a decoded stream is written: text lines or one JSON object, as the commands come.
class DecodeOutput {
 public:
  // told: say which model the stream is decoded as and which models it fits.
  DecodeOutput(const Io& io, bool json, bool told) : io_(io), json_(json), told_(told) {}

  void Start(const Model& model) {
    model_ = &model;
    if (json_) {
      io_.out << "{\"model\": " << Json(model.key) << ", \"name\": " << Json(model.name) << ", \"commands\": [";
    } else if (told_) {
      io_.out << "# " << Fmt(_("decoded as %s (%s)"), {model.key, model.name}) << '\n';
    }
  }
  void Add(const Decoded& d) {
    if (!d.known) {
      unknownBytes_ += d.bytes.size();
      if (++unknownRuns_ <= kToldRuns) {
        const std::string offset = std::to_string(d.offset);
        io_.err << "qvset: "
                << (d.bytes.size() == 1
                        ? Fmt(_("offset %s: 1 byte is no command of %s."), {offset, model_->name})
                        : Fmt(_("offset %s: %s bytes are no command of %s."),
                              {offset, std::to_string(d.bytes.size()), model_->name}))
                << '\n';
      }
    }
    if (!json_) {
      io_.out << DecodedLine(d, *model_) << '\n';
      return;
    }
    io_.out << (first_ ? "\n  " : ",\n  ") << "{\"offset\": " << d.offset << ", \"bytes\": " << Json(ToHex(d.bytes))
            << ", \"known\": " << (d.known ? "true" : "false");
    if (d.known) io_.out << ", \"setting\": " << Json(d.setting) << ", \"caption\": " << Json(Trimmed(d.caption));
    io_.out << "}";
    first_ = false;
  }
  void Finish(const std::vector<std::string>& fits) {
    if (unknownRuns_ > kToldRuns) {
      io_.err << "qvset: "
              << Fmt(_("%s more runs of bytes are no command of %s; the output lists them all."),
                     {std::to_string(unknownRuns_ - kToldRuns), model_->name})
              << '\n';
    }
    if (json_) {
      io_.out << (first_ ? "]" : "\n]") << ", \"unknown_bytes\": " << unknownBytes_ << ", \"fits\": " << JsonList(fits)
              << "}\n";
    } else if (told_) {
      std::string list;
      for (const std::string& f : fits) list += (list.empty() ? "" : " ") + f;
      io_.out << "# " << (list.empty() ? std::string(_("fits: none")) : Fmt(_("fits: %s"), {list})) << '\n';
    }
  }
  std::size_t unknownBytes() const { return unknownBytes_; }

 private:
  static constexpr std::size_t kToldRuns = 10;  // on stderr; the output lists every one
  const Io& io_;
  bool json_, told_;
  const Model* model_ = nullptr;
  bool first_ = true;
  std::size_t unknownBytes_ = 0, unknownRuns_ = 0;
};

// One model's decoder over the whole stream, counting the bytes it does not know.
struct Candidate {
  const Model* model;
  Decoder decoder;
  std::size_t unknown = 0;
  std::vector<Decoded> Count(std::vector<Decoded> decoded) {
    for (const Decoded& d : decoded) unknown += d.known ? 0 : d.bytes.size();
    return decoded;
  }
};

}  // namespace

int RunDecode(const std::string& key, const std::string& file, const DecodeOptions& options, Io io) {
  const Model* named = nullptr;
  if (!key.empty() && !(named = ModelOrUsage(key, io.err))) return kUsage;
  Input input(file, io.in);
  if (!input.Open(io.err)) return kFailed;
  ByteReader reader(input, options.hex);

  std::vector<Candidate> candidates;
  for (const Model& m : AllModels()) {
    if (!named || named == &m) candidates.push_back({&m, Decoder(m, ExtraCommandsFor(m))});
  }
  // Without a model, it is chosen on the first stretch of the stream (the whole
  // of a small one): the first that fits it, or the one it fits best. The
  // stretch is kept as bytes and decoded again by the chosen model, so memory
  // stays bounded whatever the size of the stream.
  constexpr std::size_t kChunk = 64 * 1024;
  const std::size_t choosingStretch = named ? 0 : 1024 * 1024;
  std::vector<std::uint8_t> chunk(kChunk), stretch;
  std::size_t n = 0;
  bool ended = false;
  while (stretch.size() < choosingStretch && !ended) {
    n = reader.Read(chunk.data(), chunk.size());
    ended = n == 0;
    stretch.insert(stretch.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    for (Candidate& c : candidates) c.Count(ended ? c.decoder.Finish() : c.decoder.Feed(chunk.data(), n));
  }
  // Input that could not be read whole, or hex text that is wrong: the status, said on err; 0 for neither.
  const auto inputError = [&]() -> int {
    if (!input.ReadWell(io.err)) return kFailed;  // first: a read error may have cut the text short
    if (reader.error().empty()) return kOk;
    io.err << "qvset: " << reader.error() << '\n';
    return kUsage;
  };
  if (ended) {
    // A stream that ends in an error is not decoded at all.
    if (const int status = inputError()) return status;
  }
  std::size_t chosen = 0;
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    if (candidates[i].unknown < candidates[chosen].unknown) chosen = i;
  }
  Candidate& shown = candidates[chosen];
  shown.decoder = Decoder(*shown.model, ExtraCommandsFor(*shown.model));
  shown.unknown = 0;
  DecodeOutput output(io, options.json, named == nullptr);
  output.Start(*shown.model);
  const auto show = [&](std::vector<Decoded> decoded) {
    for (const Decoded& d : shown.Count(std::move(decoded))) output.Add(d);
  };
  for (std::size_t at = 0; at < stretch.size(); at += kChunk) {
    show(shown.decoder.Feed(stretch.data() + at, std::min(kChunk, stretch.size() - at)));
  }
  stretch = {};
  if (ended) show(shown.decoder.Finish());
  while (!ended && io.out) {
    n = reader.Read(chunk.data(), chunk.size());
    ended = n == 0;
    for (Candidate& c : candidates) {
      auto decoded = ended ? c.decoder.Finish() : c.decoder.Feed(chunk.data(), n);
      if (&c == &shown) {
        show(std::move(decoded));
      } else {
        c.Count(std::move(decoded));
      }
    }
  }
  if (const int status = inputError()) return status;
  std::vector<std::string> fits;
  for (const Candidate& c : candidates) {
    if (c.unknown == 0) fits.push_back(c.model->key);
  }
  output.Finish(fits);
  if (!WroteOut(io)) return kFailed;
  return output.unknownBytes() == 0 ? kOk : kFailed;
}

namespace {

// The kinds and states the device list reports, as words a person reads; JSON keeps them as they are.
const char* DeviceWord(const std::string& word) {
  static const char* const kWords[] = {N_("serial"), N_("parallel"),  N_("usb-printer"), N_("ready"),
                                       N_("offline"), N_("paper out"), N_("error")};
  for (const char* w : kWords) {
    if (word == w) return w;
  }
  return word.c_str();
}

}  // namespace

int RunDevices(bool json, Io io) {
  const std::vector<DeviceInfo> devices = ListDevices();
  if (json) {
    io.out << "{\"devices\": [";
    for (std::size_t i = 0; i < devices.size(); ++i) {
      const DeviceInfo& d = devices[i];
      io.out << (i ? ",\n  " : "\n  ") << "{\"address\": " << Json(d.address) << ", \"kind\": " << Json(d.kind)
             << ", \"who\": " << (d.who.empty() ? "null" : Json(d.who))
             << ", \"may_open\": " << (d.mayOpen ? "true" : "false")
             << ", \"state\": " << (d.state.empty() ? "null" : Json(d.state)) << "}";
    }
    io.out << (devices.empty() ? "]}\n" : "\n]}\n");
    return WroteOut(io) ? kOk : kFailed;
  }
  std::vector<std::vector<std::string>> rows;
  for (const DeviceInfo& d : devices) {
    rows.push_back({d.address, _(DeviceWord(d.kind)), d.mayOpen ? _("may open") : _("no access"),
                    d.state.empty() ? "-" : _(DeviceWord(d.state)), d.who.empty() ? "-" : d.who});
  }
  PrintColumns(rows, io.out);
  if (devices.empty() && !Quiet(io)) io.err << "qvset: " << _("no serial, parallel or USB printer device found") << '\n';
  return WroteOut(io) ? kOk : kFailed;
}

int RunEmulate(const std::string& key, const EmulateOptions& options, Io io) {
  const Model* model = ModelOrUsage(key, io.err);
  if (!model) return kUsage;
  return options.listen.empty() ? Emulate(*model, options, io.out, io.err)
                                : EmulateListen(*model, options, io.out, io.err);
}

}  // namespace qv::cli
