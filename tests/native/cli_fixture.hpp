// What the command-line tests share: a verb run in process, files, a folder of their own.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "cli/output.hpp"
#include "cli/verbs/verbs.hpp"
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

// A fresh folder under the system's temporary one, removed with everything in it.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qvset-test-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

}  // namespace qv::cli::fixture
