/*
 * Runs the login form and the progress pane that replaces it during an attempt. StartLogin checks
 * the input, turns a typed password into a digest, publishes the attempt as m_current under a new
 * request number and asks the host to log in; the host's answer returns through OnLoginSucceeded
 * or OnLoginFailed, which drop answers to older requests. A remembered password is never shown:
 * the field holds a placeholder while m_strPasswordDigest holds the digest. The saved records,
 * m_current and the request number are guarded by m_lock and may be read from any thread; the form
 * itself belongs to the UI thread.
 */
#include "app/LoginPane.h"

#include "os/Debug.h"
#include "os/PasswordDigest.h"
#include "shell/Common.h"
#include "widgets/MenuEx.h"
#include "widgets/MsgBox.h"
#include "widgets/PictureEx.h"

namespace {

constexpr UINT kProgressTickMs = 100;
constexpr int kAccountLimitBytes = 64;
constexpr int kPasswordLimitBytes = 16;
constexpr int kPictureInsetLeft = 20;
constexpr int kPictureInsetTop = 15;

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  // Blanks inside the text stay: " a b\n" becomes "a b". A text of blanks alone becomes empty.
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

}  // namespace

// ---- Progress pane ---------------------------------------------------------

CUILogingPane::CUILogingPane(CUILoginPane* owner) : m_pOwner(owner) {}

CUILogingPane::~CUILogingPane() = default;

int CUILogingPane::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) != 0) return -1;
  if (const auto* place = Layout().FindControl(1180)) {
    gdi::RECT r = place->rect;
    r.left += kPictureInsetLeft;
    r.top += kPictureInsetTop;
    auto picture = std::make_unique<CPictureEx>();
    // The pane works without its animation when the picture cannot be had.
    if (picture->Create("", ui::WS_CHILD | ui::WS_VISIBLE, r, m_hWnd, 1180) &&
        picture->Load(LibUIDK::CUIMgr::GetUIResourcePath() + "quorvane.gif")) {
      m_pPicture = std::move(picture);
    }
  }
  return 0;
}

bool CUILogingPane::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (ui::LOWORD(wParam) == CUILoginPane::kCancelButton) {
    if (m_pOwner && m_pOwner->m_hWnd) {
      // Posted instead of called, so this handler has returned before the owner's cancel hides the
      // pane.
      ui::PostMessage(m_pOwner->m_hWnd, ui::WM_COMMAND, CUILoginPane::kCancelButton, 0);
    }
    return true;
  }
  return CUIWnd::OnCommand(wParam, lParam);
}

void CUILogingPane::OnDestroy() {
  if (m_pPicture) {
    m_pPicture->Unload();
    m_pPicture.reset();
  }
  CUIWnd::OnDestroy();
}

void CUILogingPane::StartAnimation() {
  // The picture is optional, so starting and stopping do nothing without it.
  if (m_pPicture) m_pPicture->Play();
}

void CUILogingPane::StopAnimation() {
  if (m_pPicture) m_pPicture->Stop();
}

void CUILogingPane::SetAccountText(const std::string& account) {
  if (HWND text = GetDlgItem(1181)) ui::SetWindowText(text, EscapeAmpersands(account));
}

// ---- Login pane ------------------------------------------------------------

CUILoginPane::CUILoginPane(HWND ownerWnd, LoginHost* host) : m_ownerWnd(ownerWnd), m_pHost(host) {}

CUILoginPane::~CUILoginPane() = default;

