#include "app/MainFrame.h"

#include "app/LoginResults.h"
#include "os/Debug.h"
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

}  // namespace

CUIMainFrame::CUIMainFrame(MainFrameHost* host) : m_pHost(host) {}

CUIMainFrame::~CUIMainFrame() { UnregisterCallback(); }

bool CUIMainFrame::Create() {
  return CreateEx(0, LibUIDK::kUIWndClass, "Quorvane",
                  ui::WS_POPUP | ui::WS_CLIPCHILDREN | ui::WS_SYSMENU | ui::WS_MINIMIZEBOX |
                      ui::WS_MAXIMIZEBOX,
                  gdi::RECT{}, nullptr, 0);
}

int CUIMainFrame::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) != 0) return -1;
  CenterWindow();
  RegisterCallback();
  return 0;
}

void CUIMainFrame::OnDestroy() {
  UnregisterCallback();
  CUIWnd::OnDestroy();
}

bool CUIMainFrame::RegisterCallback() {
  im::ManagerBase* root = m_pHost->GetManager();
  if (!root) return false;
  if (im::AccountManager* account = root->GetAccountManager()) {
    m_bCallbackRegistered = account->AddCallBack(this) == 0;
  }
  root->Release();
  return m_bCallbackRegistered;
}

void CUIMainFrame::UnregisterCallback() {
  if (!m_bCallbackRegistered) return;
  m_bCallbackRegistered = false;
  im::ManagerBase* root = m_pHost->GetManager();
  if (!root) return;
  if (im::AccountManager* account = root->GetAccountManager()) account->RemoveCallBack(this);
  root->Release();
}

bool CUIMainFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (ui::LOWORD(wParam) == kLogoutButton) {
    ShowWindow(ui::SW_HIDE);
    m_pHost->EndLogin(true);
    return true;
  }
  return CUIWnd::OnCommand(wParam, lParam);
}

void CUIMainFrame::SetLoginRequest(int requestId, const std::string& account,
                                   const std::string& digest) {
  m_nRequestId = requestId;
  std::lock_guard<std::mutex> lock(m_lock);
  m_strAccount = account;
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
  if (request.account == kReservedAccount) {
    // Never leave a stream open that will not be authenticated.
    root->Disconnect();
    PostToLoginWindow(app::kMsgLoginResult, app::kLoginRefused);
    return false;
  }
  std::string digest;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    digest = reconnect ? m_strPasswordDigest : request.digest;
  }
  const int state = reconnect ? 1 : request.state;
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

  if (reconnect) return result == 0;
  if (result == 0) {
    PostToLoginWindow(app::kMsgLoginResult, app::kLoginOk);
  } else {
    if (result == 54) PostToLoginWindow(app::kMsgLoginResult, app::kLoginPolicyRefused);
    PostToLoginWindow(app::kMsgLoginResult,
                      result == 54 ? app::kLoginUnknownError : app::LoginFailureCode(result));
    root->Disconnect();
  }
  return result == 0;
}

void CUIMainFrame::ApplyLoginStatus(int userState) {
  const std::string jid = OwnJid();
  const std::string text = jid + " [" + app::PresenceText(app::PresenceOfUserState(userState)) + "]";
  if (HWND self = GetDlgItem(kSelfText)) {
    ui::PostToOwnerThread(self, [self, text] { ui::SetWindowText(self, EscapeAmpersands(text)); });
  }
}

bool CUIMainFrame::Logout() {
  // Taken first, so a logout waits for a login in progress.
  std::lock_guard<std::mutex> serial(LoginLock());
  if (!m_bLoggedIn) return false;
  EndSession();
  m_bLoggedIn = false;
  int result = -1;
  if (im::ManagerBase* root = m_pHost->GetManager()) {
    if (im::AccountManager* account = root->GetAccountManager()) result = account->Logout(true);
    root->Release();
  }
  return result == 0;
}

void CUIMainFrame::EndSession() { os::DebugOutput("CUIMainFrame::EndSession.\r\n"); }

void CUIMainFrame::OnLogin(const im::UID& uid, const std::string&, const std::string&,
                           const std::string&) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_strOwnJid = uid.ToString();
    m_strAccount = uid.UserName();
  }
  m_bLoggedIn = true;
  if (!m_bReconnecting && m_hWnd) {
    const std::string caption = "Quorvane - " + uid.UserName();
    HWND self = m_hWnd;
    ui::PostToOwnerThread(self, [self, caption] { ui::SetWindowText(self, caption); });
  }
}

void CUIMainFrame::OnLogout() {
  m_bLoggedIn = false;
  PostToLoginWindow(app::kMsgLoggedOut, m_bExiting ? 1 : 0);
}

void CUIMainFrame::OnDisconnect(bool conflict, int reason) {
  if (!m_hWnd || m_bReconnecting || !m_bLoggedIn) return;
  if (!conflict && reason != 2) {
    // A lost link: the reconnect banner takes it from here.
    m_bLoggedIn = false;
    return;
  }
  // Logged in elsewhere, or refused by policy: this login ends.
  HWND self = m_hWnd;
  ui::PostToOwnerThread(self, [self] { ui::ShowWindow(self, ui::SW_HIDE); });
  PostToLoginWindow(app::kMsgConnectionLost, conflict ? 1 : 0);
  m_pHost->EndLogin(false);
}
