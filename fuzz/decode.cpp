// qvset decode over any bytes.
//
// Input: a control byte (which model; how the stream is cut into reads), then
// the capture. Checked: the verb runs to its end, failing only when some bytes
// are no command of the model, with one line per command; the commands cover
// every byte once, in order; the stream fed in pieces decodes exactly as the whole; and every known command, named by its
// setting, is what qvset would send for that setting again: the same bytes,
// or a refusal when the value is one no button could have sent.
#include <cstdint>
#include <utility>
#include <sstream>
#include <string>
#include <variant>

#include "check.hpp"
#include "cli/verbs/verbs.hpp"
#include "models/settings_text.hpp"
#include "models/decode.hpp"

namespace {

using qv::fuzz::Shown;

std::string Hex(const qv::ByteString& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t c : b) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Describe(const qv::Decoded& d) {
  return "@" + std::to_string(d.offset) + " [" + Hex(d.bytes) + "] " + (d.known ? d.setting : "unknown");
}

bool Same(const qv::Decoded& a, const qv::Decoded& b) {
  return a.offset == b.offset && a.bytes == b.bytes && a.known == b.known && a.setting == b.setting &&
         a.caption == b.caption && a.sets == b.sets;
}

std::size_t Lines(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto& models = qv::AllModels();
  const std::uint8_t control = data[0];
  const qv::Model& model = models[control % models.size()];
  const qv::ByteString bytes(data + 1, data + size);
  const std::string story = std::string(model.key) + " capture [" + Hex(bytes) + "]";

  // The verb itself, on one model and on all of them.
  const auto extra = qv::ExtraCommandsFor(model);
  const auto whole = qv::DecodeAll(model, bytes, extra);
  for (const bool every : {false, true}) {
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::ostringstream out, err;
    const int status = qv::cli::RunDecode(every ? "" : model.key, "-", {}, {in, out, err});
    if (!every) {
      // Bytes that are no command of the model make the verb fail, and only they.
      const int want = qv::Fits(whole) ? qv::cli::kOk : qv::cli::kFailed;
      CHECK(status == want, story + ": status " + std::to_string(status) + " " + Shown(err.str()));
      CHECK(Lines(out.str()) == whole.size(), story + ": output\n" + out.str());
    } else {
      CHECK(status == qv::cli::kOk || status == qv::cli::kFailed, story + ": status " + std::to_string(status));
    }
  }

  // Every byte once, in order.
  std::size_t at = 0;
  for (const qv::Decoded& d : whole) {
    CHECK(d.offset == at && !d.bytes.empty(), story + ": " + Describe(d));
    CHECK(std::equal(d.bytes.begin(), d.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at)), story);
    CHECK(d.known == !d.setting.empty(), story + ": " + Describe(d));
    at += d.bytes.size();
  }
  CHECK(at == bytes.size(), story + ": " + std::to_string(at) + " bytes decoded");

  // In pieces of 1 to 16 bytes, as reads from a line come.
  qv::Decoder decoder(model, extra);
  std::vector<qv::Decoded> pieces;
  std::uint32_t state = control * 2654435761u + 1;
  for (std::size_t pos = 0; pos < bytes.size();) {
    state = state * 1103515245u + 12345u;
    const std::size_t n = std::min<std::size_t>(1 + (state >> 16) % 16, bytes.size() - pos);
    for (auto& d : decoder.Feed(bytes.data() + pos, n)) pieces.push_back(std::move(d));
    pos += n;
  }
  for (auto& d : decoder.Finish()) pieces.push_back(std::move(d));
  CHECK(!decoder.holding(), story);
  CHECK(pieces.size() == whole.size(), story + ": " + std::to_string(pieces.size()) + " commands in pieces, " +
                                           std::to_string(whole.size()) + " whole");
  for (std::size_t i = 0; i < whole.size(); ++i) {
    CHECK(Same(pieces[i], whole[i]), story + ": " + Describe(pieces[i]) + " in pieces, " + Describe(whole[i]) + " whole");
  }

  // A known command's setting sends its bytes again.
  for (const qv::Decoded& d : whole) {
    if (!d.known) continue;
    const auto resolved = qv::ResolveSetting(model, d.setting);
    const auto* r = std::get_if<qv::Resolved>(&resolved);
    CHECK(r, story + ": " + Describe(d) + ": " + std::get<qv::NotASetting>(resolved).message);
    if (std::holds_alternative<qv::Refusal>(r->writes)) continue;  // a value no button sends
    qv::ByteString again;
    for (const auto& w : std::get<qv::ByteStrings>(r->writes)) again.insert(again.end(), w.begin(), w.end());
    CHECK(again == d.bytes, story + ": " + Describe(d) + " sends [" + Hex(again) + "]");
  }
  return 0;
}
