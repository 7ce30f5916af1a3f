// The test slip qvset doctor --print-test and the desktop program's 打印测试页 send:
// a few lines of plain ASCII that show on paper that the path to the printer works.
// It is no model's command; it goes out through the jobs layer like a one-press job.
#pragma once

#include <string>

#include "device/port_settings.hpp"

namespace qv::doctor {

// What the slip says; the front ends give the clock and the host, so that tests fix them.
struct SlipFacts {
  std::string date;    // "2026-12-14 09:30:00 +0800"
  std::string host;    // the machine's name
  std::string device;  // as it was named: "/dev/ttyUSB0", "COM3", "usb"
  std::string line;    // SlipLine's words; empty for a device that is no serial line
};

// "9600 baud, 8 data bits, parity n, 1 stop bits, flow control as the port had it"
std::string SlipLine(const PortSettings& settings);
// The slip's bytes: ASCII only (any other byte of a name becomes '?'), a line
// feed after each line and six more to bring the text past the tear-off edge.
std::string TestSlip(const SlipFacts& facts);

// The local time now, as the slip says it, and this machine's name (slip_host_*.cpp).
std::string SlipNow();
std::string SlipHostName();

}  // namespace qv::doctor
