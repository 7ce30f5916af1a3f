// The command lines CLI11 refuses, said in Chinese through the real qvset. qvset
// reads CLI11's English sentences apart to say them in its own words; a CLI11
// whose wording differs falls back to a vaguer text, and a case here fails.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Refused {
  std::string status;  // exit status and the first line on stderr
  std::string message;
};

// qvset run with a Chinese locale in the environment (or English); its output is dropped.
Refused RunChinese(const std::string& args, const char* lang = "zh_CN.UTF-8") {
  const std::string command = std::string("env -u LC_ALL -u LC_MESSAGES LANG=") + lang + " " QVSET_BINARY " " + args +
                              " 2>&1 >/dev/null </dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {"popen failed", ""};
  std::string err;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) err.append(buf, n);
  const int status = ::pclose(p);
  return {std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1), err.substr(0, err.find('\n'))};
}

TEST(CliParseErrors, EveryCli11SentenceReadIsSaidInChinese) {
  struct Case {
    const char* args;
    const char* cli11;  // what CLI11 says in English, which qvset reads apart
    const char* expected;
  };
  static const Case cases[] = {
      {"", "A subcommand is required", "qvset: 缺少子命令"},
      {"settings", "MODEL is required", "qvset: 缺少 MODEL"},
      {"models extra", "The following argument was not expected: extra", "qvset: 多余的参数：extra"},
      {"emulate -m rx42 --settle 5", "The following arguments were not expected: 5 --settle",
       "qvset: 多余的参数：5 --settle"},
      {"models --json=maybe", "Could not convert: --json = maybe", "qvset: --json：不接受取值“maybe”"},
      {"send -d x --data-bits 9 rx42 reset", "--data-bits: 9 not in 5..8 (our own check's words)",
       "qvset: --data-bits：9 超出范围 5..8"},
      {"send -d x --parity x rx42 reset", "--parity: x not in {n,o,e,m,s}",
       "qvset: --parity：“x”不是 {n,o,e,m,s} 之一"},
      {"send -d", "--device: 1 required TEXT missing", "qvset: --device：取值的个数不对"},
      {"emulate -m rx42 --link a --listen 9100", "--link excludes --listen", "qvset: --link 与 --listen 不能同时使用"},
  };
  for (const Case& c : cases) {
    const Refused r = RunChinese(c.args);
    EXPECT_EQ(r.status, "2") << c.args;
    EXPECT_EQ(r.message, c.expected) << "qvset " << c.args << " (CLI11: " << c.cli11 << ")";
  }
}

// Words after "--" are never options, however they start; every number option
// is decimal digits without a sign, blank or leading zero, and every refusal
// names what it takes.
TEST(CliParseErrors, WordsAfterTheMarkAndNumbersAsTyped) {
  const std::string speeds = "{300,600,1200,2400,4800,9600,19200,38400,57600,115200,230400}";
  struct Case {
    std::string args, status, message;
  };
  const std::string send = "send --no-journal -d file:/dev/null ";
  const Case cases[] = {
      {send + "rx42 cutter=on -- --json", "2", "qvset: --json: no such setting of rx42"},
      {send + "rx42 cutter=on -- -v", "2", "qvset: -v: no such setting of rx42"},
      {send + "rx42 cutter=on -- cutter=off", "0", ""},
      {"show -- rx42 --json", "2", "qvset: --json: no such setting of rx42"},
      {send + "--baud 0x2580 rx42 reset", "2", "qvset: --baud: 0x2580 not in " + speeds},
      {send + "--baud +9600 rx42 reset", "2", "qvset: --baud: +9600 not in " + speeds},
      {send + "--baud ' 9600' rx42 reset", "2", "qvset: --baud:  9600 not in " + speeds},
      {send + "--baud 09600 rx42 reset", "2", "qvset: --baud: 09600 not in " + speeds},
      {send + "--baud 9600.0 rx42 reset", "2", "qvset: --baud: 9600.0 not in " + speeds},
      {send + "--baud 12345 rx42 reset", "2", "qvset: --baud: 12345 not in " + speeds},
      {send + "--baud 115200 rx42 reset", "0", ""},
      {send + "-j 1e3 rx42 reset", "2", "qvset: --jobs: 1e3 not in 1..2147483647"},
      {send + "-j 0x10 rx42 reset", "2", "qvset: --jobs: 0x10 not in 1..2147483647"},
      {send + "-j 010 rx42 reset", "2", "qvset: --jobs: 010 not in 1..2147483647"},
      {send + "-j ' 5' rx42 reset", "2", "qvset: --jobs:  5 not in 1..2147483647"},
      {send + "-j 0 rx42 reset", "2", "qvset: --jobs: 0 not in 1..2147483647"},
      {send + "-j 3 rx42 reset", "0", ""},
      {send + "--data-bits 08 rx42 reset", "2", "qvset: --data-bits: 08 not in 5..8"},
      {send + "--data-bits 7 rx42 reset", "0", ""},
      {send + "--stop-bits 1.0 rx42 reset", "2", "qvset: --stop-bits: 1.0 not in {1,2}"},
      {send + "--stop-bits 2 rx42 reset", "0", ""},
  };
  for (const Case& c : cases) {
    const Refused r = RunChinese(c.args, "C");
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.message;
    EXPECT_EQ(r.message.substr(0, c.message.size()), c.message) << c.args;
  }
  EXPECT_EQ(RunChinese(send + "--baud 9600.0 rx42 reset").message, "qvset: --baud：“9600.0”不是 " + speeds + " 之一");
}

}  // namespace
