// Every qvset the tests run, in this process or as a program of its own, keeps
// its journal in a folder of the run's own: never in the user's journal, nor in
// root's, which is the whole machine's.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

class OwnJournal : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qvset-tests-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << pattern;
    folder_ = pattern;
    ::setenv("QVSET_JOURNAL", (folder_ / "journal.sqlite").c_str(), 1);
    // Where a user's journal would go by default, should anything look there.
    ::setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }

 private:
  fs::path folder_;
};

[[maybe_unused]] const ::testing::Environment* const kOwnJournal = ::testing::AddGlobalTestEnvironment(new OwnJournal);

}  // namespace
