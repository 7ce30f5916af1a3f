// The desktop program's interfaces over the real transports under Wine: a file
// named as the parallel port keeps every press of every panel, a parallel
// "port" that takes nothing (a pipe whose server never reads) gives up at the
// bound, says so once, and lets the next press through, and a network printer
// or a serial server over telnet named there is connected for each press only.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>

#include "app/app.hpp"
#include "device/target.hpp"
#include "device/transport.hpp"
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
  // The RX77 panel on the parallel interface, whose field names the address.
  std::unique_ptr<Panel> OnParallel(const std::string& address, ModelPanelContext& context) {
    app.settings.parallelName = address;
    auto panel = Open("rx77", context);
    panel->Click(IDC_PARALLEL);
    return panel;
  }
  // Two presses of the button, each answered by exactly one box with this text, titled Error.
  void EachOfTwoPressesShows(Panel& panel, int button, const char* text) {
    for (int press = 0; press < 2; ++press) {
      catcher.boxes.clear();
      panel.Click(button);
      ASSERT_EQ(catcher.boxes.size(), 1u) << "press " << press;
      EXPECT_EQ(catcher.boxes[0].text, text);
      EXPECT_EQ(catcher.boxes[0].title, "Error");
    }
  }
};

// On Windows the serial and parallel transports claim COMn and LPTn, in any
// case, bare or as \\.\COMn; any other bare name is no device, and the
// addresses are as elsewhere.
TEST(Win32Transports, TypedNamesAndTheirAddresses) {
  const struct {
    const char* typed;
    const char* address;  // empty: no transport takes it
  } cases[] = {
      {"COM3", "serial:COM3"}, {"com12", "serial:com12"}, {"LPT1", "parallel:LPT1"},
      {"USB", "USB"},          {"file:C:\\capture.bin", "file:C:\\capture.bin"},
      {"/dev/ttyS0", ""},      {"COM", ""},           {"printer", ""},
      {"printer:Front Desk", "printer:Front Desk"},   {"cups:q", ""},
      {"\\\\.\\COM10", "serial:\\\\.\\COM10"}, {"\\\\.\\lpt2", "parallel:\\\\.\\lpt2"},
      {"\\\\.\\pipe\\x", ""},  {"\\\\.\\COM", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AddressFor(std::string(c.typed)), c.address) << c.typed;
  // usb and USB are one device, whichever printer it is: two writers would mix their presses.
  std::vector<std::string> lower, upper;
  std::string why;
  ASSERT_TRUE(DeviceKeys("usb", PortSettings{}, lower, why)) << why;
  ASSERT_TRUE(DeviceKeys("USB", PortSettings{}, upper, why)) << why;
  EXPECT_EQ(lower, upper);
}

// One port however it is written: COMn and \\.\COMn, in any case, are one
// device; a number with a leading zero is no port's name (the system has no
// COM010) and is refused before anything is opened, with the name meant.
TEST(Win32Transports, PortNamesAndTheirKeys) {
  const struct {
    const char* typed;
    const char* key;  // empty: refused
    const char* refusal;
  } cases[] = {
      {"COM10", "COM10", ""},
      {"\\\\.\\com10", "COM10", ""},
      {"com3", "COM3", ""},
      {"\\\\.\\LPT1", "LPT1", ""},
      {"COM0", "COM0", ""},
      {"COM010", "", "no port is named 'COM010'; did you mean COM10?"},
      {"\\\\.\\COM010", "", "no port is named '\\\\.\\COM010'; did you mean \\\\.\\COM10?"},
      {"lpt01", "", "no port is named 'lpt01'; did you mean lpt1?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string why;
    const std::optional<DeviceTarget> target = TargetFor(c.typed, PortSettings{}, why);
    EXPECT_TRUE(target.has_value()) << why;
    if (!target) continue;
    std::vector<std::string> keys;
    const bool named = DeviceKeys(*target, keys, why);
    EXPECT_EQ(named, *c.key != 0) << why;
    EXPECT_EQ(keys, *c.key ? std::vector<std::string>{c.key} : std::vector<std::string>{});
    EXPECT_EQ(named ? "" : why, c.refusal);
  }
}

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

// How a listener serves one connection: what it brought, as a job.
using Serving = std::function<std::string(SOCKET peer)>;

// Reads a connection to its end, as a network printer does.
std::string ReadToEnd(SOCKET peer) {
  std::string job;
  char buffer[512];
  for (int n; (n = recv(peer, buffer, sizeof buffer, 0)) > 0;) job.append(buffer, static_cast<std::size_t>(n));
  return job;
}

// A printer on loopback: takes one connection at a time, serves it, then closes
// it; counts the connections as they come and keeps what each brought once it ended.
class Listener {
 public:
  explicit Listener(Serving serve = ReadToEnd) : serve_(std::move(serve)) {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    listening_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listening_, 8) != 0 ||
        getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port = ntohs(address.sin_port);
    thread_ = CreateThread(nullptr, 0, Serve, this, 0, nullptr);
  }
  ~Listener() {
    Stop();
    WSACleanup();
  }
  // Nothing listens any more: a connect is refused.
  void Stop() {
    if (!thread_) return;
    stopping_ = true;
    SOCKET wake = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);  // the accept returns and sees the stop
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address);
    WaitForSingleObject(thread_, 5000);
    closesocket(wake);
    CloseHandle(thread_);
    thread_ = nullptr;
    closesocket(listening_);
  }
  std::vector<std::string> Jobs() {
    std::lock_guard<std::mutex> hold(lock_);
    return jobs_;
  }
  int Accepted() {
    std::lock_guard<std::mutex> hold(lock_);
    return accepted_;
  }
  int port = 0;

 private:
  static DWORD WINAPI Serve(void* self) {
    auto* l = static_cast<Listener*>(self);
    for (;;) {
      SOCKET peer = accept(l->listening_, nullptr, nullptr);
      if (peer == INVALID_SOCKET || l->stopping_) {
        if (peer != INVALID_SOCKET) closesocket(peer);
        return 0;
      }
      {
        std::lock_guard<std::mutex> hold(l->lock_);
        ++l->accepted_;
      }
      std::string job = l->serve_(peer);
      {
        std::lock_guard<std::mutex> hold(l->lock_);
        l->jobs_.push_back(std::move(job));
      }
      closesocket(peer);
    }
  }

  const Serving serve_;
  SOCKET listening_ = INVALID_SOCKET;
  HANDLE thread_ = nullptr;
  volatile bool stopping_ = false;
  std::mutex lock_;
  std::vector<std::string> jobs_;
  int accepted_ = 0;
};

