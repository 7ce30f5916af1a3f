// Decoding written bytes back into the settings of each model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/decode.hpp"

namespace qv {
namespace {

// "1B 7C 77" -> bytes; the expected streams below are typed by hand.
ByteString Bytes(const std::string& hex) {
  ByteString out;
  // Reads two hex digits every three characters, so the input must be pairs separated by single
  // spaces. For "1B 7C" (size 5) it reads at i=0 and i=3, then stops at i=6; the condition i + 1 <
  // size lets the last pair end the string without a trailing space.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 3) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

const Model& M(const char* key) {
  const Model* m = FindModel(key);
  // Throws with the key so that a mistyped model key fails the test loudly instead of
  // dereferencing a null pointer.
  if (!m) throw std::runtime_error(key);
  return *m;
}

std::vector<std::string> SettingTexts(const std::vector<Decoded>& list) {
  std::vector<std::string> out;
  // Unknown entries are shown as "?" plus their hex, for example "?00 FF", so comparisons catch
  // both settings and leftover bytes.
  for (const auto& d : list) out.push_back(d.known ? d.setting : "?" + ToHex(d.bytes));
  return out;
}

using Sets = std::vector<Setting>;

// Each model's resets decode as one command, the button's, and set the settings
// their frames carry that a button of the same model also sends.
TEST(Decode, ResetsBackIntoTheirSettings) {
  struct Case {
    const char* model;
    const char* stream;
    const char* setting;
    const char* caption;
    Sets sets;
  };
  // Each stream is a whole reset block. It must decode to a single entry that owns every byte,
  // with the expected setting, caption and side settings. The two rx23 cases decode under the same
  // model into different reset settings depending on the stream's content.
  const Case cases[] = {
      {"rx41",
       "1B 7C 77 00 01 01 1B 7C 77 00 02 00 1B 7C 77 00 04 00 1B 7C 77 00 05 00 "
       "1B 7C 77 00 06 00 1B 7C 77 00 07 01 1B 7C 77 00 10 00 1B 7C 77 00 11 00",
       "factory-reset", "恢复默认设置",
       // No cutter: the RX-41 panel has no cutter button.
       {{"graphics-direction", "bi"}, {"two-colour", "off"}, {"paper-width", "76mm"}, {"black-mark", "off"},
        {"chinese-direction", "bi"}, {"command-mode", "escpos"}, {"model", "rx41"}}},
      {"rx42",
       "1B 7C 77 00 01 01 1B 7C 77 00 02 01 1B 7C 77 00 04 01 1B 7C 77 00 05 00 "
       "1B 7C 77 00 06 00 1B 7C 77 01 07 01 1B 7C 77 00 10 00 1B 7C 77 00 11 01",
       "factory-reset", "恢复出厂默认设置",
       // The Chinese-direction frame with fourth byte 01 is no button's.
       {{"graphics-direction", "bi"}, {"cutter", "on"}, {"two-colour", "on"}, {"paper-width", "76mm"},
        {"black-mark", "off"}, {"command-mode", "escpos"}, {"model", "rx42"}}},
      {"rx61", "1B 7C 77 00 01 01 1B 7C 77 00 02 01 1B 7C 77 00 05 00 1B 7C 77 00 06 00 1B 7C 77 00 04 01",
       "factory-reset", "恢复出厂默认设置",
       {{"graphics-direction", "bi"}, {"cutter", "on"}, {"paper-width", "76mm"}, {"black-mark", "off"},
        {"command-mode", "star"}}},
      {"rx23", "1B 7C 77 00 AA 73 02 1B 7C 77 00 AA 63 00 00", "factory-reset=rx23", "RX23 恢复出厂设置",
       {{"paper-width", "48mm"}, {"cut-position", "0.00mm"}}},
      {"rx23", "1B 7C 77 00 AA 73 00 1B 7C 77 00 AA 63 00 00", "factory-reset=rx24", "RX24 恢复出厂设置",
       {{"cut-position", "0.00mm"}}},
      {"rx77", "1B 7C 77 00 AA 1B 7C 77 00 A0 13 00 1B 7C 77 00 A0 16 02 1B 7C 77 00 A0 17 C4", "factory-reset",
       "恢复出厂默认设置", {{"perforation-page-length", "on"}, {"continuous-loading", "49.96mm"}}},
  };
  for (const auto& c : cases) {
    const auto list = DecodeAll(M(c.model), Bytes(c.stream));
    // ASSERT because the checks below index list[0]; on failure it prints every decoded text to
    // show how the stream was split.
    ASSERT_EQ(list.size(), 1u) << c.setting << ": " << testing::PrintToString(SettingTexts(list));
    EXPECT_TRUE(list[0].known) << c.setting;
    EXPECT_EQ(list[0].setting, c.setting);
    EXPECT_EQ(list[0].caption, c.caption) << c.setting;
    EXPECT_EQ(list[0].bytes, Bytes(c.stream)) << c.setting;
    EXPECT_EQ(list[0].sets, c.sets) << c.setting;
  }
}

TEST(Decode, ValuesBackIntoNumbers) {
  struct Case {
    const char* model;
    const char* stream;
    std::vector<std::string> settings;
  };
  const Case cases[] = {
      {"rx77", "1B 7C 77 00 A0 1B 00 1B 7C 77 00 A0 1C 8D", {"left-margin=9.95mm"}},  // 141 steps
      {"rx77", "1B 7C 77 00 A0 18 85 1B 7C 77 00 A0 19 89", {"page-change-error=99.98mm,back"}},
      {"rx77", "1B 7C 77 00 A0 18 05 1B 7C 77 00 A0 19 89", {"page-change-error=99.98mm"}},
      {"rx77", "1B 7C 77 00 A0 1A 03", {"sheet-feed-wait=3s"}},
      {"rx77", "1B 7C 77 00 A0 04 FF 1B 7C 77 00 A1 02 07", {"chinese-spacing=255", "density-fast-180=7"}},
      // Both loading distances alike are the one button; unlike, two.
      {"rx77", "1B 7C 77 00 A0 14 02 1B 7C 77 00 A0 15 C4 1B 7C 77 00 A0 16 02 1B 7C 77 00 A0 17 C4",
       {"auto-loading=49.96mm"}},
      {"rx77", "1B 7C 77 00 A0 14 02 1B 7C 77 00 A0 15 C4 1B 7C 77 00 A0 16 02 1B 7C 77 00 A0 17 C5",
       {"sheet-loading=49.96mm", "continuous-loading=50.03mm"}},
      {"rx77",
       "1B 7C 77 00 A0 0E 01 1B 7C 77 00 A0 21 02 1B 7C 77 00 A0 22 36 1B 7C 77 00 A0 23 02 1B 7C 77 00 A0 24 36",
       {"page-change-feed-distance=39.94mm"}},
      {"rx23", "1B 7C 77 00 AA 63 80 C9", {"cut-position=25.125mm,back"}},
      {"rx23", "1B 7C 77 00 AA 63 00 C8", {"cut-position=25.00mm"}},
      {"rx23", "1B 7C 77 00 AA 63 00 00", {"cut-position=zero"}},  // the button, not the field at 0
      {"rx61", "1B 7C 77 00 08 0C", {"pin-alignment=12"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SettingTexts(DecodeAll(M(c.model), Bytes(c.stream))), c.settings) << c.stream;
  }
  // cases[7] is the page-change-feed stream; beyond its one setting text, its sets expand into the
  // switch and both feed distances.
  const auto feed = DecodeAll(M("rx77"), Bytes(cases[7].stream));
  EXPECT_EQ(feed.at(0).sets, (Sets{{"page-change-feed", "on"},
                                   {"feed-before-page-change", "39.94mm"},
                                   {"feed-after-page-change", "39.94mm"}}));
}

TEST(Decode, UnknownBytesShownNeverSkipped) {
  const auto list = DecodeAll(
      M("rx42"), Bytes("00 FF 1B 7C 77 00 99 99 1B 7C 77 00 05 01 1B 7C 77 00 A0 1B 7C 77 00 05"));
  struct Want { std::size_t offset; const char* hex; bool known; };
  // Offsets are byte positions in the input (2 + 6 = 8, 8 + 6 = 14, 14 + 5 = 19), so every byte
  // lands in exactly one entry, whether known or not.
  const Want want[] = {{0, "00 FF", false},
                       {2, "1B 7C 77 00 99 99", false},
                       {8, "1B 7C 77 00 05 01", true},
                       {14, "1B 7C 77 00 A0", false},
                       {19, "1B 7C 77 00 05", false}};  // cut short
  ASSERT_EQ(list.size(), std::size(want)) << testing::PrintToString(SettingTexts(list));
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].offset, want[i].offset) << i;
    EXPECT_EQ(ToHex(list[i].bytes), want[i].hex) << i;
    EXPECT_EQ(list[i].known, want[i].known) << i;
    if (!list[i].known) {
      EXPECT_TRUE(list[i].setting.empty() && list[i].sets.empty()) << i;
    }
  }
  // A single unknown entry is enough for the stream not to fit the model.
  EXPECT_FALSE(Fits(list));

