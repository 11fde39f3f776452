// The main window itself: its parts, creation and destruction, the two
// layouts and the collapse at the screen's top edge, placement, fade-in and
// the registries the windows of the login use.
#include "app/MainFrame.h"

#include <algorithm>

#include "app/ContainerWnd.h"
#include "app/Disconnect.h"
#include "app/MainUser.h"
#include "app/TrayPictures.h"
#include "StartProgram.h"
#include "os/Debug.h"
#include "properties/ClientConfig.h"
#include "properties/DatabaseKeys.h"
#include "shell/Common.h"
#include "timesync/SntpClient.h"
#include "ui/HotKey.h"
#include "widgets/MsgTipWnd.h"
#include "widgets/SystemMessage.h"
#include "widgets/TreatMentDlg.h"

namespace {

constexpr int kPanelLeft = 8;
constexpr int kPanelTop = 58;
constexpr int kPanelWidth = 233;
constexpr int kPanelHeight = 200;
// The panel is 22 pixels taller in a meeting, so ApplyLayout starts the contacts pane at 280
// instead of 258.
constexpr int kPanelHeightInMeeting = 222;
constexpr int kBottomMargin = 8;
// FillMinMaxInfo uses the same 2 as the minimum height while collapsed, so the two must change
// together.
constexpr int kCollapsedHeight = 2;
// Names the hot key in RegisterHotKey, comes back as the wParam of WM_HOTKEY and is passed on to
// the listeners.
constexpr int kHotKeyCapture = 10001;

}  // namespace

CUIMainFrame::CUIMainFrame(MainFrameHost* host)
    : m_pHost(host),
      m_programStarter([](const std::string& path) { return StartProgram(path, {}); }),
      m_pageOpener([](const std::string& address) {
        CommonUI::CCommon::OpenInDefaultBrowser(address);  // web addresses only
      }) {}

CUIMainFrame::~CUIMainFrame() {
  // Destroyed while this object is whole, so the destroy handler runs (the
  // base's destructor would only reach the base's).
  if (m_hWnd && ui::IsWindow(m_hWnd)) DestroyWindow();
  // OnDestroy clears m_clickHook after removing it, so this acts only when a hook is still set.
  if (m_clickHook) {
    ui::UnhookWindowsHookEx(m_clickHook);
    m_clickHook = nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(m_paneLock);
    m_childPanes.clear();
  }
  // Must precede the resets below, because the pending answer uses the user panel. After a normal
  // OnDestroy the unregistering finds its flags already cleared.
  WaitForAccountInfo();
  UnregisterCallbacks();
  // The banner first: a reconnect attempt it runs uses this window.
  m_pBanner.reset();
  m_pUserPanel.reset();
  m_pContactsPane.reset();
  m_pContactsHost.reset();
  m_pContainer.reset();
  m_pProgress.reset();
  m_pMsgTip.reset();
}

bool CUIMainFrame::Create() {
  return CreateEx(0, LibUIDK::kUIWndClass, "Quorvane",
                  ui::WS_POPUP | ui::WS_CLIPCHILDREN | ui::WS_SYSMENU, gdi::RECT{}, nullptr, 0);
}

