// The desktop program's interfaces over the real transports under Wine: a file
// named as the parallel port keeps every press of every panel, and a parallel
// "port" that takes nothing (a pipe whose server never reads) gives up at the
// bound, says so once, and lets the next press through.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "app/app.hpp"
#include "harness.hpp"
#include "panels/model_panel.hpp"
#include "resource.h"

namespace qv::test {
namespace {

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

const std::string kLeftMargin10("\x1B\x7C\x77\x00\xA0\x1B\x00\x1B\x7C\x77\x00\xA0\x1C\x8D", 14);
const std::string kBlackMarkOn("\x1B\x7C\x77\x00\x06\x01", 6);

// The program's connection over the platform's transports, and a panel of a model on it.
struct RealApp {
  App app;
  Catcher catcher;
  RealApp() {
    app.instance = GetModuleHandleW(nullptr);
    ConnectApp(app, MakeDeviceBackend());
  }
  std::unique_ptr<Panel> Open(const char* key, ModelPanelContext& context) {
    context = {FindModel(key), app.connection.get()};
    return std::make_unique<Panel>(context.model->dialog, ModelPanelProc, &context);
  }
};

TEST(Win32Transports, AFileKeepsEveryPressOfEveryPanel) {
  const char* name = "qvtest-presses";
  DeleteFileA(name);
  RealApp r;
  r.app.settings.parallelName = name;
  ModelPanelContext context{};
  {
    auto rx77 = r.Open("rx77", context);
    rx77->Click(IDC_PARALLEL);
    for (int i = 0; i < 3; ++i) rx77->Click(IDC_RX77_LEFT_MARGIN);
    rx77->Command(1);
  }
  {
    // The parallel port stays selected, closed: the first press only reopens it.
    auto rx42 = r.Open("rx42", context);
    for (int i = 0; i < 3; ++i) rx42->Click(IDC_RX4X_BLACK_MARK_ON);
    rx42->Command(1);
  }
  EXPECT_EQ(ReadAll(name), kLeftMargin10 + kLeftMargin10 + kLeftMargin10 + kBlackMarkOn + kBlackMarkOn);
  ASSERT_EQ(r.catcher.boxes.size(), 1u);  // the interface question only
  DeleteFileA(name);
}

// A pipe server that accepts and never reads: a write to it waits as one to an
// offline printer does. Two instances: the select's open, and the reopen after a press.
struct StuckPipe {
  HANDLE server[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  HANDLE thread[2] = {nullptr, nullptr};
  StuckPipe() {
    for (int i = 0; i < 2; ++i) {
      server[i] = CreateNamedPipeW(L"\\\\.\\pipe\\qvtest-stuck", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                   PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
      thread[i] = CreateThread(nullptr, 0, [](void* s) -> DWORD { return ConnectNamedPipe(s, nullptr); }, server[i], 0,
                               nullptr);
    }
  }
  ~StuckPipe() {
    for (int i = 0; i < 2; ++i) {
      CloseHandle(server[i]);
      WaitForSingleObject(thread[i], 1000);
      CloseHandle(thread[i]);
    }
  }
};

TEST(Win32Transports, AStuckPortGivesUpAtTheBoundOnce) {
  StuckPipe pipe;
  ASSERT_NE(pipe.server[1], INVALID_HANDLE_VALUE);
  RealApp r;
  r.app.settings.parallelName = "\\\\.\\pipe\\qvtest-stuck";
  ModelPanelContext context{};
  auto rx77 = r.Open("rx77", context);
  rx77->Click(IDC_PARALLEL);
  r.catcher.boxes.clear();
  // A click queued while the press waits is dropped, not run after it.
  PostMessageW(GetDlgItem(rx77->window, IDC_RX77_LEFT_MARGIN), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  PostMessageW(GetDlgItem(rx77->window, IDC_RX77_LEFT_MARGIN), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  const auto start = std::chrono::steady_clock::now();
  rx77->Click(IDC_RX77_LEFT_MARGIN);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  const double bound = 3.0 + 2 * 14 * 10 / 9600.0;
  EXPECT_GE(seconds, 3.0);
  EXPECT_LE(seconds, bound + 0.5) << "the bound is " << bound << " s";
  ASSERT_EQ(r.catcher.boxes.size(), 1u) << r.catcher.boxes.back().text;
  EXPECT_EQ(r.catcher.boxes[0].text, "数据发送失败,请检查打印机连接");
  EXPECT_EQ(r.catcher.boxes[0].title, "Error");
  std::printf("stuck pipe: gave up after %.2f s, bound %.3f s\n", seconds, bound);

  // The next press, to a port that takes it, goes through with no message.
  const char* name = "qvtest-after-stuck";
  DeleteFileA(name);
  r.app.settings.parallelName = name;
  r.catcher.boxes.clear();
  rx77->Click(IDC_RX77_LEFT_MARGIN);  // gives up again on the pipe, then reopens the file
  r.catcher.boxes.clear();
  rx77->Click(IDC_RX77_LEFT_MARGIN);
  EXPECT_TRUE(r.catcher.boxes.empty());
  rx77->Command(1);
  EXPECT_EQ(ReadAll(name), kLeftMargin10);
  DeleteFileA(name);
}

}  // namespace
}  // namespace qv::test
