// What the command-line tests share: a verb run in process, on standard input too, one device
// as -d names it, files, a folder of their own.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "cli/deliver.hpp"
#include "cli/output.hpp"
#include "cli/verbs/verbs.hpp"
#include "models/model.hpp"
#include "protocol/bytes.hpp"

namespace qv::cli::fixture {

namespace fs = std::filesystem;

// What a verb said and the status it ended with.
struct Outcome {
  int status;
  std::string out, err;
};

inline Outcome Call(const std::function<int(Io)>& verb, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = verb(Io{in, out, err});
  return {status, out.str(), err.str()};
}

// A verb's JSON answer parsed, keys in their order; a parse error fails the test
// with the text, and gives null.
inline Json Parsed(const std::string& text) {
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) ADD_FAILURE() << "not JSON: " << text;
  return parsed.is_discarded() ? Json() : parsed;
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Bytes as `show` prints them.
inline std::string Hex(const std::string& bytes) { return ToHex(ByteString(bytes.begin(), bytes.end())); }

inline ByteString Bytes(const std::string& hex) {
  ByteString out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 3) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline DeviceOptions Device(const std::string& name) {
  DeviceOptions d;
  d.device = name;
  return d;
}

// One device for send and apply, as one -d names it.
inline FleetOptions Fleet(const DeviceOptions& d) { return {{d.device}, d.line, false}; }
inline FleetOptions Fleet(const std::string& name) { return Fleet(Device(name)); }

// The process's own standard input taken from path while it lives; a verb given
// std::cin reads it as qvset does.
struct StandardInputFrom {
  int saved = ::dup(0);
  explicit StandardInputFrom(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ::dup2(fd, 0);
    ::close(fd);
  }
  ~StandardInputFrom() {
    ::dup2(saved, 0);
    ::close(saved);
  }
};

inline Outcome CallOnStandardInput(const std::function<int(Io)>& verb) {
  std::ostringstream out, err;
  const int status = verb(Io{std::cin, out, err});
  return {status, out.str(), err.str()};
}

// A fresh folder under the system's temporary one, removed with everything in it.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qvset-test-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

// Every model's key in the registry's order, joined by sep, as the messages about an
// unknown model name them.
inline std::string ModelKeys(const char* sep) {
  std::string out;
  for (const Model& m : AllModels()) out += (out.empty() ? "" : sep) + std::string(m.key);
  return out;
}

}  // namespace qv::cli::fixture
