// The IM library's root interface, the account and connection managers, and
// the account callbacks.
//
// The main program gets the root object from im::ManagerBase::GetInstance(),
// starts it with Run() on a worker, connects with Connect() and reaches every
// feature manager through a getter; every getter call is followed by one
// Release() when the caller is done with the manager. Manager objects belong
// to the library; callback objects belong to the main program, which removes
// them before it destroys them.
//
// Interfaces here have no public destructor: objects are never deleted
// through an interface pointer.
#pragma once

#include <cstdint>
#include <string>

#include "im/Records.h"
#include "im/Types.h"

namespace meeting {
class MeetingArrange;
class MeetingManager;
}  // namespace meeting

namespace p2p {
class P2PManager;
}

namespace im {

class AccountManager;
class AppPropertyManager;
class ConnectionManager;
class ContactManager;
class FileManager;
class FileShareManager;
class GroupManager;
class SettingManager;
class SystemMessageManager;

// The root object.
class ManagerBase {
 public:
  // The one root object, built with the library's run time on the first call.
  static ManagerBase* GetInstance();
  // Destroys the root object and the library's run time; once, at exit.
  static void DeleteInstance();

  // Creates the managers: 0, 3 a manager failed to initialise, 5 a manager
  // cannot be created, 8 already running.
  virtual int Run() = 0;
  // Connects and waits for the outcome: 0, 2 failed, 4 time-out, 9 not
  // running, 54 the server refused the stream (policy-violation). A port of
  // -1 keeps the client's port.
  virtual int Connect(std::string host, int port, int timeoutMs) = 0;
  virtual int Disconnect() = 0;
  // 0, or 9 when not running.
  virtual int Stop() = 0;
  virtual bool IsRunning() = 0;
  virtual bool IsConnected() = 0;

  // Each getter counts one use (also when it gives null: before Run, after
  // Stop); the caller ends the use with Release().
  virtual ConnectionManager* GetConnectionManager() = 0;
  virtual AccountManager* GetAccountManager() = 0;
  virtual SystemMessageManager* GetSystemMessageManager() = 0;
  virtual ContactManager* GetContactManager() = 0;
  virtual GroupManager* GetGroupManager() = 0;
  virtual meeting::MeetingArrange* GetMeetingArrange() = 0;
  virtual meeting::MeetingManager* GetMeetingManager() = 0;
  virtual p2p::P2PManager* GetP2PManager() = 0;
  virtual FileShareManager* GetFileShareManager() = 0;
  virtual FileManager* GetFileManager() = 0;
  virtual AppPropertyManager* GetAppPropertyManager() = 0;
  virtual SettingManager* GetSettingManager() = 0;
  // 0, or 12 when no use is open.
  virtual int Release() = 0;

 protected:
  ManagerBase() = default;
  ManagerBase(const ManagerBase&) = default;
  ManagerBase& operator=(const ManagerBase&) = default;
  ~ManagerBase() = default;
};

// Account events. Threads: OnLogin and OnPresenceChanged on the thread that
// called Login (OnPresenceChanged also on the caller of SetPresence);
// OnPreLogout and OnLogout on the caller of Logout; OnDisconnect on the
// thread that ends the connection. None runs under a lock of the account
// manager: a callback may add or remove callbacks, itself included, from
// inside its call.
class AccountManagerCallBack {
 public:
  // After a successful login, before Login returns: the bare JID of the
  // login and the identity the server confirmed.
  virtual void OnLogin(const UID& uid, const std::string& email, const std::string& unboundEmail,
                       const std::string& phone) = 0;
  // At the start of a logout, while the connection still stands.
  virtual void OnPreLogout() {}
  // After the logout has closed the connection.
  virtual void OnLogout() = 0;
  // The connection was lost: (true, 1) the server replaced the session,
  // (false, 2) policy-violation, (false, 0) any other loss.
  virtual void OnDisconnect(bool conflict, int reason) = 0;
  // The own presence was set, after a login and after each SetPresence.
  virtual void OnPresenceChanged(OnlineStatus status, const std::u16string& statusText,
                                 const std::string& resource) = 0;

