// The main window of one login and its side of the login: connect, log in,
// report the result to the login window, follow the account events and log
// out.
//
// Threads: the window belongs to the UI thread. ConnectAndLogin and Logout
// run on the UI thread's login and logout workers and are serialised by the
// process-wide login lock. The account callbacks run on IM library threads
// and only record the event and post work to the UI thread or the login
// window.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "im/ManagerBase.h"
#include "properties/SavedLogins.h"
#include "skin/UIWnd.h"

// What the main window needs of the program around it.
class MainFrameHost {
 public:
  // The IM root object (waits until the library has started).
  virtual im::ManagerBase* GetManager() = 0;
  // The login window, to which results are posted.
  virtual HWND LoginWindow() = 0;
  // The login pane's current request.
  virtual LoginRecord CurrentLoginRequest() = 0;
  // The XMPP server and the control service to ask for it (empty host: none).
  virtual void ServerAddresses(std::string& xmppHost, int& xmppPort, std::string& controlHost,
                               int& controlPort) = 0;
  // Ends this login (the UI thread logs out and ends). userLogout: the user
  // asked for it, and the login window comes back with its form refilled.
  virtual void EndLogin(bool userLogout) = 0;

 protected:
  ~MainFrameHost() = default;
};

class CUIMainFrame : public LibUIDK::CUIWnd, public im::AccountManagerCallBack {
 public:
  enum : int { kSelfText = 1183, kLogoutButton = 1184 };
  static constexpr int kConnectTimeoutMs = 40000;
  static constexpr int kLoginTimeoutMs = 40000;
  static constexpr int kControlTimeoutMs = 10000;
  // The account text the operator keeps for itself; no login is made with it.
  static constexpr const char* kReservedAccount = "10000";

  explicit CUIMainFrame(MainFrameHost* host);
  ~CUIMainFrame() override;
  UINT WindowID() override { return 1182; }

  bool Create();

  // The login's request id and credentials, set by the UI thread before
  // the first login.
  void SetLoginRequest(int requestId, const std::string& account, const std::string& digest);

  // Worker thread: connects and logs in; a first login posts its result
  // code to the login window. True when logged in.
  bool ConnectAndLogin(bool reconnect);
  // Worker thread, after a successful first login.
  void ApplyLoginStatus(int userState);
  // Worker thread: logs out; true when the account manager's logout gave 0.
  bool Logout();
  // After a failed first login and inside Logout.
  void EndSession();

  bool IsLoggedIn() const { return m_bLoggedIn.load(); }
  int RequestId() const { return m_nRequestId; }
  std::string OwnJid() const;
  std::atomic<bool> m_bClosing{false};

  // im::AccountManagerCallBack
  void OnLogin(const im::UID& uid, const std::string& email, const std::string& unboundEmail,
               const std::string& phone) override;
  void OnLogout() override;
  void OnDisconnect(bool conflict, int reason) override;
  void OnPresenceChanged(im::OnlineStatus, const std::u16string&, const std::string&) override {}

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnDestroy() override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void PostToLoginWindow(unsigned message, long long lParam);
  bool RegisterCallback();
  void UnregisterCallback();

  MainFrameHost* m_pHost;
  int m_nRequestId = 0;
  std::string m_strAccount;
  std::string m_strPasswordDigest;
  mutable std::mutex m_lock;  // guards m_strOwnJid and m_strAccount after login
  std::string m_strOwnJid;
  std::atomic<bool> m_bLoggedIn{false};
  std::atomic<bool> m_bReconnecting{false};
  std::atomic<bool> m_bExiting{false};
  bool m_bCallbackRegistered = false;
};