  // A long run is told in pieces, every byte of it.
  ByteString text(5000, 0x20);
  const ByteString paper = Bytes("1B 7C 77 00 05 01");
  text.insert(text.end(), paper.begin(), paper.end());
  const auto pieces = DecodeAll(M("rx42"), text);
  // 5000 unknown spaces split into a 4096-byte piece and a 904-byte piece (4096 + 904 = 5000),
  // followed by the known command at offset 5000.
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].bytes.size(), 4096u);
  EXPECT_EQ(pieces[1].offset, 4096u);
  EXPECT_EQ(pieces[1].bytes.size(), 904u);
  EXPECT_EQ(pieces[2].setting, "paper-width=57mm");
  EXPECT_EQ(pieces[2].offset, 5000u);
}

TEST(Decode, StreamHoldsWhatALongerCommandMayComplete) {
  const ByteString reset = Bytes(
      "1B 7C 77 00 01 01 1B 7C 77 00 02 01 1B 7C 77 00 04 01 1B 7C 77 00 05 00 "
      "1B 7C 77 00 06 00 1B 7C 77 01 07 01 1B 7C 77 00 10 00 1B 7C 77 00 11 01");
  {
    // A block that arrives byte by byte is one command, told once complete.
    Decoder d(M("rx42"));
    // Every byte but the last yields nothing, because the bytes so far could still be the start of
    // the longer reset block; only the final byte completes it.
    for (std::size_t i = 0; i + 1 < reset.size(); ++i) EXPECT_TRUE(d.Feed(&reset[i], 1).empty()) << i;
    const auto last = d.Feed(&reset.back(), 1);
    EXPECT_EQ(SettingTexts(last), std::vector<std::string>{"factory-reset"});
    // After a complete command nothing is left buffered.
    EXPECT_FALSE(d.holding());
  }
  {
    // The reset starts with the graphics-direction frame: that one waits for a pause.
    Decoder d(M("rx42"));
    const ByteString bi = Bytes("1B 7C 77 00 01 01");
    EXPECT_TRUE(d.Feed(bi.data(), bi.size()).empty());
    // Settle treats the pause as an end of input, so the held frame is emitted on its own.
    EXPECT_EQ(SettingTexts(d.Settle()), std::vector<std::string>{"graphics-direction=bi"});
    const ByteString paper = Bytes("1B 7C 77 00 05 01");
    const auto next = d.Feed(paper.data(), paper.size());  // nothing longer starts so
    ASSERT_EQ(SettingTexts(next), std::vector<std::string>{"paper-width=57mm"});
    // Offsets keep counting from the start of the decoder's stream; the six bytes already settled
    // put this frame at 6.
    EXPECT_EQ(next[0].offset, 6u);
  }
  {
    // A prefix without its value byte is held through a pause, then completed.
    Decoder d(M("rx77"));
    const ByteString prefix = Bytes("1B 7C 77 00 A0 1B"), rest = Bytes("00 1B 7C 77 00 A0 1C 8D");
    EXPECT_TRUE(d.Feed(prefix.data(), prefix.size()).empty());
    // An incomplete frame is not emitted by Settle, but is kept until later bytes complete it.
    EXPECT_TRUE(d.Settle().empty());
    EXPECT_EQ(SettingTexts(d.Feed(rest.data(), rest.size())), std::vector<std::string>{"left-margin=9.95mm"});
  }
  {
    // An unknown run lasts until a command starts (or the stream pauses).
    Decoder d(M("rx42"));
    const ByteString junk = Bytes("00 FF"), paper = Bytes("1B 7C 77 00 05 01");
    EXPECT_TRUE(d.Feed(junk.data(), junk.size()).empty());
    EXPECT_EQ(SettingTexts(d.Feed(paper.data(), paper.size())),
              (std::vector<std::string>{"?00 FF", "paper-width=57mm"}));
    // A single junk byte stays pending until a pause, and Settle then emits it as an unknown
    // entry.
    EXPECT_TRUE(d.Feed(junk.data(), 1).empty());
    EXPECT_EQ(SettingTexts(d.Settle()), std::vector<std::string>{"?00"});
  }
}