int CUILoginPane::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) != 0) return -1;

  // The progress pane covers the form, as a sibling in the login window.
  gdi::RECT r = GetWindowRect();
  gdi::POINT topLeft{r.left, r.top};
  // GetWindowRect gives screen coordinates, but a child is placed relative to its parent, here the
  // login window.
  ui::ScreenToClient(m_ownerWnd, &topLeft);
  m_pProgressPane = std::make_unique<CUILogingPane>(this);
  if (!m_pProgressPane->CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_CHILD,
                                 gdi::RECT{topLeft.x, topLeft.y, topLeft.x + r.Width(),
                                           topLeft.y + r.Height()},
                                 m_ownerWnd, 0)) {
    m_pProgressPane.reset();
    return -1;
  }

  std::map<std::string, LoginRecord> saved = LoadLoginRecords();
  LoginRecord record;
  // The starting point when the last user has no saved record: empty fields and presence 1.
  record.state = 1;
  if (auto it = saved.find(m_pHost->LastActiveUser()); it != saved.end()) record = it->second;
  {
    // The record functions further down may be called from other threads, so even this first fill
    // takes the lock.
    std::lock_guard<std::mutex> lock(m_lock);
    m_saved = std::move(saved);
  }
  ui::SendMessage(GetDlgItem(kAccount), mfc::EM_LIMITTEXT, kAccountLimitBytes, 0);
  ui::SendMessage(GetDlgItem(kPassword), mfc::EM_LIMITTEXT, kPasswordLimitBytes, 0);
  // The presence picker at its place; the form works without it.
  if (const LibUIDK::ControlLayout* place = Layout().FindControl(kUserState)) {
    if (HWND marker = GetDlgItem(kUserState)) ui::ShowWindow(marker, ui::SW_HIDE);
    m_userState.textColour = gdi::RGB(200, 200, 208);  // the form's label colour
    if (m_userState.Create(m_hWnd, place->rect, kUserState)) m_userState.SetListener(this);
  }
  // Comes after the picker is made, because SetUserState passes the presence on only to an
  // existing picker, and before the test below, because it sets m_bAutoLogin from the record.
  FillForm(record);
  ui::SetFocus(GetDlgItem(kAccount));

  if (m_bAutoLogin) {
    StartLogin();
  } else {
    ShowWindow(ui::SW_SHOW);
  }
  return 0;
}

void CUILoginPane::OnDestroy() {
  KillTimer(kProgressTimer);
  if (m_userState.m_hWnd) m_userState.SendMessage(ui::WM_CLOSE, 0, 0);
  // The progress pane is a child of the login window, not of this pane, so it has to be closed
  // explicitly.
  if (m_pProgressPane) {
    if (m_pProgressPane->m_hWnd) m_pProgressPane->SendMessage(ui::WM_CLOSE);
    m_pProgressPane.reset();
  }
  CUIWnd::OnDestroy();
}

void CUILoginPane::SetControlText(int id, const std::string& text) {
  // Edit fields report changes made by the program as well. OnCommand ignores them while this flag
  // is set; otherwise filling the form would count as typing and wipe the remembered digest.
  m_bFilling = true;
  if (HWND control = GetDlgItem(id)) ui::SetWindowText(control, text);
  m_bFilling = false;
}

std::string CUILoginPane::ControlText(int id) const {
  HWND control = GetDlgItem(id);
  return control ? ui::GetWindowText(control) : std::string();
}

void CUILoginPane::SetCheck(int id, bool on) {
  if (auto* box = GetSkinControl<LibUIDK::CSkinButton>(id)) box->SetCheck(on ? 1 : 0);
}

bool CUILoginPane::GetCheck(int id) const {
  const auto* box = GetSkinControl<LibUIDK::CSkinButton>(id);
  return box && box->GetCheck() != 0;
}

void CUILoginPane::SetStatus(const std::string& text) {
  SetControlText(kStatusText, EscapeAmpersands(text));
}

std::string CUILoginPane::StatusText() const { return ControlText(kStatusText); }

void CUILoginPane::SetUserState(int state) {
  // A value outside 1 to kUserStateCount is ignored, and the picker is set back to the last valid
  // presence.
  if (state >= 1 && state <= kUserStateCount) m_nUserState = state;
  if (m_userState.m_hWnd) m_userState.SetState(m_nUserState);
}

bool CUILoginPane::OnUserStateChanged(int state) {
  if (state >= 1 && state <= kUserStateCount) m_nUserState = state;
  return true;
}

void CUILoginPane::FillForm(const LoginRecord& record) {
  SetControlText(kAccount, record.account);
  // A stored digest puts the placeholder in the field and clears m_bPasswordTyped, which tells
  // StartLogin to use the digest and not the field's text. Without one the field is empty and
  // whatever is entered counts as typed.
  if (!record.digest.empty()) {
    SetControlText(kPassword, kPasswordPlaceholder);
    m_strPasswordDigest = record.digest;
    m_bPasswordTyped = false;
  } else {
    SetControlText(kPassword, "");
    m_strPasswordDigest.clear();
    m_bPasswordTyped = true;
  }
  m_bAutoLogin = record.autoLogin;
  // The two remember options are not stored; they follow from what the record contains.
  m_bRememberPassword = !record.digest.empty();
  m_bRememberAccount = !record.account.empty();
  SetCheck(kAutoLogin, m_bAutoLogin);
  SetCheck(kRememberPassword, m_bRememberPassword);
  SetCheck(kRememberAccount, m_bRememberAccount);
  SetUserState(record.state);
}