 protected:
  AccountManagerCallBack() = default;
  // Copies carry no registration.
  AccountManagerCallBack(const AccountManagerCallBack&) {}
  AccountManagerCallBack& operator=(const AccountManagerCallBack&) { return *this; }
  ~AccountManagerCallBack() = default;
};

// The user's own account. Every operation blocks its caller until the answer
// arrives or `ms` milliseconds pass; call from worker threads.
class AccountManager {
 public:
  // 0, or 13 when already registered / not registered. Any thread; once
  // RemoveCallBack has returned on a thread other than the one calling the
  // callback, no call into it is running, so it may be destroyed at once.
  virtual int AddCallBack(AccountManagerCallBack* callback) = 0;
  virtual int RemoveCallBack(AccountManagerCallBack* callback) = 0;
  virtual int RequestVerifyCode(const std::string& countryCode, const std::string& phone,
                                int ms) = 0;
  // target: 0 registration, 1 phone binding.
  virtual int RequestAuthCode(const std::string& countryCode, const std::string& phone, int target,
                              int ms) = 0;
  virtual int VerifyPhone(const std::string& countryCode, const std::string& phone,
                          const std::string& code, int ms) = 0;
  // `account` receives the new account's text.
  virtual int Register(const RegInfo& info, std::string& account, int ms) = 0;
  virtual int BindPhone(const std::string& countryCode, const std::string& phone,
                        const std::string& code, int ms) = 0;
  virtual int UnbindPhone(int ms) = 0;
  virtual int BindEmail(const std::string& email, const std::string& password, int ms) = 0;
  virtual int Login(const LoginInfo& info, int ms) = 0;
  virtual int Disconnect() = 0;
  // `announceUnavailable`: send the "unavailable" presence first.
  virtual int Logout(bool announceUnavailable) = 0;
  virtual int ChangePassword(const std::string& oldPassword, const std::string& newPassword,
                             int ms) = 0;
  virtual int SetPresence(OnlineStatus status, const std::u16string& statusText) = 0;
  virtual int GetOwnVCard(WideVCard* vcard, int ms) = 0;
  virtual int StoreOwnVCard(const WideVCard& vcard, int ms) = 0;
  virtual int GetAccountInfo(AccountInfo& info, int ms) = 0;

 protected:
  AccountManager() = default;
  AccountManager(const AccountManager&) = default;
  AccountManager& operator=(const AccountManager&) = default;
  ~AccountManager() = default;
};

// Traffic counters, twenty 32-bit words (zero before filling).
struct ConnectionStatistics {
  enum Word {
    kTotalSent = 0,
    kTotalReceived = 1,
    kXmppSent = 2,
    kXmppReceived = 3,
    kFileSent = 4,
    kFileReceived = 5,
    kP2PVideoSent = 6,
    kP2PVideoReceived = 7,
    kMeetingFirst = 8,  // words 8..19: the meeting manager's twelve counters
    kWordCount = 20,
  };
  int32_t words[kWordCount] = {};
};

// The control-service query, the XMPP ping and the traffic statistics.
class ConnectionManager {
 public:
  // Asks the control service for the XMPP server's address: 0 or a negative
  // code; `ip` and `serverPort` are set only from the answer's nodes.
  virtual int QueryControlServer(const std::string& host, int port, std::string& ip,
                                 int& serverPort, int timeoutMs) = 0;
  // Breaks a running query; any thread.
  virtual void Cancel() = 0;
  virtual int GetStatistics(ConnectionStatistics& statistics) = 0;
  // 0 answered, 4 time-out, 31..53 an error answer, -1 unknown error; a
  // negative time-out means 10000 ms.
  virtual int Ping(int timeoutMs) = 0;

 protected:
  ConnectionManager() = default;
  ConnectionManager(const ConnectionManager&) = default;
  ConnectionManager& operator=(const ConnectionManager&) = default;
  ~ConnectionManager() = default;
};

}  // namespace im
