// The main window's side of the login and of the connection's life: connect
// and log in, follow the account events, the reconnect banner and the
// conflict path, presence changes, logout.
#include <cstdio>
#include <filesystem>

#include "app/ContainerWnd.h"
#include "app/Disconnect.h"
#include "app/LoginResults.h"
#include "app/MainFrame.h"
#include "app/MainUser.h"
#include "app/TrayPictures.h"
#include "mediaengine/MediaEngine.h"
#include "os/CodePage.h"
#include "os/Debug.h"
#include "properties/ClientConfig.h"
#include "widgets/MsgBox.h"

namespace {

// Held for the whole of one connect-and-login and of one logout, so a logout
// waits for a login in progress and a reconnect cannot overlap the first
// login.
std::mutex& LoginLock() {
  static std::mutex lock;
  return lock;
}

constexpr const char* kResource = "windows";
constexpr int kFirstCountdownS = 10;

}  // namespace

void CUIMainFrame::SetLoginRequest(int requestId, const std::string& account,
                                   const std::string& digest) {
  m_nRequestId = requestId;
  std::lock_guard<std::mutex> lock(m_lock);
  m_strAccount = account;
  m_strLoginText = account;
  m_strPasswordDigest = digest;
}

std::string CUIMainFrame::LoginAccount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_strAccount;
}

std::string CUIMainFrame::LoginEmail() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_strEmail;
}

std::string CUIMainFrame::LoginDigest() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_strPasswordDigest;
}

void CUIMainFrame::SetLoginDigest(const std::string& digest) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_strPasswordDigest = digest;
}

std::string CUIMainFrame::OwnJid() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_strOwnJid;
}

void CUIMainFrame::PostToLoginWindow(unsigned message, long long lParam) {
  if (HWND login = m_pHost->LoginWindow()) {
    ui::PostMessage(login, message, static_cast<WPARAM>(m_nRequestId),
                    static_cast<LPARAM>(lParam));
  }
}

bool CUIMainFrame::ConnectAndLogin(bool reconnect) {
  if (m_bLoggedIn) return true;
  std::lock_guard<std::mutex> serial(LoginLock());
  m_bReconnecting = reconnect;
  struct ClearReconnecting {
    std::atomic<bool>& flag;
    ~ClearReconnecting() { flag = false; }
  } clear{m_bReconnecting};

  im::ManagerBase* root = m_pHost->GetManager();
  if (!root) {
    if (!reconnect) PostToLoginWindow(app::kMsgLoginResult, app::kLoginNotRunning);
    return false;
  }

  std::string xmppHost, controlHost;
  int xmppPort = 0, controlPort = 0;
  m_pHost->ServerAddresses(xmppHost, xmppPort, controlHost, controlPort);
  std::string host = xmppHost;
  int port = xmppPort;
  im::ConnectionManager* connection = root->GetConnectionManager();
  if (connection && !controlHost.empty()) {
    std::string answerHost;
    int answerPort = 0;
    if (connection->QueryControlServer(controlHost, controlPort, answerHost, answerPort,
                                       kControlTimeoutMs) == 0 &&
        !answerHost.empty() && answerPort != 0) {
      host = answerHost;
      port = answerPort;
    }
  }
  root->Release();  // the connection manager

  const int connected = root->Connect(host, port, kConnectTimeoutMs);
  if (connected != 0) {
    if (!reconnect) PostToLoginWindow(app::kMsgLoginResult, app::ConnectFailureCode(connected));
    return false;
  }

  LoginRecord request = m_pHost->CurrentLoginRequest();
  std::string digest;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // A reconnect logs in the way the first login did (an e-mail address,
    // a phone number or an account number).
    if (reconnect) request.account = m_strLoginText;
    digest = reconnect ? m_strPasswordDigest : request.digest;
  }
  if (request.account == kReservedAccount) {
    // Never leave a stream open that will not be authenticated.
    root->Disconnect();
    if (!reconnect) PostToLoginWindow(app::kMsgLoginResult, app::kLoginRefused);
    return false;
  }
  const int state = reconnect ? std::max(1, UserPanelStateForWorker()) : request.state;
  const im::OnlineStatus presence = app::PresenceOfUserState(state);
  const std::u16string presenceText = Utf8ToWide(app::PresenceText(presence));

  im::LoginInfo info;
  switch (app::ClassifyAccount(request.account)) {
    case app::LoginKind::kPhone:
      info.FillByPhone(request.account, digest, presence, presenceText, kResource);
      break;
    case app::LoginKind::kUserName:
      info.FillByUID(im::UID(request.account), digest, presence, presenceText, kResource);
      break;
    case app::LoginKind::kEmail:
      info.FillByEmail(request.account, digest, presence, presenceText, kResource);
      break;
    case app::LoginKind::kRefused:
      root->Disconnect();
      return false;
  }

  int result = 9;
  if (im::AccountManager* account = root->GetAccountManager()) {
    result = account->Login(info, kLoginTimeoutMs);
  }
  root->Release();  // the account manager

  if (reconnect) {
    if (result != 0) root->Disconnect();
    return result == 0;
  }
  if (result == 0) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_strPasswordDigest = digest;  // kept for reconnects
  }
  if (result == 0) {
    StartAccountInfo();
    PostToLoginWindow(app::kMsgLoginResult, app::kLoginOk);
  } else {
    if (result == 54) PostToLoginWindow(app::kMsgLoginResult, app::kLoginPolicyRefused);
    PostToLoginWindow(app::kMsgLoginResult,
                      result == 54 ? app::kLoginUnknownError : app::LoginFailureCode(result));
    root->Disconnect();
  }
  return result == 0;
}