// ---- Login, cancel, outcome ------------------------------------------------

void CUILoginPane::StartLogin() {
  // Set before the checks, because OnLoginFailed ignores a failure while no login is running, and
  // the messages below would be lost.
  m_bLoggingIn = true;
  m_bLoggedIn = false;
  m_strAccount = Trim(ControlText(kAccount));

  std::string message;
  if (!CheckAccountInput(m_strAccount, message)) {
    // A local failure takes the same path as one from the host, so it passes the current number to
    // get through the stale check.
    OnLoginFailed(CurrentRequestId(), message);
    return;
  }
  if (m_bPasswordTyped) {
    // The typed password lives only in the field; the program keeps its digest.
    const std::string typed = ControlText(kPassword);
    if (!CheckPasswordInput(typed, message)) {
      OnLoginFailed(CurrentRequestId(), message);
      return;
    }
    m_strPasswordDigest = os::HashPassword(typed);
  }
  // Covers both sources of the digest, the field and the saved record; the host is not asked
  // without one.
  if (m_strPasswordDigest.empty()) {
    OnLoginFailed(CurrentRequestId(), "登录失败.");
    return;
  }

  SetStatus("");
  SetTimer(kProgressTimer, kProgressTickMs);
  ShowWindow(ui::SW_HIDE);
  m_pProgressPane->SetAccountText(m_strAccount);
  m_pProgressPane->StartAnimation();
  m_pProgressPane->ShowWindow(ui::SW_SHOW);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // The new number makes late answers to earlier attempts stale. It changes together with
    // m_current under one lock and before RequestLogin, so a thread working on the request finds
    // the data of this attempt.
    ++m_nRequestId;
    m_current = LoginRecord{m_strAccount, m_strPasswordDigest, m_nUserState, m_bAutoLogin};
  }
  m_pHost->RequestLogin();
}

void CUILoginPane::OnEnterKey() {
  if (m_bLoggingIn) {
    CancelRunningLogin();
  } else {
    StartLogin();
  }
}

void CUILoginPane::CancelRunningLogin() {
  KillTimer(kProgressTimer);
  // Cancel may arrive when nothing is running, for example posted by the progress pane just as the
  // attempt failed; then only the timer is stopped.
  if (!m_bLoggingIn) return;
  SetStatus("");
  // Cleared before the host is told, so an answer that still arrives for this request is dropped,
  // although the number changes only with the next StartLogin.
  m_bLoggingIn = false;
  ShowForm(ui::SW_SHOW);
  m_pHost->ShowLoginWindow();
  m_pHost->CancelLogin();
}

void CUILoginPane::OnLoginFailed(int requestId, const std::string& text) {
  // If request 4 was cancelled and request 5 is running, a late failure of 4 must not end 5. The
  // flag covers the time after a cancel when no newer request exists.
  if (requestId != CurrentRequestId() || !m_bLoggingIn) return;
  SetStatus(text);
  KillTimer(kProgressTimer);
  m_bLoggingIn = false;
  ShowForm(ui::SW_SHOW);
  m_pHost->ShowLoginWindow();
}

void CUILoginPane::OnLoginSucceeded(int requestId) {
  if (requestId != CurrentRequestId() || !m_bLoggingIn) return;
  // m_bLoggingIn stays set after success: OnConnectionLost needs it to report a later break, and
  // OnTimer stops the progress timer once both flags are set.
  m_bLoggedIn = true;
  os::DebugOutput("CUILoginPane::OnLogin.\r\n");

  const std::string account = m_strAccount;
  if (m_bRememberAccount) {
    // The digest is always passed, but the row keeps it only if the password is to be remembered.
    SaveLoginRecordRow(account, m_strPasswordDigest, m_bRememberPassword, m_nUserState,
                       m_bAutoLogin);
  } else {
    DeleteLoginRecord(account);
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_saved.erase(account);
    }
    SetControlText(kAccount, "");
    SetControlText(kPassword, "");
    m_strPasswordDigest.clear();
    m_bPasswordTyped = true;
  }
  // In both cases the typed password leaves the field. m_current is not touched, so
  // GetCurrentRecord still returns the digest of this session.
  if (m_bRememberPassword) {
    SetControlText(kPassword, kPasswordPlaceholder);
    m_bPasswordTyped = false;
  } else {
    m_strPasswordDigest.clear();
    SetControlText(kPassword, "");
    m_bPasswordTyped = true;
  }
}

