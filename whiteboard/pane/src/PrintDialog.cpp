/*
 * Runs a modal printer chooser: Ask clears the last answer, opens the dialog and returns whatever
 * OnCommand stored. OnCreate fills the list in the order of printers_, so a list index is also an
 * index into that vector. Cancelling yields an empty target.
 */
#include <string>
#include <utility>

#include "whiteboard/pane/PaneWindows.h"

namespace whiteboard::pane {

namespace {
constexpr const char* kPrintDialogTitle = "打印";
}  // namespace

PrintDialogWindow::PrintDialogWindow(std::string server) : server_(std::move(server)) {}

PrintTarget PrintDialogWindow::Ask(HWND owner) {
  parent_ = owner;
  // Without this, a dialog that fails to open would hand back the previous choice.
  chosen_ = {};
  DoModal();
  return chosen_;
}

int PrintDialogWindow::Chosen() const {
  const auto* list = GetSkinControl<LibUIDK::CSkinList>(kPrinters);
  return list ? list->GetCurSel() : -1;
}

int PrintDialogWindow::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) < 0) return -1;
  if (CWnd* title = GetSkinControl(kTitle)) title->SetWindowText(kPrintDialogTitle);
  printers_ = ::print::ListDestinations(server_);
  auto* list = GetSkinControl<LibUIDK::CSkinList>(kPrinters);
  if (!list) return -1;
  // Starts on the first printer, and a later default replaces it; if several match, the last one
  // wins. An empty list selects nothing.
  int preferred = printers_.empty() ? -1 : 0;
  const std::optional<std::string> fallback =
      printers_.empty() ? std::nullopt : ::print::DefaultPrinter(server_);
  for (size_t i = 0; i < printers_.size(); ++i) {
    const ::print::Destination& printer = printers_[i];
    list->AddString(printer.info.empty() || printer.info == printer.name
                        ? printer.name
                        : printer.name + " - " + printer.info);
    if (printer.is_default || (fallback && *fallback == printer.name))
      preferred = static_cast<int>(i);
  }
  list->SetCurSel(preferred);
  if (CWnd* print = GetSkinControl(kPrintButton)) print->EnableWindow(!printers_.empty());
  return 0;
}

bool PrintDialogWindow::OnCommand(WPARAM wParam, LPARAM) {
  switch (static_cast<int>(ui::LOWORD(wParam))) {
    case kPrintButton: {
      const int chosen = Chosen();
      // Nothing selected: the command counts as handled and the dialog stays open.
      if (chosen < 0 || static_cast<size_t>(chosen) >= printers_.size()) return true;
      // Passes the bare name, not the list label with its description.
      chosen_ = PrintTarget{printers_[static_cast<size_t>(chosen)].name, server_};
      EndDialog(1);
      return true;
    }
    case kCancelButton:
      chosen_ = {};
      EndDialog(0);
      return true;
    default:
      return false;
  }
}

}  // namespace whiteboard::pane
