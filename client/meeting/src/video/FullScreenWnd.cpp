/*
 * Takes a window out of its parent and gives it back: one class fills the screen with it, the
 * other puts it into a floating frame that can itself be maximised. Both record the parent and the
 * place in its coordinates before reparenting, and restore the parent before the place, since the
 * coordinates are only right there. Both test that the window still exists before moving it back.
 */
#include "meetingui/video/FullScreenWnd.h"

#include <utility>

#include "ui/Window.h"

namespace {

gdi::RECT PlaceInParent(HWND window) {
  gdi::RECT r{};
  ui::GetWindowRect(window, &r);
  gdi::POINT tl{r.left, r.top};
  if (HWND parent = ui::GetParent(window)) ui::ScreenToClient(parent, &tl);
  return gdi::RECT{tl.x, tl.y, tl.x + r.Width(), tl.y + r.Height()};
}

// The host is only a frame: the focus it is given (when it is activated,
// say by a click into the picture) goes on to the window it holds, so that
// the keys typed in full screen reach that window and its own handling.
ui::WNDPROC HostProc(HWND target) {
  return [target](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    // After leaving full screen the target has another parent, and the host no longer passes the
    // focus to it.
    if (msg == ui::WM_SETFOCUS && ui::IsWindow(target) && ui::GetParent(target) == hwnd) {
      ui::SetFocus(target);
      return 0;
    }
    return ui::DefWindowProc(hwnd, msg, wParam, lParam);
  };
}

void MoveTo(HWND window, const gdi::RECT& r) {
  ui::MoveWindow(window, r.left, r.top, r.Width(), r.Height());
}

}  // namespace

CFullScreenWnd::~CFullScreenWnd() {
  // The target goes home first: destroying the host would destroy its child windows too.
  if (fullScreen_) SetFullScreen(false);
  if (host_) ui::DestroyWindow(host_);
}

bool CFullScreenWnd::SetFullScreen(bool on) {
  if (on == fullScreen_ || !ui::IsWindow(target_)) return false;
  // Both flags are set before the windows move, so an AdjustMinMaxInfo call made during the move
  // already sees the new state.
  switched_ = true;
  fullScreen_ = on;
  const int cx = ui::GetSystemMetrics(ui::SM_CXSCREEN), cy = ui::GetSystemMetrics(ui::SM_CYSCREEN);
  if (on) {
    parent_ = ui::GetParent(target_);
    rect_ = PlaceInParent(target_);
    // The host is made once and only hidden on leaving, so later switches reuse it.
    if (!host_)
      host_ = ui::CreateWindowEx(ui::WS_EX_TOOLWINDOW, "", "", ui::WS_POPUP | ui::WS_CLIPCHILDREN,
                                 0, 0, cx, cy, nullptr, 0, nullptr, HostProc(target_));
    ui::SetWindowPos(host_, ui::HWND_TOPMOST, 0, 0, cx, cy, ui::SWP_NOACTIVATE);
    ui::SetParent(target_, host_);
    ui::MoveWindow(target_, 0, 0, cx, cy);
    ui::ShowWindow(host_, ui::SW_SHOW);
    // Keys typed in full screen (Escape) must reach the target and the
    // windows around it, which see them only while the focus is inside.
    ui::SetFocus(target_);
  } else {
    ui::SetParent(target_, parent_);
    MoveTo(target_, rect_);
    ui::ShowWindow(host_, ui::SW_HIDE);
    if (parent_) ui::SetFocus(parent_);
  }
  return true;
}

void CFullScreenWnd::AdjustMinMaxInfo(ui::MINMAXINFO* info) {
  // Until the first switch the limits pass through unchanged, as nothing has been saved yet.
  if (!switched_ || !info) return;
  if (fullScreen_) {
    // The incoming limits are kept for after full screen; the enlarged ones let the window cover
    // the whole screen.
    saved_ = *info;
    const gdi::POINT screen{ui::GetSystemMetrics(ui::SM_CXSCREEN),
                            ui::GetSystemMetrics(ui::SM_CYSCREEN)};
    info->ptMaxSize = screen;
    info->ptMaxTrackSize = screen;
  } else {
    *info = saved_;
  }
}

// ---------------------------------------------------------------------------

bool CUIFloatFrame::Create() {
  if (!CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_POPUP | ui::WS_CLIPCHILDREN,
                gdi::RECT{0, 0, 500, 400}, nullptr, 0))
    return false;
  MoveWindow(gdi::RECT{0, 0, 500, 400});
  CenterWindow();
  return true;
}