void CUILoginPane::SaveLoginRecordRow(const std::string& account, const std::string& digest,
                                      bool savePassword, int state, bool autoLogin) {
  ::SaveLoginRecord(account, digest, savePassword, state, autoLogin);
  // Locked only after the save, so readers on other threads do not wait for it.
  std::lock_guard<std::mutex> lock(m_lock);
  m_saved[account] = LoginRecord{account, savePassword ? digest : std::string(), state, autoLogin};
}

void CUILoginPane::OnLogout(bool keepAutoLogin) {
  os::DebugOutput("OnLogout.\r\n");
  m_bLoggedIn = false;
  // Automatic login is switched off on an ordinary logout, because otherwise the next OnCreate
  // would log the user straight in again.
  if (keepAutoLogin || !m_bRememberAccount || !m_bAutoLogin) return;
  const LoginRecord saved = FindLoginRecord(m_strAccount);
  // The digest comes from the saved record, as the member may have been cleared after login. The
  // copies in memory and the check box change only if the save succeeded, so they do not run ahead
  // of it.
  if (::SaveLoginRecord(m_strAccount, saved.digest, !saved.digest.empty(), saved.state, false)) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_saved[m_strAccount].autoLogin = false;
      if (m_current.account == m_strAccount) m_current.autoLogin = false;
    }
    m_bAutoLogin = false;
    SetCheck(kAutoLogin, false);
  }
}

void CUILoginPane::OnConnectionLost(bool kicked, int reason) {
  if (!m_bLoggingIn) return;
  m_bLoggedIn = false;
  std::string text;
  if (kicked) {
    text = "您的账号在别处登录.";
  } else if (reason != 2) {
    text = "网络连接断开.";
  }
  OnLoginFailed(CurrentRequestId(), text);
}

void CUILoginPane::ShowForm(int showCommand) {
  if (m_pProgressPane) {
    // The progress pane is hidden whatever showCommand says, so form and progress are never shown
    // together by this call.
    m_pProgressPane->StopAnimation();
    m_pProgressPane->ShowWindow(ui::SW_HIDE);
  }
  ShowWindow(showCommand);
}

void CUILoginPane::ResetForm() {
  m_bLoggingIn = false;
  m_bLoggedIn = false;
  LoginRecord record;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Prefers the account used last, then the first saved one in the map's order, and falls back
    // to an empty record.
    if (auto it = m_saved.find(m_strAccount); it != m_saved.end()) {
      record = it->second;
    } else if (!m_saved.empty()) {
      record = m_saved.begin()->second;
    }
  }
  FillForm(record);
  SetStatus("");
  ShowForm(ui::SW_SHOW);
}

// ---- Records (any thread) --------------------------------------------------

LoginRecord CUILoginPane::GetCurrentRecord() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_current;
}

LoginRecord CUILoginPane::FindLoginRecord(const std::string& account) const {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_saved.find(account);
  // An unknown account gives a default record. OnAccountEdited recognises it by its empty account
  // name.
  return it == m_saved.end() ? LoginRecord{} : it->second;
}

void CUILoginPane::SaveLoginRecord(const LoginRecord& record) {
  ::SaveLoginRecord(record.account, record.digest, !record.digest.empty(), record.state,
                    record.autoLogin);
  std::lock_guard<std::mutex> lock(m_lock);
  m_saved[record.account] = record;
  // Brings the running session's record up to date as well, but only if it belongs to the same
  // account.
  if (m_current.account == record.account) {
    m_current.digest = record.digest;
    m_current.state = record.state;
    m_current.autoLogin = record.autoLogin;
  }
}

int CUILoginPane::CurrentRequestId() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_nRequestId;
}

std::vector<std::string> CUILoginPane::SavedAccounts() const {
  std::lock_guard<std::mutex> lock(m_lock);
  std::vector<std::string> accounts;
  // The map yields the names in ascending order, and ShowAccountList uses positions in this list
  // as menu choices.
  for (const auto& [account, record] : m_saved) accounts.push_back(account);
  return accounts;
}

// ---- The form's controls ---------------------------------------------------

