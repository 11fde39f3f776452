/*
 * Runs the login window as a frame around a child pane that holds the form. Creation puts the pane
 * at its layout placeholder and restores the saved position; destruction writes the position back
 * to the configuration and closes the pane. Login results arrive as messages to this window, are
 * picked up in PreTranslateMessage before dispatch and go to the pane, with a request id that
 * tells it which attempt they belong to. Once the close button is pressed, m_bClosing stops that
 * delivery.
 */
#include "app/LoginWindow.h"

#include "app/LoginResults.h"
#include "properties/ClientConfig.h"

CUILogin::CUILogin(ClientConfig* config, LoginHost* host) : m_pConfig(config), m_pHost(host) {}

CUILogin::~CUILogin() = default;

bool CUILogin::Create() {
  return CreateEx(0, LibUIDK::kUIWndClass, "Quorvane",
                  ui::WS_POPUP | ui::WS_CLIPCHILDREN | ui::WS_SYSMENU | ui::WS_MINIMIZEBOX |
                      ui::WS_MAXIMIZEBOX,
                  gdi::RECT{}, nullptr, 0);
}

// A saved rectangle that is not empty and fits the work area keeps its size and is only shifted
// inside. Otherwise the window keeps its own size, near the right edge and centred vertically:
// with work.top 0, height 1040 and own.cy 400, y is 320.
gdi::RECT CUILogin::Placement(const gdi::RECT& saved, gdi::SIZE own, const gdi::RECT& work) {
  const int width = saved.Width();
  const int height = saved.Height();
  if (width > 0 && height > 0 && width <= work.Width() && height <= work.Height()) {
    gdi::RECT r = saved;
    // The size is known to fit, so at most one of two opposite edges can stick out and else-if is
    // enough. A saved top of -20 with height 300 becomes 0 to 300.
    if (r.top < work.top) {
      r.top = work.top;
      r.bottom = r.top + height;
    } else if (r.bottom > work.bottom) {
      r.bottom = work.bottom;
      r.top = r.bottom - height;
    }
    if (r.left < work.left) {
      r.left = work.left;
      r.right = r.left + width;
    } else if (r.right > work.right) {
      r.right = work.right;
      r.left = r.right - width;
    }
    return r;
  }
  const int x = work.right - own.cx - kDefaultRightMargin;
  const int y = work.top + (work.Height() - own.cy) / 2;
  return gdi::RECT{x, y, x + own.cx, y + own.cy};
}

int CUILogin::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) != 0) return -1;
  ModifyStyle(ui::WS_MAXIMIZEBOX, 0);
  SetWindowText("Quorvane - 登录");

  // A layout without the placeholder leaves m_pLoginPane null and creation still succeeds, which
  // is why the other methods test the pointer.
  if (const auto* place = Layout().FindControl(kPanePlace)) {
    m_pLoginPane = std::make_unique<CUILoginPane>(m_hWnd, m_pHost);
    if (!m_pLoginPane->CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_CHILD, place->rect, m_hWnd,
                                0)) {
      m_pLoginPane.reset();
      return -1;
    }
    m_pLoginPane->SetFocus();
  }

  // Without a configuration this stays empty, and Placement falls back to its default position.
  gdi::RECT saved{};
  if (m_pConfig) {
    WindowRect stored;
    UnpackWindowRect(m_pConfig, stored);
    saved = gdi::RECT{stored.left, stored.top, stored.right, stored.bottom};
  }
  const gdi::RECT own = GetWindowRect();
  const gdi::RECT r = Placement(saved, gdi::SIZE{own.Width(), own.Height()}, ui::GetWorkArea());
  MoveWindow(r, false);

  m_nSetupCloseMsg = ui::RegisterWindowMessage("QuorvaneSetupClose");
  return 0;
}

void CUILogin::OnDestroy() {
  CUIWnd::OnDestroy();
  if (m_pConfig) {
    const gdi::RECT r = GetWindowRect();
    const WindowRect rect{r.left, r.top, r.right, r.bottom};
    m_pConfig->m_loginWndPt = PackWindowPosition(rect);
    m_pConfig->m_loginWndSize = PackWindowSize(rect);
  }
  // SendMessage returns only after the pane has handled WM_CLOSE, so its window is dealt with
  // before the object is freed.
  if (m_pLoginPane) {
    if (m_pLoginPane->m_hWnd) m_pLoginPane->SendMessage(ui::WM_CLOSE);
    m_pLoginPane.reset();
  }
}

