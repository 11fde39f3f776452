#include "net/base/AsyncPacketSocket.h"

#include <vector>

namespace network::base {

namespace {
// The packet socket whose signal the current thread is emitting (innermost).
thread_local const AsyncPacketSocket* t_emitting = nullptr;
// Chain of outer emitting sockets, for nested emissions of other sockets.
thread_local int t_depth = 0;
thread_local const AsyncPacketSocket* t_stack[16];
}  // namespace

bool AsyncPacketSocket::IsEmittingOnThisThread() const {
  if (t_emitting == this) return true;
  for (int i = 0; i < t_depth && i < 16; ++i)
    if (t_stack[i] == this) return true;
  return false;
}

AsyncPacketSocket::EmitScope::EmitScope(const AsyncPacketSocket* socket) : previous_(t_emitting) {
  if (t_depth < 16) t_stack[t_depth] = previous_;
  ++t_depth;
  t_emitting = socket;
}

AsyncPacketSocket::EmitScope::~EmitScope() {
  --t_depth;
  t_emitting = previous_;
}

// ---------------------------------------------------------------- TCP

AsyncTCPSocket::AsyncTCPSocket(AsyncTCPAdapter* socket) : socket_(socket) {
  if (socket_) ConnectHandlers(socket_);
}

// Lock discipline of the close paths: the close lock only flips the closed
// flag; signals are disconnected and emitted with none of this socket's
// locks held, so a slot running on the poll thread may close or destroy the
// socket while another thread closes it too.
AsyncTCPSocket::~AsyncTCPSocket() {
  AsyncTCPAdapter* socket = CurrentSocket();
  if (socket && MarkClosed(socket)) {
    // Closed also while the server proof is still pending, so the stream
    // socket leaves the poll set and is disposed of.
    socket->Close();
    DisconnectHandlers(socket);
    socket->SignalCloseEvent.disconnect(this);
  }
  // A close event that closed this socket on another thread may still be
  // finishing: the owner may have reacted to its SignalClose already.
  os::PlainMutexLock lock(in_close_event_lock_);
  while (in_close_event_ != 0) lock.Wait(in_close_event_idle_);
}

AsyncTCPAdapter* AsyncTCPSocket::CurrentSocket() { return socket_.load(); }

bool AsyncTCPSocket::MarkClosed(AsyncTCPAdapter* socket) {
  std::lock_guard<std::recursive_mutex> close(close_lock_);
  std::lock_guard<std::recursive_mutex> send(send_lock_);
  if (closed_ || socket_ != socket) return false;
  closed_ = true;
  return true;
}

void AsyncTCPSocket::ConnectHandlers(AsyncTCPAdapter* socket) {
  socket->SignalConnectEvent.connect(this, &AsyncTCPSocket::OnConnectEvent);
  socket->SignalReadEvent.connect(this, &AsyncTCPSocket::OnReadEvent);
  socket->SignalCloseEvent.connect(this, &AsyncTCPSocket::OnCloseEvent);
  socket->SignalRawData.connect(this, &AsyncTCPSocket::OnRawData);
  socket->SignalWriteBlocked.connect(this, &AsyncTCPSocket::OnWriteBlocked);
  socket->SignalAcceptEvent.connect(this, &AsyncTCPSocket::OnAcceptEvent);
}

// All but the close event, which the callers drop at their own moment.
void AsyncTCPSocket::DisconnectHandlers(AsyncTCPAdapter* socket) {
  socket->SignalConnectEvent.disconnect(this);
  socket->SignalReadEvent.disconnect(this);
  socket->SignalRawData.disconnect(this);
  socket->SignalWriteBlocked.disconnect(this);
  socket->SignalAcceptEvent.disconnect(this);
}

SocketAddress AsyncTCPSocket::GetLocalAddress() {
  std::lock_guard<std::recursive_mutex> lock(send_lock_);
  AsyncTCPAdapter* socket = socket_.load();
  if (closed_ || !socket) return {};
  return socket->GetLocalAddress();
}

SocketAddress AsyncTCPSocket::GetRemoteAddress() {
  std::lock_guard<std::recursive_mutex> lock(send_lock_);
  AsyncTCPAdapter* socket = socket_.load();
  if (closed_ || !socket) return {};
  return socket->GetRemoteAddress();
}

void AsyncTCPSocket::Connect(const SocketAddress& address) {
  AsyncTCPAdapter* socket = CurrentSocket();
  if (socket && !closed_) socket->Connect(address);
}

int AsyncTCPSocket::Send(const void* data, size_t length) {
  std::lock_guard<std::recursive_mutex> lock(send_lock_);
  AsyncTCPAdapter* socket = socket_.load();
  if (closed_ || !socket || GetState() != kPacketConnected) return -1;
  if (!write_gate_.Wait(1)) return 0;
  return socket->Send(data, length);
}

int AsyncTCPSocket::SendDirect(const void* data, size_t length) { return Send(data, length); }

int AsyncTCPSocket::SendTo(const void* data, size_t length, const SocketAddress&) {
  return Send(data, length);
}

int AsyncTCPSocket::Close() {
  write_gate_.Set();
  AsyncTCPAdapter* socket = CurrentSocket();
  if (!socket || !MarkClosed(socket)) return 0;
  const int result = socket->Close();
  DisconnectHandlers(socket);
  socket->SignalCloseEvent.disconnect(this);
  EmitScope scope(this);
  SignalClose.emit(this, 0);
  return result;
}

int AsyncTCPSocket::GetError() {
  std::lock_guard<std::recursive_mutex> lock(send_lock_);
  AsyncTCPAdapter* socket = socket_.load();
  if (closed_ || !socket) return 0;
  return socket->GetError();
}

int AsyncTCPSocket::GetState() {
  std::lock_guard<std::recursive_mutex> lock(send_lock_);
  AsyncTCPAdapter* socket = socket_.load();
  if (closed_ || !socket) return kPacketClosed;
  switch (socket->GetState()) {
    case kRawConnecting:
      return kPacketConnecting;
    case kRawConnected:
      return kPacketConnected;
    default:
      return kPacketClosed;
  }
}

int AsyncTCPSocket::SetOption(int option, int value) {
  std::lock_guard<std::recursive_mutex> lock(send_lock_);
  AsyncTCPAdapter* socket = socket_.load();
  if (closed_ || !socket) return -1;
  return socket->SetOption(option, value);
}

int AsyncTCPSocket::GetOption(int option, int* value) {
  std::lock_guard<std::recursive_mutex> lock(send_lock_);
  AsyncTCPAdapter* socket = socket_.load();
  if (closed_ || !socket) return -1;
  return socket->GetOption(option, value);
}

void AsyncTCPSocket::ReleaseSocket(AsyncTCPSocket* target) {
  std::lock_guard<std::recursive_mutex> lock(send_lock_);
  AsyncTCPAdapter* socket = socket_.load();
  if (!socket || !target || target == this) return;
  target->Close();
  DisconnectHandlers(socket);
  socket->SignalCloseEvent.disconnect(this);
  {
    std::lock_guard<std::recursive_mutex> target_lock(target->send_lock_);
    target->socket_ = socket;
    target->closed_ = false;
    target->ConnectHandlers(socket);
  }
  socket_ = nullptr;
  closed_ = true;
}

void AsyncTCPSocket::OnConnectEvent() {
  AsyncTCPAdapter* socket = CurrentSocket();
  if (!socket || closed_) return;
  socket->SetState(kRawConnected);
  EmitScope scope(this);
  SignalConnect.emit(this);
}

void AsyncTCPSocket::OnReadEvent(const char* data, int length, int* consumed) {
  AsyncTCPAdapter* socket = CurrentSocket();
  if (!socket) return;
  const SocketAddress remote = socket->GetRemoteAddress();
  EmitScope scope(this);
  SignalReadPacket.emit(this, data, static_cast<size_t>(length), remote, consumed);
}

void AsyncTCPSocket::OnRawData(const char* data, int length) {
  EmitScope scope(this);
  SignalRawData.emit(data, length);
}

void AsyncTCPSocket::OnWriteBlocked(bool blocked) {
  if (blocked) {
    write_gate_.Reset();
  } else {
    write_gate_.Set();
  }
}

// Runs under the stream socket's adapter lock (see TcpSocketDispatcher).
// Closed before the emission, so a slot that closes or destroys this socket
// does not report the close a second time.
void AsyncTCPSocket::OnCloseEvent(int error) {
  {
    os::PlainMutexLock lock(in_close_event_lock_);
    ++in_close_event_;
  }
  AsyncTCPAdapter* socket = CurrentSocket();
  if (socket && MarkClosed(socket)) {
    DisconnectHandlers(socket);
    socket->SignalCloseEvent.disconnect(this);
    write_gate_.Set();
    {
      EmitScope scope(this);
      SignalClose.emit(this, error);
    }
    SignalClose.disconnect_all();
  }
  os::PlainMutexLock lock(in_close_event_lock_);
  if (--in_close_event_ == 0) in_close_event_idle_.notify_all();
}

void AsyncTCPSocket::OnAcceptEvent(AsyncTCPAdapter*, bool*) {}

// ---------------------------------------------------------------- UDP

AsyncUDPSocket::AsyncUDPSocket(AsyncUDPAdapter* socket) : socket_(socket) {
  if (!socket_) return;
  socket->SignalReadEvent.connect(this, &AsyncUDPSocket::OnReadEvent);
  socket->SignalCloseEvent.connect(this, &AsyncUDPSocket::OnCloseEvent);
  buffer_.reset(new (std::nothrow) char[kReceiveBufferSize]);
  valid_ = buffer_ != nullptr;
}

AsyncUDPSocket::~AsyncUDPSocket() { Close(); }

AsyncUDPAdapter* AsyncUDPSocket::TakeSocket() { return socket_.exchange(nullptr); }

int AsyncUDPSocket::Close() {
  AsyncUDPAdapter* socket = TakeSocket();
  if (!socket) return -1;
  socket->SignalReadEvent.disconnect(this);
  socket->SignalCloseEvent.disconnect(this);
  return socket->Close();
}

AsyncUDPAdapter* AsyncUDPSocket::CurrentSocket() { return socket_.load(); }

SocketAddress AsyncUDPSocket::GetLocalAddress() {
  AsyncUDPAdapter* socket = CurrentSocket();
  if (!socket) return SocketAddress();
  return socket->GetLocalAddress();
}

SocketAddress AsyncUDPSocket::GetRemoteAddress() {
  AsyncUDPAdapter* socket = CurrentSocket();
  if (!socket) return SocketAddress();
  return socket->GetRemoteAddress();
}

int AsyncUDPSocket::Send(const void* data, size_t length) {
  AsyncUDPAdapter* socket = CurrentSocket();
  if (!socket) return -1;
  return socket->Send(data, length);
}

int AsyncUDPSocket::SendTo(const void* data, size_t length, const SocketAddress& address) {
  AsyncUDPAdapter* socket = CurrentSocket();
  if (!socket) return -1;
  return socket->SendTo(data, length, address);
}

int AsyncUDPSocket::SendBatchTo(const OutgoingDatagram* datagrams, int count,
                                const SocketAddress& address) {
  AsyncUDPAdapter* socket = CurrentSocket();
  if (!socket) return -1;
  return socket->SendBatchTo(datagrams, count, address);
}

int AsyncUDPSocket::GetError() {
  AsyncUDPAdapter* socket = CurrentSocket();
  if (!socket) return 0;
  return socket->GetError();
}

int AsyncUDPSocket::SetOption(int option, int value) {
  AsyncUDPAdapter* socket = CurrentSocket();
  if (!socket) return -1;
  if (option != kOptReceiveCoalescing || value == 0) return socket->SetOption(option, value);
  // The poll thread may read between the two steps: with the flag first it
  // only ever splits buffers, which is harmless while there are none.
  const bool was = coalescing_.exchange(true);
  const int result = socket->SetOption(option, value);
  if (result != 0 && !was) coalescing_.store(false);
  return result;
}

int AsyncUDPSocket::GetOption(int option, int* value) {
  AsyncUDPAdapter* socket = CurrentSocket();
  if (!socket) return -1;
  return socket->GetOption(option, value);
}

namespace {
thread_local bool in_receive_batch = false;
}  // namespace

bool InReceiveBatch() { return in_receive_batch; }

namespace {

// The poll thread's batch buffer: one 64 KiB slot per read, so no datagram
// (and no coalesced run of them) is ever cut short. Shared by every UDP
// socket of the thread (a batch is emitted before the next socket's is
// read); only the pages that datagrams land in are ever touched.
struct ReceiveBatch {
  static constexpr size_t kSlotSize = AsyncUDPSocket::kReceiveBufferSize;
  static constexpr int kCapacity = AsyncUDPSocket::kMaxDatagramsPerEvent * kMaxCoalescedSegments;
  static_assert(kSlotSize >= kCoalescedSlotSize);
  std::unique_ptr<char[]> buffer{new char[kSlotSize * AsyncUDPSocket::kMaxDatagramsPerEvent]};
  std::unique_ptr<ReceivedDatagram[]> datagrams{new ReceivedDatagram[kCapacity]};
  bool in_use = false;
};

}  // namespace

// Takes the datagrams that are already waiting (up to a bound, so other
// sockets of the poll thread get their turn) in one receive call, then emits
// them one by one: one wake-up of the poll thread serves a burst.
void AsyncUDPSocket::OnReadEvent() {
  AsyncUDPAdapter* socket = CurrentSocket();
  if (!socket) return;
  EmitScope scope(this);
  thread_local ReceiveBatch batch;
  // A slot that makes this thread read again (never the case today) gets
  // this socket's own one-datagram buffer instead of the busy batch.
  ReceivedDatagram single;
  std::vector<ReceivedDatagram> nested_split;
  const bool nested = batch.in_use;
  batch.in_use = true;
  const bool coalescing = coalescing_.load();
  int taken;
  const ReceivedDatagram* datagrams = batch.datagrams.get();
  if (nested && coalescing) {
    nested_split.resize(kMaxCoalescedSegments);
    taken = socket->RecvCoalesced(buffer_.get(), kReceiveBufferSize, 1, nested_split.data(),
                                  kMaxCoalescedSegments);
    datagrams = nested_split.data();
  } else if (nested) {
    taken = socket->RecvBatch(buffer_.get(), kReceiveBufferSize, &single, 1);
    datagrams = &single;
  } else if (coalescing) {
    taken =
        socket->RecvCoalesced(batch.buffer.get(), ReceiveBatch::kSlotSize, kMaxDatagramsPerEvent,
                              batch.datagrams.get(), ReceiveBatch::kCapacity);
  } else {
    taken = socket->RecvBatch(batch.buffer.get(), ReceiveBatch::kSlotSize, batch.datagrams.get(),
                              kMaxDatagramsPerEvent);
  }
  const bool was_in_batch = in_receive_batch;
  in_receive_batch = !nested;
  bool open = true;
  for (int i = 0; i < taken; ++i) {
    int length = static_cast<int>(datagrams[i].length);
    SignalReadPacket.emit(this, datagrams[i].data, datagrams[i].length, datagrams[i].sender,
                          &length);
    if (socket_.load() != socket) {  // a slot closed this socket
      open = false;
      break;
    }
  }
  in_receive_batch = was_in_batch;
  if (!nested) batch.in_use = false;
  if (open && taken > 0 && !nested) SignalReadBatchEnd.emit(this);
}

void AsyncUDPSocket::OnCloseEvent(AsyncUDPAdapter*, int error) {
  EmitScope scope(this);
  SignalClose.emit(this, error);
}

}  // namespace network::base