int CUIMainFrame::UserPanelStateForWorker() const { return m_nShownState.load(); }

void CUIMainFrame::ApplyLoginStatus(int userState) {
  std::string account;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    account = m_strAccount;
  }
  m_nShownState = userState;
  if (!m_hWnd) return;
  ui::PostToOwnerThread(m_hWnd, [this, userState, account] {
    if (!m_pUserPanel || !m_pUserPanel->m_hWnd) return;
    m_pUserPanel->SetState(userState);
    // The account is the name shown until the own card brings the display
    // name; a card that came first (the contact cache of an earlier login
    // holds it at once) keeps its name.
    std::string name;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      name = m_strDisplayName;
    }
    if (!name.empty()) {
      SetAccountName(name);
      return;
    }
    m_pUserPanel->SetUserName(account);
    SetWindowText("Quorvane - " + account);
  });
}

bool CUIMainFrame::Logout() {
  // Taken first, so a logout waits for a login in progress.
  std::lock_guard<std::mutex> serial(LoginLock());
  if (!m_bLoggedIn) {
    // A session whose link was lost ends in the library all the same: the
    // chat messages it never sent are marked so in their chats and history.
    if (im::ManagerBase* root = m_pHost->GetManager()) {
      if (im::AccountManager* account = root->GetAccountManager()) account->Logout(false);
      root->Release();
    }
    return false;
  }
  // The account-info worker's answer is dropped from here on; the library's
  // logout ends the request it may still wait for, and the worker is joined
  // after it (joined first, an unanswered request held the logout for the
  // request's whole time-out).
  DropAccountInfo();
  EndSession();
  m_bLoggedIn = false;
  int result = -1;
  if (im::ManagerBase* root = m_pHost->GetManager()) {
    if (im::AccountManager* account = root->GetAccountManager()) result = account->Logout(true);
    root->Release();
  }
  WaitForAccountInfo();
  return result == 0;
}

void CUIMainFrame::EndSession() {
  os::DebugOutput("CUIMainFrame::EndSession.\r\n");
  if (!m_hWnd) return;
  // The panes hear of it on the UI thread; posted, as the caller may be a
  // worker the UI thread waits for.
  ui::PostToOwnerThread(m_hWnd, [this] {
    m_trayIcon.DeleteIcon();
    if (m_pContactsPane) m_pContactsPane->StopWorkers();
    std::vector<IConnect*> panes;
    {
      std::lock_guard<std::mutex> lock(m_paneLock);
      panes = m_childPanes;
    }
    for (IConnect* pane : panes) pane->OnSessionEnd();
  });
}

