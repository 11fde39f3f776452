/*
 * The updater's skinned window. It does no updating itself: button presses go out through the
 * Commands callbacks, and texts and button states come back through Show, EnableUpdate and
 * Present. These touch the controls directly, so a run on another thread has to post its calls to
 * the window's thread.
 */
#include "updater/UpdaterWnd.h"

namespace updater {

CUpdaterWnd::CUpdaterWnd(Commands commands) : commands_(std::move(commands)) {}

bool CUpdaterWnd::Create() {
  return CreateEx(0, LibUIDK::kUIWndClass, "Updater",
                  ui::WS_POPUP | ui::WS_CLIPCHILDREN | ui::WS_SYSMENU | ui::WS_MINIMIZEBOX,
                  gdi::RECT{0, 0, 1, 1}, nullptr, 0);
}

int CUpdaterWnd::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) != 0) return -1;
  CenterWindow();
  SetWindowText("下载文件");
  Show(kStateText, "");
  Show(kAmountText, "");
  if (auto* bar = GetSkinControl<LibUIDK::CSkinSlider>(kProgressBar)) {
    bar->SetRange(100);
    std::shared_ptr<const gdi::Bitmap> empty = LibUIDK::LoadSkinPicture(kProgressEmptyPicture);
    std::shared_ptr<const gdi::Bitmap> full = LibUIDK::LoadSkinPicture(kProgressFullPicture);
    bar->SetPictures(std::move(empty), std::move(full));
    bar->ShowWindow(ui::SW_HIDE);
  }
  // The update button stays disabled until Present or EnableUpdate(true) allows it.
  EnableUpdate(false);
  return 0;
}

// For the progress bar the text is the position as a decimal number, such as "42", and an empty
// text hides the bar. Other controls show the text itself. A control the skin lacks is passed
// over.
void CUpdaterWnd::Show(Control control, const std::string& text) {
  LibUIDK::CSkinControl* c = GetSkinControl(control);
  if (!c) return;
  if (control == kProgressBar) {
    auto* bar = dynamic_cast<LibUIDK::CSkinSlider*>(c);
    if (text.empty()) {
      c->ShowWindow(ui::SW_HIDE);
    } else if (bar) {
      bar->SetPos(std::atoi(text.c_str()));
      c->ShowWindow(ui::SW_SHOW);
    }
    return;
  }
  c->SetWindowText(text);
  // An empty text hides the control, except for the change list, whose visibility is left as it
  // is.
  if (control != kChangeList) c->ShowWindow(text.empty() ? ui::SW_HIDE : ui::SW_SHOW);
  c->Invalidate(false);
}

void CUpdaterWnd::EnableUpdate(bool enable) {
  if (LibUIDK::CSkinControl* b = GetSkinControl(kUpdateButton)) {
    b->EnableWindow(enable);
    b->Invalidate(false);
  }
}

void CUpdaterWnd::Present() {
  EnableUpdate(true);
  ShowWindow(ui::SW_SHOW);
  Invalidate(false);
  ui::SetForegroundWindow(m_hWnd);
}

bool CUpdaterWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (static_cast<int>(ui::LOWORD(wParam))) {
    case kMinimiseButton:
      ShowWindow(ui::SW_MINIMIZE);
      return true;
    case kCloseButton:
      if (commands_.close) commands_.close();
      return true;
    case kUpdateButton:
      // Disabled before the command goes out, so that a second press cannot send it again while
      // the first is being handled.
      EnableUpdate(false);
      if (LibUIDK::CSkinControl* cancel = GetSkinControl(kCancelButton)) {
        cancel->SetWindowText("取消");
        cancel->Invalidate(false);
      }
      if (commands_.update) commands_.update();
      return true;
    case kCancelButton:
      if (commands_.cancel) commands_.cancel();
      return true;
    default:
      return CUIWnd::OnCommand(wParam, lParam);
  }
}

// Closing is only passed on as a request. The window stays until its owner destroys it, which lets
// a running download end first.
void CUpdaterWnd::OnClose() {
  if (commands_.close) commands_.close();
}

void CUpdaterWnd::OnLButtonDown(UINT, gdi::POINT pt) {
  if (ui::IsIconic(m_hWnd) || ui::IsZoomed(m_hWnd)) return;
  gdi::POINT screen = pt;
  ClientToScreen(&screen);
  // Reports the press as one on the caption, so that the window can be dragged by its background.
  // That message carries screen coordinates, hence the conversion above.
  SendMessage(ui::WM_NCLBUTTONDOWN, mfc::HTCAPTION, ui::MAKELPARAM(screen.x, screen.y));
  Default();
}

}  // namespace updater