bool CUIFloatFrame::Float(HWND window, IUIFloatFrame* callback) {
  // One window at a time: a second is refused until DockBack.
  if (!m_hWnd || !ui::IsWindow(window) || hosted_) return false;
  hosted_ = window;
  formerParent_ = ui::GetParent(window);
  hostedRect_ = PlaceInParent(window);
  callback_ = callback;
  ui::SetParent(window, m_hWnd);
  PlaceHosted();
  ui::ShowWindow(window, ui::SW_SHOW);
  ShowWindow(ui::SW_SHOW);
  if (callback_) callback_->OnFloatFrameOpened();
  return true;
}

void CUIFloatFrame::DockBack() {
  if (!hosted_) return;
  ShowWindow(ui::SW_HIDE);
  if (ui::IsWindow(hosted_)) {
    if (formerParent_) ui::SetParent(hosted_, formerParent_);
    MoveTo(hosted_, hostedRect_);
  }
  hosted_ = nullptr;
  formerParent_ = nullptr;
  // The state is cleared before the callback runs, so the callback may float a window again, or
  // call DockBack without a second notice.
  IUIFloatFrame* callback = std::exchange(callback_, nullptr);
  if (callback) callback->OnFloatFrameClosed();
}

void CUIFloatFrame::ShowButtons(bool show) {
  for (int id : {kMaximise, kTopMost, kClose})
    if (HWND b = GetDlgItem(id)) ui::ShowWindow(b, show ? ui::SW_SHOW : ui::SW_HIDE);
}

void CUIFloatFrame::SetMaximised(bool maximised) {
  if (maximised == maximised_) return;
  // Set before the resize, because OnSize calls PlaceHosted, which chooses the area by this flag.
  maximised_ = maximised;
  if (maximised) {
    savedFrame_ = GetWindowRect();
    ShowButtons(false);
    SetWindowPos(ui::HWND_TOPMOST, 0, 0, ui::GetSystemMetrics(ui::SM_CXSCREEN),
                 ui::GetSystemMetrics(ui::SM_CYSCREEN), ui::SWP_NOACTIVATE);
  } else {
    ShowButtons(true);
    SetWindowPos(ui::HWND_NOTOPMOST, savedFrame_.left, savedFrame_.top, savedFrame_.Width(),
                 savedFrame_.Height(), ui::SWP_NOACTIVATE);
  }
  PlaceHosted();
}

void CUIFloatFrame::PlaceHosted() {
  if (!hosted_) return;
  gdi::RECT area = GetClientRect();
  // Maximised, the window fills the client area; otherwise it takes the place of the marker
  // control, or the whole area when there is none.
  if (!maximised_)
    if (HWND marker = GetDlgItem(kArea)) {
      ui::GetWindowRect(marker, &area);
      ScreenToClient(&area);
    }
  MoveTo(hosted_, area);
}

void CUIFloatFrame::OnSize(UINT type, int cx, int cy) {
  CUIWnd::OnSize(type, cx, cy);
  PlaceHosted();
}

bool CUIFloatFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (static_cast<int>(ui::LOWORD(wParam))) {
    case kClose:
      DockBack();
      return true;
    case kMaximise:
      SetMaximised(true);
      return true;
    default:
      return CUIWnd::OnCommand(wParam, lParam);
  }
}

// Closing is posted as the close command, so the frame docks its window back and is not destroyed.
void CUIFloatFrame::OnClose() { PostMessage(ui::WM_COMMAND, kClose); }

LRESULT CUIFloatFrame::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == ui::WM_KEYDOWN && wParam == ui::VK_ESCAPE) {
    // Escape works in two stages: the first leaves the maximised state, the next closes.
    if (maximised_)
      SetMaximised(false);
    else
      PostMessage(ui::WM_COMMAND, kClose);
    return 0;
  }
  if (msg == ui::WM_SYSKEYDOWN && wParam == ui::VK_F4) return 0;  // Alt+F4 is consumed
  if (msg == ui::WM_GETMINMAXINFO && lParam) {
    auto* info = reinterpret_cast<ui::MINMAXINFO*>(lParam);
    info->ptMinTrackSize = gdi::POINT{200, 160};
    return 0;
  }
  return CUIWnd::WindowProc(msg, wParam, lParam);
}
