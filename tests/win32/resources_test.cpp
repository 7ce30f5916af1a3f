// No handle, GDI or USER object is left behind by painting the main window or
// by opening and closing its dialogs, however often.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.hpp"
#include "connection/recording_backend.hpp"
#include "harness.hpp"
#include "resource.h"

namespace qv::test {
namespace {

struct Counts {
  unsigned long gdi = 0, user = 0, handles = 0;
  bool operator==(const Counts& o) const { return gdi == o.gdi && user == o.user && handles == o.handles; }
};

BOOL CALLBACK CountWindow(HWND window, LPARAM count) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == GetCurrentProcessId()) {
    ++*reinterpret_cast<unsigned long*>(count);
    EnumChildWindows(window, CountWindow, count);
  }
  return TRUE;
}

// The platform's own counts where it keeps them; Wine answers 0 there, so then
// the tables are probed: every live kernel handle answers GetHandleInformation,
// and a GDI handle's index alone (generation 0) names a live GDI object.
Counts ProcessCounts() {
  Counts c;
  c.gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  DWORD handles = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handles);
  c.handles = handles;
  if (c.gdi == 0) {
    for (std::uintptr_t i = 1; i < 0x10000; ++i) c.gdi += GetObjectType(reinterpret_cast<HGDIOBJ>(i)) != 0;
  }
  if (c.handles == 0) {
    DWORD flags;
    for (std::uintptr_t h = 4; h < 0x10000; h += 4) c.handles += GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags) != 0;
  }
  EnumWindows(CountWindow, reinterpret_cast<LPARAM>(&c.user));
  return c;
}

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
