#include "net/base/AsyncPacketSocket.h"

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

AsyncTCPSocket::~AsyncTCPSocket() {
  // Lock order of the close paths: the stream socket's adapter lock, then
  // the close lock, then the send lock.
  AsyncTCPAdapter* socket = CurrentSocket();
  if (!socket) return;
  std::lock_guard<std::recursive_mutex> adapter(socket->adapter_lock());
  std::lock_guard<std::recursive_mutex> close(close_lock_);
  std::lock_guard<std::recursive_mutex> send(send_lock_);
  if (closed_ || socket_ != socket) return;
  closed_ = true;
  DisconnectHandlers(socket);
  socket->SignalCloseEvent.disconnect(this);
  // Closed also while the server proof is still pending, so the stream
  // socket leaves the poll set and is disposed of.
  socket->Close();
}

AsyncTCPAdapter* AsyncTCPSocket::CurrentSocket() {
  std::lock_guard<std::recursive_mutex> lock(send_lock_);
  return socket_;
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
  if (closed_ || !socket_) return {};
  return socket_->GetLocalAddress();
}

SocketAddress AsyncTCPSocket::GetRemoteAddress() {
  std::lock_guard<std::recursive_mutex> lock(send_lock_);
  if (closed_ || !socket_) return {};
  return socket_->GetRemoteAddress();
}

void AsyncTCPSocket::Connect(const SocketAddress& address) {
  AsyncTCPAdapter* socket = CurrentSocket();
  if (socket && !closed_) socket->Connect(address);
}

int AsyncTCPSocket::Send(const void* data, size_t length) {
  std::lock_guard<std::recursive_mutex> lock(send_lock_);
  if (closed_ || !socket_ || GetState() != kPacketConnected) return -1;
  if (!write_gate_.Wait(1)) return 0;
  return socket_->Send(data, length);
}

int AsyncTCPSocket::SendDirect(const void* data, size_t length) { return Send(data, length); }

int AsyncTCPSocket::SendTo(const void* data, size_t length, const SocketAddress&) {
  return Send(data, length);
}

int AsyncTCPSocket::Close() {
  write_gate_.Set();
  AsyncTCPAdapter* socket = CurrentSocket();
  if (!socket) return 0;
  std::lock_guard<std::recursive_mutex> adapter(socket->adapter_lock());
  {
    std::lock_guard<std::recursive_mutex> close(close_lock_);
    if (closed_ || socket_ != socket) return 0;
    closed_ = true;
  }
  DisconnectHandlers(socket);
  const int result = socket->Close();
  socket->SignalCloseEvent.disconnect(this);
  EmitScope scope(this);
  SignalClose.emit(this, 0);
  return result;
}

int AsyncTCPSocket::GetError() {
  std::lock_guard<std::recursive_mutex> lock(send_lock_);
  if (closed_ || !socket_) return 0;
  return socket_->GetError();
}

int AsyncTCPSocket::GetState() {
  std::lock_guard<std::recursive_mutex> lock(send_lock_);
  if (closed_ || !socket_) return kPacketClosed;
  switch (socket_->GetState()) {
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
  if (closed_ || !socket_) return -1;
  return socket_->SetOption(option, value);
}

int AsyncTCPSocket::GetOption(int option, int* value) {
  std::lock_guard<std::recursive_mutex> lock(send_lock_);
  if (closed_ || !socket_) return -1;
  return socket_->GetOption(option, value);
}

void AsyncTCPSocket::ReleaseSocket(AsyncTCPSocket* target) {
  std::lock_guard<std::recursive_mutex> lock(send_lock_);
  if (!socket_ || !target || target == this) return;
  target->Close();
  AsyncTCPAdapter* socket = socket_;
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
void AsyncTCPSocket::OnCloseEvent(int error) {
  std::lock_guard<std::recursive_mutex> close(close_lock_);
  std::lock_guard<std::recursive_mutex> send(send_lock_);
  if (closed_ || !socket_) return;
  // Closed before the emission, so a slot that closes or destroys this
  // socket does not report the close a second time.
  closed_ = true;
  write_gate_.Set();
  {
    EmitScope scope(this);
    SignalClose.emit(this, error);
  }
  SignalClose.disconnect_all();
  DisconnectHandlers(socket_);
  socket_->SignalCloseEvent.disconnect(this);
}

void AsyncTCPSocket::OnAcceptEvent(AsyncTCPAdapter*, bool*) {}

// ---------------------------------------------------------------- UDP

AsyncUDPSocket::AsyncUDPSocket(AsyncUDPAdapter* socket) : socket_(socket) {
  if (!socket_) return;
  socket_->SignalReadEvent.connect(this, &AsyncUDPSocket::OnReadEvent);
  socket_->SignalCloseEvent.connect(this, &AsyncUDPSocket::OnCloseEvent);
  buffer_.reset(new (std::nothrow) char[kReceiveBufferSize]);
  valid_ = buffer_ != nullptr;
}

AsyncUDPSocket::~AsyncUDPSocket() { Close(); }

AsyncUDPAdapter* AsyncUDPSocket::TakeSocket() {
  std::lock_guard<std::mutex> lock(socket_lock_);
  AsyncUDPAdapter* socket = socket_;
  socket_ = nullptr;
  return socket;
}

int AsyncUDPSocket::Close() {
  AsyncUDPAdapter* socket = TakeSocket();
  if (!socket) return -1;
  socket->SignalReadEvent.disconnect(this);
  socket->SignalCloseEvent.disconnect(this);
  return socket->Close();
}

#define QV_WITH_UDP_SOCKET(fallback)                \
  AsyncUDPAdapter* socket;                          \
  {                                                 \
    std::lock_guard<std::mutex> lock(socket_lock_); \
    socket = socket_;                               \
  }                                                 \
  if (!socket) return fallback

SocketAddress AsyncUDPSocket::GetLocalAddress() {
  QV_WITH_UDP_SOCKET(SocketAddress());
  return socket->GetLocalAddress();
}

SocketAddress AsyncUDPSocket::GetRemoteAddress() {
  QV_WITH_UDP_SOCKET(SocketAddress());
  return socket->GetRemoteAddress();
}

int AsyncUDPSocket::Send(const void* data, size_t length) {
  QV_WITH_UDP_SOCKET(-1);
  return socket->Send(data, length);
}

int AsyncUDPSocket::SendTo(const void* data, size_t length, const SocketAddress& address) {
  QV_WITH_UDP_SOCKET(-1);
  return socket->SendTo(data, length, address);
}

int AsyncUDPSocket::GetError() {
  QV_WITH_UDP_SOCKET(0);
  return socket->GetError();
}

int AsyncUDPSocket::SetOption(int option, int value) {
  QV_WITH_UDP_SOCKET(-1);
  return socket->SetOption(option, value);
}

int AsyncUDPSocket::GetOption(int option, int* value) {
  QV_WITH_UDP_SOCKET(-1);
  return socket->GetOption(option, value);
}

void AsyncUDPSocket::OnReadEvent() {
  QV_WITH_UDP_SOCKET();
  SocketAddress sender;
  const int received = socket->RecvFrom(buffer_.get(), kReceiveBufferSize, &sender);
  if (received < 0) return;
  int length = received;
  EmitScope scope(this);
  SignalReadPacket.emit(this, buffer_.get(), static_cast<size_t>(received), sender, &length);
}

#undef QV_WITH_UDP_SOCKET

void AsyncUDPSocket::OnCloseEvent(AsyncUDPAdapter*, int error) {
  EmitScope scope(this);
  SignalClose.emit(this, error);
}

}  // namespace network::base
