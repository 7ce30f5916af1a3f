// Every model panel from its real template: each button clicked once over the
// recording back end, the table walked against the template, the panels' own
// controls, and the two wizards end to end.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app.hpp"
#include "expected/expected.hpp"
#include "harness.hpp"
#include "panels/wizard_panels.hpp"
#include "resource.h"
#include "template_reader.hpp"

namespace qv::test {
namespace {

std::vector<std::string> HexWrites(const RecordingBackend& backend) {
  std::vector<std::string> out;
  for (const ByteString& w : backend.Writes()) out.push_back(ToHex(w));
  return out;
}

std::vector<std::string> Strings(const std::vector<const char*>& list) { return {list.begin(), list.end()}; }

// Selects the serial interface (the question answered), then forgets what that did.
void SelectSerial(Panel& panel, RecordingBackend& backend) {
  Catcher catcher;
  panel.Click(IDC_SERIAL);
  backend.Clear();
}

// Every model of the registry, each with its hand-written button list (tests/expected).
std::vector<const Model*> EveryModel() {
  std::vector<const Model*> out;
  for (const Model& m : AllModels()) out.push_back(&m);
  return out;
}

class EveryPanel : public ::testing::TestWithParam<const Model*> {};

TEST_P(EveryPanel, EachButtonWritesItsStringsThenReopens) {
  const std::vector<expected::Button>* buttons = expected::ButtonsOf(GetParam()->key);
  ASSERT_NE(buttons, nullptr) << "no button list for model " << GetParam()->key << " in tests/expected (ButtonsOf)";
  ModelPanel p(GetParam()->key);
  ASSERT_NE(p.panel.window, nullptr);
  SelectSerial(p.panel, p.backend);
  Catcher catcher;  // any message box would be a failure: recorded, then checked
  for (const expected::Button& b : *buttons) {
    SCOPED_TRACE("button " + std::to_string(b.id));
    p.backend.Clear();
    p.panel.Click(b.id);
    EXPECT_EQ(HexWrites(p.backend), Strings(b.writes));
    ASSERT_GE(p.backend.events.size(), 2u);
    EXPECT_EQ(p.backend.events[p.backend.events.size() - 2].kind, DeviceEvent::Close);
    EXPECT_EQ(p.backend.events.back().kind, DeviceEvent::OpenSerial);
  }
  EXPECT_TRUE(catcher.boxes.empty());
  p.panel.Command(2);  // Esc leaves every panel open
  EXPECT_TRUE(IsWindow(p.panel.window));
}

// Every id of the table is a push button of the template, and every push
// button of the template (Close and disabled ones aside) is in the table.
TEST_P(EveryPanel, TableAndTemplateAgree) {
  const Model* model = GetParam();
  DialogTemplate t = ReadDialogTemplate(model->dialog);
  ASSERT_TRUE(t.found);
  std::vector<int> buttons, rows;
  for (const TemplateControl& c : t.controls) {
    const bool button = (c.kind == "Button" || c.kind == "BUTTON") && (c.style & BS_TYPEMASK) == BS_PUSHBUTTON;
    if (button && c.id != IDC_CLOSE && !(c.style & WS_DISABLED)) buttons.push_back(c.id);
  }
  for (const Row* row : ModelRows(*model)) rows.push_back(row->id);
  std::sort(buttons.begin(), buttons.end());
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, buttons);
  // Each row's caption is the caption of its button in this template.
  for (const TemplateControl& c : t.controls) {
    if (const Row* row = FindRowById(*model, c.id)) {
      EXPECT_EQ(c.caption, row->caption) << c.id;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, EveryPanel, ::testing::ValuesIn(EveryModel()),
                         [](const auto& info) { return std::string(info.param->key); });

TEST(Rx61Panel, AlignmentList) {
  ModelPanel p("rx61");
  HWND list = GetDlgItem(p.panel.window, IDC_RX61_PIN_LIST);
  ASSERT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 16);
  for (int i = 0; i < 16; ++i) {
    wchar_t text[8] = {};
    SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::wstring(text), std::to_wstring(i));
  }
  EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), 0);
  SelectSerial(p.panel, p.backend);
  struct Case { int index; const char* value; };
  for (const Case c : {Case{9, "09"}, Case{10, "0A"}, Case{15, "0F"}}) {
    p.backend.Clear();
    SendMessageW(list, CB_SETCURSEL, c.index, 0);
    // Choosing an entry sends nothing.
    SendMessageW(p.panel.window, WM_COMMAND, MAKEWPARAM(IDC_RX61_PIN_LIST, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    EXPECT_TRUE(p.backend.events.empty());
    p.panel.Click(IDC_RX61_PIN_ALIGN);
    EXPECT_EQ(HexWrites(p.backend), (std::vector<std::string>{"1B 7C 77 00 08", c.value}));
  }
}

TEST(Rx23Panel, CutPositionDirectionAndRefusal) {
  ModelPanel p("rx23");
  SelectSerial(p.panel, p.backend);
  Catcher catcher;
  p.panel.SetText(IDC_RX23_CUT_FIELD, "25");
  p.panel.Click(IDC_RX23_BACKWARD);  // the direction pair leaves the interface selector alone
  EXPECT_TRUE(p.panel.Checked(IDC_SERIAL));
  p.backend.Clear();
  p.panel.Click(IDC_RX23_SET_CUT);
  EXPECT_EQ(HexWrites(p.backend), (std::vector<std::string>{"1B 7C 77 00 AA 63", "80", "C8"}));

  p.panel.SetText(IDC_RX23_CUT_FIELD, "5e3");
  p.backend.Clear();
  p.panel.Click(IDC_RX23_SET_CUT);
  EXPECT_TRUE(p.backend.events.empty());  // refused: nothing written, nothing reopened
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_EQ(catcher.boxes[0].text, "距离超出范围,请重新输入");
  EXPECT_EQ(catcher.boxes[0].title, "提醒");
  EXPECT_EQ(catcher.boxes[0].buttons, "ok");
  EXPECT_EQ(catcher.boxes[0].owner, p.panel.window);

  // The session keeps the press that reached the printer, as it was sent; the
  // refused one and one the printer may not have are not kept.
  p.panel.SetText(IDC_RX23_CUT_FIELD, "25");
  p.backend.undelivered = Delivery{false, "the peer ended the connection", std::nullopt};
  p.panel.Click(IDC_RX23_SET_CUT);
  const std::string profile = p.session.Profile("t", "p");
  EXPECT_EQ(profile.substr(profile.find('\n') + 1), "model rx23\ncut-position=25.00mm,back\n");
}

TEST(Rx77Panel, HintsOnOpen) {
  ModelPanel p("rx77");
  const std::pair<int, const char*> hints[] = {
      {1008, "0~255"}, {1009, "10.00"}, {1010, "0~10"}, {1011, "0~10"}, {1012, "0~10"}, {1013, "0~10"},
      {1014, "50.00"}, {1015, "50.00"}, {1016, "40.00"}, {1017, "00.00"}, {1018, "0~5"}, {1019, "40.00"},
      {1020, "50.00"}, {1021, "40.00"}, {1022, "0~10"}, {1023, "0~10"},
  };
  for (const auto& [id, hint] : hints) EXPECT_EQ(p.panel.Text(id), hint) << id;
  EXPECT_FALSE(p.panel.Checked(IDC_RX77_BACKWARD));
  EXPECT_TRUE(p.backend.events.empty());
}

TEST(Rx77Panel, RangeMessagesSendNothing) {
  ModelPanel p("rx77");
  SelectSerial(p.panel, p.backend);
  struct Case { int field, button; const char* text; const char* message; const char* buttons; };
  const Case cases[] = {
      {IDC_RX77_CHINESE_SPACING_FIELD, IDC_RX77_CHINESE_SPACING, "256", "数字在０~２５５之间", "okcancel"},
      {IDC_RX77_FAST_180_FIELD, IDC_RX77_FAST_180, "11", "数字在０~１０之间", "okcancel"},
      {IDC_RX77_SHEET_WAIT_FIELD, IDC_RX77_SHEET_WAIT, "6", "时间(S)在０~５之间", "okcancel"},
      {IDC_RX77_SHEET_WAIT_FIELD, IDC_RX77_SHEET_WAIT, "-1", "时间(S)在０~５之间", "okcancel"},
      {IDC_RX77_SHEET_LOADING_FIELD, IDC_RX77_SHEET_LOADING, "5e3", "距离超出范围,请重新输入", "ok"},
      {IDC_RX77_LEFT_MARGIN_FIELD, IDC_RX77_LEFT_MARGIN, "-2", "距离超出范围,请重新输入", "ok"},
  };
  for (const Case& c : cases) {
    Catcher catcher;
    catcher.answers = {IDCANCEL};  // which button closes it does not matter
    p.panel.SetText(c.field, c.text);
    p.panel.Click(c.button);
    ASSERT_EQ(catcher.boxes.size(), 1u) << c.text;
    EXPECT_EQ(catcher.boxes[0].text, c.message);
    EXPECT_EQ(catcher.boxes[0].title, "提醒");
    EXPECT_EQ(catcher.boxes[0].buttons, c.buttons);
    EXPECT_TRUE(p.backend.events.empty()) << c.text;
    EXPECT_EQ(p.panel.Text(c.field), c.text);  // the field keeps its text
  }
}

TEST(Rx77Panel, PageChangeErrorReadsTheCheckBoxOnlyWhenPressed) {
  ModelPanel p("rx77");
  SelectSerial(p.panel, p.backend);
  p.panel.SetText(IDC_RX77_PAGE_ERROR_FIELD, "1.5");
  p.panel.Click(IDC_RX77_BACKWARD);
  EXPECT_TRUE(p.backend.events.empty());  // the check box itself sends nothing
  p.panel.Click(IDC_RX77_PAGE_ERROR);
  EXPECT_EQ(HexWrites(p.backend), (std::vector<std::string>{"1B 7C 77 00 A0 18", "80", "1B 7C 77 00 A0 19", "15"}));
}

// The wizards, fields typed and messages intercepted.
struct WizardPanel {
  RecordingBackend backend;
  PortSettings settings;
  PrinterConnection connection{backend, settings, nullptr};
  Session session;
  Wizard wizard;
  Panel panel;
  explicit WizardPanel(Wizard (*make)(PrinterConnection&, Session*))
      : wizard(make(connection, &session)), panel(wizard.dialog, WizardProc, &wizard) {
    SelectSerial(panel, backend);
  }
};

TEST(TwoPageWizard, EndToEnd) {
  WizardPanel w(TwoPageWizard);
  Catcher catcher;
  w.panel.Click(IDC_TWO_PAGE_STEP1);
  EXPECT_EQ(HexWrites(w.backend), (std::vector<std::string>{"1B 7C 77 00 AA", "1B 7C 77 00 A0 13 00",
                                                              "1B 7C 77 00 A0 16", "02", "1B 7C 77 00 A0 17", "C5"}));
  w.backend.Clear();
  w.panel.SetText(IDC_TWO_PAGE_L, "152");
  w.panel.SetText(IDC_TWO_PAGE_L1, "200");
  w.panel.SetText(IDC_TWO_PAGE_L0, "45");
  w.panel.SetText(IDC_TWO_PAGE_E, "40");
  w.panel.Click(IDC_TWO_PAGE_STEP4);
  EXPECT_EQ(HexWrites(w.backend),
            (std::vector<std::string>{"1B 7C 77 00 A0 16", "02", "1B 7C 77 00 A0 17", "7D", "1B 7C 77 00 A0 18", "80",
                                      "1B 7C 77 00 A0 19", "2A", "1B 7C 77 00 A0 0E 01", "1B 7C 77 00 A0 21", "02",
                                      "1B 7C 77 00 A0 22", "D9", "1B 7C 77 00 A0 23", "02", "1B 7C 77 00 A0 24", "D9"}));
  EXPECT_TRUE(catcher.boxes.empty());

  // L0 more than 50 mm beyond E: D below zero is refused.
  w.backend.Clear();
  w.panel.SetText(IDC_TWO_PAGE_L0, "95");
  w.panel.Click(IDC_TWO_PAGE_STEP4);
  EXPECT_TRUE(w.backend.events.empty());
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_EQ(catcher.boxes[0].text, "距离过小,建议使用高级设置");
  EXPECT_EQ(catcher.boxes[0].title, "输入提醒");
  EXPECT_EQ(catcher.boxes[0].buttons, "ok");

  // A page-change error beyond its bytes: the range text, under the wizard's title, in
  // Chinese whatever qvset's language.
  w.panel.SetText(IDC_TWO_PAGE_L0, "45");
  w.panel.SetText(IDC_TWO_PAGE_L1, "5e3");
  w.panel.Click(IDC_TWO_PAGE_STEP4);
  EXPECT_TRUE(w.backend.events.empty());
  ASSERT_EQ(catcher.boxes.size(), 2u);
  EXPECT_EQ(catcher.boxes[1].text, "距离超出范围,请重新输入");
  EXPECT_EQ(catcher.boxes[1].title, "输入提醒");
  // The two steps that went out, by their distances; the refused ones not at all.
  const std::string profile = w.session.Profile("t", "p");
  EXPECT_EQ(profile.substr(profile.find('\n') + 1),
            "model rx77\ntwo-page-step1\ntwo-page-step4=E=40,L0=45,L1=200,L=152\n");
  w.panel.Command(2);
  EXPECT_TRUE(IsWindow(w.panel.window));
}

TEST(OnePageWizard, EndToEnd) {
  WizardPanel w(OnePageWizard);
  Catcher catcher;
  w.panel.Click(IDC_ONE_PAGE_STEP1);
  EXPECT_EQ(HexWrites(w.backend),
            (std::vector<std::string>{"1B 7C 77 00 AA", "1B 7C 77 00 A0 14", "02", "1B 7C 77 00 A0 15", "36"}));
  struct Case { const char* a; const char* x; std::vector<std::string> writes; const char* message; };
  const Case cases[] = {
      {"45", "40", {"1B 7C 77 00 A0 14", "01", "1B 7C 77 00 A0 15", "F0"}, nullptr},
      {"85", "40", {}, "距离过小,建议使用高级设置"},
      {"85", "1", {}, "参数无效,请再测量一次"},
      {"", "40", {}, "参数无效,请再测量一次"},
  };
  for (const Case& c : cases) {
    w.backend.Clear();
    catcher.boxes.clear();
    w.panel.SetText(IDC_ONE_PAGE_A, c.a);
    w.panel.SetText(IDC_ONE_PAGE_X, c.x);
    w.panel.Click(IDC_ONE_PAGE_STEP3);
    EXPECT_EQ(HexWrites(w.backend), c.writes) << c.a << "/" << c.x;
    if (c.message) {
      ASSERT_EQ(catcher.boxes.size(), 1u);
      EXPECT_EQ(catcher.boxes[0].text, c.message);
      EXPECT_EQ(catcher.boxes[0].title, "输入提醒");
      EXPECT_EQ(catcher.boxes[0].buttons, "ok");
      EXPECT_TRUE(w.backend.events.empty());
    } else {
      EXPECT_TRUE(catcher.boxes.empty());
    }
  }
}

// A session too long to save whole says so, and no file is asked for.
TEST(SessionProfile, TooLongToSaveWholeSaysSo) {
  App app;  // no window: the box has no owner
  const Model& rx42 = *FindModel("rx42");
  const ByteStrings reset = std::get<ByteStrings>(BuildRow(*FindRowById(rx42, IDC_RX4X_RX42_RESET), {}));
  // The program's own most: resets, each one kept.
  for (std::size_t i = 0; i <= app.session.most(); ++i) app.session.Pressed(rx42, reset, "serial:COM1");
  Catcher catcher;
  catcher.onDialog = [](HWND d) { PostMessageW(d, WM_COMMAND, IDCANCEL, 0); };
  SaveSessionProfile(app);
  EXPECT_TRUE(catcher.dialogTitles.empty());
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_EQ(catcher.boxes[0].text, "本次设置的按键太多（超过 1,000,000 次），无法完整保存为配置文件。");
  EXPECT_EQ(catcher.boxes[0].title, "保存配置文件");
  EXPECT_EQ(catcher.boxes[0].buttons, "ok");
}

}  // namespace
}  // namespace qv::test
