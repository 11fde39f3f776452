// The user's own account: login, logout, presence, registration and phone
// verification, phone and e-mail binding, password change, the own vCard and
// the account callbacks.
#pragma once

#include <log4cplus/logger.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "im/ManagerBase.h"
#include "managers/Registration.h"
#include "os/ListenerList.h"
#include "xmpp/IMClient.h"
#include "os/Sync.h"

namespace im {

// What the account manager needs of the root object.
struct AccountRoot {
  std::function<bool()> isRunning;
  std::function<bool()> isConnected;
  std::function<int()> disconnect;
  std::function<int(AccountInfo&, int)> waitUserInfo;
};

class AccountManagerImpl : public AccountManager,
                           public gloox::RegistrationHandler,
                           public LoginCallback,
                           public gloox::IqHandler {
 public:
  AccountManagerImpl(IMClient* client, AccountRoot root);
  ~AccountManagerImpl() override;
  AccountManagerImpl(const AccountManagerImpl&) = delete;
  AccountManagerImpl& operator=(const AccountManagerImpl&) = delete;

  int AddCallBack(AccountManagerCallBack* callback) override;
  int RemoveCallBack(AccountManagerCallBack* callback) override;
  int RequestVerifyCode(const std::string& countryCode, const std::string& phone, int ms) override;
  int RequestAuthCode(const std::string& countryCode, const std::string& phone, int target,
                      int ms) override;
  int VerifyPhone(const std::string& countryCode, const std::string& phone, const std::string& code,
                  int ms) override;
  int Register(const RegInfo& info, std::string& account, int ms) override;
  int BindPhone(const std::string& countryCode, const std::string& phone, const std::string& code,
                int ms) override;
  int UnbindPhone(int ms) override;
  int BindEmail(const std::string& email, const std::string& password, int ms) override;
  int Login(const LoginInfo& info, int ms) override;
  int Disconnect() override;
  int Logout(bool announceUnavailable) override;
  int ChangePassword(const std::string& oldPassword, const std::string& newPassword,
                     int ms) override;
  int SetPresence(OnlineStatus status, const std::u16string& statusText) override;
  int GetOwnVCard(WideVCard* vcard, int ms) override;
  int StoreOwnVCard(const WideVCard& vcard, int ms) override;
  int GetAccountInfo(AccountInfo& info, int ms) override;
  virtual bool IsLoggedIn();

  // The root object: every callback's OnDisconnect, on the thread that
  // ended the link.
  void NotifyDisconnect(bool conflict, int reason);
  // The root object stops with the link closed: a session not logged out
  // ends here (every callback's OnLogout), on the stopping thread.
  void EndSessionAtStop();

  // Parse thread.
  void OnLoginResult(bool success) override;
  void handleRegistrationFields(const gloox::JID&, int, std::string) override {}
  void handleAlreadyRegistered(const gloox::JID&) override {}
  void handleRegistrationResult(const gloox::JID& from, int result,
                                const std::string& text) override;
  void handleDataForm(const gloox::JID&, const gloox::Tag&) override {}
  void handleOOB(const gloox::JID&, const gloox::Tag&) override {}
  void handleVerifyCodeResult(const gloox::JID& from, int result) override;
  void handleVerifyPhoneResult(const gloox::JID& from, int result) override;
  bool handleIq(gloox::Tag* stanza) override;
  bool handleIqID(gloox::Tag* stanza, int context) override;

 private:
  // Contexts of the tracked requests.
  enum Context {
    kAuthCodeRegister = 0,
    kAuthCodeBindPhone = 1,
    kBindPhone = 2,
    kUnbindPhone = 3,
    kBindEmail = 4,
    kChangePassword = 5,
    kVCardGet = 6,
    kVCardStore = 7,
  };
  struct Waiter {
    Event event;
    int result = -1;
    WideVCard* vcard = nullptr;  // kVCardGet: where the answer goes
  };
  // One registration-service operation at a time; its answer is matched by
  // the IQ id, so a late answer never completes a later request.
  struct RegistrationSlot {
    std::mutex serial;
    os::PlainMutex mutex;
    std::string id GUARDED_BY(mutex);
    int result GUARDED_BY(mutex) = -1;
    std::string text GUARDED_BY(mutex);
    Event event;
  };

  int StateCheck(bool needLogin);
  // Every callback's OnLogout, on the calling thread.
  void NotifyLogout();
  // Sends `query` (owned) as an IQ of `type` to the IM domain (or, with an
  // empty `to`, to the own account), tracked with `context`, and waits.
  int SendAndWait(const std::string& type, gloox::Tag* query, int context, int ms,
                  bool toDomain = true, WideVCard* vcard = nullptr);
  int RunRegistration(RegistrationSlot& slot, const std::function<std::string()>& send, int ms,
                      int timeoutResult, std::string* text = nullptr);
  void CompleteRegistration(RegistrationSlot& slot, int result, const std::string& text);

  log4cplus::Logger logger_;
  IMClient* client_;
  AccountRoot root_;

  // Fire on the threads AccountManagerCallBack names.
  os::ListenerList<AccountManagerCallBack> callbacks_;

  os::PlainMutex waiters_mutex_;
  std::map<std::string, Waiter*> waiters_ GUARDED_BY(waiters_mutex_);

  gloox::Registration registration_;
  RegistrationSlot verify_code_;
  RegistrationSlot verify_phone_;
  RegistrationSlot register_;

  std::mutex login_serial_;
  Event login_event_;
  std::atomic<int> login_result_{1};
  // A login succeeded and no logout has ended its session yet (the link may
  // have been lost since).
  std::atomic<bool> session_open_{false};

  std::mutex vcard_serial_;  // one own-vCard operation at a time
};

}  // namespace im
