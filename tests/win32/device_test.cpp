// The Win32 device back end against what Wine really opens: a name that is no
// device becomes a file, under the very name typed, in the desktop program and
// never in a qvset job; and the serial line settings reach a pty behind COM1.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "device/transport.hpp"
#include "device/backend.hpp"
#include "device/printer_connection.hpp"
#include "device/target.hpp"
#include "transports/usb_host_win32.hpp"
#include "device/handle_win32.hpp"
#include "base/environment.hpp"
#include "base/text.hpp"
#include "i18n/i18n.hpp"

namespace qv::test {
namespace {

HANDLE AsHandle(DeviceId id) { return reinterpret_cast<HANDLE>(id); }

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Win32Device, NameThatIsNoDeviceBecomesAFile) {
  const char* name = "qvtest-capture";
  DeleteFileA(name);
  auto backend = MakeDeviceBackend();
  PortSettings settings;
  settings.parallelName = name;
  std::vector<ConnectionFailure> failures;
  PrinterConnection connection(*backend, settings, [&](ConnectionFailure f, const std::string&) { failures.push_back(f); });
  connection.SelectInterface(Interface::Parallel);
  ASSERT_TRUE(connection.hasOutput());
  // Every string one write, in order; the reopen does not truncate and starts at offset 0.
  EXPECT_TRUE(connection.SendAndReopen({{0x1B, 0x7C, 0x77, 0x00, 0xA0, 0x1B}, {0x00}, {0x11, 0x13, 0xFF}}));
  connection.CloseAll();
  EXPECT_EQ(ReadFile(name), std::string("\x1B\x7C\x77\x00\xA0\x1B\x00\x11\x13\xFF", 10));
  EXPECT_TRUE(failures.empty());
  DeleteFileA(name);
}

// The names in the current folder, and what each holds.
std::vector<std::pair<std::string, std::string>> FolderHolds() {
  std::vector<std::pair<std::string, std::string>> held;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA("*", &entry);
  for (bool more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileA(search, &entry)) {
    if (std::strcmp(entry.cFileName, ".") && std::strcmp(entry.cFileName, "..")) {
      held.emplace_back(entry.cFileName, ReadFile(entry.cFileName));
    }
  }
  FindClose(search);
  return held;
}

// A port's name that names no port: the desktop program opens the name in its
// field as it always has, making a file of that name (com0 too); a qvset job
// opens only a port that is there, so it neither makes that file nor writes
// one of that name already in the folder.
TEST(Win32Device, AJobOpensOnlyAPortThatIsThere) {
  struct Case {
    bool job;  // named to a qvset job, or typed in the desktop's field
    Interface interface;
    std::string name;
    std::string before;  // a file of that name, already there with this text
    std::string failure;  // what the job says; empty: it opens
  };
  const std::string press("\x1B\x7C\x77\x00\x06\x01", 6);
  // In the language the process speaks (the desktop's window, made by other tests, sets it).
  const auto noPort = [](const char* name) {
    return Fmt(_("cannot open '%s': no such port; a file is written with file:PATH"), {name});
  };
  const Case cases[] = {
      {false, Interface::Serial, "com0", "", ""},
      {false, Interface::Parallel, "LPT0", "", ""},
      {true, Interface::Serial, "COM0", "", noPort("COM0")},
      {true, Interface::Serial, "COM0", "kept", noPort("COM0")},
      {true, Interface::Parallel, "lpt0", "", noPort("lpt0")},
      {true, Interface::Serial, "\\\\.\\COM10", "", noPort("\\\\.\\COM10")},
  };
  char previous[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, previous);
  CreateDirectoryA("qvtest-ports", nullptr);
  ASSERT_TRUE(SetCurrentDirectoryA("qvtest-ports"));
  for (const Case& c : cases) {
    SCOPED_TRACE((c.job ? "job " : "desktop ") + c.name + (c.before.empty() ? "" : " beside a file"));
    if (!c.before.empty()) std::ofstream(c.name, std::ios::binary) << c.before;
    auto backend = MakeDeviceBackend();
    PortSettings settings;
    (c.interface == Interface::Serial ? settings.serialName : settings.parallelName) = c.name;
    std::vector<ConnectionFailure> failures;
    std::string detail;
    PrinterConnection connection(*backend, settings, [&](ConnectionFailure f, const std::string& d) {
      failures.push_back(f);
      detail = d;
    });
    if (c.job) {
      std::string why;
      const std::optional<DeviceTarget> target = TargetFor(c.name, settings, why);
      EXPECT_TRUE(target.has_value()) << why;
      if (target) connection.BeginJob(*target);
      EXPECT_FALSE(connection.hasOutput());
      EXPECT_EQ(failures, std::vector<ConnectionFailure>{ConnectionFailure::OpenFailed});
      EXPECT_EQ(detail, c.failure);
      connection.CloseAll();
      const std::vector<std::pair<std::string, std::string>> none, kept{{c.name, c.before}};
      EXPECT_EQ(FolderHolds(), c.before.empty() ? none : kept);
    } else {
      connection.SelectInterface(c.interface);
      EXPECT_TRUE(connection.SendAndReopen({ByteString(press.begin(), press.end())}));
      connection.CloseAll();
      EXPECT_TRUE(failures.empty()) << detail;
      EXPECT_EQ(FolderHolds(), (std::vector<std::pair<std::string, std::string>>{{c.name, press}}));
    }
    for (const auto& held : FolderHolds()) DeleteFileA(held.first.c_str());
  }
  SetCurrentDirectoryA(previous);
  RemoveDirectoryA("qvtest-ports");
}

// A name in Chinese reaches the file system as typed, whatever the ANSI code
// page (936 in these tests, where UTF-8 read as ANSI makes other characters):
// the port's name on either interface, up to the 63 characters the port
// settings keep, and a file: address.
TEST(Win32Device, ChineseNamesReachTheFileSystemAsTyped) {
  std::string forty;
  std::wstring fortyWide;
  for (int i = 0; i < 40; ++i) {
    forty += "打";
    fortyWide += L"打";
  }
  struct Case {
    Interface interface;
    std::string name;    // as the port settings keep it
    std::wstring file;   // what the folder then holds
  };
  const Case cases[] = {
      {Interface::Parallel, "打印机", L"打印机"},
      {Interface::Parallel, forty, fortyWide},
      {Interface::Serial, "串口打印机", L"串口打印机"},
      {Interface::Parallel, "file:打印机.bin", L"打印机.bin"},
  };
  // A folder of its own, so that every name created in it is seen.
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  CreateDirectoryW(L"qvtest-names", nullptr);
  ASSERT_TRUE(SetCurrentDirectoryW(L"qvtest-names"));
  const std::string press("\x1B\x7C\x77\x00\x06\x01", 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto backend = MakeDeviceBackend();
    PortSettings settings;
    (c.interface == Interface::Serial ? settings.serialName : settings.parallelName) = c.name;
    std::vector<ConnectionFailure> failures;
    PrinterConnection connection(*backend, settings, [&](ConnectionFailure f, const std::string&) { failures.push_back(f); });
    connection.SelectInterface(c.interface);
    EXPECT_TRUE(connection.hasOutput());
    EXPECT_TRUE(connection.SendAndReopen({ByteString(press.begin(), press.end())}));
    connection.CloseAll();
    EXPECT_TRUE(failures.empty());

    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(L"*", &entry);
    for (bool more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileW(search, &entry)) {
      if (std::wcscmp(entry.cFileName, L".") && std::wcscmp(entry.cFileName, L"..")) names.push_back(entry.cFileName);
    }
    FindClose(search);
    EXPECT_EQ(names, std::vector<std::wstring>{c.file});

    // No assertion may leave the folder current: the other tests work in the one above.
    char got[64];
    DWORD read = 0;
    HANDLE file = CreateFileW(c.file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      ::ReadFile(file, got, sizeof got, &read, nullptr);
      CloseHandle(file);
    }
    EXPECT_EQ(std::string(got, read), press);
    for (const std::wstring& name : names) DeleteFileW(name.c_str());
  }
  SetCurrentDirectoryW(previous);
  RemoveDirectoryW(L"qvtest-names");
}

TEST(Win32Device, OpenFailuresAreReported) {
  auto backend = MakeDeviceBackend();
  PortSettings settings;
  settings.serialName = "Z:\\no\\such\\folder\\port";
  std::vector<ConnectionFailure> failures;
  std::string detail;
  PrinterConnection connection(*backend, settings, [&](ConnectionFailure f, const std::string& d) {
    failures.push_back(f);
    detail = d;
  });
  connection.SelectInterface(Interface::Serial);
  connection.SelectInterface(Interface::Usb);  // Wine has no USB printer interface
  EXPECT_EQ(failures, (std::vector<ConnectionFailure>{ConnectionFailure::OpenFailed, ConnectionFailure::UsbNotFound}));
  EXPECT_FALSE(connection.hasOutput());
}

// The one conversion every Win32 part uses: UTF-8 to the W calls and back as it
// was; the system's words for an error without their line end, and the error's
// number where the system has no words for it.
TEST(Win32Text, BothWaysAndTheSystemsWords) {
  for (const std::string& text : {std::string(), std::string("COM3"), std::string("配置文件没有保存成功"),
                                   std::string("a\0b", 3)}) {
    EXPECT_EQ(Narrow(Widen(text)), text);
  }
  EXPECT_EQ(Widen("打印机"), L"打印机");
  EXPECT_EQ(Utf8(L"打印机"), "打印机");
  EXPECT_EQ(Utf8(nullptr), "");
  const std::string words = SystemErrorText(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(std::string("\r\n ").find(words.back()), std::string::npos) << words;
  EXPECT_EQ(SystemText(ERROR_FILE_NOT_FOUND), words);
  const DWORD unknown = 0x20001234;  // a customer's code: the system has no words for it
  EXPECT_EQ(SystemErrorText(unknown), "");
  const std::string said = SystemText(unknown);
  EXPECT_EQ(said.substr(said.size() - std::to_string(unknown).size()), std::to_string(unknown)) << said;
}

// The host's printer devices in the order the host numbers them: lp10 after lp2;
// names that are no printer device are left out.
TEST(HostUsbPrinters, NumericOrderOnlyPrinterDevices) {
  const std::string folder = "qvtest-usb";
  CreateDirectoryA(folder.c_str(), nullptr);
  for (const char* name : {"lp10", "lp2", "lp0", "lp", "lpx", "lp1a", "xlp1"}) {
    HANDLE h = CreateFileA((folder + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
    CloseHandle(h);
  }
  CreateDirectoryA((folder + "\\lp3").c_str(), nullptr);
  EXPECT_EQ(PrinterDevicesIn(folder),
            (std::vector<std::string>{folder + "\\lp0", folder + "\\lp2", folder + "\\lp10"}));
  EXPECT_TRUE(PrinterDevicesIn(folder + "\\no-such-folder").empty());
  for (const char* name : {"lp10", "lp2", "lp0", "lp", "lpx", "lp1a", "xlp1"}) DeleteFileA((folder + "\\" + name).c_str());
  RemoveDirectoryA((folder + "\\lp3").c_str());
  RemoveDirectoryA(folder.c_str());
  // These tests run under Wine, where the host's devices are looked for.
  EXPECT_TRUE(RunningUnderWine());
}

// Runs only with Wine's COM1 pointed at a pty that the calling script reads
// (QV_COM1_PTY set); the script checks the bytes and the line on its side.
TEST(Win32Device, SerialLineSettingsReachThePort) {
  if (!std::getenv("QV_COM1_PTY")) GTEST_SKIP() << "COM1 is not a pty here";
  auto backend = MakeDeviceBackend();
  PortSettings settings;
  settings.serialName = "COM1";
  // A Linux pty keeps speed and stop bits but forces 8 data bits without parity,
  // so those two are only checked natively, where the line record is built.
  settings.baudRate = 19200;
  settings.stopBits = 2;
  OpenResult opened = backend->Open(AddressFor(Interface::Serial, settings), settings);
  ASSERT_NE(opened.device, kNoDevice) << opened.reason;
  DCB dcb{};
  dcb.DCBlength = sizeof(dcb);
  ASSERT_TRUE(GetCommState(AsHandle(opened.device), &dcb));
  EXPECT_EQ(dcb.BaudRate, 19200u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
  EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
  COMMTIMEOUTS timeouts{};
  ASSERT_TRUE(GetCommTimeouts(AsHandle(opened.device), &timeouts));
  EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 20u);
  EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 20u);
  EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 3000u);
  EXPECT_GT(timeouts.WriteTotalTimeoutMultiplier, 0u);
  const std::uint8_t bytes[] = {0x1B, 0x7C, 0x77, 0x00, 0x05, 0x01, 0x00, 0x11, 0x13, 0xFF, 0x0A, 0x0D};
  WriteResult w = backend->Write(opened.device, bytes, sizeof(bytes));
  EXPECT_TRUE(w.ok);
  EXPECT_EQ(w.written, sizeof(bytes));
  backend->Close(opened.device);
}

// Runs with COM1 on a pty, as above. The flow control fields of the port's
// line record: set when asked, and left as they were by default.
TEST(Win32Device, SerialLineFlowControlSetOrKept) {
  if (!std::getenv("QV_COM1_PTY")) GTEST_SKIP() << "COM1 is not a pty here";
  struct Case {
    FlowControl flow;
    bool software, hardware;  // what the port then has
  };
  const Case cases[] = {
      {FlowControl::XonXoff, true, false}, {FlowControl::Keep, true, false},  {FlowControl::RtsCts, false, true},
      {FlowControl::Keep, false, true},    {FlowControl::None, false, false}, {FlowControl::Keep, false, false},
  };
  auto backend = MakeDeviceBackend();
  for (const Case& c : cases) {
    const int n = static_cast<int>(&c - cases);
    PortSettings settings;
    settings.serialName = "COM1";
    settings.flow = c.flow;
    OpenResult opened = backend->Open(AddressFor(Interface::Serial, settings), settings);
    ASSERT_NE(opened.device, kNoDevice) << opened.reason;
    backend->Close(opened.device);
    // What the next program opening the port finds.
    HANDLE h = CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    EXPECT_TRUE(GetCommState(h, &dcb));
    CloseHandle(h);
    EXPECT_EQ(bool(dcb.fOutX), c.software) << n;
    EXPECT_EQ(bool(dcb.fInX), c.software) << n;
    // A pty has one bit for both hardware lines; it reads back as the CTS side.
    EXPECT_EQ(bool(dcb.fOutxCtsFlow), c.hardware) << n;
  }
}

}  // namespace
}  // namespace qv::test