// Returning -1 makes the window creation fail. The tray icon, message tip, container, contacts
// area and user panel are required; the progress dialog and the hot key are not. The children
// start with empty or placeholder rectangles, and ApplyLayout at the end gives them their real
// places.
int CUIMainFrame::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) != 0) return -1;
  // From here on, queue messages posted for this window handle reach OnUserMessage.
  m_queue.AddListener(m_hWnd, this);
  SetThreadMainFrame(this);
  CenterWindow();
  ModifyStyle(0, ui::WS_MINIMIZEBOX | ui::WS_MAXIMIZEBOX);

  m_pProgress = std::make_unique<CTreatMentDlg>("quorvane.gif", this, false);
  if (m_pProgress->Create()) m_pProgress->SetTitle("正在注销...");

  // The shell broadcasts this message when it creates a new taskbar, for instance after a restart;
  // WindowProc then puts the tray icon back.
  m_taskbarCreated = ui::RegisterWindowMessage("TaskbarCreated");
  if (!m_trayIcon.Create(m_hWnd)) return -1;
  m_trayIcon.AddListener(this);

  m_pMsgTip = std::make_unique<CMsgTipWnd>();
  if (!m_pMsgTip->Create(m_hWnd)) return -1;

  // The tab host of the chat and meeting windows.
  m_pContainer = std::make_unique<CUIContainerWnd>(m_hWnd, *this);
  if (!m_pContainer->CreateEx(0, LibUIDK::kUIWndClass, "Container Wnd",
                              ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, gdi::RECT{},
                              m_hWnd, 0)) {
    return -1;
  }

  // The contacts pane at its placeholder.
  if (const LibUIDK::ControlLayout* place = Layout().FindControl(kContactsPlace)) {
    m_pContactsPane = MakeMainPane(MainPaneKind::kContacts, *this);
    if (m_pContactsPane) {
      if (!m_pContactsPane->CreatePane(m_hWnd, place->rect, kContactsPaneId)) return -1;
    } else {
      // With no contacts pane available, an empty host takes the same rectangle and id, and
      // ApplyLayout moves it in the pane's stead.
      m_pContactsHost = MakeEmptyHost(m_hWnd, place->rect, kContactsPaneId, "", true);
      if (!m_pContactsHost) return -1;
    }
  }

  m_pUserPanel = std::make_unique<CUIMainUser>(m_hWnd, this);
  if (!m_pUserPanel->CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_CHILD | ui::WS_VISIBLE,
                              gdi::RECT{}, m_hWnd, kUserPanelId)) {
    return -1;
  }

  // The placeholders only mark places; the windows put there paint.
  ShowControl(kContactsPlace, false);
  ShowControl(kChatPlace, false);

  // Every left press on this thread reaches the UI queue (the contacts pane
  // hides its search pop-up when the press lies outside it).
  m_clickHook = ui::SetWindowsHookEx(
      ui::WH_GETMESSAGE,
      [this](int code, WPARAM remove, LPARAM lParam) {
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        // The hook also sees messages that are merely peeked at. Counting only those being removed
        // from the queue keeps one press from being reported twice.
        if (remove == ui::PM_REMOVE && msg->message == ui::WM_LBUTTONDOWN && msg->hwnd) {
          gdi::POINT at{ui::GET_X_LPARAM(msg->lParam), ui::GET_Y_LPARAM(msg->lParam)};
          ui::ClientToScreen(msg->hwnd, &at);
          // The coordinates travel as two 16-bit halves that the receiver reads with their sign,
          // so a press at x = -190 on a monitor to the left survives.
          m_queue.Post(m_hWnd, kMsgClickAnywhere, msg->wParam, ui::MAKELPARAM(at.x, at.y));
        }
        // Other hooks in the chain depend on this call, whether or not the press was posted.
        return ui::CallNextHookEx(m_clickHook, code, remove, lParam);
      },
      ui::GetCurrentThreadId());

  // OnTimer hands out the queued messages on this tick, so the queue is being served before the
  // manager callbacks are registered.
  SetTimer(kTimerQueue, kQueueTickMs);
  RegisterCallbacks();
  // Ctrl+Alt+X anywhere on the desktop: a screen capture for the chat
  // window that takes it. Without it (another program holds the keys) the
  // window works all the same.
  m_bHotKey = ui::RegisterHotKey(m_hWnd, kHotKeyCapture, ui::MOD_CONTROL | ui::MOD_ALT, 'X') != 0;
  ApplySimpleLayout(false);
  ApplyLayout();
  return 0;
}

// The window handle is still valid here, which SaveSettings needs to read the placement. Child
// windows are closed now, but most of their objects live on until the destructor, so later code
// has to test handles as well as pointers.
void CUIMainFrame::OnDestroy() {
  CUIWnd::OnDestroy();
  if (m_bHotKey) ui::UnregisterHotKey(m_hWnd, kHotKeyCapture);
  m_bHotKey = false;
  if (m_clickHook) {
    ui::UnhookWindowsHookEx(m_clickHook);
    m_clickHook = nullptr;
  }
  m_trayIcon.DeleteIcon();
  // Without an own JID there is no signed-in user to save the settings for.
  if (!OwnJid().empty()) SaveSettings();
  m_queue.DrainAndClear();
  for (UINT_PTR timer : {kTimerLinkLost, kTimerFade, kTimerNotices, kTimerQueue}) KillTimer(timer);
  m_bLoggedIn = false;
  auto close = [](HWND hwnd) {
    if (hwnd && ui::IsWindow(hwnd)) ui::SendMessage(hwnd, ui::WM_CLOSE, 0, 0);
  };
  if (m_pUserPanel) close(m_pUserPanel->m_hWnd);
  if (m_pContainer) close(m_pContainer->m_hWnd);
  if (m_pContactsPane) close(m_pContactsPane->PaneWindow());
  if (m_pContactsHost) close(m_pContactsHost->m_hWnd);
  if (m_pBanner) {
    close(m_pBanner->Mask().m_hWnd);
    close(m_pBanner->m_hWnd);
  }
  if (m_pMsgTip) close(m_pMsgTip->m_hWnd);
  // A dialog still open ends now; it must not outlive this window.
  CloseAllDialogs();
  for (auto& popup : m_shownNotices) close(popup->m_hWnd);
  m_shownNotices.clear();
  if (m_trayIcon.m_hWnd) m_trayIcon.DestroyWindow();
  // Its answer goes to this window's queue and panel.
  WaitForAccountInfo();
  UnregisterCallbacks();
  // Another main frame may have registered itself for the thread meanwhile; its entry must stay.
  if (GetThreadMainFrame() == this) SetThreadMainFrame(nullptr);
}

void CUIMainFrame::OnClose() {
  // WM_CLOSE is how the UI thread ends the window; the user's close buttons
  // and SC_CLOSE run the close command instead.
  CUIWnd::OnClose();
}