// Parameter numbers mean different things on different models.
TEST(Decode, WhichModelsAStreamFits) {
  struct Case {
    const char* stream;
    std::vector<std::string> fits;
  };
  // Each stream is decoded under every model, and the names of the models it fits are collected in
  // AllModels order. The final stream mixes frames from two families, so it fits no model.
  const Case cases[] = {
      {"1B 7C 77 00 05 01", {"rx41", "rx42", "rx61"}},
      {"1B 7C 77 00 02 01", {"rx42", "rx61"}},  // a cutter
      {"1B 7C 77 00 11 00", {"rx41"}},
      {"1B 7C 77 00 08 03", {"rx61"}},
      {"1B 7C 77 00 AA 73 01", {"rx23"}},
      {"1B 7C 77 00 A0 1B 00 1B 7C 77 00 A0 1C 8D", {"rx77"}},
      {"1B 7C 77 00 05 01 1B 7C 77 00 AA 73 01", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> fits;
    for (const Model& m : AllModels()) {
      if (Fits(DecodeAll(m, Bytes(c.stream)))) fits.push_back(m.key);
    }
    EXPECT_EQ(fits, c.fits) << c.stream;
  }
  // 04 is two colours on the RX-41/RX-42 and the command mode on the RX61.
  EXPECT_EQ(DecodeAll(M("rx42"), Bytes("1B 7C 77 00 04 01")).at(0).caption, "双色有效");
  EXPECT_EQ(DecodeAll(M("rx61"), Bytes("1B 7C 77 00 04 01")).at(0).caption, "STAR 模式");
}

TEST(Decode, PrinterStateKeepsTheLastValueInTableOrder) {
  // The state is fed the decoded stream in order. Table reports the last value of each setting in
  // a fixed order rather than the order applied. For example, paper-width ends at 57mm because the
  // frame after the reset overrides the reset's 76mm.
  PrinterState state(M("rx42"));
  for (const auto& d :
       DecodeAll(M("rx42"), Bytes("1B 7C 77 00 05 01 1B 7C 77 00 12 01 "
                                  "1B 7C 77 00 01 01 1B 7C 77 00 02 01 1B 7C 77 00 04 01 1B 7C 77 00 05 00 "
                                  "1B 7C 77 00 06 00 1B 7C 77 01 07 01 1B 7C 77 00 10 00 1B 7C 77 00 11 01 "
                                  "1B 7C 77 00 05 01 1B 7C 77 00 07 00"))) {
    state.Apply(d);
  }
  EXPECT_EQ(state.Table(), (Sets{{"black-mark", "off"},
                                 {"chinese-direction", "uni"},
                                 {"paper-width", "57mm"},
                                 {"cutter", "on"},
                                 {"command-mode", "escpos"},
                                 {"graphics-direction", "bi"},
                                 {"two-colour", "on"},
                                 {"model", "rx42"},
                                 {"mechanism", "nq95"}}));
}

TEST(Decode, ValueTexts) {
  EXPECT_EQ(DistanceText(708), "49.96mm");  // 49.9533 mm; "49.95" would read back as 707 steps
  EXPECT_EQ(DistanceText(709), "50.03mm");
  EXPECT_EQ(DistanceText(141), "9.95mm");
  EXPECT_EQ(DistanceText(0), "0.00mm");
  EXPECT_EQ(DistanceText(65535), "4623.86mm");
  // Cut positions count eighths of a millimetre: 201 / 8 = 25.125. Texts keep at least two
  // decimals (25.00) and use a third only when needed; 32767 gives 4095.875.
  EXPECT_EQ(CutText(200), "25.00mm");
  EXPECT_EQ(CutText(201), "25.125mm");
  EXPECT_EQ(CutText(202), "25.25mm");
  EXPECT_EQ(CutText(32767), "4095.875mm");
}

// A decoded distance, typed back into a field or a profile, sends the very same steps.
TEST(Decode, DistanceTextsReadBackAsTheirSteps) {
  // Covers every 16-bit step count, so any rounding in DistanceText that loses a step is caught.
  for (std::int32_t steps = 0; steps <= 65535; ++steps) {
    std::string text = DistanceText(steps);
    text.resize(text.size() - 2);  // "mm"
    // ASSERT stops at the first mismatch instead of reporting thousands of failures.
    ASSERT_EQ(DistanceSteps(ReadMillimetres(text)), steps) << text;
  }
}

}  // namespace
}  // namespace qv
