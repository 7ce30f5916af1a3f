// What the desktop program's session costs: N presses recorded as the panels
// record them, then saved as a profile, and the heap the session keeps.
//
//   session_scale N MIX
//
// MIX "settings": a technician's presses, every button of the RX-42 and RX77
// panels but their resets, the valued ones with changing values, on two
// devices. MIX "resets": every press a factory reset, which nothing may
// supersede: the most a session keeps. Prints one line: presses, kept, the
// seconds to record and to save, the profile's size and the heap kept.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "models/model.hpp"
#include "models/session.hpp"

namespace {

struct Press {
  const qv::Model* model;
  qv::ByteStrings writes;
  const char* address;
};

bool IsReset(const qv::Row& row) { return std::string(row.key).rfind("factory-reset", 0) == 0; }

// The presses a session is made of, in the order they are repeated.
std::vector<Press> Pool(const std::string& mix) {
  std::vector<Press> out;
  for (const char* key : {"rx42", "rx77"}) {
    const qv::Model& m = *qv::FindModel(key);
    for (const qv::Row* row : qv::ModelRows(m)) {
      if ((mix == "resets") != IsReset(*row)) continue;
      // Valued rows go out with ten values each; a list or a small number with its own.
      for (int v = 0; v < (row->kind == qv::ValueKind::None ? 1 : 10); ++v) {
        qv::RowInput input{std::to_string(row->kind == qv::ValueKind::Distance ? 10 + v * 1.25 : v % 5)};
        input.listIndex = v % 16;
        const qv::BuildResult built = qv::BuildRow(*row, input);
        if (!std::holds_alternative<qv::ByteStrings>(built)) continue;
        for (const char* address : {"serial:COM1", "usb"}) {
          out.push_back({&m, std::get<qv::ByteStrings>(built), address});
        }
      }
    }
  }
  return out;
}

// Heap in use, the large blocks malloc maps on their own included.
std::size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

double Since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: session_scale N settings|resets\n");
    return 2;
  }
  const long n = std::atol(argv[1]);
  const std::vector<Press> pool = Pool(argv[2]);
  if (pool.empty()) return 2;
  const std::size_t before = HeapInUse();
  auto* session = new qv::Session;
  auto t = std::chrono::steady_clock::now();
  for (long i = 0; i < n; ++i) {
    const Press& p = pool[static_cast<std::size_t>(i) % pool.size()];
    session->Pressed(*p.model, p.writes, p.address);
  }
  const double record = Since(t);
  const std::size_t kept = HeapInUse() - before;
  t = std::chrono::steady_clock::now();
  const std::size_t size = session->Profile("2026-01-01 00:00", "bench").size();
  const double save = Since(t);
  std::printf("%s %ld presses: %zu kept; record %.3f s, save %.3f s; profile %zu bytes; heap kept %.2f MB\n",
              argv[2], n, session->size(), record, save, size, kept / 1e6);
  delete session;
  return 0;
}