// Each flag records that adding the callback returned 0, so UnregisterCallbacks removes only what
// was really added. One root->Release() follows each request for a sub-manager, including a
// request that returned null.
void CUIMainFrame::RegisterCallbacks() {
  im::ManagerBase* root = m_pHost->GetManager();
  if (!root) return;
  if (im::AccountManager* account = root->GetAccountManager()) {
    m_bAccountCallback = account->AddCallBack(this) == 0;
  }
  root->Release();
  if (im::SystemMessageManager* notices = root->GetSystemMessageManager()) {
    m_bSystemCallback = notices->AddCallback(this) == 0;
  }
  root->Release();
}

void CUIMainFrame::UnregisterCallbacks() {
  // OnDestroy and the destructor both call this; after a completed first call the second one ends
  // here.
  if (!m_bAccountCallback && !m_bSystemCallback) return;
  im::ManagerBase* root = m_pHost->GetManager();
  // The flags stay set when there is no manager, so a later call can try again.
  if (!root) return;
  if (m_bAccountCallback) {
    m_bAccountCallback = false;
    if (im::AccountManager* account = root->GetAccountManager()) account->RemoveCallBack(this);
    root->Release();
  }
  if (m_bSystemCallback) {
    m_bSystemCallback = false;
    if (im::SystemMessageManager* notices = root->GetSystemMessageManager()) {
      notices->RemoveCallback(this);
    }
    root->Release();
  }
}

// ---- Layouts ----------------------------------------------------------------

void CUIMainFrame::ShowControl(int id, bool show) {
  if (HWND control = GetDlgItem(id)) ui::ShowWindow(control, show ? ui::SW_SHOW : ui::SW_HIDE);
}

void CUIMainFrame::SetCheck(int id, bool checked) {
  if (auto* button = GetSkinControl<LibUIDK::CSkinButton>(id)) button->SetCheck(checked ? 1 : 0);
}

// Works from the current client size and skips windows that don't exist, so it can run at any
// time: from OnCreate, on each size change and when the meeting state changes. Without a user
// panel the contacts pane starts at the top.
void CUIMainFrame::ApplyLayout() {
  const gdi::RECT client = GetClientRect();
  int paneTop = 0;
  if (m_pUserPanel && m_pUserPanel->m_hWnd) {
    const int height = m_bMeeting ? kPanelHeightInMeeting : kPanelHeight;
    m_pUserPanel->MoveWindow(
        gdi::RECT{kPanelLeft, kPanelTop, kPanelLeft + kPanelWidth, kPanelTop + height}, true);
    paneTop = kPanelTop + height;
  }
  HWND pane = m_pContactsPane ? m_pContactsPane->PaneWindow()
                              : (m_pContactsHost ? m_pContactsHost->m_hWnd : nullptr);
  if (pane) {
    // The pane fills the height down to the margin: with a client bottom of 600 and a pane top of
    // 258 it gets 334. In the collapsed window the difference is negative, and max makes it 0.
    ui::MoveWindow(pane, kPanelLeft, paneTop, kPanelWidth,
                   std::max(0, static_cast<int>(client.bottom) - kBottomMargin - paneTop), true);
  }
  if (m_pContainer && m_pContainer->m_hWnd) {
    if (const LibUIDK::ControlLayout* place = Layout().FindControl(kChatPlace)) {
      // The placeholder's margins to the layout's edges stay as the window
      // grows.
      const gdi::RECT& r = place->rect;
      // With a layout 900 wide and a placeholder ending at 890, the margin is 10, so a client
      // width of 1100 gives a right edge of 1090.
      const int right = client.right - (Layout().width - r.right);
      const int bottom = client.bottom - (Layout().height - r.bottom) - 1;
      // A client area smaller than the placeholder's origin would turn the rectangle inside out;
      // max leaves it empty instead.
      m_pContainer->MoveWindow(
          gdi::RECT{r.left, r.top, std::max<int>(r.left, right), std::max<int>(r.top, bottom)},
          true);
    }
  }
}

void CUIMainFrame::OnSize(UINT type, int cx, int cy) {
  CUIWnd::OnSize(type, cx, cy);
  SetCheck(kMaximize, ui::IsZoomed(m_hWnd));
  ApplyLayout();
}

// Switches the flag and the two sets of title buttons only. Sizing is left to the callers, and
// ApplyLayout follows from the resulting WM_SIZE.
void CUIMainFrame::ApplySimpleLayout(bool simple) {
  m_bSimpleMode = simple;
  for (int id : {kMaximize, kMinimize, kClose, kEnterSimple}) ShowControl(id, !simple);
  for (int id : {kMinimizeSimple, kCloseSimple, kLeaveSimple}) ShowControl(id, simple);
  SetCheck(kSimpleCheck, simple);
}

