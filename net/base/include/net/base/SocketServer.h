// The socket server: creates TCP and UDP sockets and watches all of them with
// one poll thread ("APRSocketServer::PollLoop", at most 256 sockets, 100 ms
// poll time-out). Each socket is a dispatcher that turns the poll thread's
// findings into the adapter signals of AsyncAdapters.h.
//
// Every TCP connection proves itself before it counts as connected: it
// answers the server's 26-byte challenge with the 20-byte HMAC-SHA1 of it
// under the connection key (ConnectionKey.h); only then SignalConnectEvent
// fires, and the following bytes arrive as SignalReadEvent.
//
// Lifetime: a dispatcher that leaves the poll set (Close) is deleted on the
// dispose thread 60 s later (the disposal delay), so late events of the poll
// thread find a live object; nothing else deletes it. Dispatchers still
// waiting for their disposal when the server is destroyed are deleted by the
// server, after its poll thread has stopped.
#pragma once

#include <apr_poll.h>
#include <apr_pools.h>
#include <apr_thread_pool.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "net/base/AsyncAdapters.h"
#include "net/base/ConnectionKey.h"
#include "net/base/MessageQueue.h"
#include "os/Sync.h"

namespace network::base {

class APRSocketServer;

// Message ids of the dispatchers.
constexpr uint32_t kMsgCloseAfterFailedConnect = 241;
constexpr uint32_t kMsgDispose = 242;
constexpr int kDefaultDisposalDelayMs = 60000;
constexpr int kPollSetCapacity = 256;
constexpr int kPollTimeoutMs = 100;

// What the poll thread talks to.
class Dispatcher : public MessageHandler {
 public:
  enum DisposalState { kLive = 0, kDisposalScheduled = 1, kDisposalPosted = 2 };

  explicit Dispatcher(APRSocketServer* server) : server_(server) {}
  ~Dispatcher() override = default;

  void OnMessage(Message* msg) override;
  // Poll thread: stream bytes; answers the bytes consumed.
  virtual int OnRead(const char*, int) { return -1; }
  // Poll thread (or a message thread): the connection failed or ended.
  virtual void OnClose(int) {}
  // Poll thread: a datagram is waiting.
  virtual void OnReadable() {}

  int disposal_state() const { return disposal_state_; }

 protected:
  friend class APRSocketServer;
  // Leaves the server's poll set once and schedules the disposal.
  void LeaveServer();
  // Called by destructors: the server forgets this dispatcher.
  void DetachFromServer();

  APRSocketServer* const server_;
  std::atomic<int> disposal_state_{kLive};
  std::atomic<bool> removed_{false};
};

class TcpSocketDispatcher : public AsyncTCPAdapter, public Dispatcher {
 public:
  explicit TcpSocketDispatcher(APRSocketServer* server);
  ~TcpSocketDispatcher() override;

  bool Create() override;
  // Blocks for at most 5 s. On success the socket joins the poll set; on
  // failure SignalCloseEvent(0) follows from a message thread.
  int Connect(const SocketAddress& address) override;
  int Listen(int backlog) override;
  // Once: leaves the poll set and closes; 1 when the socket closed, else 0.
  int Close() override;

  void OnMessage(Message* msg) override;
  int OnRead(const char* data, int length) override;
  void OnClose(int error) override;

 private:
  std::unique_ptr<uint8_t[]> challenge_;
  size_t challenge_received_ = 0;
  bool answered_ = false;
  std::atomic<bool> closed_{false};
  std::recursive_mutex close_lock_;
};

class UdpSocketDispatcher : public AsyncUDPAdapter, public Dispatcher {
 public:
  explicit UdpSocketDispatcher(APRSocketServer* server);
  ~UdpSocketDispatcher() override;

  // Creates the socket and joins the poll set; false when either fails (a
  // full poll set included).
  bool Create() override;
  int Close() override;
  // One system call for the whole batch (the APR socket's recvmmsg).
  int RecvBatch(char* buffer, size_t slot_size, ReceivedDatagram* out, int count) override;
  int RecvCoalesced(char* buffer, size_t slot_size, int slots, ReceivedDatagram* out,
                    int capacity) override;
  // The APR socket's batch send (segmentation offload or sendmmsg).
  int SendBatchTo(const OutgoingDatagram* datagrams, int count, const SocketAddress& to) override;
  void OnReadable() override;

 private:
  std::atomic<bool> closed_{false};
  std::recursive_mutex close_lock_;
};

class SocketServer {
 public:
  virtual ~SocketServer() = default;
  // Listening sockets are refused (nullptr).
  virtual AsyncTCPAdapter* CreateTcpSocket(bool listening) = 0;
  virtual AsyncUDPAdapter* CreateUdpSocket() = 0;
};

class APRSocketServer : public SocketServer {
 public:
  // `pool` holds the poll set; `queue` runs the dispatchers' messages (the
  // process's message thread pool).
  APRSocketServer(apr_pool_t* pool, MessageQueue* queue);
  // Stops the poll thread (within one poll time-out), then deletes the
  // dispatchers still waiting for their disposal.
  ~APRSocketServer() override;

  AsyncTCPAdapter* CreateTcpSocket(bool listening) override;
  AsyncUDPAdapter* CreateUdpSocket() override;

  bool Add(Dispatcher* dispatcher, APRSocket* socket);
  // Leaves the poll set (when in it) and schedules the disposal.
  void Remove(Dispatcher* dispatcher);

  bool running() const { return running_; }
  // The poll set and the poll thread exist.
  bool valid() const { return pollset_ != nullptr && poll_pool_ != nullptr; }
  // Dispatchers made here and not yet handed to the dispose thread.
  size_t undisposed_count();
  MessageQueue* queue() const { return queue_; }
  size_t polled_count();
  // The delay between leaving the poll set and the deletion (tests shorten it).
  void SetDisposalDelay(int milliseconds) { disposal_delay_ms_ = milliseconds; }
  int disposal_delay() const { return disposal_delay_ms_; }

 private:
  friend class Dispatcher;
  struct Entry {
    APRSocket* socket;
    apr_pollfd_t descriptor;
  };
  // A new dispatcher of kind D, owned here, with its socket made; null when
  // the socket cannot be made.
  template <class D>
  D* CreateOwned();
  static void* APR_THREAD_FUNC PollTask(apr_thread_t* thread, void* param);
  void PollLoop();
  void ScheduleDisposal(Dispatcher* dispatcher);
  void OnDisposalDue(Dispatcher* dispatcher);
  void Forget(Dispatcher* dispatcher);

  apr_pool_t* pool_ = nullptr;
  apr_pool_t* poll_memory_ = nullptr;
  apr_pool_t* thread_memory_ = nullptr;
  MessageQueue* const queue_;
  apr_pollset_t* pollset_ = nullptr;
  apr_thread_pool_t* poll_pool_ = nullptr;
  os::PlainMutex registry_lock_;
  std::map<Dispatcher*, Entry> registry_ GUARDED_BY(registry_lock_);
  std::set<Dispatcher*> owned_ GUARDED_BY(registry_lock_);  // created here and not yet handed to the dispose thread
  std::atomic<bool> running_{true};
  std::atomic<int> disposal_delay_ms_{kDefaultDisposalDelayMs};
};

}  // namespace network::base
