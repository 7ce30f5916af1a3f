// The print server's client library as qvset asks it, every exchange bounded by
// qvset's own clock: shared by the print queue transport (cups_posix.cpp) and
// the doctor's check of a queue.
#pragma once

#include <cups/cups.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "device/transport.hpp"

namespace qv {

// Never a password prompt on the terminal: a server that wants one refuses.
void NoPrompts();

// A connection to the print server at host (a name, an address or a local
// socket's path) and port, made within *deadline; every wait of the library on
// it gives up at *deadline, which the caller may move on, or at a stop. Null
// when it cannot be made.
http_t* ConnectBounded(const std::string& host, std::uint16_t port, const Clock::time_point* deadline);

// An IPP answer, freed when it goes.
struct IppAnswer {
  ipp_t* ipp = nullptr;
  explicit IppAnswer(ipp_t* i) : ipp(i) {}
  ~IppAnswer() { ippDelete(ipp); }
  IppAnswer(const IppAnswer&) = delete;
  IppAnswer& operator=(const IppAnswer&) = delete;
  int Integer(const char* name) const {
    ipp_attribute_t* a = ipp ? ippFindAttribute(ipp, name, IPP_TAG_ZERO) : nullptr;
    return a ? ippGetInteger(a, 0) : 0;
  }
  std::string Text(const char* name) const {
    ipp_attribute_t* a = ipp ? ippFindAttribute(ipp, name, IPP_TAG_ZERO) : nullptr;
    std::string out;
    for (int i = 0; a && i < ippGetCount(a); ++i) {
      const char* s = ippGetString(a, i, nullptr);
      if (s && *s && std::strcmp(s, "none") != 0) out += (out.empty() ? "" : ", ") + std::string(s);
    }
    return out;
  }
};

// One exchange with the print server, bounded by qvset's own clock: the
// library's waits give up only on a server that is silent, never on one that
// keeps sending. At the deadline, or the moment a stop is asked (unless the
// exchange is the cancelling of a job after one), the connection is shut down
// under the library, whose call then fails at once. The watch ends with the
// exchange: no thread outlives it.
class IppExchange {
 public:
  enum Cut { None, Time, Stop };
  IppExchange(http_t* http, Clock::time_point deadline, bool stoppable = true);
  ~IppExchange() { End(); }
  IppExchange(const IppExchange&) = delete;
  IppExchange& operator=(const IppExchange&) = delete;

  // Ends the watch; whether it cut the exchange, and why.
  Cut End();
  // Whether it has cut the exchange so far; the watch goes on.
  bool WasCut() const { return cut_ != None; }
  // Whether the server sent anything during the exchange, where the system can
  // tell: more than the one the count takes for the server's end of the connection.
  bool Heard() const;

 private:
  int fd_ = -1;
  unsigned long long received_ = 0;
  int done_[2] = {-1, -1};
  std::atomic<Cut> cut_{None};
  std::thread watch_;
};

}  // namespace qv