void CUIMainFrame::NotifyConnectionLost() {
  CloseAllDialogs();
  if (m_pContactsPane) m_pContactsPane->StopWorkers();
  std::vector<IConnect*> panes;
  {
    std::lock_guard<std::mutex> lock(m_paneLock);
    panes = m_childPanes;
  }
  for (IConnect* pane : panes) pane->OnConnectionLost();
}

void CUIMainFrame::OnLogin(const im::UID& uid, const std::string& email, const std::string&,
                           const std::string&) {
  ui::ScopedNoWindowWaits libraryThread;  // never waits for the UI thread
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_strOwnJid = uid.ToString();
    m_strAccount = uid.UserName();
    m_strEmail = email;
  }
  m_bLoggedIn = true;
  if (!m_hWnd) return;
  // The panes hear of it on the UI thread.
  ui::PostToOwnerThread(m_hWnd, [this] {
    std::vector<IConnect*> panes;
    {
      std::lock_guard<std::mutex> lock(m_paneLock);
      panes = m_childPanes;
    }
    for (IConnect* pane : panes) pane->OnLoggedIn();
  });
  if (m_bReconnecting) return;
  {
    std::lock_guard<std::mutex> lock(m_setupLock);
    m_bSetupDone = false;
  }
  if (ui::GetWindowThreadId(m_hWnd) == ui::GetCurrentThreadId()) {
    // Called on the window's own thread: nobody else would run the timer.
    SetupAccount();
    MarkSetupDone();
    return;
  }
  ui::KillTimer(m_hWnd, kTimerSetup);
  ui::SetTimer(m_hWnd, kTimerSetup, 1);
  WaitForSetup();
}

void CUIMainFrame::WaitForSetup() {
  // The login goes on without the set-up when the UI thread is busy for
  // longer (the set-up still runs when its timer comes).
  std::unique_lock<std::mutex> lock(m_setupLock);
  m_setupChanged.wait_for(lock, std::chrono::milliseconds(kSetupWaitMs),
                          [this] { return m_bSetupDone; });
}

void CUIMainFrame::MarkSetupDone() {
  {
    std::lock_guard<std::mutex> lock(m_setupLock);
    m_bSetupDone = true;
  }
  m_setupChanged.notify_all();
}

bool CUIMainFrame::IsSetupDone() const {
  std::lock_guard<std::mutex> lock(m_setupLock);
  return m_bSetupDone;
}

void CUIMainFrame::SetupAccount() {
  std::string account;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    account = m_strAccount;
  }
  ClientConfig* config = m_pHost->Config();
  if (!config || account.empty()) return;
  config->m_lastActiveUser = account;
  config->SaveLastActiveUser();
  config->m_account = account;
  if (!config->LoadUser()) {
    os::DebugOutput("CUIMainFrame::SetupAccount: the account's settings could not be read.\r\n");
  }
  const std::string& camera = config->m_videoCaptureDevice;
  mediaengine::ApplyAccountVideo(
      config->FindResolution(config->m_videoResolution),
      std::filesystem::path(std::u8string(camera.begin(), camera.end())).wstring());
  m_soundPlayer.SetMute(config->m_notifySoundMute);
  // The chat font, the file manager, the whiteboard history and the chat
  // tools belong to the panes that use them.
  const std::string fontStyle = config->GetFontStyle();
  for (MainPaneKind kind : {MainPaneKind::kContacts, MainPaneKind::kChatHost, MainPaneKind::kMeetings,
                            MainPaneKind::kMeetingList}) {
    if (IMainFramePane* pane = Pane(kind)) pane->OnAccountSetUp(account, fontStyle);
  }
}

