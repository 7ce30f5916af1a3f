// What the Win32 tests share: message boxes and modal dialogs caught as they
// open, panels created from the real templates over a recording back end.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "device/printer_connection.hpp"
#include "models/session.hpp"
#include "device/recording_backend.hpp"
#include "models/model.hpp"

namespace qv::test {

struct SeenBox {
  std::string text;
  std::string title;
  std::string buttons;  // "ok", "okcancel" or "yesno"
  HWND owner;
};

// Catches every message box and modal dialog the thread opens. A message box
// is answered with the next answer queued (IDOK when none); a dialog is handed
// to onDialog, which may act on it (post a command to close it, say).
class Catcher {
 public:
  Catcher();
  ~Catcher();
  std::vector<SeenBox> boxes;
  std::vector<std::string> dialogTitles;
  std::deque<int> answers;
  std::function<void(HWND)> onDialog;

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
  HHOOK hook_;
};

std::string WindowText(HWND window);

// What the process holds: GDI objects, USER objects (its windows, children
// included) and kernel handles. Shared by the soak test and bench/soak_win32.
struct Counts {
  unsigned long gdi = 0, user = 0, handles = 0;
  bool operator==(const Counts& o) const { return gdi == o.gdi && user == o.user && handles == o.handles; }
};
Counts ProcessCounts();

// Drains the thread's queue so posted messages are handled.
void Pump();

// A panel created modelessly from its real template over a recording back end.
struct Panel {
  explicit Panel(int templateId, DLGPROC proc, void* context = nullptr);
  ~Panel();
  void Click(int id);
  void Command(int id);  // WM_COMMAND as the dialog manager sends it (Esc is 2)
  void SetText(int id, const std::string& text);
  std::string Text(int id) const;
  bool Checked(int id) const;
  HWND window = nullptr;
};

// A model panel, its own connection and recording back end.
struct ModelPanel {
  explicit ModelPanel(const char* modelKey);
  RecordingBackend backend;
  PortSettings settings;
  std::vector<ConnectionFailure> failures;
  PrinterConnection connection;
  Session session;  // what reached the printer, as the main window keeps it
  const Model* model;
  void* context;
  Panel panel;
  ~ModelPanel();
};

}  // namespace qv::test