void CUILoginPane::SelectAccount(const std::string& account) {
  if (account.empty()) return;
  LoginRecord record;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_saved.find(account);
    if (it == m_saved.end()) return;
    // Copied, so the window calls in FillForm run without the lock.
    record = it->second;
  }
  FillForm(record);
  m_bRememberAccount = true;
  SetCheck(kRememberAccount, true);
}

void CUILoginPane::ShowAccountList() {
  const std::vector<std::string> accounts = SavedAccounts();
  if (accounts.empty()) return;
  gdi::RECT box{};
  if (HWND account = GetDlgItem(kAccount)) ui::GetWindowRect(account, &box);
  const gdi::POINT at{box.left, box.bottom};
  int chosen = -1;
  if (accountListTracker) {
    // A tracker that has been set replaces the menu and returns a position counted from 0, or a
    // negative value for no choice.
    chosen = accountListTracker(accounts, at);
  } else {
    CMenuEx menu;
    menu.Attach(mfc::CreatePopupMenu());
    for (size_t i = 0; i < accounts.size(); ++i)
      menu.AppendImageItem(menu.m_hMenu, 0, static_cast<int>(i) + 1, accounts[i], "", -1);
    // Item numbers start at 1 because TrackPopup returns 0 when the menu is dismissed. Choosing
    // the second account returns 2 and gives position 1; dismissing gives -1, which the range
    // check below rejects.
    chosen = menu.TrackPopup(menu.m_hMenu, mfc::TPM_RETURNCMD, at.x, at.y, m_hWnd) - 1;
    menu.DestroyMenu();
  }
  if (chosen >= 0 && chosen < static_cast<int>(accounts.size())) {
    SelectAccount(accounts[static_cast<size_t>(chosen)]);
    ui::SetFocus(GetDlgItem(kPassword));
  }
}

void CUILoginPane::OnAccountEdited() {
  const std::string typed = ControlText(kAccount);
  // Everything tied to the previous name is dropped first, so a remembered digest cannot be used
  // with another account. While "bob" is typed, "bo" leaves the form blank, and the last letter
  // brings up the record if one is saved.
  SetControlText(kPassword, "");
  m_strPasswordDigest.clear();
  m_bPasswordTyped = true;
  m_bRememberAccount = m_bRememberPassword = m_bAutoLogin = false;
  SetCheck(kRememberAccount, false);
  SetCheck(kRememberPassword, false);
  SetCheck(kAutoLogin, false);
  SetUserState(1);
  // Looked up without surrounding blanks, just as StartLogin will send it.
  LoginRecord record = FindLoginRecord(Trim(typed));
  if (record.account.empty()) return;
  // Keep what the user typed in the field; only the rest follows the record.
  record.account = typed;
  FillForm(record);
  m_bRememberAccount = true;
  SetCheck(kRememberAccount, true);
}

void CUILoginPane::OnPasswordEdited() {
  // Once the user has typed, the field holds the real password and must be left alone. Only the
  // first edit of a placeholder goes through the code below.
  if (m_bPasswordTyped) return;
  const std::string text = ControlText(kPassword);
  // The placeholder consists of the letter x, so any other character must be the new one:
  // "xxxxaxxxx" becomes "a".
  const size_t typed = text.find_first_not_of('x');
  std::string replacement;
  if (typed != std::string::npos) {
    // Takes the whole UTF-8 character: following bytes have the form 10xxxxxx, so for C3 A9 the
    // length grows to 2. Cutting after the first byte would leave invalid text in the field.
    size_t length = 1;
    while (typed + length < text.size() &&
           (static_cast<unsigned char>(text[typed + length]) & 0xC0) == 0x80) {
      ++length;
    }
    replacement = text.substr(typed, length);
  } else if (text.size() > 8) {
    replacement = "x";  // the user typed an x
  } else if (text.size() == 8) {
    // Unchanged placeholder: the remembered digest still stands.
    return;
  }
  // Shorter: the user deleted part of the placeholder. The x's left are no
  // password, so the field empties (one x typed over a selected placeholder
  // cannot be told from that and empties too).
  m_bPasswordTyped = true;
  // The remembered digest no longer matches the field; StartLogin will make a new one from the
  // typed text.
  m_strPasswordDigest.clear();
  SetControlText(kPassword, replacement);
}

