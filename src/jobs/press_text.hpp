// What both programs say of a press that went out in part, and of a serial
// line: one place for each, so that qvset and the desktop program count the
// same presses and bytes and read the same line. The desktop program keeps its
// own Chinese words, which differ from qvset's (its message boxes and fields
// are checked as they are), so each text has a voice for each program.
#pragma once

#include <cstddef>
#include <string>

#include "device/port_settings.hpp"
#include "jobs/presses.hpp"

namespace qv::jobs {

// Who says it: qvset in the language set (the catalogue), or the desktop program, in Chinese alone.
enum class Voice { Qvset, Desktop };

// The bytes of a press: all its writes.
std::size_t PressBytes(const Press& press);

// How far a press got; index counts from 0, name is how the press is named.
// Qvset: "press 3 of 10 (NAME): 5 of 12 bytes sent";
// Desktop: "第 3 项（共 10 项）NAME 没有发送成功：已发出 5 字节，共 12 字节。"
std::string PressProgressText(Voice voice, std::size_t index, std::size_t count, const std::string& name,
                              std::size_t sent, std::size_t bytes);

// The serial line the settings open.
// Qvset: "9600 baud, 8 data bits, parity n, 1 stop bits, no flow control";
// Desktop: "9600 波特，8 位数据，无校验，1 位停止位", a stop-bits number no line knows as typed.
std::string SerialLineText(Voice voice, const PortSettings& settings);

}  // namespace qv::jobs
