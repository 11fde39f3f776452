// The IM library's root object: owns the XMPP client and the managers,
// connects ("IM.ConnectThread"), keeps the link alive ("IM.PingThread") and
// turns the end of a link into the account callbacks' disconnection notice.
#pragma once

#include <gloox/loghandler.h>
#include <log4cplus/logger.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "im/ManagerBase.h"
#include "managers/Components.h"
#include "managers/RosterManager.h"
#include "managers/Settings.h"
#include "xmpp/IMClient.h"

namespace im {

class AccountManagerImpl;
class ConnectionManagerImpl;

class ManagerBaseImpl : public ManagerBase,
                        public gloox::ConnectionListener,
                        public gloox::LogHandler {
 public:
  // Stream error numbers as the client records them.
  static constexpr int kStreamErrorConflict = 3;
  static constexpr int kStreamErrorPolicyViolation = 14;

  ManagerBaseImpl();
  ~ManagerBaseImpl() override;
  ManagerBaseImpl(const ManagerBaseImpl&) = delete;
  ManagerBaseImpl& operator=(const ManagerBaseImpl&) = delete;

  int Run() override;
  int Connect(std::string host, int port, int timeoutMs) override;
  int Disconnect() override;
  int Stop() override;
  bool IsRunning() override { return running_.load(); }
  bool IsConnected() override { return connected_.load(); }

  ConnectionManager* GetConnectionManager() override;
  AccountManager* GetAccountManager() override;
  SystemMessageManager* GetSystemMessageManager() override;
  ContactManager* GetContactManager() override;
  GroupManager* GetGroupManager() override;
  meeting::MeetingArrange* GetMeetingArrange() override;
  meeting::MeetingManager* GetMeetingManager() override;
  p2p::P2PManager* GetP2PManager() override;
  FileShareManager* GetFileShareManager() override;
  FileManager* GetFileManager() override;
  AppPropertyManager* GetAppPropertyManager() override;
  SettingManager* GetSettingManager() override;
  int Release() override;

  // The use count (getter calls not yet released).
  int UseCount() const { return uses_.load(); }
  // The roster of the current run (null when not running); parse thread and
  // the contact manager.
  gloox::RosterManager* Roster();
  IMClient& Client() { return client_; }

  // gloox::ConnectionListener: onConnect on the parse thread; onDisconnect
  // on the thread that ends the link.
  void onConnect() override;
  void onDisconnect(gloox::ConnectionError reason) override;
  bool onCertificateCheck(const gloox::CertInfo& info) override;
  // gloox::LogHandler: the thread that logs.
  void handleLog(gloox::LogLevel level, gloox::LogArea area, const std::string& message) override;

  static const char* ConnectionErrorName(int error);

 private:
  enum ConnectState { kIdle = 0, kConnecting = 1, kFailed = 2, kTimedOut = 4 };

  template <class Interface>
  Interface* Counted(Interface* (Component::*as)(), ComponentKind kind);
  Component* ComponentOf(ComponentKind kind);
  void DestroyManagers();
  void ConnectThread();
  void PingLoop(ClientSettings settings);
  void ApplySettings();

  log4cplus::Logger logger_;
  std::atomic<bool> running_{false};
  std::atomic<bool> connected_{false};
  std::mutex lifecycle_mutex_;  // Run, Stop and Connect one at a time
  std::thread connect_thread_;
  std::thread ping_thread_;
  std::mutex ping_mutex_;
  std::condition_variable ping_cv_;
  bool ping_stop_ = false;
  Event connect_event_;
  std::atomic<int> connect_state_{kIdle};
  Mutex notice_lock_;
  bool notified_ = false;
  std::atomic<int> uses_{0};

  IMClient client_;
  // Guards the manager references against their destruction in Stop.
  mutable std::shared_mutex managers_mutex_;
  std::unique_ptr<AccountManagerImpl> account_;
  std::unique_ptr<gloox::RosterManager> roster_;
  std::unique_ptr<Component> components_[9];
  std::unique_ptr<ConnectionManagerImpl> connection_;
};

}  // namespace im