void CUILoginPane::OnOptionClicked(int id, bool fromLabel) {
  if (fromLabel) {
    // A click on a label does not change the box, so it is toggled here, and the options it
    // depends on are checked first. A click on the box itself arrives with the box already
    // changed.
    if (id == kRememberPassword) SetCheck(kRememberAccount, true);
    if (id == kAutoLogin) {
      SetCheck(kRememberAccount, true);
      SetCheck(kRememberPassword, true);
    }
    SetCheck(id, !GetCheck(id));
  }
  const bool on = GetCheck(id);
  // Keeps the options consistent: automatic login needs the remembered password, which needs the
  // remembered account. Switching one on switches on what it needs; switching one off switches off
  // what depends on it.
  switch (id) {
    case kRememberAccount:
      m_bRememberAccount = on;
      if (!on) {
        SetCheck(kRememberPassword, false);
        SetCheck(kAutoLogin, false);
        m_bRememberPassword = m_bAutoLogin = false;
      }
      break;
    case kRememberPassword:
      if (on) {
        SetCheck(kRememberAccount, true);
        m_bRememberAccount = m_bRememberPassword = true;
      } else {
        SetCheck(kAutoLogin, false);
        m_bRememberPassword = m_bAutoLogin = false;
      }
      break;
    case kAutoLogin:
      if (on) {
        SetCheck(kRememberAccount, true);
        SetCheck(kRememberPassword, true);
        m_bRememberAccount = m_bRememberPassword = m_bAutoLogin = true;
      } else {
        m_bAutoLogin = false;
      }
      break;
    default:
      break;
  }
}

void CUILoginPane::OpenLink(bool registration) {
  const std::string address = m_pHost->PageAddress(registration);
  // The default browser is the fallback when the page cannot be opened the first way.
  if (!CommonUI::CCommon::OpenWebPage(address)) CommonUI::CCommon::OpenInDefaultBrowser(address);
}

bool CUILoginPane::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = ui::LOWORD(wParam);
  const UINT code = ui::HIWORD(wParam);
  if (code == mfc::EN_CHANGE) {
    // Only edits by the user reach the two handlers; changes made through SetControlText are
    // skipped.
    if (!m_bFilling && id == kAccount) OnAccountEdited();
    if (!m_bFilling && id == kPassword) OnPasswordEdited();
    return true;
  }
  switch (id) {
    case kLoginButton:
      // A second click during an attempt must not start another request.
      if (!m_bLoggingIn) StartLogin();
      return true;
    case kAccountList:
      if (!m_bLoggingIn) ShowAccountList();
      return true;
    case kCancelButton:
      CancelRunningLogin();
      return true;
    case kRememberAccount:
    case kRememberPassword:
    case kAutoLogin:
      OnOptionClicked(id, false);
      return true;
    case kRememberAccountLabel:
      OnOptionClicked(kRememberAccount, true);
      return true;
    case kRememberPasswordLabel:
      OnOptionClicked(kRememberPassword, true);
      return true;
    case kAutoLoginLabel:
      OnOptionClicked(kAutoLogin, true);
      return true;
    case kRegisterLink:
      OpenLink(true);
      return true;
    case kRecoveryLink:
      OpenLink(false);
      return true;
    default:
      return CUIWnd::OnCommand(wParam, lParam);
  }
}

void CUILoginPane::OnTimer(UINT_PTR id) {
  // Stops the ticking after success; a failure or a cancel stops the timer itself.
  if (id == kProgressTimer && m_bLoggingIn && m_bLoggedIn) KillTimer(kProgressTimer);
}

void CUILoginPane::OnSetFocus(HWND) {
  if (HWND account = GetDlgItem(kAccount)) ui::SetFocus(account);
}

bool CUILoginPane::PreTranslateMessage(MSG* msg) {
  HWND password = GetDlgItem(kPassword);
  // The null test matters because a message without a window has a null handle too and would match
  // a missing field.
  if (msg->hwnd == password && password) {
    // No context menu, copy or paste in the password field; Ctrl+A still
    // selects the whole password, to be typed over.
    if (msg->message == ui::WM_RBUTTONUP) return true;
    // The high bit of the key state means that Ctrl is held down. Every other Ctrl combination is
    // swallowed here, not just copy and paste.
    if (msg->message == ui::WM_KEYDOWN && (ui::GetKeyState(ui::VK_CONTROL) & 0x8000) &&
        msg->wParam != 'A') {
      return true;
    }
  }
  return CUIWnd::PreTranslateMessage(msg);
}
