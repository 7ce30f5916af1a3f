// The verbs of qvset.
#include "cli/commands.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <ostream>
#include <sstream>

#include "cli/platform.hpp"
#include "cli/profile.hpp"
#include "cli/settings_arg.hpp"
#include "connection/transport.hpp"
#include "connection/printer_connection.hpp"

namespace qv::cli {

namespace {

// Captions keep the panels' stray spaces; a line does not need them.
std::string Trimmed(std::string s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const Model* ModelOrUsage(const std::string& key, std::ostream& err) {
  if (const Model* m = FindModel(key)) return m;
  err << "qvset: unknown model '" << key << "'; models:";
  for (const Model& m : AllModels()) err << ' ' << m.key;
  err << '\n';
  return nullptr;
}

// Columns padded to their widest cell; the last one is not padded.
void PrintColumns(const std::vector<std::vector<std::string>>& rows, std::ostream& out) {
  std::vector<std::size_t> width;
  for (const auto& r : rows) {
    for (std::size_t i = 0; i + 1 < r.size(); ++i) {
      if (width.size() <= i) width.resize(i + 1, 0);
      width[i] = std::max(width[i], r[i].size());
    }
  }
  for (const auto& r : rows) {
    std::string line;
    for (std::size_t i = 0; i < r.size(); ++i) {
      line += r[i];
      if (i + 1 < r.size()) line += std::string(width[i] - r[i].size() + 2, ' ');
    }
    out << line.substr(0, line.find_last_not_of(' ') + 1) << '\n';
  }
}

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// One button press: what it writes, and how to name it in a message.
struct Press {
  std::string where;  // "left-margin=10", "counter.txt:3"
  std::string caption;
  ByteStrings writes;
};

// The press for a setting, or the message why there is none and the status to exit with.
struct PressOrError {
  std::optional<Press> press;
  std::string message;
  int status = kOk;
};

PressOrError PressFor(const Model& model, const std::string& setting, const std::string& where, int notASetting) {
  auto r = ResolveSetting(model, setting);
  if (auto* n = std::get_if<NotASetting>(&r)) return {std::nullopt, where + ": " + n->message, notASetting};
  auto& resolved = std::get<Resolved>(r);
  if (auto* refusal = std::get_if<Refusal>(&resolved.writes)) {
    return {std::nullopt, where + ": " + refusal->message, kFailed};
  }
  return {Press{where, resolved.caption, std::get<ByteStrings>(resolved.writes)}, {}, kOk};
}

// Every setting resolved and built before anything is written; nothing on the first that fails.
std::optional<std::vector<Press>> PressesFor(const Model& model, const std::vector<std::string>& settings,
                                             std::ostream& err, int& status) {
  std::vector<Press> presses;
  for (const std::string& s : settings) {
    PressOrError p = PressFor(model, s, s, kUsage);
    if (!p.press) {
      err << "qvset: " << p.message << '\n';
      status = p.status;
      return std::nullopt;
    }
    presses.push_back(std::move(*p.press));
  }
  return presses;
}

// One SendAndReopen per press, as the panel's buttons do; stops at the first failure.
int SendPresses(DeviceBackend& backend, const DeviceTarget& target, const std::vector<Press>& presses,
                std::ostream& err) {
  const Press* current = nullptr;
  bool last = false, reported = false;
  PrinterConnection connection(backend, target.settings, [&](ConnectionFailure f, const std::string& detail) {
    const bool write = f == ConnectionFailure::WriteFailed;
    if (last && !write) return;  // the reopen after the last press: everything is out
    err << "qvset: " << (write && current ? current->where + ": " : "")
        << (detail.empty() ? FailureTextFor(f).message : detail) << '\n';
    reported = true;
  });
  connection.SelectInterface(target.interface);
  if (!connection.hasOutput()) return kFailed;
  for (std::size_t i = 0; i < presses.size(); ++i) {
    current = &presses[i];
    last = i + 1 == presses.size();
    reported = false;
    if (!connection.SendAndReopen(current->writes)) {
      if (!reported) err << "qvset: " << current->where << ": not sent, the device did not reopen\n";
      return kFailed;
    }
  }
  return kOk;
}

bool IsNumbered(const std::string& name, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return name.size() > n && Lower(name.substr(0, n)) == prefix &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(n), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

bool ReadAll(const std::string& file, std::istream& in, std::string& bytes, std::ostream& err) {
  if (file == "-") {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
  }
  std::ifstream f(file, std::ios::binary);
  if (!f) {
    err << "qvset: cannot open '" << file << "': " << std::strerror(errno) << '\n';
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

std::optional<DeviceTarget> TargetFor(const DeviceOptions& device, Platform platform, std::string& why) {
  const std::string& name = device.device;
  DeviceTarget t;
  t.settings = device.line;
  const bool file = name.rfind(kFilePrefix, 0) == 0 && name.size() > std::strlen(kFilePrefix);
  const bool socket = name.rfind(kSocketPrefix, 0) == 0;
  if (name.size() > kMaxDeviceName) {
    // The desktop program keeps no more; a name cut short would write elsewhere.
    why = "device name longer than " + std::to_string(kMaxDeviceName) + " characters: '" + name + "'";
    return std::nullopt;
  }
  if (Lower(name) == "usb") {
    t.interface = Interface::Usb;
    return t;
  }
  if (file || socket) {
    t.interface = Interface::Parallel;
    t.settings.parallelName = name;  // the transports know file: and socket://
    return t;
  }
  if (platform == Platform::Windows) {
    if (IsNumbered(name, "com")) {
      t.interface = Interface::Serial;
      t.settings.serialName = name;
    } else if (IsNumbered(name, "lpt")) {
      t.interface = Interface::Parallel;
      t.settings.parallelName = name;
    } else {
      why = "no device '" + name + "'; use COMn, LPTn, usb, file:PATH or socket://HOST[:PORT]";
      return std::nullopt;
    }
    return t;
  }
  if (name.empty() || name == kFilePrefix) {
    why = "no device named; use a serial device, /dev/usb/lpN, /dev/lpN, usb, file:PATH or socket://HOST[:PORT]";
    return std::nullopt;
  }
  if (name.rfind("/dev/usb/lp", 0) == 0 || name.rfind("/dev/lp", 0) == 0) {
    t.interface = Interface::Parallel;
    t.settings.parallelName = name;
  } else {
    t.interface = Interface::Serial;
    t.settings.serialName = name;
  }
  return t;
}

std::string DecodedLine(const Decoded& d, const Model& model) {
  std::ostringstream line;
  line << std::setw(6) << d.offset << '\t' << ToHex(d.bytes) << '\t';
  if (d.known) {
    line << d.setting << '\t' << Trimmed(d.caption);
  } else {
    line << "unknown\tno command of " << model.name;
  }
  return line.str();
}

void PrintSettingsTable(const PrinterState& state, const Model& model, std::ostream& out) {
  out << "# settings of " << model.name << "\nmodel " << model.key << '\n';
  for (const Setting& s : state.Table()) out << s.name << '=' << s.value << '\n';
}

int RunModels(Io io) {
  std::vector<std::vector<std::string>> rows;
  for (const Model& m : AllModels()) rows.push_back({m.key, m.name, m.portHint});
  PrintColumns(rows, io.out);
  return kOk;
}

int RunSettings(const std::string& key, Io io) {
  const Model* model = ModelOrUsage(key, io.err);
  if (!model) return kUsage;
  std::vector<std::vector<std::string>> rows;
  for (const SettingInfo& s : DescribeSettings(*model)) rows.push_back({s.key, s.values, Trimmed(s.caption)});
  PrintColumns(rows, io.out);
  return kOk;
}

int RunShow(const std::string& key, const std::vector<std::string>& settings, bool json, Io io) {
  const Model* model = ModelOrUsage(key, io.err);
  if (!model) return kUsage;
  int status = kOk;
  const auto presses = PressesFor(*model, settings, io.err, status);
  if (!presses) return status;
  if (!json) {
    for (const Press& p : *presses) {
      for (const ByteString& w : p.writes) io.out << ToHex(w) << '\n';
    }
    return kOk;
  }
  io.out << "{\"model\": " << Json(model->key) << ", \"settings\": [";
  for (std::size_t i = 0; i < presses->size(); ++i) {
    const Press& p = (*presses)[i];
    io.out << (i ? ",\n  " : "\n  ") << "{\"setting\": " << Json(p.where) << ", \"caption\": " << Json(Trimmed(p.caption))
           << ", \"writes\": [";
    for (std::size_t j = 0; j < p.writes.size(); ++j) io.out << (j ? ", " : "") << Json(ToHex(p.writes[j]));
    io.out << "]}";
  }
  io.out << "\n]}\n";
  return kOk;
}

int RunSend(DeviceBackend& backend, const DeviceOptions& device, const std::string& key,
            const std::vector<std::string>& settings, Io io) {
  const Model* model = ModelOrUsage(key, io.err);
  if (!model) return kUsage;
  std::string why;
  const auto target = TargetFor(device, kPlatform, why);
  if (!target) {
    io.err << "qvset: " << why << '\n';
    return kUsage;
  }
  int status = kOk;
  const auto presses = PressesFor(*model, settings, io.err, status);
  if (!presses) return status;
  return SendPresses(backend, *target, *presses, io.err);
}

int RunSend(const DeviceOptions& device, const std::string& model, const std::vector<std::string>& settings, Io io) {
  auto backend = MakeDeviceBackend();
  return RunSend(*backend, device, model, settings, io);
}

int RunApply(DeviceBackend& backend, const DeviceOptions& device, const std::string& path, Io io) {
  std::string why;
  const auto target = TargetFor(device, kPlatform, why);
  if (!target) {
    io.err << "qvset: " << why << '\n';
    return kUsage;
  }
  std::string text;
  if (!ReadAll(path, io.in, text, io.err)) return kFailed;
  std::istringstream in(text);
  auto read = ReadProfile(in);
  if (auto* e = std::get_if<ProfileError>(&read)) {
    io.err << "qvset: " << path << (e->line ? ":" + std::to_string(e->line) : std::string()) << ": " << e->message
           << '\n';
    return kFailed;
  }
  const Profile& profile = std::get<Profile>(read);
  // The whole profile is checked before the first byte goes out.
  std::vector<Press> presses;
  for (const ProfileLine& line : profile.settings) {
    PressOrError p = PressFor(*profile.model, line.setting, path + ":" + std::to_string(line.number), kFailed);
    if (!p.press) {
      io.err << "qvset: " << p.message << '\n';
      return kFailed;
    }
    presses.push_back(std::move(*p.press));
  }
  return SendPresses(backend, *target, presses, io.err);
}

int RunApply(const DeviceOptions& device, const std::string& profile, Io io) {
  auto backend = MakeDeviceBackend();
  return RunApply(*backend, device, profile, io);
}

int RunDecode(const std::string& key, const std::string& file, Io io) {
  const Model* model = nullptr;
  if (!key.empty() && !(model = ModelOrUsage(key, io.err))) return kUsage;
  std::string text;
  if (!ReadAll(file, io.in, text, io.err)) return kFailed;
  const ByteString bytes(text.begin(), text.end());

  std::vector<Decoded> decoded;
  if (model) {
    decoded = DecodeAll(*model, bytes, ExtraCommandsFor(*model));
  } else {
    // The stream is shown as the first model it fits, or the one it fits best.
    std::string fits;
    std::size_t fewestUnknown = bytes.size() + 1;
    for (const Model& m : AllModels()) {
      auto list = DecodeAll(m, bytes, ExtraCommandsFor(m));
      std::size_t unknown = 0;
      for (const Decoded& d : list) unknown += d.known ? 0 : d.bytes.size();
      if (unknown == 0) fits += std::string(" ") + m.key;
      if (unknown < fewestUnknown) {
        fewestUnknown = unknown;
        model = &m;
        decoded = std::move(list);
      }
    }
    io.out << "# fits:" << (fits.empty() ? " none" : fits) << "\n# decoded as " << model->key << " (" << model->name
           << ")\n";
  }
  for (const Decoded& d : decoded) io.out << DecodedLine(d, *model) << '\n';
  return kOk;
}

int RunEmulate(const std::string& key, const EmulateOptions& options, Io io) {
  const Model* model = ModelOrUsage(key, io.err);
  if (!model) return kUsage;
  return Emulate(*model, options, io.out, io.err);
}

int RunDevices(Io io) {
  std::vector<std::vector<std::string>> rows;
  for (const DeviceEntry& d : ListDevices()) rows.push_back({d.name, d.kind});
  PrintColumns(rows, io.out);
  return kOk;
}

}  // namespace qv::cli
