/*
 * Polls TCP and UDP sockets on one thread and passes what arrives to the dispatcher that owns each
 * socket. CreateOwned records a dispatcher in owned_, Add puts its socket into the poll set and
 * registry_, and PollLoop looks it up there before calling it. Close leads to Remove, which ends
 * the polling and starts the disposal: kLive becomes kDisposalScheduled while a delayed message
 * waits, then kDisposalPosted once the queue has taken over the deletion. registry_lock_ guards
 * owned_ and registry_.
 */
#include "net/base/SocketServer.h"

#include <apr_time.h>

#include <algorithm>
#include <cstring>

#include "ThreadNames.h"

namespace network::base {

namespace {
constexpr int kTaskPriorityHigh = 191;  // APR-util's high task priority
constexpr size_t kTcpReadBufferSize = 4096;
}  // namespace

// ---------------------------------------------------------------- dispatcher

void Dispatcher::OnMessage(Message* msg) {
  if (msg->message_id == kMsgDispose) server_->OnDisposalDue(this);
}

void Dispatcher::LeaveServer() {
  if (!removed_) server_->Remove(this);
}

void Dispatcher::DetachFromServer() {
  // Once the disposal is posted the dispatcher has already left owned_, and the server may be
  // gone, so server_ must not be touched.
  if (disposal_state_ != kDisposalPosted) server_->Forget(this);
}

AsyncTCPAdapter::~AsyncTCPAdapter() {
  std::lock_guard<std::recursive_mutex> adapter(adapter_lock_);
  std::lock_guard<std::recursive_mutex> destroy(destroy_lock_);
  socket_.Close();
}

// ---------------------------------------------------------------- TCP

TcpSocketDispatcher::TcpSocketDispatcher(APRSocketServer* server)
    : Dispatcher(server), challenge_(new uint8_t[kChallengeSize]) {}

TcpSocketDispatcher::~TcpSocketDispatcher() {
  Shutdown(kHandlerShutdownWaitMs);
  Close();
  // Takes the pointer out of owned_, or the server's destructor would delete this object a second
  // time.
  DetachFromServer();
}

bool TcpSocketDispatcher::Create() { return socket_.Create(kSocketTcp); }

int TcpSocketDispatcher::Connect(const SocketAddress& address) {
  int result = socket_.Connect(address);
  // A TCP socket joins the poll set only after its connect call has succeeded; UDP sockets join in
  // Create.
  if (result == 0 && !server_->Add(this, &socket_)) result = -1;  // full poll set
  // The failure is returned and also posted, so the close event comes from the queue and not from
  // inside this call.
  if (result != 0) Post(server_->queue(), 0, kMsgCloseAfterFailedConnect);
  return result;
}

int TcpSocketDispatcher::Listen(int) { return -1; }

int TcpSocketDispatcher::Close() {
  // Returns 1 when this call closed the socket, and 0 when it was closed before or the close
  // failed. The dispatcher leaves the poll set first, so no closed socket is polled.
  std::lock_guard<std::recursive_mutex> lock(close_lock_);
  if (closed_) return 0;
  closed_ = true;
  LeaveServer();
  return socket_.Close() == 0 ? 1 : 0;
}

void TcpSocketDispatcher::OnMessage(Message* msg) {
  if (msg->message_id == kMsgCloseAfterFailedConnect) {
    OnClose(0);
  } else {
    Dispatcher::OnMessage(msg);
  }
}

// The socket is closed and the state set before the signal, so handlers already see a closed
// connection.
void TcpSocketDispatcher::OnClose(int error) {
  Close();
  SetState(kRawClosed);
  std::lock_guard<std::recursive_mutex> lock(adapter_lock_);
  SignalCloseEvent.emit(error);
}

int TcpSocketDispatcher::OnRead(const char* data, int length) {
  if (!answered_) {
    // The stream opens with a challenge of kChallengeSize bytes, which may arrive in pieces. If 10
    // bytes are still missing and 25 arrive, 10 complete the challenge and the other 15 go on as
    // data below.
    const size_t take = std::min(kChallengeSize - challenge_received_, static_cast<size_t>(length));
    std::memcpy(challenge_.get() + challenge_received_, data, take);
    challenge_received_ += take;
    if (challenge_received_ < kChallengeSize) return 0;

    const std::string key = GetConnectionKey();
    const auto answer = AnswerChallenge(key, challenge_.get(), kChallengeSize);
    // The size is cast to int so that a negative result from Send also counts as a failure. In an
    // unsigned comparison it would look like a huge success.
    if (Send(answer.data(), answer.size()) < static_cast<int>(answer.size())) {
      // The server would not take the answer: the connection is useless.
      OnClose(0);
      return 0;
    }
    challenge_.reset();
    answered_ = true;
    // Users hear of the connection only now, after the answer has been sent, and before any data
    // from the same read.
    SignalConnectEvent.emit();
    data += take;
    length -= static_cast<int>(take);
    if (length <= 0) return 0;
  }
  // Starts at the full length, so a handler that leaves it alone counts as having read everything.
  int consumed = length;
  SignalReadEvent.emit(data, length, &consumed);
  return consumed;
}

// ---------------------------------------------------------------- UDP

UdpSocketDispatcher::UdpSocketDispatcher(APRSocketServer* server) : Dispatcher(server) {}

UdpSocketDispatcher::~UdpSocketDispatcher() {
  Close();
  Shutdown(kHandlerShutdownWaitMs);
  DetachFromServer();
}

bool UdpSocketDispatcher::Create() {
  if (!socket_.Create(kSocketUdp)) return false;
  if (!server_->Add(this, &socket_)) {
    socket_.Close();
    return false;
  }
  return true;
}

int UdpSocketDispatcher::Close() {
  std::lock_guard<std::recursive_mutex> lock(close_lock_);
  if (closed_) return 0;
  closed_ = true;
  LeaveServer();
  return socket_.Close() == 0 ? 1 : 0;
}

int UdpSocketDispatcher::RecvBatch(char* buffer, size_t slot_size, ReceivedDatagram* out,
                                   int count) {
  return socket_.RecvBatch(buffer, slot_size, out, count);
}

int UdpSocketDispatcher::RecvCoalesced(char* buffer, size_t slot_size, int slots,
                                       ReceivedDatagram* out, int capacity) {
  return socket_.RecvCoalesced(buffer, slot_size, slots, out, capacity);
}

int UdpSocketDispatcher::SendBatchTo(const OutgoingDatagram* datagrams, int count,
                                     const SocketAddress& to) {
  return socket_.SendBatchTo(datagrams, count, to);
}

// Nothing is read here; a handler fetches the datagrams with RecvBatch or RecvCoalesced.
void UdpSocketDispatcher::OnReadable() { SignalReadEvent.emit(); }

// ---------------------------------------------------------------- server

APRSocketServer::APRSocketServer(apr_pool_t* pool, MessageQueue* queue)
    : pool_(pool), queue_(queue) {
  if (apr_pool_create(&poll_memory_, pool_) != APR_SUCCESS) {
    poll_memory_ = nullptr;
    return;
  }
  // Sockets are added and removed on other threads while the poll thread waits, hence the
  // thread-safe flag. The wakeable flag lets the destructor interrupt that wait.
  if (apr_pollset_create(&pollset_, kPollSetCapacity, poll_memory_,
                         APR_POLLSET_THREADSAFE | APR_POLLSET_WAKEABLE) != APR_SUCCESS) {
    pollset_ = nullptr;
    return;
  }
  if (apr_pool_create(&thread_memory_, pool_) != APR_SUCCESS) {
    thread_memory_ = nullptr;
    return;
  }
  if (apr_thread_pool_create(&poll_pool_, 1, 1, thread_memory_) != APR_SUCCESS) {
    poll_pool_ = nullptr;
    return;
  }
  apr_thread_pool_push(poll_pool_, &APRSocketServer::PollTask, this, kTaskPriorityHigh, nullptr);
}

APRSocketServer::~APRSocketServer() {
  // Cleared before the wakeup, or the poll thread could wake, find it still set and wait again.
  // The thread must have ended before the dispatchers it calls are deleted.
  running_ = false;
  if (pollset_) apr_pollset_wakeup(pollset_);
  if (poll_pool_) {
    while (apr_thread_pool_tasks_count(poll_pool_) > 0) apr_sleep(10 * 1000);
    apr_thread_pool_destroy(poll_pool_);  // joins the poll thread
    poll_pool_ = nullptr;
  }
  std::set<Dispatcher*> owned;
  {
    os::PlainMutexLock lock(registry_lock_);
    // Swapped out under the lock and deleted outside it, because each dispatcher's destructor
    // calls Forget, which takes this lock and erases from owned_. A disposal message arriving now
    // finds owned_ empty and backs off.
    owned.swap(owned_);
  }
  for (Dispatcher* dispatcher : owned) delete dispatcher;
  if (thread_memory_) apr_pool_destroy(thread_memory_);
  if (poll_memory_) apr_pool_destroy(poll_memory_);
}

template <class D>
D* APRSocketServer::CreateOwned() {
  auto* dispatcher = new D(this);
  {
    os::PlainMutexLock lock(registry_lock_);
    owned_.insert(dispatcher);
  }
  if (!dispatcher->Create()) {
    delete dispatcher;  // leaves owned_ through its destructor
    return nullptr;
  }
  return dispatcher;
}

AsyncTCPAdapter* APRSocketServer::CreateTcpSocket(bool listening) {
  return listening ? nullptr : CreateOwned<TcpSocketDispatcher>();
}

AsyncUDPAdapter* APRSocketServer::CreateUdpSocket() { return CreateOwned<UdpSocketDispatcher>(); }

bool APRSocketServer::Add(Dispatcher* dispatcher, APRSocket* socket) {
  if (!pollset_ || !socket->apr_socket()) return false;
  os::PlainMutexLock lock(registry_lock_);
  // Adding a dispatcher twice succeeds and changes nothing.
  if (registry_.count(dispatcher)) return true;
  if (registry_.size() >= static_cast<size_t>(kPollSetCapacity)) return false;
  // The entry keeps the descriptor because taking the socket out of the poll set needs it again.
  // Its client_data is how PollLoop gets back to the dispatcher.
  Entry entry{socket, {}};
  entry.descriptor.p = poll_memory_;
  entry.descriptor.desc_type = APR_POLL_SOCKET;
  entry.descriptor.reqevents = APR_POLLIN;
  entry.descriptor.desc.s = socket->apr_socket();
  entry.descriptor.client_data = dispatcher;
  if (apr_pollset_add(pollset_, &entry.descriptor) != APR_SUCCESS) return false;
  registry_.emplace(dispatcher, entry);
  return true;
}

void APRSocketServer::Remove(Dispatcher* dispatcher) {
  {
    os::PlainMutexLock lock(registry_lock_);
    // Set even for a dispatcher that was never polled, such as a TCP socket that did not connect;
    // its disposal is scheduled all the same.
    dispatcher->removed_ = true;
    auto it = registry_.find(dispatcher);
    if (it != registry_.end()) {
      apr_pollset_remove(pollset_, &it->second.descriptor);
      registry_.erase(it);
    }
  }
  ScheduleDisposal(dispatcher);
}

size_t APRSocketServer::polled_count() {
  os::PlainMutexLock lock(registry_lock_);
  return registry_.size();
}

size_t APRSocketServer::undisposed_count() {
  os::PlainMutexLock lock(registry_lock_);
  return owned_.size();
}

void APRSocketServer::ScheduleDisposal(Dispatcher* dispatcher) {
  int expected = Dispatcher::kLive;
  // Only the call that moves the state on from kLive posts the message, so repeated calls schedule
  // one disposal.
  if (!dispatcher->disposal_state_.compare_exchange_strong(expected,
                                                           Dispatcher::kDisposalScheduled)) {
    return;
  }
  if (!queue_) return;  // deleted with the server
  queue_->Clear(dispatcher, kMsgDispose);
  dispatcher->Post(queue_, disposal_delay_ms_, kMsgDispose);
}

// The hand-over happens under the registry lock: once the dispatcher has
// left owned_ the server's destructor no longer waits for it, so the server
// may go as soon as the lock is free, and nothing of it is read after that.
void APRSocketServer::OnDisposalDue(Dispatcher* dispatcher) {
  os::PlainMutexLock lock(registry_lock_);
  if (owned_.erase(dispatcher) == 0) return;  // the server is deleting it
  // Set before the post, because the queue may delete the dispatcher at once and its destructor
  // reads this state.
  dispatcher->disposal_state_ = Dispatcher::kDisposalPosted;
  if (!queue_->Post(nullptr, kMessageIdDispose, new DisposeData<Dispatcher>(dispatcher))) {
    // The queue is stopping: leave it to the server's destructor. The
    // payload is not deleted, it would delete the running dispatcher.
    dispatcher->disposal_state_ = Dispatcher::kDisposalScheduled;
    owned_.insert(dispatcher);
  }
}

// Called from the dispatchers' destructors, and does nothing for one the server no longer knows.
void APRSocketServer::Forget(Dispatcher* dispatcher) {
  os::PlainMutexLock lock(registry_lock_);
  owned_.erase(dispatcher);
  auto it = registry_.find(dispatcher);
  if (it != registry_.end()) {
    apr_pollset_remove(pollset_, &it->second.descriptor);
    registry_.erase(it);
  }
}

void* APR_THREAD_FUNC APRSocketServer::PollTask(apr_thread_t*, void* param) {
  static_cast<APRSocketServer*>(param)->PollLoop();
  return nullptr;
}

void APRSocketServer::PollLoop() {
  NameThisThreadOnce(kPollThreadName);
  char buffer[kTcpReadBufferSize];
  while (running_) {
    apr_int32_t count = 0;
    const apr_pollfd_t* signalled = nullptr;
    // APR counts in microseconds, hence the factor 1000. A timeout also counts as no success and
    // leads back to the check of running_.
    if (apr_pollset_poll(pollset_, static_cast<apr_interval_time_t>(kPollTimeoutMs) * 1000, &count,
                         &signalled) != APR_SUCCESS) {
      continue;
    }
    for (apr_int32_t i = 0; i < count && running_; ++i) {
      auto* dispatcher = static_cast<Dispatcher*>(signalled[i].client_data);
      APRSocket* socket;
      {
        os::PlainMutexLock lock(registry_lock_);
        // A handler called earlier in this round may have closed this dispatcher, so the pointer
        // serves only as a key until registry_ confirms it.
        auto it = registry_.find(dispatcher);
        if (it == registry_.end()) continue;
        socket = it->second.socket;
      }
      if (socket->kind() == kSocketTcp) {
        const int received = socket->Recv(buffer, sizeof(buffer));
        // Zero, the end of the stream, and a negative result are both treated as a close.
        if (received > 0) {
          dispatcher->OnRead(buffer, received);
        } else {
          dispatcher->OnClose(0);
        }
      } else {
        dispatcher->OnReadable();
      }
    }
  }
}

}  // namespace network::base
