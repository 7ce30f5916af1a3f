// One button press through the posix back end: SendAndReopen of the RX-42
// "57mm有效纸宽" button (6 bytes, one write) on a pty that a thread drains,
// beside the bare system calls of the same press (open, line set-up, write,
// close). wire_fraction is the press time over the wire time of its bytes at
// 9600 baud 8N1 (6.25 ms): a pty takes the bytes at memory speed, so it is
// what the program itself costs a press, against what the line costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>

#include "device/backend.hpp"
#include "device/printer_connection.hpp"
#include "models/model.hpp"

namespace {

constexpr double kWireSeconds = 6 * 10 / 9600.0;

// A pty whose other end is read as fast as bytes come; the slave stays open
// here too, so that closing the device never hangs the line up.
class DrainedPty {
 public:
  DrainedPty() {
    char name[128] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    path = name;
    reader_ = std::thread([this] {
      char buffer[4096];
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) received += static_cast<std::size_t>(n);
      }
    });
  }
  ~DrainedPty() {
    stop_ = true;
    reader_.join();
    close(slave_);
    close(master_);
  }
  // Waits (up to a second) until n bytes in all have come through.
  bool Received(std::size_t n) const {
    for (int i = 0; i < 1000 && received < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return received >= n;
  }
  std::string path;
  std::atomic<std::size_t> received{0};

 private:
  int master_ = -1, slave_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

qv::ByteStrings PaperWidth57() {
  for (const qv::Row* row : qv::ModelRows(*qv::FindModel("rx42"))) {
    if (std::string(row->key) == "paper-width=57mm") return std::get<qv::ByteStrings>(qv::BuildRow(*row, {}));
  }
  return {};
}

void Report(benchmark::State& state, const DrainedPty& pty, std::size_t bytes) {
  // Seconds per press over the wire's: kIsRate divides by the time, kInvert turns it over.
  state.counters["wire_fraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWireSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (!pty.Received(bytes * state.iterations())) state.SkipWithError("bytes missing on the pty");
}

void PressPosixBackend(benchmark::State& state) {
  DrainedPty pty;
  qv::PortSettings settings;
  settings.serialName = pty.path;
  auto backend = qv::MakeDeviceBackend();
  int failures = 0;
  qv::PrinterConnection connection(*backend, settings, [&](qv::ConnectionFailure, const std::string&) { ++failures; });
  connection.SelectInterface(qv::Interface::Serial);
  const qv::ByteStrings list = PaperWidth57();
  for (auto _ : state) connection.SendAndReopen(list);
  connection.CloseAll();
  if (failures) state.SkipWithError("a press failed");
  Report(state, pty, 6);
}

// The write of a press as the back end makes it: a full line buffer is waited
// out (the reader drains it), not taken for a failure.
bool WriteAll(int fd, const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

void PressBareSystemCalls(benchmark::State& state) {
  DrainedPty pty;
  const unsigned char bytes[6] = {0x1B, 0x7C, 0x77, 0x00, 0x05, 0x01};
  int fd = open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  for (auto _ : state) {
    if (!WriteAll(fd, bytes, sizeof bytes)) state.SkipWithError("write failed");
    close(fd);
    fd = open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetospeed(&t, B9600);
    tcsetattr(fd, TCSANOW, &t);
  }
  close(fd);
  Report(state, pty, 6);
}

}  // namespace

BENCHMARK(PressPosixBackend)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PressBareSystemCalls)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
