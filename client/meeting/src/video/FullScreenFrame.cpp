/*
 * Moves registered windows into one topmost window the size of the screen and later puts them
 * back. Entering records each window's parent, place and visibility, then shows only the current
 * one; leaving restores them and forgets both the windows and the listener, so they must be
 * registered again before the next entry. The mutex guards the shared state, but listener and
 * window calls are made outside it on copies, so a listener may call back in without deadlock.
 */
#include "meetingui/video/FullScreenFrame.h"

#include "ui/Window.h"

namespace {

constexpr UINT_PTR kTopMostTimer = 1;

gdi::RECT ScreenRect() {
  return gdi::RECT{0, 0, ui::GetSystemMetrics(ui::SM_CXSCREEN),
                   ui::GetSystemMetrics(ui::SM_CYSCREEN)};
}

}  // namespace

// The strip's leave button and keys end full screen through this callback, with reason 0.
CUIFullScreenFrame::CUIFullScreenFrame() : tool_([this] { ExitFullScreen(0); }) {}

CUIFullScreenFrame::~CUIFullScreenFrame() {
  if (tool_.m_hWnd) tool_.DestroyWindow();
  if (mask_.m_hWnd) mask_.DestroyWindow();
}

bool CUIFullScreenFrame::Create() {
  const std::string cls = RegisterWndClass(ui::CS_CLASSDC | ui::CS_DBLCLKS,
                                           ui::LoadCursor(ui::IDC_ARROW), gdi::RGB(0, 0, 0));
  if (!CreateEx(0, cls, "全屏窗口", ui::WS_POPUP | ui::WS_CLIPCHILDREN, ScreenRect(), nullptr, 0))
    return false;
  // Without the skin's layout there is no strip; Esc and Alt+F4 still leave.
  tool_.Create(m_hWnd);
  // A missing mask is tolerated too: its later uses test m_hWnd.
  mask_.Create();
  return true;
}

void CUIFullScreenFrame::SetControlled(bool controlled) {
  if (tool_.m_hWnd) tool_.SetControlled(controlled);
}

void CUIFullScreenFrame::RegisterWindow(const std::string& name, HWND window) {
  if (window == nullptr || name.empty()) return;
  std::lock_guard<std::mutex> lock(m_);
  // Only the handle is replaced when a name is registered again; the latest name becomes the
  // current one.
  windows_[name].window = window;
  current_ = name;
}

void CUIFullScreenFrame::SetListener(IFullScreenFrame* listener) {
  std::lock_guard<std::mutex> lock(m_);
  listener_ = listener;
}

bool CUIFullScreenFrame::IsFullScreen() {
  std::lock_guard<std::mutex> lock(m_);
  return entered_;
}

std::string CUIFullScreenFrame::CurrentName() {
  std::lock_guard<std::mutex> lock(m_);
  return current_;
}

bool CUIFullScreenFrame::EnterFullScreen(const std::string& name) {
  std::map<std::string, Entry> windows;
  IFullScreenFrame* listener;
  std::string current;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (windows_.empty()) return false;
    // The name must be a registered one: the show loop compares names, and an unknown one hides
    // every window.
    if (!name.empty()) current_ = name;
    windows = windows_;
    listener = listener_;
    current = current_;
  }
  if (listener) listener->OnEnterBegin();
  const gdi::RECT screen = ScreenRect();
  SetWindowPos(ui::HWND_TOPMOST, 0, 0, screen.Width(), screen.Height(), ui::SWP_NOACTIVATE);
  if (mask_.m_hWnd) mask_.ShowOver(screen);
  for (auto& [n, e] : windows) {
    if (listener) listener->OnEnterWindow(n, e.window);
    e.parent = ui::GetParent(e.window);
    gdi::RECT r{};
    ui::GetWindowRect(e.window, &r);
    gdi::POINT topLeft{r.left, r.top};
    // MoveWindow places a child in its parent's client coordinates, so the place is stored that
    // way: screen 300,200 under a parent whose client area starts at 100,50 becomes 200,150.
    if (e.parent) ui::ScreenToClient(e.parent, &topLeft);
    e.rect = gdi::RECT{topLeft.x, topLeft.y, topLeft.x + r.Width(), topLeft.y + r.Height()};
    // The style bit is the window's own state; IsWindowVisible would also be false when an
    // ancestor is hidden.
    e.visible = (ui::GetWindowLongPtr(e.window, ui::GWL_STYLE) & ui::WS_VISIBLE) != 0;
    ui::SetParent(e.window, m_hWnd);
    ui::MoveWindow(e.window, 0, 0, screen.Width(), screen.Height());
  }
  {
    std::lock_guard<std::mutex> lock(m_);
    for (auto& [n, e] : windows) windows_[n] = e;
    entered_ = true;
  }
  for (const auto& [n, e] : windows) {
    const bool show = n == current;
    ui::ShowWindow(e.window, show ? ui::SW_SHOW : ui::SW_HIDE);
    if (listener) listener->OnWindowShown(n, e.window, show);
  }
  ShowWindow(ui::SW_SHOW);
  if (tool_.m_hWnd) {
    // Activate clears the controlled state, so it is read first and set again afterwards.
    const bool controlled = tool_.Controlled();
    tool_.Activate(true);
    if (controlled) tool_.SetControlled(true);
  }
  SetTimer(kTopMostTimer, 30);
  if (listener) {
    for (const auto& [n, e] : windows) listener->OnWindowEntered(n, e.window);
    listener->OnEnterEnd();
  }
  return true;
}

