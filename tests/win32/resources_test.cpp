// No handle, GDI or USER object is left behind by painting the main window or
// by opening and closing its dialogs, however often.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.hpp"
#include "device/recording_backend.hpp"
#include "harness.hpp"
#include "resource.h"

namespace qv::test {
namespace {

int Rounds(int fallback) {
  const char* n = std::getenv("QV_SOAK_ROUNDS");
  return n ? std::atoi(n) : fallback;
}

struct Soak : ::testing::Test {
  App app;
  void SetUp() override {
    app.instance = GetModuleHandleW(nullptr);
    ConnectApp(app, std::make_unique<RecordingBackend>());
    ASSERT_NE(CreateMainWindow(app), nullptr);
    ShowWindow(app.window, SW_SHOWNOACTIVATE);
    UpdateWindow(app.window);
  }
  void TearDown() override {
    DestroyWindow(app.window);
    Pump();
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  }
  void Report(const char* what, const Counts& before, const Counts& after) {
    std::printf("%s: gdi %lu -> %lu, user %lu -> %lu, handles %lu -> %lu\n", what, before.gdi, after.gdi, before.user,
                after.user, before.handles, after.handles);
  }
};

TEST_F(Soak, RepaintsLeaveNothingBehind) {
  const Counts before = ProcessCounts();
  const int rounds = Rounds(1000);
  for (int i = 0; i < rounds; ++i) {
    InvalidateRect(app.window, nullptr, TRUE);
    UpdateWindow(app.window);
  }
  const Counts after = ProcessCounts();
  Report((std::to_string(rounds) + " repaints").c_str(), before, after);
  EXPECT_EQ(after, before);
  EXPECT_GT(before.gdi, 0u);  // the probe sees something: at least the picture
}

TEST_F(Soak, PanelOpenCloseCyclesLeaveNothingBehind) {
  Catcher catcher;
  catcher.onDialog = [](HWND d) { PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDC_CLOSE, BN_CLICKED), 0); };
  // One round first: the first dialog loads what the dialog manager keeps for the process.
  // Every dialog with pictures, and the largest panel.
  const int commands[] = {IDM_RX77, IDM_RX77_TWO_PAGE, IDM_RX77_ONE_PAGE, IDM_ABOUT, IDM_RX42};
  for (int id : commands) SendMessageW(app.window, WM_COMMAND, id, 0);
  const Counts before = ProcessCounts();
  // CI runs a few hundred; QV_SOAK_ROUNDS=1000 (or more) for the measured soak.
  const int rounds = Rounds(250);
  for (int i = 0; i < rounds; ++i) {
    SendMessageW(app.window, WM_COMMAND, commands[i % std::size(commands)], 0);
    catcher.dialogTitles.clear();
  }
  const Counts after = ProcessCounts();
  Report((std::to_string(rounds) + " dialog open/close cycles").c_str(), before, after);
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace qv::test
