// A press's progress and a serial line, as each program says them.
#include "jobs/press_text.hpp"

#include "i18n/i18n.hpp"

namespace qv::jobs {

std::size_t PressBytes(const Press& press) {
  std::size_t n = 0;
  // The total of every write's size, which the progress text reports as the press's bytes.
  for (const ByteString& w : press.writes) n += w.size();
  return n;
}

std::string PressProgressText(Voice voice, std::size_t index, std::size_t count, const std::string& name,
                              std::size_t sent, std::size_t bytes) {
  // index counts from 0 and is shown from 1: index 2 of 10 reads "3 of 10".
  const std::string n = std::to_string(index + 1), of = std::to_string(count);
  if (voice == Voice::Desktop) {
    // The desktop text is built without the catalogue, so it stays Chinese whatever language is
    // set.
    return "第 " + n + " 项（共 " + of + " 项）" + name + " 没有发送成功：已发出 " + std::to_string(sent) +
           " 字节，共 " + std::to_string(bytes) + " 字节。";
  }
  return Fmt(_("press %s of %s (%s): %s of %s bytes sent"), {n, of, name, std::to_string(sent), std::to_string(bytes)});
}

std::string SerialLineText(Voice voice, const PortSettings& settings) {
  const SerialLine line = SerialLineFor(settings);
  if (voice == Voice::Desktop) {
    static const char* const kParity[] = {"无校验", "奇校验", "偶校验", "标记校验", "空格校验"};
    // A number the port field holds that no line knows is shown as it was typed.
    const std::string stop =
        line.stopBits <= 2 ? StopBitsText(line.stopBits) : std::to_string(settings.stopBits);
    return std::to_string(line.baudRate) + " 波特，" + std::to_string(line.byteSize) + " 位数据，" +
           (line.parity < 5 ? kParity[line.parity] : "无校验") + "，" + stop + " 位停止位";
  }
  // Only marked with N_ here; each is translated by _ when chosen, indexed by settings.flow.
  static const char* const kFlow[] = {N_("flow control as the port had it"), N_("no flow control"),
                                      N_("XON/XOFF flow control"), N_("RTS/CTS flow control")};
  return Fmt(_("%s baud, %s data bits, parity %s, %s stop bits, %s"),
             {std::to_string(line.baudRate), std::to_string(line.byteSize), std::string(1, ParityLetter(line.parity)),
              StopBitsText(line.stopBits), _(kFlow[static_cast<int>(settings.flow)])});
}

}  // namespace qv::jobs