void CUIMainFrame::DropAccountInfo() {
  std::lock_guard<std::mutex> lock(m_accountInfoResultLock);
  m_bDropAccountInfo = true;
}

void CUIMainFrame::StartAccountInfo() {
  std::lock_guard<std::mutex> lock(m_accountInfoLock);
  if (m_accountInfoWorker.joinable()) return;  // one per login
  {
    std::lock_guard<std::mutex> result(m_accountInfoResultLock);
    m_bDropAccountInfo = false;
  }
  m_accountInfoWorker = std::thread([this] { FetchAccountInfo(); });
}

void CUIMainFrame::WaitForAccountInfo() {
  std::lock_guard<std::mutex> lock(m_accountInfoLock);
  if (m_accountInfoWorker.joinable()) m_accountInfoWorker.join();
}

void CUIMainFrame::FetchAccountInfo() {
  ui::ScopedNoWindowWaits worker;  // reaches the panel through the UI queue only
  im::AccountInfo info;
  info.role = 2;
  info.vipExpire = 0;
  info.maxMeetingUser = 0;
  info.maxFreeMeetingUser = 0;
  int result = 9;
  // The own card's nickname: the name the panel, the caption and the tray
  // show for this login (the account until it comes).
  std::string nickname;
  if (im::ManagerBase* root = m_pHost->GetManager()) {
    if (im::AccountManager* account = root->GetAccountManager()) {
      result = account->GetAccountInfo(info, kAccountInfoTimeoutMs);
      // Not once the logout dropped the answer (the session is gone, and the
      // logout waits for this worker); bounded as a contact's card is.
      bool dropped = false;
      {
        std::lock_guard<std::mutex> drop(m_accountInfoResultLock);
        dropped = m_bDropAccountInfo;
      }
      im::WideVCard card;
      if (!dropped && account->GetOwnVCard(&card, kOwnCardTimeoutMs) == 0)
        nickname = os::Utf16ToUtf8Lossy(card.nickname());
    }
    root->Release();
  }
  char line[64];
  // Checked and posted under the lock, so nothing is posted once the logout
  // has dropped the answer.
  std::lock_guard<std::mutex> drop(m_accountInfoResultLock);
  if (!m_bDropAccountInfo && !nickname.empty()) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_strOwnCardName = nickname;
    }
    PostUIMessage(m_hWnd, kMsgRefreshAccount, kRefreshOwnName, 0);
  }
  if (m_bDropAccountInfo) {
    std::snprintf(line, sizeof line, "GetUserRole dropped %d.\r\n", result);
  } else if (result == 0) {
    m_nRole = info.role;
    m_nExpiry = static_cast<int64_t>(static_cast<uint32_t>(info.vipExpire));
    m_nLargestMeeting = info.maxMeetingUser;
    m_nLargestFreeMeeting = info.maxFreeMeetingUser;
    PostUIMessage(m_hWnd, kMsgRefreshAccount, 0, 0);
    // The log line keeps the spelling that log readers search for.
    std::snprintf(line, sizeof line, "GetUserRole succecss role:%d.\r\n", info.role);
  } else {
    std::snprintf(line, sizeof line, "GetUserRole Failed %d.\r\n", result);
  }
  os::DebugOutput(line);
}

void CUIMainFrame::ApplySoundForPresence(int userState) {
  if (userState != 1) {
    m_soundPlayer.SetMute(true);
    return;
  }
  ClientConfig* config = m_pHost->Config();
  if (!config || !config->m_notifySoundMute) m_soundPlayer.SetMute(false);
}

void CUIMainFrame::OnLogout() {
  ui::ScopedNoWindowWaits libraryThread;  // never waits for the UI thread
  m_bLoggedIn = false;
  PostToLoginWindow(app::kMsgLoggedOut, m_bExiting ? 1 : 0);
}