// socket://HOST:PORT as the parallel port's name: choosing the interface
// connects nothing; each press connects, writes, waits for the printer to
// close and closes, so the printer sees one whole connection per press; with
// nothing listening, each press shows the open failure once.
TEST(Win32Transports, ANetworkPrinterIsConnectedForEachPressOnly) {
  Listener printer;
  ASSERT_NE(printer.port, 0);
  RealApp r;
  ModelPanelContext context{};
  auto rx77 = r.OnParallel("socket://127.0.0.1:" + std::to_string(printer.port), context);
  ASSERT_EQ(r.catcher.boxes.size(), 1u);  // the interface question only
  Sleep(300);                              // time enough for a connection to be accepted
  EXPECT_EQ(printer.Accepted(), 0) << "choosing the interface connected";

  rx77->Click(IDC_RX77_LEFT_MARGIN);
  EXPECT_EQ(printer.Jobs(), std::vector<std::string>{kLeftMargin10});  // read to its end when the press returns
  rx77->Command(1);
  auto rx42 = r.Open("rx42", context);
  rx42->Click(IDC_RX4X_BLACK_MARK_ON);
  EXPECT_EQ(printer.Jobs(), (std::vector<std::string>{kLeftMargin10, kBlackMarkOn}));
  EXPECT_EQ(r.catcher.boxes.size(), 1u);

  printer.Stop();
  r.EachOfTwoPressesShows(*rx42, IDC_RX4X_BLACK_MARK_ON, "SetCommTimeout error");
  EXPECT_EQ(printer.Accepted(), 2);
  rx42->Command(1);
}

// A printer that closes each connection at once, without reading it, has not
// got the press: the program says the send failed, as for any write that fails.
TEST(Win32Transports, ANetworkPrinterThatClosesAtOnceFailsThePress) {
  Listener printer([](SOCKET) { return std::string(); });  // closed as soon as accepted, unread
  ASSERT_NE(printer.port, 0);
  RealApp r;
  ModelPanelContext context{};
  auto rx77 = r.OnParallel("socket://127.0.0.1:" + std::to_string(printer.port), context);
  r.EachOfTwoPressesShows(*rx77, IDC_RX77_LEFT_MARGIN, "数据发送失败,请检查打印机连接");
  EXPECT_EQ(printer.Accepted(), 2);
  rx77->Command(1);
}

// A printer that ends its side of each connection before it reads, then reads
// it all, has confirmed nothing, and Windows cannot say what it acknowledged:
// the press fails once the bound has passed without a reset.
TEST(Win32Transports, ANetworkPrinterThatEndsItsSideFirstFailsThePress) {
  Listener printer([](SOCKET peer) {
    shutdown(peer, SD_SEND);
    Sleep(200);
    return ReadToEnd(peer);
  });
  ASSERT_NE(printer.port, 0);
  RealApp r;
  ModelPanelContext context{};
  auto rx77 = r.OnParallel("socket://127.0.0.1:" + std::to_string(printer.port), context);
  r.catcher.boxes.clear();
  const DWORD start = GetTickCount();
  rx77->Click(IDC_RX77_LEFT_MARGIN);
  const DWORD took = GetTickCount() - start;
  ASSERT_EQ(r.catcher.boxes.size(), 1u);
  EXPECT_EQ(r.catcher.boxes[0].text, "数据发送失败,请检查打印机连接");
  EXPECT_GE(took, 2900u);  // watched for a reset until the bound, 3 s and the wire time
  EXPECT_LE(took, 6000u);
  EXPECT_EQ(printer.Jobs(), std::vector<std::string>{kLeftMargin10});
  rx77->Command(1);
}

