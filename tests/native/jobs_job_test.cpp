// A job's sequence as jobs/ runs it for a front end: recall, the fleet, merge, record, tell.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "native/cli_fixture.hpp"
#include "device/backend.hpp"
#include "jobs/job.hpp"
#include "models/model.hpp"

namespace qv::jobs {
namespace {

using namespace ::qv::cli::fixture;

// What a front end is told while the job runs, in order.
struct Told : JobProgress, FleetWatch {
  std::mutex mutex;
  std::vector<std::string> heard;
  FleetWatch* Writing(std::size_t devices) override {
    heard.push_back("writing " + std::to_string(devices));
    return this;
  }
  void Written() override { heard.push_back("written"); }
  void Began() override {
    const std::lock_guard<std::mutex> lock(mutex);
    heard.push_back("began");
  }
  void Ended(bool ok) override {
    const std::lock_guard<std::mutex> lock(mutex);
    heard.push_back(ok ? "ok" : "failed");
  }
};

struct RunJobTest : ::testing::Test {
  TempDir dir;
  std::string a = "file:" + (dir.path / "a").string(), b = "file:" + (dir.path / "b").string();
  std::string missing = "file:" + (dir.path / "no" / "c").string();
  Findings checking;
  int status = kOk;
  std::unique_ptr<PressSource> presses =
      PressesForSettings(*FindModel("rx42"), {"paper-width=57mm", "cutter=on"}, checking, status);

  FleetOptions Fleet(std::vector<std::string> devices) {
    FleetOptions fleet;
    fleet.devices = std::move(devices);
    fleet.journal = (dir.path / "journal.sqlite").string();
    fleet.ifChanged = true;
    return fleet;
  }
  JobOutcome Run(const FleetOptions& fleet, JobProgress* progress = nullptr) {
    Findings found;
    const auto targets = TargetsFor(fleet, found);
    EXPECT_TRUE(targets) << fleet.devices[0];
    return RunJob(fleet, *targets, *presses, BackendFactory(MakeDeviceBackend), progress);
  }
};

// Results come in the order of the targets, each device on its own, with the status of them all;
// the front end hears how many are written, each device, and the end, in that order.
TEST_F(RunJobTest, ResultsInOrderAndTheProgressTold) {
  ASSERT_TRUE(presses);
  Told told;
  const JobOutcome job = Run(Fleet({a, missing, b}), &told);
  ASSERT_EQ(job.results.size(), 3u);
  const std::vector<std::string> devices = {job.results[0].device, job.results[1].device, job.results[2].device};
  EXPECT_EQ(devices, (std::vector<std::string>{a, missing, b}));
  EXPECT_TRUE(job.results[0].ok && job.results[2].ok);
  EXPECT_FALSE(job.results[1].ok);
  EXPECT_EQ(job.status, kSomeFailed);
  EXPECT_TRUE(job.checked.empty());
  EXPECT_EQ(ReadFile(dir.path / "a").size(), 12u);
  ASSERT_EQ(told.heard.size(), 8u);
  EXPECT_EQ(told.heard.front(), "writing 3");
  EXPECT_EQ(told.heard.back(), "written");
  EXPECT_EQ(std::count(told.heard.begin(), told.heard.end(), "began"), 3);
  EXPECT_EQ(std::count(told.heard.begin(), told.heard.end(), "failed"), 1);
}

// The journal decides with --if-changed: a device given this very job is left
// alone and put back in its place; --check says so and writes nothing.
TEST_F(RunJobTest, WhatTheJournalRecallsDecides) {
  ASSERT_TRUE(presses);
  EXPECT_EQ(Run(Fleet({a})).status, kOk);
  FleetOptions check = Fleet({b, a});
  check.check = true;
  Told told;
  const JobOutcome checked = Run(check, &told);
  EXPECT_TRUE(checked.results.empty());
  EXPECT_TRUE(told.heard.empty());
  ASSERT_EQ(checked.checked.size(), 2u);
  EXPECT_TRUE(checked.checked[0].changes);
  EXPECT_FALSE(checked.checked[0].last);
  EXPECT_FALSE(checked.checked[1].changes);
  EXPECT_TRUE(checked.checked[1].last);
  EXPECT_FALSE(fs::exists(dir.path / "b"));

  const JobOutcome job = Run(Fleet({b, a}), &told);
  EXPECT_EQ(told.heard.front(), "writing 1");
  ASSERT_EQ(job.results.size(), 2u);
  EXPECT_TRUE(job.results[0].changed);
  EXPECT_EQ(job.results[1].device, a);
  EXPECT_TRUE(job.results[1].ok);
  EXPECT_FALSE(job.results[1].changed);
  EXPECT_EQ(job.status, kOk);
  EXPECT_EQ(ReadFile(dir.path / "a").size(), 12u);
}

// What the journal has to say comes back with the outcome, kept in order, and the job stands.
TEST_F(RunJobTest, TheJournalsWarningsComeBack) {
  ASSERT_TRUE(presses);
  std::ofstream(dir.path / "file") << "x";
  FleetOptions fleet = Fleet({a});
  fleet.journal = (dir.path / "file" / "journal.sqlite").string();  // under a file: no folder can be made
  const JobOutcome job = Run(fleet);
  EXPECT_EQ(job.status, kOk);
  ASSERT_EQ(job.found.said().size(), 1u);
  EXPECT_EQ(job.found.said()[0].as, Said::As::Warning);
  EXPECT_NE(job.found.said()[0].problem.message.find("; every device is written"), std::string::npos);
}

}  // namespace
}  // namespace qv::jobs
