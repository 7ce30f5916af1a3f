// 100,000 button presses through the real main window and RX-42 panel, over
// the Win32 back end on a file (the parallel port named "soak.bin"): every
// press builds its bytes, writes, closes and reopens the device as on a
// printer. GDI objects, USER objects, kernel handles and memory are counted
// after a warm-up and again at the end; nothing may grow.
//   soak_win32 [PRESSES]                default 100000
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "device/backend.hpp"
#include "harness.hpp"
#include "models/model.hpp"
#include "panels/model_panel.hpp"
#include "resource.h"

namespace {

struct Memory {
  unsigned long long privateBytes = 0;  // as the platform reports it
  unsigned long long heapBytes = 0;     // busy blocks of every heap of the process
  long long rssAnonKb = -1;             // the Linux process under Wine, when it can be read
};

unsigned long long HeapBusyBytes() {
  std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
  heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
  unsigned long long busy = 0;
  for (HANDLE heap : heaps) {
    PROCESS_HEAP_ENTRY entry{};
    HeapLock(heap);
    while (HeapWalk(heap, &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += entry.cbData;
    }
    HeapUnlock(heap);
  }
  return busy;
}

long long RssAnonKb() {
  FILE* f = std::fopen("Z:\\proc\\self\\status", "r");
  if (!f) return -1;
  char line[256];
  long long kb = -1;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "RssAnon:", 8) == 0) kb = std::atoll(line + 8);
  }
  std::fclose(f);
  return kb;
}

Memory MemoryNow() {
  Memory m;
  PROCESS_MEMORY_COUNTERS_EX pmc{};
  pmc.cb = sizeof pmc;
  if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc)) {
    m.privateBytes = pmc.PrivateUsage;
  }
  m.heapBytes = HeapBusyBytes();
  m.rssAnonKb = RssAnonKb();
  return m;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace qv;
  const int presses = argc > 1 ? _wtoi(argv[1]) : 100000;

  App app;
  app.instance = GetModuleHandleW(nullptr);
  app.settings.parallelName = "soak.bin";
  ConnectApp(app, MakeDeviceBackend());
  if (!CreateMainWindow(app)) return 1;
  ShowWindow(app.window, SW_SHOWNOACTIVATE);
  UpdateWindow(app.window);

  const Model* model = FindModel("rx42");
  ModelPanelContext context{model, app.connection.get()};
  HWND panel = CreateDialogParamW(app.instance, MAKEINTRESOURCEW(model->dialog), app.window, ModelPanelProc,
                                  reinterpret_cast<LPARAM>(&context));
  if (!panel) return 1;
  ShowWindow(panel, SW_SHOWNOACTIVATE);
  auto press = [&](int id) {
    SendMessageW(panel, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(panel, id)));
  };

  test::Catcher catcher;  // answers the interface question; any other box is a failure
  press(IDC_PARALLEL);
  if (catcher.boxes.size() != 1 || !app.connection->hasOutput()) {
    std::fprintf(stderr, "soak: the parallel port (soak.bin) did not open\n");
    return 1;
  }
  std::vector<int> buttons;
  for (const Row* row : ModelRows(*model)) buttons.push_back(row->id);

  // The first presses load what stays loaded (the C library's buffers, the dialog manager's).
  for (int i = 0; i < 1000; ++i) press(buttons[i % buttons.size()]);
  test::Pump();
  const test::Counts countsBefore = test::ProcessCounts();
  const Memory memoryBefore = MemoryNow();

  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (int i = 0; i < presses; ++i) {
    press(buttons[i % buttons.size()]);
    if (i % 1000 == 999) test::Pump();
  }
  QueryPerformanceCounter(&end);
  test::Pump();
  const test::Counts countsAfter = test::ProcessCounts();
  const Memory memoryAfter = MemoryNow();
  const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;

  std::printf("presses %d buttons %zu seconds %.2f per_press_us %.1f boxes %zu\n", presses, buttons.size(), seconds,
              seconds * 1e6 / presses, catcher.boxes.size() - 1);
  std::printf("gdi %lu %lu\nuser %lu %lu\nhandles %lu %lu\n", countsBefore.gdi, countsAfter.gdi, countsBefore.user,
              countsAfter.user, countsBefore.handles, countsAfter.handles);
  std::printf("private_bytes %llu %llu\nheap_bytes %llu %llu\nrss_anon_kb %lld %lld\n", memoryBefore.privateBytes,
              memoryAfter.privateBytes, memoryBefore.heapBytes, memoryAfter.heapBytes, memoryBefore.rssAnonKb,
              memoryAfter.rssAnonKb);
  DestroyWindow(panel);
  DestroyWindow(app.window);
  return catcher.boxes.size() == 1 ? 0 : 1;
}