namespace {

// Keeps the window's left and top edges (each at least 1), moved back so
// that a window of the new size stays inside the work area.
gdi::RECT FitLayout(const gdi::RECT& window, const gdi::RECT& work, int width, int height) {
  int left = std::max(1, static_cast<int>(window.left));
  int top = std::max(1, static_cast<int>(window.top));
  // With a work area 1920 wide, a window at left 1800 that becomes 900 wide moves to 1020. If it
  // is wider than the work area, left stays at 1.
  if (left + width > work.right - work.left) {
    left = std::max(1, static_cast<int>(work.right - work.left) - width);
  }
  if (top + height > work.bottom - work.top) {
    top = std::max(1, static_cast<int>(work.bottom - work.top) - height);
  }
  return gdi::RECT{left, top, left + width, top + height};
}

}  // namespace

void CUIMainFrame::EnterSimpleMode() {
  // Restored first, so that GetWindowRect gives the normal position and not the maximised one.
  if (ui::IsZoomed(m_hWnd)) ShowWindow(ui::SW_RESTORE);
  const gdi::RECT r = FitLayout(GetWindowRect(), ui::GetWorkArea(), kSimpleWidth, kHeight);
  // The flag changes before the move because FillMinMaxInfo chooses the minimum width by it; the
  // normal minimum would stand against the narrower size.
  ApplySimpleLayout(true);
  MoveWindow(r, true);
}

void CUIMainFrame::LeaveSimpleMode() {
  // Cleared first, since the window gets its full height again below. FitLayout reads only the
  // left and top edges, so the collapsed height does no harm.
  m_bCollapsed = false;
  const gdi::RECT r = FitLayout(GetWindowRect(), ui::GetWorkArea(), kNormalWidth, kHeight);
  ApplySimpleLayout(false);
  MoveWindow(r, true);
}

void CUIMainFrame::LeaveSimpleModeIfSet() {
  if (m_bSimpleMode) LeaveSimpleMode();
}

void CUIMainFrame::SetMeetingState(bool inMeeting) {
  m_bMeeting = inMeeting;
  // Entering a meeting forces the normal layout; leaving one does not bring the simple layout
  // back.
  if (inMeeting && m_bSimpleMode) LeaveSimpleMode();
  if (m_pUserPanel && m_pUserPanel->m_hWnd) m_pUserPanel->SetMeetingBackground(inMeeting);
  ApplyLayout();
}

HWND CUIMainFrame::ConferenceHost() {
  return m_pContainer ? m_pContainer->GetConferenceContainer() : nullptr;
}

void CUIMainFrame::ShowConferenceHost(bool show) {
  // Does nothing unless the container reports conference state 1. The conference shows by
  // suspending the chat host and hides by restoring it.
  if (!m_pContainer || m_pContainer->ConferenceState() != 1) return;
  if (show) {
    m_pContainer->SuspendChatHost();
  } else {
    m_pContainer->RestoreChatHost();
  }
}

void CUIMainFrame::ToggleMaximize() {
  if (m_bSimpleMode || ui::IsIconic(m_hWnd)) return;
  ShowWindow(ui::IsZoomed(m_hWnd) ? ui::SW_RESTORE : ui::SW_SHOWMAXIMIZED);
  SetCheck(kMaximize, ui::IsZoomed(m_hWnd));
}

// Collapse at the screen's top edge (simple layout only).
void CUIMainFrame::CollapseIfAtTop() {
  if (!m_bSimpleMode || m_bCollapsed) return;
  const gdi::RECT r = GetWindowRect();
  gdi::POINT cursor{};
  ui::GetCursorPos(&cursor);
  // The right and bottom edges lie outside the rectangle, as usual for window rectangles: a window
  // from 0 to 200 contains x = 199 but not 200.
  const bool inside = cursor.x >= r.left && cursor.x < r.right && cursor.y >= r.top &&
                      cursor.y < r.bottom;
  if (r.top > 0 || inside) return;
  // Set before the resize so that FillMinMaxInfo already allows the small height.
  m_bCollapsed = true;
  ui::ReleaseCapture();
  // Expand takes the full size from this rectangle, and SaveSettings stores it in place of the
  // thin strip.
  m_rcBeforeCollapse = r;
  SetWindowPos(ui::HWND_TOPMOST, r.left, r.top, r.right - r.left, kCollapsedHeight,
               ui::SWP_NOACTIVATE);
}

void CUIMainFrame::Expand() {
  if (!m_bCollapsed) return;
  m_bCollapsed = false;
  // The position comes from the window as it is now and only the size from before the collapse, so
  // a strip that was moved opens where it lies.
  const gdi::RECT r = GetWindowRect();
  SetWindowPos(ui::HWND_NOTOPMOST, r.left, r.top, m_rcBeforeCollapse.right - m_rcBeforeCollapse.left,
               m_rcBeforeCollapse.bottom - m_rcBeforeCollapse.top, ui::SWP_NOACTIVATE);
  ShowWindow(ui::SW_SHOW);
  if (ui::IsIconic(m_hWnd)) ShowWindow(ui::SW_RESTORE);
}

// ---- Showing ----------------------------------------------------------------

