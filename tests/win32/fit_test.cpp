// Every caption of every dialog and wizard page fits inside its control, measured
// with the dialog's own font and the flags the control draws its text with.
// Prints one line per caption (and the face the font became), so faces can be
// compared: QV_CJK_FONT with a fresh QV_WINEPREFIX tries another face.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "harness.hpp"
#include "resource.h"
#include "win32ui/text.hpp"

namespace qv::test {
namespace {

struct DialogCase {
  int id;
  std::string name;
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

// The program's own dialogs, then every dialog of every model in the registry: its panel
// by the model's key, a wizard by the key and the wizard's steps ("rx77_two_page").
std::vector<DialogCase> EveryDialog() {
  std::vector<DialogCase> out = {
      {IDD_PORTS, "ports"}, {IDD_ABOUT, "about"}, {IDD_APPLY_PROFILE, "apply_profile"}, {IDD_DOCTOR, "doctor"},
  };
  for (const Model& m : AllModels()) {
    for (const PanelCommand& c : m.commands) {
      std::string name = m.key;
      if (c.dialog != m.dialog) {
        std::string wizard = "_" + std::to_string(c.dialog);
        for (std::size_t i = 0; m.wizardSteps && i < m.wizardSteps->size(); ++i) {
          const WizardStep& step = (*m.wizardSteps)[i];
          const std::string key = step.key;
          if (step.dialog == c.dialog && key.find("-step") != std::string::npos) {
            wizard = "_" + key.substr(0, key.find("-step"));
            std::replace(wizard.begin(), wizard.end(), '-', '_');
            break;
          }
        }
        name += wizard;
      }
      out.push_back({c.dialog, name});
    }
  }
  return out;
}

// The templates alone: no procedure changes a caption.
INT_PTR CALLBACK PlainProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

std::wstring ClassOf(HWND window) {
  wchar_t name[32] = {};
  GetClassNameW(window, name, 32);
  return name;
}

// Where a control draws its caption and how, as the button and static controls
// lay it out; false for controls without a caption of their own.
bool TextArea(HWND control, HDC dc, RECT& area, UINT& flags) {
  GetClientRect(control, &area);
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  const std::wstring kind = ClassOf(control);
  if (_wcsicmp(kind.c_str(), L"Static") == 0) {
    switch (style & SS_TYPEMASK) {
      case SS_LEFT: case SS_CENTER: case SS_RIGHT: flags = DT_EXPANDTABS | DT_WORDBREAK; break;
      case SS_SIMPLE: flags = DT_SINGLELINE; break;
      case SS_LEFTNOWORDWRAP: flags = DT_EXPANDTABS; break;
      default: return false;  // pictures, frames
    }
    if (style & SS_NOPREFIX) flags |= DT_NOPREFIX;
    if (style & SS_CENTERIMAGE) flags |= DT_SINGLELINE;
    return true;
  }
  if (_wcsicmp(kind.c_str(), L"Button") != 0) return false;
  flags = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
  switch (style & BS_TYPEMASK) {
    case BS_PUSHBUTTON: case BS_DEFPUSHBUTTON:
      InflateRect(&area, -2, -2);  // the raised edge
      return true;
    case BS_GROUPBOX:
      InflateRect(&area, -7, 0);  // the caption sits in the etched line, indented
      return true;
    case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_RADIOBUTTON: case BS_3STATE: case BS_AUTO3STATE:
    case BS_AUTORADIOBUTTON: {
      // The box, then half a digit's width of space before the caption.
      INT digit = 0;
      GetCharWidth32W(dc, L'0', L'0', &digit);
      const int box = 12 * GetDeviceCaps(dc, LOGPIXELSX) / 96 + 1;
      if (style & BS_LEFTTEXT) area.right -= box + digit / 2;
      else area.left += box + digit / 2;
      return true;
    }
    default: return false;
  }
}

struct Misfit {
  std::string where;
  int wider, taller;
};

class EveryCaption : public ::testing::TestWithParam<DialogCase> {};

TEST_P(EveryCaption, FitsInsideItsControl) {
  Panel dialog(GetParam().id, PlainProc);
  ASSERT_NE(dialog.window, nullptr);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog.window, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr) << "the dialog has a font of its own";

  std::vector<Misfit> misfits;
  int measured = 0, tightest = 1 << 20;
  for (HWND c = GetWindow(dialog.window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    const std::wstring caption = Widen(WindowText(c));
    if (caption.empty()) continue;
    HDC dc = GetDC(c);
    HGDIOBJ old = SelectObject(dc, font);
    RECT area;
    UINT flags = 0;
    if (TextArea(c, dc, area, flags)) {
      RECT text = {0, 0, area.right - area.left, 0};
      DrawTextW(dc, caption.c_str(), -1, &text, flags | DT_CALCRECT);
      const int roomW = area.right - area.left, roomH = area.bottom - area.top;
      const int wider = text.right - roomW, taller = text.bottom - roomH;
      ++measured;
      tightest = std::min(tightest, std::min(-wider, -taller));
      const std::string where = GetParam().name + " control " +
                                std::to_string(static_cast<short>(GetDlgCtrlID(c))) + " \"" + Narrow(caption) + "\"";
      std::printf("  %-58s text %3ldx%-3ld room %3dx%-3d %s\n", where.c_str(), text.right, text.bottom, roomW, roomH,
                  wider > 0 || taller > 0 ? "CLIPS" : "");
      if (wider > 0 || taller > 0) misfits.push_back({where, std::max(wider, 0), std::max(taller, 0)});
    }
    SelectObject(dc, old);
    ReleaseDC(c, dc);
  }

  HDC dc = GetDC(dialog.window);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm = {};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(dialog.window, dc);
  std::printf("fit %s: font height %ld, average width %ld, %d captions, %zu clip, tightest margin %d px\n",
              GetParam().name.c_str(), tm.tmHeight, tm.tmAveCharWidth, measured, misfits.size(), tightest);

  EXPECT_GT(measured, 0);
  for (const Misfit& m : misfits)
    ADD_FAILURE() << m.where << " does not fit: " << m.wider << " px too wide, " << m.taller << " px too tall";
}

INSTANTIATE_TEST_SUITE_P(Dialogs, EveryCaption, ::testing::ValuesIn(EveryDialog()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qv::test