bool CUILogin::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (ui::LOWORD(wParam) == kCloseButton) {
    // Set before the host is told, so that results still arriving no longer reach the pane through
    // PreTranslateMessage.
    m_bClosing = true;
    ShowWindow(ui::SW_HIDE);
    m_pHost->CloseProgram();
    return true;
  }
  return CUIWnd::OnCommand(wParam, lParam);
}

void CUILogin::OnLButtonDown(UINT flags, gdi::POINT pt) {
  if (!ui::IsIconic(m_hWnd) && pt.y >= 0 && pt.y < kCaptionHeight) {
    gdi::POINT screen = pt;
    ClientToScreen(&screen);
    // Presenting the press as one on a caption lets the system run its own window move. That
    // message carries screen coordinates, hence the conversion.
    SendMessage(ui::WM_NCLBUTTONDOWN, mfc::HTCAPTION, ui::MAKELPARAM(screen.x, screen.y));
    return;
  }
  CUIWnd::OnLButtonDown(flags, pt);
}

void CUILogin::OnSetFocus(HWND old) {
  CUIWnd::OnSetFocus(old);
  if (m_pLoginPane && m_pLoginPane->m_hWnd) m_pLoginPane->SetFocus();
}

// The pane is used without a null test, so call this only when it exists, as PreTranslateMessage
// ensures. A true result means the message was recognised, even if it was dropped.
bool CUILogin::HandleLoginMessage(const MSG& msg) {
  CUILoginPane* pane = m_pLoginPane.get();
  const int requestId = static_cast<int>(msg.wParam);
  switch (msg.message) {
    case app::kMsgLoginResult: {
      const int code = static_cast<int>(msg.lParam);
      if (code != app::kLoginOk) {
        const std::string text = app::LoginResultText(code);
        if (!text.empty()) pane->OnLoginFailed(requestId, text);
      }
      return true;
    }
    case app::kMsgLoginSucceeded:
      pane->OnLoginSucceeded(requestId);
      return true;
    case app::kMsgLoggedOut:
      // A message from an earlier attempt carries another request id and must not disturb the
      // current one.
      if (requestId == pane->CurrentRequestId()) pane->OnLogout(msg.lParam != 0);
      return true;
    case app::kMsgConnectionLost:
      if (requestId == pane->CurrentRequestId()) pane->OnConnectionLost(msg.lParam != 0, 0);
      return true;
    default:
      return false;
  }
}

bool CUILogin::PreTranslateMessage(MSG* msg) {
  const bool paneReady = m_pLoginPane && m_pLoginPane->m_hWnd && !m_bClosing;
  if (paneReady && msg->hwnd == m_hWnd) {
    // Registration yields 0 on failure, and without this test a message numbered 0 would then end
    // the program.
    if (m_nSetupCloseMsg != 0 && msg->message == m_nSetupCloseMsg) {
      // The updater asks the program to end, also during a login.
      ui::PostThreadMessage(ui::GetCurrentThreadId(), ui::WM_QUIT, 0, 0);
    } else {
      HandleLoginMessage(*msg);
    }
  }
  // Not limited to this window's own handle: Enter typed in a child control counts too, and is
  // consumed here.
  if (paneReady && msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_RETURN) {
    m_pLoginPane->OnEnterKey();
    return true;
  }
  return CUIWnd::PreTranslateMessage(msg);
}

LoginRecord CUILogin::GetCurrentLoginRecord() const {
  return m_pLoginPane ? m_pLoginPane->GetCurrentRecord() : LoginRecord{};
}

LoginRecord CUILogin::GetSavedLoginRecord(const std::string& account) const {
  return m_pLoginPane ? m_pLoginPane->FindLoginRecord(account) : LoginRecord{};
}

void CUILogin::ReturnToLogin() {
  BringWindowToFront(m_hWnd);
  if (m_pLoginPane) m_pLoginPane->ResetForm();
}

// Making the window topmost and at once not topmost raises it above ordinary windows without
// pinning it there.
void BringWindowToFront(HWND hwnd) {
  ui::SetWindowPos(hwnd, ui::HWND_TOPMOST, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);
  ui::SetWindowPos(hwnd, ui::HWND_NOTOPMOST, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);
  ui::SetForegroundWindow(hwnd);
}