void CUIMainFrame::OnDisconnect(bool conflict, int reason) {
  ui::ScopedNoWindowWaits libraryThread;  // never waits for the UI thread
  if (!m_hWnd || m_bReconnecting || !m_bLoggedIn) return;
  if (!conflict && reason != 2) {
    // A lost link: the reconnect banner takes it from here (timer 15). A
    // burst of reports restarts the timer and so yields one tick.
    m_bLoggedIn = false;
    ui::KillTimer(m_hWnd, kTimerLinkLost);
    ui::SetTimer(m_hWnd, kTimerLinkLost, 1);
    return;
  }
  // Logged in elsewhere, or refused by policy: this login ends (timer 17).
  HWND self = m_hWnd;
  ui::PostToOwnerThread(self, [self] { ui::ShowWindow(self, ui::SW_HIDE); });
  ui::KillTimer(m_hWnd, kTimerConflict);
  ui::SetTimer(m_hWnd, kTimerConflict, 1);
  // The login pane ignores the report when it is no longer about its
  // current request.
  PostToLoginWindow(app::kMsgConnectionLost, conflict ? 1 : 0);
}

void CUIMainFrame::OnLinkLostTimer() {
  KillTimer(kTimerLinkLost);
  NotifyConnectionLost();
  // A meeting's full-screen view ends: the banner must be seen.
  if (m_hHoldWindow && ui::IsWindow(m_hHoldWindow)) {
    ui::PostMessage(m_hHoldWindow, ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
  }
  if (!m_pBanner) {
    auto banner = std::make_unique<CUIDisconnect>(m_hWnd, this);
    if (!banner->Create()) return;
    m_pBanner = std::move(banner);
  }
  ShowWindow(ui::SW_RESTORE);
  EnableWindow(false);
  const gdi::RECT main = GetWindowRect();
  const gdi::RECT banner = m_pBanner->GetWindowRect();
  const int width = banner.right - banner.left;
  const int height = banner.bottom - banner.top;
  const int x = main.left + (main.right - main.left) / 2 - width / 2;
  const int y = main.top + (main.bottom - main.top) / 2 - height / 2;
  m_pBanner->MoveWindow(gdi::RECT{x, y, x + width, y + height}, false);
  m_pBanner->StartCountdown(kFirstCountdownS);
  if (HWND login = m_pHost->LoginWindow()) ui::ShowWindow(login, ui::SW_HIDE);
  m_pBanner->ShowBanner(ui::SW_SHOW);
  std::string tip;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    tip = "Quorvane\n" + m_strDisplayName + "(" + m_strAccount + ") [离线]";
  }
  m_trayIcon.SetIcon(PresenceTrayPicture(4), tip);
}

void CUIMainFrame::OnConflictTimer() {
  KillTimer(kTimerConflict);
  NotifyConnectionLost();
  EndSession();
  m_pHost->EndLogin(false);
}

void CUIMainFrame::OnReconnected() {
  EnableWindow(true);
  SetPresenceDisplay(UserPanelState());
  if (m_pContactsPane) m_pContactsPane->RestartWorkers();
}

void CUIMainFrame::GiveUpReconnect() {
  KillTimer(kTimerFade);
  if (m_pContainer && m_pContainer->ConferenceState() == 1) m_pContainer->RestoreChatHost();
  ShowWindow(ui::SW_HIDE);
  EnableWindow(true);
  m_pHost->EndLogin(true);
}

void CUIMainFrame::SetPresenceDisplay(int userState) {
  m_nShownState = userState;
  m_trayIcon.SetIcon(PresenceTrayPicture(userState), TrayTip(userState));
  ApplySoundForPresence(userState);
}

bool CUIMainFrame::ChangePresence(int userState) {
  const im::OnlineStatus status = app::PresenceOfUserState(userState);
  int result = -1;
  if (im::ManagerBase* root = m_pHost->GetManager()) {
    if (im::AccountManager* account = root->GetAccountManager()) {
      result = account->SetPresence(status, Utf8ToWide(app::PresenceText(status)));
    }
    root->Release();
  }
  if (result != 0) return false;
  if (m_pContactsPane) m_pContactsPane->OnOwnPresence(static_cast<int>(status));
  SetPresenceDisplay(userState);
  return true;
}
