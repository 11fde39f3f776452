/*
 * Connects the socket interface to the simulated network: calls go to the server, which returns
 * error codes that become -1 and a stored error. Arrivals come back in two steps: the server calls
 * Arrive, which fills the inbox and posts a message, and OnMessage later raises the signal from
 * the queue. Datagrams wait in the inbox until the handler reads them, while stream bytes are
 * handed over with the signal.
 */
#include "VirtualSockets.h"

#include <algorithm>
#include <cstring>

namespace network::base {

int VirtualOptions::Set(int option, int value) {
  os::PlainMutexLock lock(lock_);
  values_[option] = value;
  return 0;
}

int VirtualOptions::Get(int option, int* value) {
  os::PlainMutexLock lock(lock_);
  auto it = values_.find(option);
  // An option that was never set has no default, so reading it fails.
  if (it == values_.end() || value == nullptr) return -1;
  *value = it->second;
  return 0;
}

// --- Datagrams ----------------------------------------------------------------

VirtualUdpSocket::~VirtualUdpSocket() { Shutdown(kHandlerShutdownWaitMs); }

bool VirtualUdpSocket::Create() {
  // A datagram socket has no handshake, so it counts as connected from creation until Close.
  SetState(kRawConnected);
  return true;
}

SocketAddress VirtualUdpSocket::GetLocalAddress() {
  os::PlainMutexLock lock(server_->lock_);
  return local_;
}

int VirtualUdpSocket::Bind(const SocketAddress& address) {
  // The server fills in a missing ip or port on this copy; the caller learns the result from
  // GetLocalAddress.
  SocketAddress local = address;
  const int error = server_->BindUdp(this, &local);
  return error == 0 ? 0 : Fail(error);
}

int VirtualUdpSocket::SendTo(const void* data, size_t length, const SocketAddress& address) {
  {
    // Released before the server is called: the server's lock must not be taken while this one is
    // held.
    os::PlainMutexLock lock(inbox_lock_);
    if (closed_) return Fail(EBADF);
  }
  SocketAddress local;
  const int sent = server_->SendDatagram(this, &local, data, length, address);
  return sent < 0 ? Fail(-sent) : sent;
}

int VirtualUdpSocket::Recv(void* buffer, size_t capacity) {
  SocketAddress ignored;
  return RecvFrom(buffer, capacity, &ignored);
}

int VirtualUdpSocket::RecvFrom(void* buffer, size_t capacity, SocketAddress* address) {
  os::PlainMutexLock lock(inbox_lock_);
  // Close empties the inbox, so a closed socket reports EBADF and an open one EWOULDBLOCK.
  if (inbox_.empty()) return Fail(closed_ ? EBADF : EWOULDBLOCK);
  auto [from, bytes] = std::move(inbox_.front());
  // The datagram goes as a whole: reading 10 bytes with a capacity of 4 returns 4, and the other 6
  // are gone.
  inbox_.pop_front();
  const size_t size = std::min(capacity, bytes.size());
  if (size > 0) std::memcpy(buffer, bytes.data(), size);
  if (address) *address = from;
  return static_cast<int>(size);
}

int VirtualUdpSocket::Close() {
  {
    os::PlainMutexLock lock(inbox_lock_);
    if (closed_) return 0;
    // Set first, so an Arrive that DeliverDue has already lined up finds the socket closed and
    // stores nothing.
    closed_ = true;
    inbox_.clear();
  }
  SetState(kRawClosed);
  server_->CloseUdp(this);
  return 1;
}

bool VirtualUdpSocket::Arrive(const SocketAddress& from, std::string bytes) {
  {
    os::PlainMutexLock lock(inbox_lock_);
    if (closed_) return false;
    inbox_.emplace_back(from, std::move(bytes));
  }
  // One message per datagram, without the bytes: the handler fetches them with RecvFrom.
  return Post(server_->queue(), 0, kMsgVirtualRead);
}

void VirtualUdpSocket::OnMessage(Message* msg) {
  if (msg->message_id == kMsgVirtualRead) SignalReadEvent.emit();
}

// --- Streams ------------------------------------------------------------------

VirtualTcpSocket::~VirtualTcpSocket() { Shutdown(kHandlerShutdownWaitMs); }

bool VirtualTcpSocket::Create() { return true; }

SocketAddress VirtualTcpSocket::GetLocalAddress() {
  os::PlainMutexLock lock(server_->lock_);
  return local_;
}

SocketAddress VirtualTcpSocket::GetRemoteAddress() {
  os::PlainMutexLock lock(server_->lock_);
  return remote_;
}

int VirtualTcpSocket::Bind(const SocketAddress& address) {
  SocketAddress local = address;
  const int error = server_->BindTcp(this, &local);
  return error == 0 ? 0 : Fail(error);
}

int VirtualTcpSocket::Listen(int /*backlog*/) {
  if (!listening_) return Fail(EOPNOTSUPP);
  const int error = server_->Listen(this);
  return error == 0 ? 0 : Fail(error);
}

int VirtualTcpSocket::Connect(const SocketAddress& address) {
  const int error = server_->Connect(this, address);
  if (error != 0) return Fail(error);
  SetState(kRawConnecting);
  return 0;
}

int VirtualTcpSocket::Send(const void* data, size_t length) {
  const int sent = server_->SendStream(this, data, length);
  return sent < 0 ? Fail(-sent) : sent;
}

int VirtualTcpSocket::Close() {
  // The server decides which call closes the socket, and its lock is released again before the
  // inbox lock is taken.
  if (!server_->CloseTcp(this)) return 0;
  SetState(kRawClosed);
  os::PlainMutexLock lock(inbox_lock_);
  // Bytes that arrived but were not yet signalled are discarded.
  inbox_.clear();
  return 1;
}

void VirtualTcpSocket::Arrive(std::string bytes) {
  {
    os::PlainMutexLock lock(inbox_lock_);
    inbox_.push_back(std::move(bytes));
  }
  Post(server_->queue(), 0, kMsgVirtualRead);
}

void VirtualTcpSocket::OnMessage(Message* msg) {
  switch (msg->message_id) {
    case kMsgVirtualRead: {
      std::deque<std::string> chunks;
      {
        os::PlainMutexLock lock(inbox_lock_);
        // Takes everything waiting, so the signals run without the lock and a handler may call
        // Close. With three arrivals before the first message, that message signals three chunks
        // and the other two find nothing.
        chunks.swap(inbox_);
      }
      for (const std::string& chunk : chunks) {
        int consumed = static_cast<int>(chunk.size());
        SignalReadEvent.emit(chunk.data(), static_cast<int>(chunk.size()), &consumed);
      }
      break;
    }
    case kMsgVirtualConnect:
      SetState(kRawConnected);
      SignalConnectEvent.emit();
      break;
    case kMsgVirtualAccept: {
      auto* accepted = static_cast<TypedMessageData<VirtualTcpSocket*>*>(msg->data)->data();
      // A handler must set this to keep the connection; otherwise the socket is closed and the
      // client receives a close.
      bool taken = false;
      SignalAcceptEvent.emit(accepted, &taken);
      // Nobody took the connection: it ends as if refused after the accept.
      if (!taken) accepted->Close();
      break;
    }
    case kMsgVirtualClose: {
      const int error = static_cast<TypedMessageData<int>*>(msg->data)->data();
      // State and error are set before the signal, so a handler that asks the socket sees the
      // final values.
      SetState(kRawClosed);
      SetError(error);
      std::lock_guard<std::recursive_mutex> lock(adapter_lock_);
      SignalCloseEvent.emit(error);
      break;
    }
    default:
      break;
  }
}

}  // namespace network::base