void CUIMainFrame::LoadAccountSettings() {
  ClientConfig* config = m_pHost->Config();
  const std::string account = LoginAccount();
  // Settings already loaded for this account are not read again, which would replace changes held
  // in memory.
  if (!config || account.empty() || config->m_account == account) return;
  config->m_lastActiveUser = account;
  config->SaveLastActiveUser();
  config->m_account = account;
  config->LoadUser();
}

void CUIMainFrame::PlaceFromSettings() {
  ClientConfig* config = m_pHost->Config();
  if (!config) return;
  // A window never placed, without a size or saved as maximised stays where it is. A maximised
  // state is not restored here.
  if (config->m_mainWndPt == kWindowNeverPlaced || config->m_mainWndSize == 0 ||
      config->m_mainWndMaximize) {
    return;
  }
  const WindowRect saved = UnpackWindowPlacement(config->m_mainWndPt, config->m_mainWndSize);
  gdi::RECT r{saved.left, saved.top, saved.right, saved.bottom};
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  if (width <= 0) return;
  m_rcNormal = r;
  const gdi::RECT work = ui::GetWorkArea();
  if (r.top < work.top) {
    r.top = work.top;
  } else if (r.top + height > work.bottom) {
    // With a work area ending at 1040, a saved top of 700 and a height of 600, the window moves up
    // to 440.
    r.top = work.bottom - height;
  }
  if (r.left < work.left) {
    r.left = work.left;
  } else if (r.left + width > work.right) {
    r.left = work.right - width;
  }
  r.left = std::max<int>(1, r.left);
  // CollapseIfAtTop acts at a top of 0 or less, so a restored simple window does not collapse just
  // because of its saved place.
  r.top = std::max<int>(1, r.top);
  MoveWindow(gdi::RECT{r.left, r.top, r.left + width, r.top + height}, true);
}

// Showing loads the account's settings, places the window, picks the layout and starts the fade,
// in that order, because the later steps use what the earlier ones set. Commands other than the
// three tested go straight to ShowWindow.
void CUIMainFrame::ShowMainWindow(int showCommand) {
  if (showCommand == ui::SW_SHOW || showCommand == ui::SW_SHOWNORMAL) {
    KillTimer(kTimerFade);
    const int state = UserPanelState();
    m_trayIcon.SetIcon(PresenceTrayPicture(state), TrayTip(state));
    LoadAccountSettings();
    PlaceFromSettings();
    ClientConfig* config = m_pHost->Config();
    if (config && config->m_mainWndSimple && !config->m_mainWndMaximize) {
      EnterSimpleMode();
    } else {
      ApplySimpleLayout(false);
    }
    // Taken after the layout is chosen, so it holds the rectangle really in use. SaveSettings
    // falls back on it if the window is maximised when saved.
    m_rcNormal = GetWindowRect();
    // Input stays blocked until OnFadeTimer reaches full opacity and enables the window again.
    EnableWindow(false);
    m_fadeLevel = 0;
    SetTimer(kTimerFade, kFadeTickMs);
    // The layered style has to be present before the alpha value can be set.
    ModifyStyleEx(0, ui::WS_EX_LAYERED);
    ui::SetLayeredWindowAttributes(m_hWnd, 0, 0, ui::LWA_ALPHA);
    KillTimer(kTimerNotices);
    SetTimer(kTimerNotices, kNoticeTickMs);
  } else if (showCommand == ui::SW_HIDE) {
    KillTimer(kTimerFade);
    if (m_pContainer && m_pContainer->ConferenceState() == 1) m_pContainer->RestoreChatHost();
  }
  ShowWindow(showCommand);
}

void CUIMainFrame::FadeIn() {
  EnableWindow(false);
  ModifyStyleEx(0, ui::WS_EX_LAYERED);
  // A fade already running goes on from its level.
  ui::SetLayeredWindowAttributes(m_hWnd, 0, m_fadeLevel, ui::LWA_ALPHA);
  SetTimer(kTimerFade, kFadeTickMs);
}

void CUIMainFrame::OnFadeTimer() {
  // From 0 the level rises by 15 a tick and reaches 255 on the 17th. From 240 on it is set to 255
  // directly, so the 8-bit value cannot wrap.
  m_fadeLevel = m_fadeLevel < 240 ? static_cast<uint8_t>(m_fadeLevel + 15) : 255;
  ui::SetLayeredWindowAttributes(m_hWnd, 0, m_fadeLevel, ui::LWA_ALPHA);
  if (m_fadeLevel == 255) {
    KillTimer(kTimerFade);
    EnableWindow(true);
    // Back to 0 so that the next FadeIn starts out transparent; a fade still running keeps its
    // level.
    m_fadeLevel = 0;
  }
}

