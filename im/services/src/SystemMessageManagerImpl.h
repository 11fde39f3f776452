// System messages and user information: the notices the operator's system
// service pushes to the user, and the account information (role, paid level
// expiry, meeting limits, carrier) fetched after every login.
//
// Threads: notices and answers on "ClientBase::ParseThread", where the
// callbacks run; WaitUserInfo on the caller's thread.
#pragma once

#include <log4cplus/logger.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "im/ManagerBase.h"
#include "im/Services.h"
#include "im/Types.h"
#include "imcore/TaskPool.h"
#include "os/ListenerList.h"
#include "xmpp/Handlers.h"

namespace gloox {
inline namespace quorvane {
class MessageSession;
}
}  // namespace gloox

namespace im {

class IMClient;

class SystemMessageManagerImpl : public SystemMessageManager,
                                 public gloox::MessageHandler,
                                 public gloox::IqHandler,
                                 public AccountManagerCallBack,
                                 public HasATFunction {
 public:
  // Query states, as WaitUserInfo returns them.
  static constexpr int kNeverAsked = -1;
  static constexpr int kAnswered = 0;
  static constexpr int kWaiting = 1;
  static constexpr int kFailedAnswer = 20;
  // The session ended (logout or a lost link) before the answer came.
  static constexpr int kSessionEnded = 9;

  // `serviceJid`: the system service's address, the only sender of notices.
  // `account` may be null; else the manager registers as its callback.
  SystemMessageManagerImpl(IMClient* client, AccountManager* account, std::string serviceJid);
  ~SystemMessageManagerImpl() override;
  SystemMessageManagerImpl(const SystemMessageManagerImpl&) = delete;
  SystemMessageManagerImpl& operator=(const SystemMessageManagerImpl&) = delete;

  // Unregisters everywhere; no notice is handled after it returns.
  void Stop();

  int AddCallback(SystemMessageCallback* callback) override;
  int RemoveCallback(SystemMessageCallback* callback) override;

  // Waits up to `ms` for the answer to the last request; the state (0, 1 on
  // time-out, 20, 9 when the session ended first), or 4 with the defaults
  // when none was ever sent.
  int WaitUserInfo(AccountInfo& info, int ms);
  int Carrier() const;

  // The role number of a role text.
  static int RoleOf(const std::string& text);
  // Sends the user information request.
  void RequestUserInfo();
  // A request still unanswered will not be answered: its waiters return
  // kSessionEnded at once, and a late answer is ignored.
  void EndWait();

  // AccountManagerCallBack.
  void OnLogin(const UID& uid, const std::string& email, const std::string& unboundEmail,
               const std::string& phone) override;
  void OnPreLogout() override { EndWait(); }
  void OnLogout() override { EndWait(); }
  void OnDisconnect(bool, int) override { EndWait(); }
  void OnPresenceChanged(OnlineStatus, const std::u16string&, const std::string&) override {}

  // gloox handlers ("ClientBase::ParseThread").
  bool handleIq(gloox::Tag* stanza) override;
  bool handleIqID(gloox::Tag* stanza, int context) override;
  void handleMessage(gloox::Tag* stanza, gloox::MessageSession* session) override;

 private:
  struct Info {
    int32_t role = 2;
    int32_t expiry = 0;
    int32_t maxMeetingUser = 0;
    int32_t maxFreeMeetingUser = 0;
    int32_t carrier = 0;
  };
  // Fills `info` from the children of `from` (an answer's query or a
  // notice's "change"); the carrier only when `withCarrier`.
  void ReadAccountFields(const gloox::Tag* from, Info& info, bool withCarrier) const;
  // The answer's carrier from its "ip", looked up on an "AlmightyThread"
  // worker (the ranges are read from files, not on the parse thread), then
  // the answer is complete: stored and handed to the network layer.
  void FinishWithCarrier(std::string id, Info info, std::string ip);
  void Complete(const std::string& id, const Info& info, int state);
  void OnNotice(const gloox::Tag* notice);

  log4cplus::Logger logger_;
  IMClient* client_;
  AccountManager* account_;
  const std::string serviceJid_;
  gloox::MessageSession* messageSession_ = nullptr;
  // Callbacks; called on "ClientBase::ParseThread".
  os::ListenerList<SystemMessageCallback> callbacks_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Info info_;
  int state_ = kNeverAsked;
  std::string requestId_;
};

}  // namespace im
