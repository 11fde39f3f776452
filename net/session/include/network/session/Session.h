// The roots of every protocol session: ISession (identity and memory pool)
// and SessionBase (outward signals, the message handler that runs the
// session's timers and deferred steps, and the idle watch).
//
// Threads: a session's messages run on the session context's message
// threads, one at a time (the handler's dispatch lock). Signals fire on the
// thread of the event that caused them: a message thread for timers, the
// socket poll thread or a transport thread for network events. A receiver
// must not delete the emitting session; owners remove sessions from their
// manager, which deletes them on the dispose thread.
//
// Derived classes call Shutdown(kHandlerShutdownWaitMs) at the start of their
// own destructor, so no message reaches a half-destroyed object.
#pragma once

#include <apr_pools.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "net/base/Clock.h"
#include "net/base/MessageQueue.h"
#include "net/base/Sigslot.h"
#include "network/session/SessionKey.h"

namespace network::transport {
struct Candidate;
}

namespace network::session {

class IChannelAdapter;

class ISession : public qvsigslot::has_slots<qvsigslot::multi_threaded_local> {
 public:
  ISession();
  ~ISession() override;
  ISession(const ISession&) = delete;
  ISession& operator=(const ISession&) = delete;

  virtual void Stop() = 0;
  virtual void DisconnectSignals() = 0;
  virtual int Send(const char* data, int len) = 0;

  // A child of the session layer's memory pool, made on first use (once, also
  // when two threads ask at the same time); nullptr when it cannot be made.
  apr_pool_t* GetPool();

  SessionKey& key() { return key_; }
  const SessionKey& key() const { return key_; }

 private:
  SessionKey key_;
  std::mutex pool_lock_;
  std::atomic<apr_pool_t*> pool_{nullptr};
};

class SessionBase : public ISession, public network::base::MessageHandler {
 public:
  // Message ids the base class handles itself; derived sessions number their
  // own messages from kFirstSessionMessage.
  static constexpr uint32_t kMessageCloseNotice = 0;
  static constexpr uint32_t kMessageIdleCheck = 1;
  static constexpr uint32_t kFirstSessionMessage = 2;

  // `queue` runs the session's messages (nullptr: the session context's
  // message thread pool); `clock` gives the idle watch its time (nullptr:
  // the system's monotonic clock). Both outlive the session.
  explicit SessionBase(network::base::MessageQueue* queue = nullptr,
                       network::base::Clock* clock = nullptr);
  ~SessionBase() override;

  // Removes every receiver of SignalData, SignalFailed, SignalIdle,
  // SignalCandidate and SignalWritable; SignalDisconnected keeps its own.
  void DisconnectSignals() override;
  int Send(const char* data, int len) override;
  virtual void AttachAdapter(IChannelAdapter* adapter);
  virtual IChannelAdapter* GetAdapter();
  virtual void OnConnected();
  virtual void StartChannel();
  virtual bool IsWritable();

  // Arms the idle watch: period := period_ms, activity := now, and the check
  // runs after period_ms. SignalIdle fires between one and two periods after
  // the last traffic.
  void ArmIdleWatch(int32_t period_ms);
  // Traffic seen: refreshes the idle watch's reference time while it is armed.
  void NoteActivity();
  int32_t idle_period_ms() const { return idle_period_ms_.load(); }

  // Posts a message to this session (after delay_ms when not 0); false when
  // the session is closing or there is no message queue.
  bool PostToSelf(uint32_t id, int delay_ms = 0, network::base::MessageData* data = nullptr);
  // Removes this session's queued messages of `id` (kMessageIdAny: all).
  void CancelMessages(uint32_t id);
  network::base::MessageQueue* queue() const { return queue_; }

  bool validated() const { return validated_.load(); }
  void set_validated(bool value) { validated_.store(value); }
  bool auto_dispose() const { return auto_dispose_.load(); }
  void set_auto_dispose(bool value) { auto_dispose_.store(value); }

  // The message handler entry: 0 close notice, 1 idle check, then every id
  // but 0 goes to OnSessionMessage. Message thread.
  void OnMessage(network::base::Message* msg) final;

  // Session's own messages (and id 1 after the idle check). Message thread.
  virtual void OnSessionMessage(network::base::Message* msg);

  qvsigslot::signal4<ISession*, std::string, const network::transport::Candidate&, int*>
      SignalCandidate;
  qvsigslot::signal4<SessionBase*, char*, int, int*> SignalData;
  qvsigslot::signal2<SessionBase*, int> SignalDisconnected;
  qvsigslot::signal2<SessionBase*, int> SignalFailed;
  qvsigslot::signal1<SessionBase*> SignalIdle;
  qvsigslot::signal2<SessionBase*, bool> SignalWritable;

 private:
  void OnCloseNotice();
  void OnIdleCheck();

  network::base::MessageQueue* const queue_;
  network::base::Clock* const clock_;
  std::atomic<bool> validated_{false};
  std::atomic<int32_t> idle_period_ms_{0};
  std::atomic<uint64_t> last_activity_ms_{0};
  std::atomic<bool> auto_dispose_{true};
};

}  // namespace network::session