bool CUIFullScreenFrame::ExitFullScreen(int reason) {
  std::map<std::string, Entry> windows;
  IFullScreenFrame* listener;
  std::string current;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (windows_.empty()) return false;
    listener = listener_;
  }
  // Asked without the lock and before anything is changed, so a refusal leaves full screen intact.
  if (listener && !listener->CanExit(reason)) return false;
  {
    std::lock_guard<std::mutex> lock(m_);
    // The swap empties the shared map, so a second exit returns false at the first check.
    windows.swap(windows_);
    current = current_;
    listener_ = nullptr;
    entered_ = false;
  }
  KillTimer(kTopMostTimer);
  if (tool_.m_hWnd) tool_.Activate(false);
  ShowWindow(ui::SW_HIDE);
  for (const auto& [n, e] : windows) {
    if (listener) listener->OnExitWindow(n, e.window);
    if (ui::IsWindow(e.window)) {
      if (e.parent) ui::SetParent(e.window, e.parent);
      ui::MoveWindow(e.window, e.rect.left, e.rect.top, e.rect.Width(), e.rect.Height());
      ui::ShowWindow(e.window, e.visible ? ui::SW_SHOW : ui::SW_HIDE);
      // Windows other than the current one end hidden, even if they were visible before entry.
      if (n != current) {
        ui::ShowWindow(e.window, ui::SW_HIDE);
        if (listener) listener->OnWindowShown(n, e.window, false);
      }
    }
    if (listener) listener->OnWindowRestored(n, e.window);
  }
  if (listener) listener->OnExitEnd();
  return true;
}

bool CUIFullScreenFrame::IsLeaveKey(UINT msg, WPARAM key) const {
  return (msg == ui::WM_KEYDOWN && key == ui::VK_ESCAPE) ||
         (msg == ui::WM_SYSKEYDOWN && key == ui::VK_F4 &&
          (ui::GetAsyncKeyState(ui::VK_MENU) & 0x8000) != 0);
}

bool CUIFullScreenFrame::PreTranslateMessage(MSG* msg) {
  if (msg->hwnd == m_hWnd && IsLeaveKey(msg->message, msg->wParam)) {
    ExitFullScreen(0);
    return true;
  }
  return CWnd::PreTranslateMessage(msg);
}

LRESULT CUIFullScreenFrame::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (IsLeaveKey(msg, wParam)) {
    ExitFullScreen(0);
    return 0;
  }
  return CWnd::WindowProc(msg, wParam, lParam);
}

void CUIFullScreenFrame::OnTimer(UINT_PTR id) {
  if (id != kTopMostTimer) return CWnd::OnTimer(id);
  // One shot: 30 ms after entry the frame is put on top again, without moving or resizing.
  KillTimer(kTopMostTimer);
  SetWindowPos(ui::HWND_TOPMOST, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
}

// Without validation the system would keep sending WM_PAINT.
void CUIFullScreenFrame::OnPaint() { ui::ValidateRect(m_hWnd, nullptr); }
