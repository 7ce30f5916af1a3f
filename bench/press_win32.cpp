// One button press through the Win32 back end: SendAndReopen of the RX-42
// "57mm有效纸宽" button (6 bytes, one write) on a serial port at 9600 8N1.
//   press_win32 [PRESSES [PORT]]        default 1000 presses on com1
// scripts/bench runs it under Wine with COM1 on a pty that a reader drains.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <variant>
#include <vector>

#include "device/backend.hpp"
#include "device/printer_connection.hpp"
#include "models/model.hpp"
#include "win32ui/text.hpp"
#include "press_stats.hpp"

int wmain(int argc, wchar_t** argv) {
  const int presses = argc > 1 ? _wtoi(argv[1]) : 1000;
  qv::PortSettings settings;
  if (argc > 2) settings.serialName = qv::Narrow(argv[2]);

  const qv::Model* model = qv::FindModel("rx42");
  qv::ByteStrings list;
  for (const qv::Row* row : qv::ModelRows(*model)) {
    if (std::string(row->key) == "paper-width=57mm") list = std::get<qv::ByteStrings>(qv::BuildRow(*row, {}));
  }
  std::size_t bytes = 0;
  for (const auto& s : list) bytes += s.size();

  int failures = 0;
  auto backend = qv::MakeDeviceBackend();
  qv::PrinterConnection connection(*backend, settings, [&](qv::ConnectionFailure, const std::string& detail) {
    ++failures;
    std::fprintf(stderr, "press_win32: %s\n", detail.c_str());
  });
  connection.SelectInterface(qv::Interface::Serial);
  if (!connection.hasOutput()) return 1;

  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  std::vector<double> us;
  for (int i = 0; i < presses; ++i) {
    QueryPerformanceCounter(&start);
    connection.SendAndReopen(list);
    QueryPerformanceCounter(&end);
    us.push_back((end.QuadPart - start.QuadPart) * 1e6 / frequency.QuadPart);
  }
  bench::PrintPressLine("win32", us, bytes, failures);
  return failures ? 1 : 0;
}
