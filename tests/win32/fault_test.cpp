// Faults injected under a panel of the real program: the connection of the
// main window (its message boxes), the RX77 panel, a recording back end told
// to fail. Each press that fails shows its message once, sends nothing after
// the failed write, and the device is reopened for the next press.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "device/recording_backend.hpp"
#include "harness.hpp"
#include "panels/model_panel.hpp"
#include "resource.h"

namespace qv::test {
namespace {

using Kind = DeviceEvent::Kind;

struct FaultyPanel : ::testing::Test {
  App app;
  RecordingBackend* backend = nullptr;
  const Model* model = FindModel("rx77");
  ModelPanelContext context{};
  std::unique_ptr<Panel> panel;
  Catcher catcher;

  void SetUp() override {
    app.instance = GetModuleHandleW(nullptr);
    auto b = std::make_unique<RecordingBackend>();
    backend = b.get();
    ConnectApp(app, std::move(b));
    context = {model, app.connection.get()};
    panel = std::make_unique<Panel>(model->dialog, ModelPanelProc, &context);
    ASSERT_NE(panel->window, nullptr);
  }
  int writes = 0;  // written (or tried) so far, over the back end's life

  // One press of the left margin (four writes: prefix, high, prefix, low) with
  // only its own events recorded; the boxes it showed.
  std::vector<SeenBox> Press() {
    catcher.boxes.clear();
    backend->Clear();
    panel->Click(IDC_RX77_LEFT_MARGIN);
    writes += static_cast<int>(backend->Writes().size());
    return catcher.boxes;
  }
  void Select(int id) {
    panel->Click(id);  // the interface question, answered OK
    catcher.boxes.clear();
  }
};

const ByteStrings kLeftMargin10 = {{0x1B, 0x7C, 0x77, 0x00, 0xA0, 0x1B}, {0x00}, {0x1B, 0x7C, 0x77, 0x00, 0xA0, 0x1C},
                                   {0x8D}};

void ExpectOneBox(const std::vector<SeenBox>& boxes, const char* text) {
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, text);
  EXPECT_EQ(boxes[0].title, "Error");
  EXPECT_EQ(boxes[0].buttons, "ok");
  EXPECT_EQ(boxes[0].owner, nullptr);
}

TEST_F(FaultyPanel, WriteFailingOrShortAtEachStringOfAPress) {
  Select(IDC_SERIAL);
  for (bool shortWrite : {false, true}) {
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE((shortWrite ? "short write " : "failed write ") + std::to_string(k));
      // The back end counts writes over its life: aim the fault at string k of this press.
      (shortWrite ? backend->shortWriteAt : backend->failWriteAt) = writes + k;
      ExpectOneBox(Press(), "数据发送失败,请检查打印机连接");
      const ByteStrings sent = backend->Writes();
      ASSERT_EQ(sent.size(), static_cast<std::size_t>(k + 1));  // nothing after the one that failed
      for (int i = 0; i < k; ++i) EXPECT_EQ(sent[i], kLeftMargin10[i]);
      EXPECT_EQ(sent[k], shortWrite ? ByteString(kLeftMargin10[k].begin(), kLeftMargin10[k].end() - 1) : ByteString{});
      ASSERT_GE(backend->events.size(), 2u);
      EXPECT_EQ(backend->events[backend->events.size() - 2].kind, Kind::Close);
      EXPECT_EQ(backend->events.back().kind, Kind::OpenSerial);

      // The next press is whole again, with no box.
      EXPECT_TRUE(Press().empty());
      EXPECT_EQ(backend->Writes(), kLeftMargin10);
    }
  }
}

TEST_F(FaultyPanel, OpenFailingShowsOncePerPressAndSendsNothing) {
  struct Case { int id; const char* message; };
  for (const Case c : {Case{IDC_SERIAL, "SetCommTimeout error"}, Case{IDC_PARALLEL, "SetCommTimeout error"},
                       Case{IDC_USB, "未找到USB打印机"}}) {
    backend->failSerial = backend->failParallel = backend->failUsb = true;
    catcher.boxes.clear();
    panel->Click(c.id);
    ASSERT_EQ(catcher.boxes.size(), 2u);  // the question, then the failure
    ExpectOneBox({catcher.boxes[1]}, c.message);
    for (int press = 0; press < 3; ++press) ExpectOneBox(Press(), c.message);
    EXPECT_TRUE(backend->Writes().empty());

    // The device comes back: the next press opens it again, the one after writes.
    backend->failSerial = backend->failParallel = backend->failUsb = false;
    EXPECT_TRUE(Press().empty());
    EXPECT_TRUE(Press().empty());
    EXPECT_EQ(backend->Writes(), kLeftMargin10);
  }
}

}  // namespace
}  // namespace qv::test
