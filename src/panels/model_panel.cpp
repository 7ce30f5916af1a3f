// The generic model panel procedure.
#include "panels/model_panel.hpp"

#include <string>

#include "panels/panel_frame.hpp"
#include "win32ui/dialogs.hpp"
#include "win32ui/text.hpp"

namespace qv {

namespace {

// Puts the hint texts into the fields and fills the lists; true when there was anything to fill.
bool FillControls(HWND panel, const Model& model) {
  // A row can both get a hint and be a list, and either one makes the result true.
  bool filled = false;
  for (const Row* row : ModelRows(model)) {
    if (row->hint && row->field) {
      SetFieldText(panel, row->field, row->hint);
      filled = true;
    }
    if (row->kind == ValueKind::ListIndex && row->field) {
      HWND list = GetDlgItem(panel, row->field);
      // The entries are 0 to 15, so a list's position equals the number it shows.
      for (int i = 0; i < 16; ++i) {
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_wstring(i).c_str()));
      }
      SendMessageW(list, CB_SETCURSEL, 0, 0);
      filled = true;
    }
  }
  return filled;
}

RowInput ReadInput(HWND panel, const Row& row) {
  RowInput input;
  if (row.kind == ValueKind::ListIndex) {
    // CB_GETCURSEL gives -1 when nothing is selected, and that is passed on unchanged.
    input.listIndex = static_cast<int>(SendDlgItemMessageW(panel, row.field, CB_GETCURSEL, 0, 0));
  } else if (row.field) {
    input.text = GetFieldText(panel, row.field);
  }
  // The direction box is read for any kind of row that has one.
  if (row.direction) input.backward = IsChecked(panel, row.direction);
  return input;
}

}  // namespace

INT_PTR CALLBACK ModelPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* context = DialogContext<ModelPanelContext>(panel, message, lParam);
  if (!context) return FALSE;
  // TRUE lets the dialog manager set the default focus.
  if (message == WM_INITDIALOG) return FillControls(panel, *context->model) ? TRUE : FALSE;
  if (message != WM_COMMAND) return FALSE;

  const int id = LOWORD(wParam);
  // Close and the interface buttons are handled before the row lookup.
  if (HandleFrameCommand(panel, id, *context->connection)) return FALSE;
  if (const Row* row = FindRowById(*context->model, id)) {
    const BuildResult built = BuildRow(*row, ReadInput(panel, *row));
    // SendOrRefuse is false for a refusal, so std::get only ever sees byte strings; a press is
    // kept only once every byte reached the printer.
    if (SendOrRefuse(panel, built, *context->connection) && context->session) {
      context->session->Pressed(*context->model, std::get<ByteStrings>(built), context->connection->Address());
    }
  }
  return FALSE;
}

void RunModelPanel(HINSTANCE instance, HWND owner, const Model& model, PrinterConnection& connection,
                   Session* session) {
  // The context lives on this stack while the modal dialog runs.
  ModelPanelContext context{&model, &connection, session};
  RunDialog(instance, model.dialog, owner, ModelPanelProc, &context);
}

}  // namespace qv