// A serial server on telnet, as a listener serves a connection: agrees to the
// COM-PORT option, answers each setting as asked, and adds each speed it is
// asked for to speeds (under lock); the job is the data, IAC undoubled.
Serving TelnetServer(std::vector<unsigned>& speeds, std::mutex& lock) {
  return [&speeds, &lock](SOCKET peer) {
    std::string job, sub;
    enum { Data, Iac, Option, Sub, SubIac } mode = Data;
    unsigned char verb = 0, buffer[512];
    for (int n; (n = recv(peer, reinterpret_cast<char*>(buffer), sizeof buffer, 0)) > 0;) {
      for (int i = 0; i < n; ++i) {
        const unsigned char b = buffer[i];
        if (mode == Data) {
          if (b == 255) mode = Iac;
          else job += static_cast<char>(b);
        } else if (mode == Iac) {
          mode = b == 255 ? Data : b == 250 ? Sub : b >= 251 ? Option : Data;
          if (b == 255) job += '\xFF';
          if (b == 250) sub.clear();
          verb = b;
        } else if (mode == Option) {
          mode = Data;
          const char agree[] = {'\xFF', '\xFD', 44};
          if (verb == 251 && b == 44) send(peer, agree, 3, 0);
        } else if (mode == Sub) {
          if (b == 255) mode = SubIac;
          else sub += static_cast<char>(b);
        } else {
          mode = b == 255 ? Sub : Data;
          if (b == 255) sub += '\xFF';
          if (b != 240 || sub.size() < 3 || sub[0] != 44) continue;
          const std::string answer = std::string("\xFF\xFA\x2C") + static_cast<char>(sub[1] + 100) + sub.substr(2) + "\xFF\xF0";
          send(peer, answer.data(), static_cast<int>(answer.size()), 0);
          if (sub[1] == 1 && sub.size() == 6) {
            unsigned speed = 0;
            for (int k = 2; k < 6; ++k) speed = speed << 8 | static_cast<unsigned char>(sub[k]);
            std::lock_guard<std::mutex> hold(lock);
            speeds.push_back(speed);
          }
        }
      }
    }
    return job;
  };
}

// rfc2217://HOST:PORT as the parallel port's name: each press sets the serial
// line of the port settings at the server and writes its bytes through it.
TEST(Win32Transports, ASerialServerOverTelnetIsSetAndWrittenAtEachPress) {
  std::mutex lock;
  std::vector<unsigned> speeds;
  Listener server(TelnetServer(speeds, lock));
  ASSERT_NE(server.port, 0);
  RealApp r;
  r.app.settings.parallelName = "rfc2217://127.0.0.1:" + std::to_string(server.port);
  r.app.settings.baudRate = 19200;
  ModelPanelContext context{};
  auto rx77 = r.Open("rx77", context);
  rx77->Click(IDC_PARALLEL);
  rx77->Click(IDC_RX77_LEFT_MARGIN);
  rx77->Click(IDC_RX77_LEFT_MARGIN);
  EXPECT_EQ(r.catcher.boxes.size(), 1u);  // the interface question only
  EXPECT_EQ(server.Jobs(), (std::vector<std::string>{kLeftMargin10, kLeftMargin10}));
  server.Stop();
  EXPECT_EQ(speeds, (std::vector<unsigned>{19200, 19200}));
  rx77->Command(1);
}

// A printer of the spooler named in the parallel field is one RAW job per
// press. One that is not there fails each press as a port that cannot be
// opened; the one QV_TEST_PRINTER names (tests/e2e/queues.sh sets it, in front
// of a private print server) takes each press without a word.
TEST(Win32Transports, APrinterIsOneJobForEachPress) {
  RealApp r;
  r.app.settings.parallelName = "printer:qvset test: no such printer";
  ModelPanelContext context{};
  auto rx77 = r.Open("rx77", context);
  rx77->Click(IDC_PARALLEL);
  ASSERT_EQ(r.catcher.boxes.size(), 1u);  // the interface question only: nothing is opened before a press
  r.EachOfTwoPressesShows(*rx77, IDC_RX77_LEFT_MARGIN, "SetCommTimeout error");
  rx77->Command(1);
  const char* name = std::getenv("QV_TEST_PRINTER");
  if (!name) GTEST_SKIP() << "QV_TEST_PRINTER names no printer";
  r.app.settings.parallelName = std::string("printer:") + name;
  rx77 = r.Open("rx77", context);
  r.catcher.boxes.clear();
  rx77->Click(IDC_PARALLEL);
  rx77->Click(IDC_RX77_LEFT_MARGIN);
  rx77->Click(IDC_RX77_LEFT_MARGIN);
  EXPECT_EQ(r.catcher.boxes.size(), 1u);  // the interface question only
  rx77->Command(1);
}

}  // namespace
}  // namespace qv::test