int CUIMainFrame::BringToFront() {
  if (!IsWindowVisible()) ShowWindow(ui::SW_SHOW);
  if (ui::IsIconic(m_hWnd)) ShowWindow(ui::SW_RESTORE);
  const UINT keep = ui::SWP_NOMOVE | ui::SWP_NOSIZE;
  SetWindowPos(ui::HWND_TOPMOST, 0, 0, 0, 0, keep);
  SetWindowPos(ui::HWND_NOTOPMOST, 0, 0, 0, 0, keep);
  ui::SetForegroundWindow(m_hWnd);
  // The banner is raised after the main window, or it would end up behind it.
  if (m_pBanner && m_pBanner->m_hWnd && m_pBanner->IsWindowVisible()) {
    m_pBanner->SetWindowPos(ui::HWND_TOPMOST, 0, 0, 0, 0, keep);
    m_pBanner->SetWindowPos(ui::HWND_NOTOPMOST, 0, 0, 0, 0, keep);
  }
  return 1;
}

void CUIMainFrame::DockIfEnabled() {
  // ApplySimpleLayout sets this check along with the mode, so entering the simple layout also
  // enables docking.
  if (auto* dock = GetSkinControl<LibUIDK::CSkinButton>(kSimpleCheck); dock && dock->GetCheck()) {
    DockToWorkArea();
  }
}

void CUIMainFrame::DockToWorkArea() {
  // Against the work area's right edge, at the same height when it fits.
  const gdi::RECT work = ui::GetWorkArea();
  const gdi::RECT r = GetWindowRect();
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  // For a window taller than the work area the upper limit would fall below the lower one, which
  // std::clamp does not allow; max lifts it to work.top and the window starts there.
  const int top = std::clamp<int>(r.top, work.top, std::max<int>(work.top, work.bottom - height));
  MoveWindow(gdi::RECT{work.right - width, top, work.right, top + height}, true);
}

void CUIMainFrame::SaveSettings() {
  ClientConfig* config = m_pHost->Config();
  if (!config) return;
  // A maximised window leaves m_rcNormal as last recorded, so the saved rectangle is the normal
  // one and not the full screen.
  if (ui::IsZoomed(m_hWnd)) {
    config->m_mainWndMaximize = true;
    config->m_mainWndSimple = false;
  } else {
    config->m_mainWndMaximize = false;
    config->m_mainWndSimple = m_bSimpleMode;
    m_rcNormal = m_bCollapsed ? m_rcBeforeCollapse : GetWindowRect();
  }
  PackWindowRect(WindowRect{m_rcNormal.left, m_rcNormal.top, m_rcNormal.right, m_rcNormal.bottom},
                 config);
  config->SaveUser();
}

// ---- Registries and accessors ----------------------------------------------

void CUIMainFrame::RegisterChildPane(IConnect* pane) {
  if (!pane) return;
  std::lock_guard<std::mutex> lock(m_paneLock);
  m_childPanes.push_back(pane);
}

void CUIMainFrame::UnregisterChildPane(IConnect* pane) {
  std::lock_guard<std::mutex> lock(m_paneLock);
  std::erase(m_childPanes, pane);
}

void CUIMainFrame::AddHotKeyListener(IHotKey* listener) {
  if (listener && std::find(m_hotKeys.begin(), m_hotKeys.end(), listener) == m_hotKeys.end()) {
    m_hotKeys.push_back(listener);
  }
}

void CUIMainFrame::RemoveHotKeyListener(IHotKey* listener) { std::erase(m_hotKeys, listener); }

void CUIMainFrame::AddDialog(IModalDialog* dialog) {
  if (!dialog) return;
  std::lock_guard<std::mutex> lock(m_dialogLock);
  if (std::find(m_dialogs.begin(), m_dialogs.end(), dialog) == m_dialogs.end()) {
    m_dialogs.push_back(dialog);
  }
}

void CUIMainFrame::RemoveDialog(IModalDialog* dialog) {
  std::lock_guard<std::mutex> lock(m_dialogLock);
  std::erase(m_dialogs, dialog);
}

void CUIMainFrame::CloseAllDialogs() {
  std::vector<IModalDialog*> dialogs;
  {
    std::lock_guard<std::mutex> lock(m_dialogLock);
    // The swap empties the registry at once, so removals caused by the closing dialogs cannot
    // disturb the list being walked.
    dialogs.swap(m_dialogs);
  }
  // Outside the lock: a dialog's closing removes it from the registry.
  for (IModalDialog* dialog : dialogs) dialog->CloseDialog();
}

ChatUserSettings CUIMainFrame::ChatSettings() {
  ClientConfig* config = m_pHost->Config();
  if (!config) return {};
  // The result points into the configuration object and is valid only as long as that object
  // lives.
  return {&config->m_sendMsgType, &config->m_fontStyle, [config] { config->StartUserSave(); }};
}

ClientConfig* CUIMainFrame::Settings() { return m_pHost->Config(); }

std::string CUIMainFrame::GetSelfAccount() const {
  std::string jid = OwnJid();
  // Cuts the resource part: "u1/desk" becomes "u1", and a JID without a slash is returned whole.
  if (auto slash = jid.find('/'); slash != std::string::npos) jid.resize(slash);
  return jid;
}

std::string CUIMainFrame::GetUserDatabaseKey() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return GetAccountDatabaseKey(m_strAccount);
}

int64_t CUIMainFrame::CorrectedTime() const {
  // The local time until the time service has answered.
  TimeValue now;
  SntpClient::GetInstance().GetCorrectedTime(&now);
  return now.seconds;
}

