/*
 * Holds the process-wide root object that starts, connects, watches and tears down the managers
 * around one XMPP client. Run builds the managers and starts the ping thread; Connect starts a
 * connect thread and waits for an event set by the listener callbacks or by that thread; Stop ends
 * both threads and the parsing before it destroys the managers. lifecycle_mutex_ keeps Run,
 * Connect and Stop apart, while managers_mutex_ is held shared to use the managers and exclusively
 * to create or destroy them. The manager getters count uses, which callers give back with Release.
 */
#include "ManagerBaseImpl.h"

#include <apr_general.h>

#include <chrono>
#include <locale>

#include "AccountManagerImpl.h"
#include "ConnectionManagerImpl.h"
#include "crypto/ConnectionChallenge.h"
#include "im/ResultCodes.h"
#include "imcore/Helpers.h"
#include "imcore/Logging.h"
#include "imcore/Protocol.h"
#include "imcore/TaskPool.h"
#include "network/session/SessionEntry.h"

namespace im {
namespace {

ManagerBaseImpl* g_root = nullptr;
bool g_apr_started = false;  // the factory's APR use, ended by DeleteInstance

// Run makes the components in this order, after the account and the roster, whose pointers each
// maker receives. A new kind must be added here and also to the teardown, either in
// kDestructionOrder or in the closing list of DestroyManagers.
constexpr ComponentKind kCreationOrder[] = {
    ComponentKind::kSystemMessages, ComponentKind::kContacts,      ComponentKind::kGroups,
    ComponentKind::kFileShare,      ComponentKind::kP2P,           ComponentKind::kMeetings,
    ComponentKind::kFiles,          ComponentKind::kAppProperties, ComponentKind::kSettings};

// The destruction order: meetings, P2P, file sharing, files, groups,
// contacts, system messages, (account,) application properties, settings.
constexpr ComponentKind kDestructionOrder[] = {
    ComponentKind::kMeetings,      ComponentKind::kP2P,    ComponentKind::kFileShare,
    ComponentKind::kFiles,         ComponentKind::kGroups, ComponentKind::kContacts,
    ComponentKind::kSystemMessages};

// The enum value is the slot in components_, so each kind must stay below the size of that array.
size_t Index(ComponentKind kind) { return static_cast<size_t>(kind); }

// The character classification of the Chinese (PRC) locale when the system
// has it; the classic locale otherwise.
void SetGlobalLocale() {
  for (const char* name : {"zh_CN.UTF-8", "zh_CN.utf8", "C.UTF-8"}) {
    try {
      // Only the ctype category is taken from the named locale, so number and date formatting stay
      // classic. An unknown name makes the constructor throw, which moves on to the next; if all
      // three fail, the global locale is unchanged.
      std::locale::global(std::locale(std::locale::classic(), name, std::locale::ctype));
      return;
    } catch (const std::runtime_error&) {
    }
  }
}

std::string LoggerNameOfArea(int area) {
  switch (area) {
    case gloox::LogAreaClassParser:
      return "Gloox.Parser";
    case gloox::LogAreaClassConnectionTCPBase:
      return "Gloox.ConnectionTCPBase";
    case gloox::LogAreaClassClient:
      return "Gloox.Client";
    case gloox::LogAreaClassClientbase:
      return "Gloox.Clientbase";
    case gloox::LogAreaClassComponent:
      return "Gloox.Component";
    case gloox::LogAreaClassDns:
      return "Gloox.Dns";
    case gloox::LogAreaClassConnectionHTTPProxy:
      return "Gloox.ConnectionHTTPProxy";
    case gloox::LogAreaClassConnectionSOCKS5Proxy:
      return "Gloox.ConnectionSOCKS5Proxy";
    case gloox::LogAreaClassConnectionTCPClient:
      return "Gloox.ConnectionTCPClient";
    case gloox::LogAreaClassConnectionTCPServer:
      return "Gloox.ConnectionTCPServer";
    case gloox::LogAreaClassS5BManager:
      return "Gloox.S5BManager";
    case gloox::LogAreaAllClasses:
      return "Gloox.AllClasses";
    case gloox::LogAreaXmlIncoming:
      return "Gloox.XmlIncoming";
    case gloox::LogAreaXmlOutgoing:
      return "Gloox.XmlOutgoing";
    case gloox::LogAreaUser:
      return "Gloox.User";
    case gloox::LogAreaAll:
      return "Gloox.All";
    default:
      return "Gloox.UnknownArea";
  }
}

}  // namespace

// --- Factory ------------------------------------------------------------------

ManagerBase* ManagerBase::GetInstance() {
  if (g_root) return g_root;
  // The flag records a successful start only, so that DeleteInstance pairs each apr_initialize
  // with exactly one apr_terminate, and a failed start is tried again with the next instance.
  if (!g_apr_started) g_apr_started = apr_initialize() == APR_SUCCESS;
  AlmightyThreadPool::Instance();
  SetGlobalLocale();
  logging::LoggerConfig::SetDefault(logging::LoggerConfig::FileConfiguration());
  // Without a session context the layer refuses sessions later (its
  // factories answer null), so the start does not depend on it.
  network::session::InitializeNetwork();
  g_root = new ManagerBaseImpl();
  return g_root;
}

void ManagerBase::DeleteInstance() {
  // The root object goes first because its destructor may still have to stop threads and managers;
  // the pool and APR are taken down after it. With the pointer and the flag cleared, a later
  // GetInstance starts afresh.
  if (g_root) {
    delete g_root;
    g_root = nullptr;
  }
  AlmightyThreadPool::DeleteInstance();
  // Only the factory's own APR use is ended: other users keep theirs.
  if (g_apr_started) {
    apr_terminate();
    g_apr_started = false;
  }
}

// --- Construction -------------------------------------------------------------

ManagerBaseImpl::ManagerBaseImpl()
    : logger_(logging::LoggerConfig::GetLogger("ManagerBaseImpl")), client_(protocol::ImDomain()) {}

ManagerBaseImpl::~ManagerBaseImpl() {
  if (running_.load()) Stop();
  // Shut-down flag, the session managers, then the session context.
  network::session::ShutdownNetwork();
  // Destroying a std::thread that is still joinable would terminate the process.
  if (connect_thread_.joinable()) connect_thread_.join();
}

// --- Run / Stop ---------------------------------------------------------------

int ManagerBaseImpl::Run() {
  // Connect holds this mutex during its whole wait, so a Run or Stop called meanwhile is blocked
  // until Connect returns.
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  LOG4CPLUS_INFO(logger_, "========================APP RUN ==========================");
  if (running_.load()) return kResultAlreadyRunning;
  const ClientSettings settings = GetClientSettings();

  {
    // Held exclusively while the managers are made. A constructor or maker must therefore not call
    // a getter of this object, which would wait for the same mutex on the same thread.
    std::unique_lock<std::shared_mutex> lock(managers_mutex_);
    // The account manager reaches the root object through these functions. They capture this,
    // which is sound as long as account_ is destroyed before the root object.
    AccountRoot root;
    root.isRunning = [this] { return running_.load(); };
    root.isConnected = [this] { return connected_.load(); };
    root.disconnect = [this] { return Disconnect(); };
    root.waitUserInfo = [this](AccountInfo& info, int ms) {
      // The lock stays shared for the whole wait, so the component cannot be destroyed under it;
      // DestroyManagers has to wait that long too.
      std::shared_lock<std::shared_mutex> read(managers_mutex_);
      Component* messages = components_[Index(ComponentKind::kSystemMessages)].get();
      return messages ? messages->WaitUserInfo(info, ms) : kResultNotRunning;
    };
    account_ = std::make_unique<AccountManagerImpl>(&client_, std::move(root));
    roster_ = std::make_unique<gloox::RosterManager>(&client_);
    client_.setRosterRequest([this] {
      // Parse thread, after a successful login.
      std::shared_lock<std::shared_mutex> read(managers_mutex_, std::try_to_lock);
      // While the managers are being created or destroyed the parse thread does not wait for the
      // lock. It then calls rosterReceived itself instead of asking the server for the roster.
      if (read.owns_lock() && roster_) {
        roster_->startSession();
        roster_->fill();
      } else {
        client_.rosterReceived();
      }
    });
    const ComponentContext context{&client_, this, account_.get(), roster_.get()};
    for (ComponentKind kind : kCreationOrder) {
      components_[Index(kind)] = MakeComponent(kind, context);
      if (!components_[Index(kind)]) {
        // DestroyManagers locks the same mutex, which is not recursive, so it must be free first.
        // Slots not filled yet are null and are skipped there.
        lock.unlock();
        DestroyManagers();
        return kResultCreateFailed;
      }
    }
    connection_ = std::make_unique<ConnectionManagerImpl>(&client_, this);
  }

  // Registered only now because the listener callbacks use the account and the components. Each
  // later failure path must take both registrations back.
  client_.registerConnectionListener(this);
  client_.logInstance().registerLogHandler(gloox::LogLevelWarning, gloox::LogAreaAll, this);
  const logging::LoggerConfigPtr silent(new logging::LoggerConfig("", "", "", ""));
  logging::LoggerConfig::GetLogger("Gloox.XmlIncoming", silent);
  logging::LoggerConfig::GetLogger("Gloox.XmlOutgoing", silent);

  for (ComponentKind kind :
       {ComponentKind::kGroups, ComponentKind::kMeetings, ComponentKind::kP2P}) {
    // Initialize runs without managers_mutex_, so a component may use the root object's getters
    // here. The remaining kinds get no such call.
    if (components_[Index(kind)]->Initialize() != 0) {
      client_.removeConnectionListener(this);
      client_.logInstance().removeLogHandler(this);
      DestroyManagers();
      return kResultInitFailed;
    }
  }

  client_.disco()->addFeature(protocol::kFeatureClient);

  // Account callbacks in this order: groups, connection, files, meetings.
  auto add_callback_of = [this](ComponentKind kind) {
    // A component without an account callback answers null and is left out.
    if (AccountManagerCallBack* callback = components_[Index(kind)]->AccountCallBack()) {
      account_->AddCallBack(callback);
    }
  };
  add_callback_of(ComponentKind::kGroups);
  account_->AddCallBack(connection_.get());
  add_callback_of(ComponentKind::kFiles);
  add_callback_of(ComponentKind::kMeetings);

  {
    std::lock_guard<std::mutex> lock(ping_mutex_);
    // Stop leaves this flag true; without the reset, the ping thread of a second Run would end at
    // its first wait.
    ping_stop_ = false;
  }
  // The thread gets its own copy of the settings read at the start of this call, so later changes
  // to the ping intervals take effect with the next Run.
  ping_thread_ = std::thread(&ManagerBaseImpl::PingLoop, this, settings);
  LOG4CPLUS_DEBUG(logger_, "xmpp ping thread started.");
  // Set last: each failure return above leaves it false, so Run can be tried again.
  running_.store(true);
  return 0;
}

// Waits until no reader holds managers_mutex_, then stops each component before destroying it.
// Also used after a failed Run, so any slot may be null.
void ManagerBaseImpl::DestroyManagers() {
  std::unique_lock<std::shared_mutex> lock(managers_mutex_);
  for (ComponentKind kind : kDestructionOrder) {
    if (components_[Index(kind)]) components_[Index(kind)]->Stop();
    components_[Index(kind)].reset();
  }
  // The request function uses roster_, so it is taken from the client before the roster goes.
  client_.setRosterRequest(nullptr);
  roster_.reset();
  account_.reset();
  for (ComponentKind kind : {ComponentKind::kAppProperties, ComponentKind::kSettings}) {
    if (components_[Index(kind)]) components_[Index(kind)]->Stop();
    components_[Index(kind)].reset();
  }
  // The account manager was given this object as a callback, so it outlives the account.
  connection_.reset();
}

int ManagerBaseImpl::Stop() {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  // The exchange lets one caller through; a second Stop finds false and returns without touching
  // anything.
  if (!running_.exchange(false)) return kResultNotRunning;
  // Open uses are only logged and do not hold up the shutdown. Manager pointers obtained earlier
  // are invalid after Stop, so callers must have finished with them.
  if (uses_.load() > 0) LOG4CPLUS_DEBUG(logger_, "Stop ManagerBase failed: ref > 0");
  int expected = kConnecting;
  connect_state_.compare_exchange_strong(expected, kFailed);
  client_.removeConnectionListener(this);
  client_.setLoginRequested(false);
  // Closes the link (no notice: the listener is gone) and ends the connect
  // thread whatever stage its attempt has reached.
  client_.cancelConnectAttempt();
  // Cleared by hand because onDisconnect, which does it otherwise, is no longer registered.
  connected_.store(false);
  if (connect_thread_.joinable()) connect_thread_.join();
  {
    std::lock_guard<std::mutex> lock(ping_mutex_);
    // Set under the mutex so that the loop cannot check the flag, miss the notification and then
    // sleep a whole tick.
    ping_stop_ = true;
  }
  ping_cv_.notify_all();
  // If a ping is under way, this join lasts until it is answered or times out.
  if (ping_thread_.joinable()) ping_thread_.join();
  // Nothing received before the close may still be in a handler when the
  // managers go.
  client_.waitForParsingCompleted(0xFFFFFFFFu);
  client_.logInstance().removeLogHandler(this);
  // A session still open ends with the library: its observers settle what
  // waited for it (chat messages no later session will send).
  if (account_) account_->EndSessionAtStop();
  DestroyManagers();
  network::session::ShutdownSingletons();
  return 0;
}

// --- Connect ------------------------------------------------------------------

void ManagerBaseImpl::ApplySettings() {
  const ClientSettings settings = GetClientSettings();
  client_.setCACerts(gloox::StringList(settings.caCerts.begin(), settings.caCerts.end()));
  client_.setTls(settings.requireTls ? gloox::TLSRequired : gloox::TLSOptional);
  // The one key of the process: the XMPP client and the network layer's
  // connections read it when their challenge arrives.
  if (!settings.connectionKey.empty()) crypto::SetConnectionKey(settings.connectionKey);
}

// Starts the attempt on its own thread and waits up to timeoutMs for the outcome. Returns 0 at
// once when already connected, and different codes for a policy violation, another failure and a
// time-out, each of which cancels the attempt.
int ManagerBaseImpl::Connect(std::string host, int port, int timeoutMs) {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  LOG4CPLUS_DEBUG(logger_, "--Connect---------------------------------------------------");
  if (!running_.load()) {
    LOG4CPLUS_DEBUG(logger_, "ManagerBaseImpl::Connect MB 没在运行");
    return kResultNotRunning;
  }
  if (connected_.load()) {
    LOG4CPLUS_DEBUG(logger_, "ManagerBaseImpl::Connect 已经连接");
    return 0;
  }
  LOG4CPLUS_DEBUG_FMT(logger_, "正在连接服务器 %s:%d...", host.c_str(), port);
  // Every earlier attempt that did not connect was cancelled, so this join
  // is short; the settings change only after it, never under a running
  // attempt.
  if (connect_thread_.joinable()) {
    LOG4CPLUS_DEBUG(logger_, "ManagerBaseImpl::Connect 连接线程存在，准备等待线程结束");
    connect_thread_.join();
    LOG4CPLUS_DEBUG(logger_, "ManagerBaseImpl::Connect 连接线程结束");
  }
  client_.beginConnectAttempt();
  // -1 keeps the port the client already has.
  if (port != -1) client_.setPort(port);
  client_.setServerHost(host);
  client_.setLoginRequested(false);
  ApplySettings();
  // State and event are prepared before the thread starts: an event left set would end the wait at
  // once, and a later reset could wipe out a fast result.
  connect_state_.store(kConnecting);
  connect_event_.Reset();
  connect_thread_ = std::thread(&ManagerBaseImpl::ConnectThread, this);

  if (connect_event_.Wait(timeoutMs)) {
    // onConnect moves the state from kConnecting to kIdle, so kIdle means success here. The other
    // ways to set the event leave kFailed.
    if (connect_state_.load() == kIdle) {
      LOG4CPLUS_DEBUG(logger_, "ManagerBaseImpl::Connect 连接结果（线程返回）：连接成功");
      return 0;
    }
    // A failed attempt leaves nothing running that the next Connect would
    // wait for.
    client_.cancelConnectAttempt();
    if (client_.streamError() == kStreamErrorPolicyViolation) {
      LOG4CPLUS_WARN(logger_,
                     "ManagerBaseImpl::Connect 连接结果（线程返回）：StreamErrorPolicyViolation");
      return kResultPolicyViolation;
    }
    LOG4CPLUS_WARN(logger_, "ManagerBaseImpl::Connect 连接结果（线程返回）：连接失败");
    connect_state_.store(kFailed);
    return kResultConnectFailed;
  }
  // The abandoned attempt must not complete later into a connection that
  // nobody waits for, whatever stage it has reached.
  client_.cancelConnectAttempt();
  // Whole seconds are logged: 2500 ms appears as 2s.
  LOG4CPLUS_WARN_FMT(logger_, "ManagerBaseImpl::Connect 连接（线程返回）结果：超时(%ds)...",
                     timeoutMs / 1000);
  // Once the state is no longer kConnecting, the exchanges in the callbacks and in ConnectThread
  // fail, so a late end of this attempt signals nothing.
  connect_state_.store(kTimedOut);
  return kResultTimeout;
}

void ManagerBaseImpl::ConnectThread() {
  SetThreadName(kCurrentThread, "IM.ConnectThread");
  LOG4CPLUS_DEBUG(logger_, "ConnectThreadWorker start");
  // The blocking form returns when the connection has ended, so this thread lives as long as the
  // link. Connect and Stop join it for that reason.
  client_.connect(true);
  // A connection that ended without any report (no server set, refused
  // before the listener heard of it) still ends the wait.
  int expected = kConnecting;
  // onConnect, onDisconnect and this line compete for the same exchange; the first to leave
  // kConnecting decides the outcome and sets the event.
  if (connect_state_.compare_exchange_strong(expected, kFailed)) connect_event_.Set();
  LOG4CPLUS_DEBUG(logger_, "ConnectThreadWorker finish");
}

int ManagerBaseImpl::Disconnect() {
  if (!connected_.load()) return 0;
  LOG4CPLUS_DEBUG(logger_, "ManagerBaseImpl::Disconnect()主动断开连接");
  client_.disconnect(gloox::ConnUserDisconnected);
  // The client reports the end before disconnect returns; the loop only
  // covers an end being reported on another thread at the same moment.
  for (int i = 0; i < 1000 && connected_.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// --- Ping ---------------------------------------------------------------------

void ManagerBaseImpl::PingLoop(ClientSettings settings) {
  SetThreadName(kCurrentThread, "IM.PingThread");
  int passes = 0;
  std::unique_lock<std::mutex> lock(ping_mutex_);
  for (;;) {
    // With the predicate, true means ping_stop_ is set, and a spurious wake-up does not count as a
    // tick.
    if (ping_cv_.wait_for(lock, std::chrono::milliseconds(settings.pingTickMs),
                          [this] { return ping_stop_; })) {
      break;
    }
    // For example, with a tick of 1000 ms and 30 ticks, the 30th pass goes on to ping, about every
    // 30 seconds. The count restarts even without a connection.
    if (++passes < settings.pingEveryTicks) continue;
    passes = 0;
    if (!connected_.load()) continue;
    // Stop needs this mutex to set ping_stop_, so it is released during the ping. A stop set
    // meanwhile is seen at the next wait, which tests the flag before sleeping.
    lock.unlock();
    int result = 0;
    {
      std::shared_lock<std::shared_mutex> read(managers_mutex_);
      // The shared lock keeps connection_ alive until Ping returns.
      if (connection_) result = connection_->Ping(settings.pingTimeoutMs);
    }
    // Code 4 is treated as a dead link and closes it; other errors are only logged. The shared
    // lock is already released here because Disconnect can lead to onDisconnect on this thread,
    // which takes it again.
    if (result == 4) {
      LOG4CPLUS_INFO_FMT(logger_, "XMPP Ping timeout in %d ms, so we close connection",
                         settings.pingTimeoutMs);
      Disconnect();
    } else if (result != 0) {
      LOG4CPLUS_ERROR_FMT(logger_, "XMPP Ping failed with error %d", result);
    }
    lock.lock();
  }
  LOG4CPLUS_DEBUG(logger_, "END DoPingLoop");
}

// --- Connection listener -----------------------------------------------------------

void ManagerBaseImpl::onConnect() {
  {
    MutexGuard guard(notice_lock_);
    // Each new connection makes the next loss reportable again.
    notified_ = false;
  }
  // Set before the event, so that a caller for whom Connect returned 0 already finds the
  // connection marked as up.
  connected_.store(true);
  int expected = kConnecting;
  if (connect_state_.compare_exchange_strong(expected, kIdle)) {
    connect_event_.Set();
    LOG4CPLUS_DEBUG(logger_, "连接服务器成功");
  }
}

void ManagerBaseImpl::onDisconnect(gloox::ConnectionError reason) {
  LOG4CPLUS_DEBUG(logger_, "--onDisconnect---------------------------------------------------");
  // Cleared first: Disconnect polls this flag, and the callbacks below should already see the link
  // as down.
  connected_.store(false);
  if (running_.load()) {
    LOG4CPLUS_ERROR_FMT(logger_, "onDisconnect() 连接断开, ConnectionError is : %s",
                        ConnectionErrorName(reason));
  }
  int expected = kConnecting;
  if (connect_state_.compare_exchange_strong(expected, kFailed)) {
    connect_event_.Set();
    LOG4CPLUS_ERROR_FMT(logger_, "onDisconnect() 连接服务器失败, ConnectionError is : %s",
                        ConnectionErrorName(reason));
  }
  bool conflict = false;
  int code = 0;
  // The stream error is consulted only for this reason. The code passed on is 1 for a conflict, 2
  // for a policy violation and 0 for everything else.
  if (reason == gloox::ConnStreamError) {
    const int error = client_.streamError();
    if (error == kStreamErrorConflict) {
      conflict = true;
      code = 1;
    } else if (error == kStreamErrorPolicyViolation) {
      code = 2;
    }
  }
  bool notify = false;
  {
    MutexGuard guard(notice_lock_);
    // Only a conflict sets notified_. After one, the first report still goes out, but further ends
    // are kept quiet until onConnect clears the flag; ends for other reasons are reported each
    // time.
    notify = !notified_;
    if (conflict) {
      LOG4CPLUS_DEBUG(logger_, "_hasNotifyDisconnect=true");
      notified_ = true;
    }
  }
  // The callbacks run without the notice lock: they may call back into the
  // root object from any thread.
  std::shared_lock<std::shared_mutex> read(managers_mutex_);
  // The shared lock is held through the callbacks so that the managers stay alive. A callback must
  // not call Stop, which would wait for this very thread to release it.
  if (notify && account_) {
    LOG4CPLUS_DEBUG(logger_, "_hasNotifyDisconnect = false,引发掉线通知");
    account_->NotifyDisconnect(conflict, code);
  }
  // Contacts hear of the lost link even when the account notice was suppressed.
  if (Component* contacts = components_[Index(ComponentKind::kContacts)].get()) {
    contacts->OnLinkLost();
  }
}

bool ManagerBaseImpl::onCertificateCheck(const gloox::CertInfo& info) {
  // gloox combines the failures it found as flags in status, so only a certificate without any of
  // them is accepted.
  return info.status == gloox::CertOk;
}

void ManagerBaseImpl::handleLog(gloox::LogLevel level, gloox::LogArea area,
                                const std::string& message) {
  // Raw stanzas are dropped here, so message contents do not reach the log by this path.
  if (area == gloox::LogAreaXmlIncoming || area == gloox::LogAreaXmlOutgoing) return;
  log4cplus::Logger logger = logging::LoggerConfig::GetLogger(LoggerNameOfArea(area));
  switch (level) {
    case gloox::LogLevelDebug:
      LOG4CPLUS_DEBUG(logger, message);
      break;
    case gloox::LogLevelWarning:
      LOG4CPLUS_WARN(logger, message);
      break;
    case gloox::LogLevelError:
      LOG4CPLUS_ERROR(logger, message);
      break;
    default:
      break;
  }
}

const char* ManagerBaseImpl::ConnectionErrorName(int error) {
  // The index is the numeric value of gloox::ConnectionError, so the names must keep the order of
  // that enum: 0 gives "ConnNoError", 1 "ConnStreamError". Values outside the table get a fixed
  // text.
  static const char* const kNames[] = {"ConnNoError",
                                       "ConnStreamError",
                                       "ConnStreamVersionError",
                                       "ConnStreamClosed",
                                       "ConnProxyAuthRequired",
                                       "ConnProxyAuthFailed",
                                       "ConnProxyNoSupportedAuth",
                                       "ConnIoError",
                                       "ConnParseError",
                                       "ConnConnectionRefused",
                                       "ConnDnsError",
                                       "ConnOutOfMemory",
                                       "ConnNoSupportedAuth",
                                       "ConnTlsFailed",
                                       "ConnTlsNotAvailable",
                                       "ConnCompressionFailed",
                                       "ConnAuthenticationFailed",
                                       "ConnUserDisconnected",
                                       "ConnNotConnected"};
  if (error < 0 || error >= static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) {
    return "ConnectionError(Unknown)";
  }
  return kNames[error];
}

// --- Getters --------------------------------------------------------------------

Component* ManagerBaseImpl::ComponentOf(ComponentKind kind) {
  // Takes no lock itself; the caller must hold managers_mutex_, as Counted does.
  return components_[Index(kind)].get();
}

// Common body of the component getters: the member pointer picks the interface to ask the
// component for. The use is counted before the lookup, so the caller owes a Release even for null.
template <class Interface>
Interface* ManagerBaseImpl::Counted(Interface* (Component::*as)(), ComponentKind kind) {
  uses_.fetch_add(1);
  std::shared_lock<std::shared_mutex> read(managers_mutex_);
  Component* component = ComponentOf(kind);
  return component ? (component->*as)() : nullptr;
}

ConnectionManager* ManagerBaseImpl::GetConnectionManager() {
  // Counted like the component getters, so a null result needs a Release as well.
  uses_.fetch_add(1);
  std::shared_lock<std::shared_mutex> read(managers_mutex_);
  return connection_.get();
}

AccountManager* ManagerBaseImpl::GetAccountManager() {
  uses_.fetch_add(1);
  std::shared_lock<std::shared_mutex> read(managers_mutex_);
  return account_.get();
}

SystemMessageManager* ManagerBaseImpl::GetSystemMessageManager() {
  return Counted(&Component::AsSystemMessageManager, ComponentKind::kSystemMessages);
}
ContactManager* ManagerBaseImpl::GetContactManager() {
  return Counted(&Component::AsContactManager, ComponentKind::kContacts);
}
GroupManager* ManagerBaseImpl::GetGroupManager() {
  return Counted(&Component::AsGroupManager, ComponentKind::kGroups);
}
meeting::MeetingArrange* ManagerBaseImpl::GetMeetingArrange() {
  return Counted(&Component::AsMeetingArrange, ComponentKind::kMeetings);
}
meeting::MeetingManager* ManagerBaseImpl::GetMeetingManager() {
  return Counted(&Component::AsMeetingManager, ComponentKind::kMeetings);
}
p2p::P2PManager* ManagerBaseImpl::GetP2PManager() {
  return Counted(&Component::AsP2PManager, ComponentKind::kP2P);
}
FileShareManager* ManagerBaseImpl::GetFileShareManager() {
  return Counted(&Component::AsFileShareManager, ComponentKind::kFileShare);
}
FileManager* ManagerBaseImpl::GetFileManager() {
  return Counted(&Component::AsFileManager, ComponentKind::kFiles);
}
AppPropertyManager* ManagerBaseImpl::GetAppPropertyManager() {
  return Counted(&Component::AsAppPropertyManager, ComponentKind::kAppProperties);
}
SettingManager* ManagerBaseImpl::GetSettingManager() {
  return Counted(&Component::AsSettingManager, ComponentKind::kSettings);
}

int ManagerBaseImpl::Release() {
  int count = uses_.load();
  do {
    // The count never falls below zero. If two threads release the last use together, one exchange
    // succeeds; the other fails, reloads 0 into count and returns kResultUnmatchedRelease.
    if (count <= 0) return kResultUnmatchedRelease;
  } while (!uses_.compare_exchange_weak(count, count - 1));
  return 0;
}

// Unlike the manager getters this counts no use, so no Release belongs to it. The result is null
// before Run and after Stop.
gloox::RosterManager* ManagerBaseImpl::Roster() {
  std::shared_lock<std::shared_mutex> read(managers_mutex_);
  return roster_.get();
}

}  // namespace im
