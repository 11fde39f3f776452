// The connection manager: control-service query, the XMPP ping in both
// directions and the traffic counters.
#pragma once

#include <log4cplus/logger.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ControlServiceQuery.h"
#include "im/ManagerBase.h"
#include "xmpp/IMClient.h"
#include "os/Sync.h"

namespace im {

class ConnectionManagerImpl : public ConnectionManager,
                              public AccountManagerCallBack,
                              public gloox::IqHandler {
 public:
  ConnectionManagerImpl(IMClient* client, ManagerBase* root);
  ~ConnectionManagerImpl() override;
  ConnectionManagerImpl(const ConnectionManagerImpl&) = delete;
  ConnectionManagerImpl& operator=(const ConnectionManagerImpl&) = delete;

  int QueryControlServer(const std::string& host, int port, std::string& ip, int& serverPort,
                         int timeoutMs) override;
  void Cancel() override;
  int GetStatistics(ConnectionStatistics& statistics) override;
  // "IM.PingThread" (or any thread but the parse thread).
  int Ping(int timeoutMs) override;

  // Account callbacks: the caller of Logout / the thread that ends the link.
  void OnLogin(const UID&, const std::string&, const std::string&, const std::string&) override {}
  void OnLogout() override;
  void OnDisconnect(bool conflict, int reason) override;
  void OnPresenceChanged(OnlineStatus, const std::u16string&, const std::string&) override {}

  // Parse thread.
  bool handleIq(gloox::Tag* stanza) override;
  bool handleIqID(gloox::Tag* stanza, int context) override;

 private:
  struct Waiter {
    Event event;
    int result = 0;
  };
  void LogTraffic(const char* prefix);

  log4cplus::Logger logger_;
  IMClient* client_;
  ManagerBase* root_;
  os::PlainMutex waiters_mutex_;
  std::map<std::string, Waiter*> waiters_ GUARDED_BY(waiters_mutex_);
  ControlServiceQuery control_;
};

}  // namespace im