std::string CUIMainFrame::DisplayName() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_strDisplayName;
}

void CUIMainFrame::SetAccountName(const std::string& name) {
  if (name.empty()) return;
  std::string account;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_strDisplayName = name;
    account = m_strAccount;
  }
  // Outside the locked block on purpose: TrayTip below takes m_lock itself, and a std::mutex must
  // not be locked twice by the same thread.
  SetWindowText(name + "(" + account + ")");
  if (m_pUserPanel && m_pUserPanel->m_hWnd) {
    m_pUserPanel->SetUserName(name);
    m_trayIcon.SetTip(TrayTip(m_pUserPanel->GetState()));
  }
}

IMainFramePane* CUIMainFrame::Pane(MainPaneKind kind) const {
  switch (kind) {
    case MainPaneKind::kContacts:
      return m_pContactsPane.get();
    case MainPaneKind::kChatHost:
      return m_pContainer ? m_pContainer->ChatPane() : nullptr;
    case MainPaneKind::kMeetings:
      return m_pContainer ? m_pContainer->MeetingPane() : nullptr;
    case MainPaneKind::kMeetingList:
      return m_pUserPanel ? m_pUserPanel->MeetingListPane() : nullptr;
  }
  return nullptr;
}

void CUIMainFrame::SetTrayFlash(bool on) {
  if (on) m_trayIcon.SetTip("");  // the waiting notices are the message tip's to show
  m_trayIcon.SetFlash(on);
  // Brings back the tip and icon of the current presence, since the flash had blanked the tip.
  if (!on) SetPresenceDisplay(UserPanelState());
}

int CUIMainFrame::UserPanelState() const {
  // -1 stands for a missing panel; UserStateText turns it into the offline text through its
  // default case.
  return m_pUserPanel && m_pUserPanel->m_hWnd ? m_pUserPanel->GetState() : -1;
}

std::string CUIMainFrame::UserStateText(int userState) {
  switch (userState) {
    case 1:
      return "在线";
    case 2:
      return "离开";
    case 3:
      return "忙碌";
    default:
      return "离线";
  }
}

std::string CUIMainFrame::TrayTip(int userState) const {
  // Callers must not hold m_lock here, as it is not recursive.
  std::lock_guard<std::mutex> lock(m_lock);
  return "Quorvane\n" + m_strDisplayName + "(" + m_strAccount + ") [" + UserStateText(userState) +
         "]";
}

// ---- Messages ---------------------------------------------------------------

bool CUIMainFrame::OnUserMessage(MSG msg) {
  if (msg.message == kMsgClickAnywhere && m_pContactsPane) {
    // lParam: the press in screen coordinates.
    m_pContactsPane->OnClickAnywhere(
        gdi::POINT{ui::GET_X_LPARAM(msg.lParam), ui::GET_Y_LPARAM(msg.lParam)});
  } else if (msg.message == kMsgRefreshAccount && msg.wParam == kRefreshOwnName) {
    // Copied under the lock and passed on after its release, because SetAccountName locks the same
    // mutex.
    std::string name;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      name = m_strOwnCardName;
    }
    SetAccountName(name);
  } else if (msg.message == kMsgRefreshAccount && m_pUserPanel && m_pUserPanel->m_hWnd) {
    m_pUserPanel->SetUserName(std::string());
  }
  return true;
}

LRESULT CUIMainFrame::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (m_taskbarCreated != 0 && msg == m_taskbarCreated) {
    if (m_bLoggedIn) {
      // The icon belonged to the old taskbar, so its entry is dropped first and SetIcon starts
      // afresh on the new one.
      m_trayIcon.DeleteIcon();
      m_trayIcon.SetIcon(ProgramTrayPicture(), TrayTip(UserPanelState()));
    }
    return CUIWnd::WindowProc(msg, wParam, lParam);
  }
  switch (msg) {
    case ui::WM_MOVE: {
      MSG move;
      move.hwnd = m_hWnd;
      move.message = ui::WM_MOVE;
      move.wParam = wParam;
      move.lParam = lParam;
      m_queue.ForEachListener([&](IUserMessage* listener) {
        // The frame is itself a listener of the queue and is left out, so only the other windows
        // learn of the move.
        if (listener != this) listener->OnUserMessage(move);
      });
      break;
    }
    case ui::WM_GETMINMAXINFO:
      FillMinMaxInfo(*reinterpret_cast<ui::MINMAXINFO*>(lParam));
      break;
    case ui::WM_SYSCOMMAND:
      // The system uses the low four bits of the command internally, so 0xF012 has to be compared
      // as 0xF010.
      switch (wParam & 0xFFF0) {
        case kScMinimize:
          // A collapsed window opens instead of being minimised, which would leave the collapsed
          // state set on a minimised window.
          if (m_bCollapsed) {
            Expand();
          } else {
            ShowWindow(ui::SW_MINIMIZE);
          }
          return 0;
        case kScMaximize:
          ShowWindow(ui::SW_SHOWMAXIMIZED);
          return 0;
        case kScRestore:
          if (m_bCollapsed) {
            Expand();
          } else {
            ShowWindow(ui::SW_RESTORE);
          }
          return 0;
        case kScClose:
          CloseCommand();
          return 0;
        default:
          break;
      }
      break;
    case ui::WM_HOTKEY:
      if (wParam == kHotKeyCapture) {
        // Walks a copy, since a listener may add or remove listeners while it handles the key. The
        // first one to return true ends the round.
        const std::vector<IHotKey*> listeners = m_hotKeys;
        for (IHotKey* listener : listeners) {
          if (listener->OnHotKey(kHotKeyCapture)) return 0;
        }
      }
      break;
    case ui::WM_LBUTTONDBLCLK:
      // A held window keeps its size.
      if (!IsFullScreenHeld()) ToggleMaximize();
      return 0;
    case ui::WM_MOUSEMOVE: {
      if (m_bCollapsed) Expand();
      // Leave tracking ends once WM_MOUSELEAVE has been delivered, so it is requested again on
      // each move. Without it CollapseIfAtTop would not be called from here.
      mfc::TRACKMOUSEEVENT track{sizeof(mfc::TRACKMOUSEEVENT), mfc::TME_LEAVE, m_hWnd, 0};
      mfc::TrackMouseEvent(&track);
      break;
    }
    case ui::WM_MOUSELEAVE:
      CollapseIfAtTop();
      return 0;
    default:
      break;
  }
  return CUIWnd::WindowProc(msg, wParam, lParam);
}

