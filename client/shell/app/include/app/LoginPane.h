// The login form inside the login window and the progress pane shown over
// it while a login runs.
//
// CUILoginPane checks what the user typed, computes the password digest,
// asks its host for a login (the application then starts the UI thread that
// performs it) and shows the outcome. It keeps the remembered logins of the
// saved-login store in step with the three options remember account,
// remember password and auto-login, which form a chain: auto-login needs a
// remembered password, which needs a remembered account.
//
// Threads: the pane and its windows belong to the application thread.
// GetCurrentRecord, FindLoginRecord, SaveLoginRecord and CurrentRequestId
// may be called from any thread: the records and the request id are guarded
// by the pane's own lock, which is never held while a window is touched or
// the host is called. Everything else runs on the application thread; other
// threads reach it by posting to the login window.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "properties/SavedLogins.h"
#include "skin/UIWnd.h"
#include "widgets/UserState.h"

class CPictureEx;
class CUILoginPane;

// What the login form asks of the program around it.
class LoginHost {
 public:
  // The form asks for a login with its current record (UI thread start).
  virtual void RequestLogin() = 0;
  // The user cancelled: a running login is told to stop.
  virtual void CancelLogin() = 0;
  // The account that logged in last on this computer.
  virtual std::string LastActiveUser() = 0;
  // Shows the login window and brings it to the front.
  virtual void ShowLoginWindow() = 0;
  // The address of the registration page (registration true) or of the
  // password-recovery page.
  virtual std::string PageAddress(bool registration) = 0;
  // The user closed the login window: end the program (after a running
  // login has ended).
  virtual void CloseProgram() = 0;

 protected:
  ~LoginHost() = default;
};

// The progress pane: an animation, the account and a cancel button.
class CUILogingPane : public LibUIDK::CUIWnd {
 public:
  explicit CUILogingPane(CUILoginPane* owner);
  ~CUILogingPane() override;
  UINT WindowID() override { return 1179; }

  void StartAnimation();
  void StopAnimation();
  void SetAccountText(const std::string& account);

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnDestroy() override;

 private:
  CUILoginPane* m_pOwner;
  std::unique_ptr<CPictureEx> m_pPicture;
};

class CUILoginPane : public LibUIDK::CUIWnd, public IUIUserStateChangeListener {
 public:
  // Control ids of the form.
  enum : int {
    kAccount = 1145,
    kPassword = 1146,
    kRememberAccount = 1147,
    kRememberPassword = 1148,
    kAutoLogin = 1149,
    kLoginButton = 1150,
    kUserState = 1151,
    kRegisterLink = 1152,
    kStatusText = 1153,
    kAutoLoginLabel = 1155,
    kRememberPasswordLabel = 1156,
    kRememberAccountLabel = 1157,
    kAccountList = 1158,  // opens the remembered accounts below the account box
    kPasswordFrame = 1160,
    kRecoveryLink = 1161,
    kCancelButton = 1169,
  };
  static constexpr const char* kPasswordPlaceholder = "xxxxxxxx";
  static constexpr int kUserStateCount = 4;  // online, away, busy, offline
  static constexpr UINT_PTR kProgressTimer = 10;

  // host and ownerWnd (the login window, parent of the progress pane) must
  // outlive the pane.
  CUILoginPane(HWND ownerWnd, LoginHost* host);
  ~CUILoginPane() override;
  UINT WindowID() override { return 1144; }

  // Results of the login with this request id; others are ignored.
  void OnLoginFailed(int requestId, const std::string& text);
  void OnLoginSucceeded(int requestId);
  // After a logout; keepAutoLogin false: the user asked for it.
  void OnLogout(bool keepAutoLogin);
  // The link of a running login was lost (kicked: logged in elsewhere).
  void OnConnectionLost(bool kicked, int reason);
  void ShowForm(int showCommand);
  // Refills the form from the saved records (back from the main window).
  void ResetForm();

  // Any thread.
  LoginRecord GetCurrentRecord() const;
  LoginRecord FindLoginRecord(const std::string& account) const;
  void SaveLoginRecord(const LoginRecord& record);
  int CurrentRequestId() const;

  // The form's actions, as the button, Enter and the cancel button run them.
  void StartLogin();
  void CancelRunningLogin();
  // Enter: starts a login when none runs, cancels the running one otherwise.
  void OnEnterKey();
  // The account list's selection (the account combo's drop-down).
  void SelectAccount(const std::string& account);
  // Opens the remembered accounts below the account box; the chosen one
  // fills the form.
  void ShowAccountList();
  // Shows the list at a screen point and gives the chosen row (-1: none);
  // tests replace it.
  std::function<int(const std::vector<std::string>& accounts, gdi::POINT at)> accountListTracker;
  std::vector<std::string> SavedAccounts() const;

  bool IsLoggingIn() const { return m_bLoggingIn; }
  bool IsLoggedIn() const { return m_bLoggedIn; }
  bool RememberAccount() const { return m_bRememberAccount; }
  bool RememberPassword() const { return m_bRememberPassword; }
  bool AutoLogin() const { return m_bAutoLogin; }
  bool PasswordTyped() const { return m_bPasswordTyped; }
  int UserState() const { return m_nUserState; }
  // The presence of the next login (1 online, 2 away, 3 busy); the picker
  // shows it.
  void SetUserState(int state);
  // The presence picker chose a presence: it is the next login's.
  bool OnUserStateChanged(int state) override;
  CUIUserState& PresencePicker() { return m_userState; }
  std::string StatusText() const;
  CUILogingPane* ProgressPane() const { return m_pProgressPane.get(); }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnDestroy() override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnTimer(UINT_PTR id) override;
  void OnSetFocus(HWND old) override;
  bool PreTranslateMessage(MSG* msg) override;

 private:
  void FillForm(const LoginRecord& record);
  void SetCheck(int id, bool on);
  bool GetCheck(int id) const;
  void OnOptionClicked(int id, bool fromLabel);
  void OnAccountEdited();
  void OnPasswordEdited();
  void SetStatus(const std::string& text);
  void SetControlText(int id, const std::string& text);
  std::string ControlText(int id) const;
  void OpenLink(bool registration);
  // Writes the row to the store and mirrors it in m_saved.
  void SaveLoginRecordRow(const std::string& account, const std::string& digest,
                          bool savePassword, int state, bool autoLogin);

  HWND m_ownerWnd;
  LoginHost* m_pHost;
  std::unique_ptr<CUILogingPane> m_pProgressPane;

  // Guards the records and the request id (read by other threads).
  mutable std::mutex m_lock;
  LoginRecord m_current;
  std::map<std::string, LoginRecord> m_saved;
  int m_nRequestId = 0;

  // Application thread only.
  CUIUserState m_userState;
  std::string m_strAccount;
  std::string m_strPasswordDigest;
  int m_nUserState = 1;
  bool m_bLoggingIn = false;
  bool m_bLoggedIn = false;
  bool m_bRememberAccount = false;
  bool m_bRememberPassword = false;
  bool m_bAutoLogin = false;
  bool m_bPasswordTyped = true;
  bool m_bPasswordHover = false;
  // Set while the pane writes a field itself, so its change notice is not
  // taken for the user's typing.
  bool m_bFilling = false;
};