bool CUIMainFrame::PreTranslateMessage(MSG* msg) {
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_ESCAPE && IsFullScreenHeld() &&
      msg->hwnd != m_hHoldWindow) {
    // The holder ends its hold on Escape wherever the key was typed; the
    // key still goes to its own window.
    ui::PostMessage(m_hHoldWindow, ui::WM_KEYDOWN, ui::VK_ESCAPE, msg->lParam);
  }
  // Handled before dispatch and consumed, so WindowProc does not see this message.
  if (msg->message == kMsgNoticeText && msg->hwnd == m_hWnd) {
    ShowNoticeBox(msg->wParam, msg->lParam);
    return true;
  }
  return CUIWnd::PreTranslateMessage(msg);
}

void CUIMainFrame::FillMinMaxInfo(ui::MINMAXINFO& info) {
  if (!m_bSimpleMode) {
    // Unlike the simple layout, the normal one can be widened by the user; these are only its
    // lower limits.
    info.ptMinTrackSize = gdi::POINT{kNormalWidth, kHeight};
    if (m_hHoldWindow) {
      // Held: maximised means exactly the holder's rectangle.
      info.ptMaxSize = gdi::POINT{m_rcHold.Width(), m_rcHold.Height()};
      info.ptMaxTrackSize = info.ptMaxSize;
      info.ptMaxPosition = gdi::POINT{m_rcHold.left, m_rcHold.top};
    }
    return;
  }
  // The simple layout is never maximised; it keeps its width.
  if (ui::IsZoomed(m_hWnd)) PostMessage(ui::WM_SYSCOMMAND, kScRestore, 0);
  info.ptMinTrackSize = gdi::POINT{kSimpleWidth, m_bCollapsed ? 2 : kHeight};
  info.ptMaxSize.x = kSimpleWidth;
}

void CUIMainFrame::SetFullScreenHold(HWND holder, const gdi::RECT& rect) {
  // A null or already destroyed holder ends the hold, and the rectangle is emptied with it so that
  // both fields agree.
  m_hHoldWindow = holder && ui::IsWindow(holder) ? holder : nullptr;
  m_rcHold = m_hHoldWindow ? rect : gdi::RECT{};
}

void CUIMainFrame::OnTimer(UINT_PTR id) {
  switch (id) {
    case kTimerQueue:
      m_queue.Dispatch();
      break;
    case kTimerFade:
      OnFadeTimer();
      break;
    case kTimerNotices:
      OnNoticeTimer();
      break;
    case kTimerLinkLost:
      OnLinkLostTimer();
      break;
    case kTimerConflict:
      OnConflictTimer();
      break;
    case kTimerSetup:
      // Stopped before the work starts, so a message loop run during the setup cannot fire it a
      // second time. The tray menu timer below follows the same rule.
      KillTimer(kTimerSetup);
      SetupAccount();
      MarkSetupDone();
      break;
    case kTimerTrayMenu:
      KillTimer(kTimerTrayMenu);
      ShowTrayMenu();
      break;
    case kTimerLogout:
    case kTimerExit:
      // Logout and exit share this cleanup, which gets the timer id to tell them apart. Logout
      // then ends the login and carries on to the base handler, while exit returns at once.
      CommonCommandCleanup(id);
      if (id == kTimerExit) {
        m_pHost->ExitProgram();
        return;  // no default processing after the exit
      }
      m_pHost->EndLogin(true);
      break;
    default:
      break;
  }
  CUIWnd::OnTimer(id);
}
