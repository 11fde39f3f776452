/*
 * Puts a packet socket or a channel transport behind one adapter interface. Incoming data runs
 * from the transport's signal through a slot into Deliver, which emits it directly or feeds it to
 * the packet filter; the filter hands packets back through OnPacket. Outgoing calls go to the
 * transport under a lock and return a fixed value when there is none. Transport signals call in
 * with their own locks held, so a transport is taken out of its member under the adapter's lock
 * but disconnected and destroyed after that lock is released.
 */
#include "network/session/ChannelAdapter.h"

#include "net/base/BaseSingletonAllocator.h"

namespace network::session {

using network::base::AsyncPacketSocket;
using network::base::SocketAddress;

// ---- IChannelAdapter ------------------------------------------------------

IChannelAdapter::~IChannelAdapter() { DropFilter(); }

// The derived destructors call this too, so that the filter, which can call the virtual Close
// through OnError, is gone while their part of the object still exists. The lock makes it wait for
// a delivery on another thread.
void IChannelAdapter::DropFilter() {
  std::lock_guard<std::recursive_mutex> lock(adapter_lock_);
  filter_.reset();
}

// Takes ownership and deletes the previous filter. Null is ignored and keeps the present one. The
// pointer must not be the filter already installed, since that would be deleted before SetSink is
// called on it.
void IChannelAdapter::SetPacketFilter(IPacketFilter* filter) {
  if (filter == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(adapter_lock_);
  filter_.reset(filter);
  filter_->SetSink(this);
}

// Takes the adapter lock and then the feed lock, the same order as Deliver. The feed lock is not
// recursive, so a slot running inside Feed must not call this.
void IChannelAdapter::ResetPacketFilter() {
  std::lock_guard<std::recursive_mutex> lock(adapter_lock_);
  if (!filter_) return;
  std::lock_guard<std::mutex> feed(filter_->FeedLock());
  filter_->Reset();
}

// A filtered packet has no result slot from the transport, so listeners get a local one preset to
// the packet's length, and what they store in it is dropped.
void IChannelAdapter::OnPacket(const char* data, int len) {
  int result = len;
  SignalRead.emit(this, data, len, &result);
}

void IChannelAdapter::OnError() { Close(); }

// The lock is held through the feed or the emission, so the filter cannot be replaced by another
// thread meanwhile. With a filter, empty input is dropped and the result is left unwritten;
// without one, even empty input reaches the listeners.
void IChannelAdapter::Deliver(const char* data, int len, int* result) {
  std::lock_guard<std::recursive_mutex> lock(adapter_lock_);
  if (filter_) {
    if (data == nullptr || len <= 0) return;
    std::lock_guard<std::mutex> feed(filter_->FeedLock());
    filter_->Feed(data, len);
    return;
  }
  SignalRead.emit(this, data, len, result);
}

// Called ahead of closing, so that the teardown which follows is not reported to listeners.
void IChannelAdapter::DisconnectOutwardSignals() {
  SignalConnected.disconnect_all();
  SignalRead.disconnect_all();
  SignalNewConnection.disconnect_all();
  SignalClosed.disconnect_all();
  SignalCandidate.disconnect_all();
}

// ---- SocketMaker ----------------------------------------------------------

SocketMaker SocketMaker::FromBaseSingletons() {
  // The functions look the singleton up on each call instead of keeping it, so the maker may
  // outlive the factory or be made before it. Creation then gives null.
  SocketMaker maker;
  maker.create_tcp = [](const SocketAddress& remote) -> AsyncPacketSocket* {
    auto* base = network::base::BaseSingletonAllocator::Instance();
    if (base == nullptr || base->GetSocketFactory() == nullptr) return nullptr;
    return base->GetSocketFactory()->CreateClientTcpSocket(SocketAddress("0.0.0.0", 0), remote,
                                                           false);
  };
  maker.create_udp = []() -> AsyncPacketSocket* {
    auto* base = network::base::BaseSingletonAllocator::Instance();
    if (base == nullptr || base->GetSocketFactory() == nullptr) return nullptr;
    return base->GetSocketFactory()->CreateUdpSocket(SocketAddress("0.0.0.0", 0), 0, 0);
  };
  maker.destroy = [](AsyncPacketSocket* socket) {
    auto* base = network::base::BaseSingletonAllocator::Instance();
    if (base != nullptr && base->GetSocketFactory() != nullptr) {
      base->GetSocketFactory()->DestroySocket(socket);
    } else {
      // With the factory gone, the socket is closed and deleted directly so that it is not leaked.
      socket->Close();
      delete socket;
    }
  };
  return maker;
}

// ---- AsyncSocketAdapter ---------------------------------------------------

AsyncSocketAdapter::AsyncSocketAdapter(AsyncPacketSocket* socket, SocketMaker maker)
    : maker_(std::move(maker)), socket_(socket) {
  // The adapter takes the socket over and gives it back through the maker's destroy function. Null
  // is allowed: sends return 0 until Reconnect makes one.
  if (socket_ != nullptr) Attach(socket_);
}

// Once Shutdown returns, reads are turned away and the socket is gone, so the filter can be
// dropped last.
AsyncSocketAdapter::~AsyncSocketAdapter() {
  Shutdown();
  disconnect_all();
  DropFilter();
}

void AsyncSocketAdapter::Attach(AsyncPacketSocket* socket) {
  socket->SignalReadPacket.connect(this, &AsyncSocketAdapter::OnSocketRead);
  socket->SignalConnect.connect(this, &AsyncSocketAdapter::OnSocketConnect);
  socket->SignalClose.connect(this, &AsyncSocketAdapter::OnSocketClose);
  socket->SignalNewConnection.connect(this, &AsyncSocketAdapter::OnSocketNewConnection);
  socket->SignalRawData.connect(this, &AsyncSocketAdapter::OnSocketRawData);
}

void AsyncSocketAdapter::Detach(AsyncPacketSocket* socket) {
  socket->SignalReadPacket.disconnect(this);
  socket->SignalConnect.disconnect(this);
  socket->SignalClose.disconnect(this);
  socket->SignalNewConnection.disconnect(this);
  socket->SignalRawData.disconnect(this);
  socket->SignalAddressReady.disconnect(this);
}

// Taking both locks waits for a read or an accept running on another thread. Once this returns
// with true set, later ones see the flag and turn back. The locks are recursive, so a slot may
// close the adapter from within its own delivery.
void AsyncSocketAdapter::SetClosing(bool closing) {
  std::lock_guard<std::recursive_mutex> delivery(delivery_lock_);
  std::lock_guard<std::recursive_mutex> accept(accept_lock_);
  closing_ = closing;
}

void AsyncSocketAdapter::DropSocket() {
  // Deliveries stop first. No lock is held while the socket's signals are
  // left: a delivery that is running holds the signal's lock and may close
  // this adapter (a bad frame), which takes the socket lock.
  SetClosing(true);
  AsyncPacketSocket* socket = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(socket_lock_);
    socket = socket_;
    // Clearing the member under the lock lets just one of two concurrent drops get the pointer;
    // the other finds null and leaves.
    socket_ = nullptr;
  }
  if (socket == nullptr) return;
  Detach(socket);
  if (maker_.destroy) maker_.destroy(socket);
}

// Can be repeated: a second call finds no socket and ends there, which the destructor relies on
// after an explicit Shutdown.
void AsyncSocketAdapter::Shutdown() {
  SetClosing(true);
  DisconnectOutwardSignals();
  DropSocket();
}

bool AsyncSocketAdapter::HasSocket() {
  std::lock_guard<std::recursive_mutex> lock(socket_lock_);
  return socket_ != nullptr;
}

SocketAddress AsyncSocketAdapter::GetLocalAddress() {
  std::lock_guard<std::recursive_mutex> lock(socket_lock_);
  return socket_ != nullptr ? socket_->GetLocalAddress() : SocketAddress();
}

SocketAddress AsyncSocketAdapter::GetRemoteAddress() {
  std::lock_guard<std::recursive_mutex> lock(socket_lock_);
  return socket_ != nullptr ? socket_->GetRemoteAddress() : SocketAddress();
}

void AsyncSocketAdapter::Reconnect(const SocketAddress& remote) {
  DropSocket();
  // A partial frame of the old connection must never join the new stream.
  ResetPacketFilter();
  // DropSocket left the flag raised. It must be lowered before the new socket is attached, or that
  // socket's data would be turned away. If no socket can be made, the adapter stays open but
  // empty.
  SetClosing(false);
  AsyncPacketSocket* socket = maker_.create_tcp ? maker_.create_tcp(remote) : nullptr;
  if (socket == nullptr) return;
  // Joining the socket's signals takes their locks: not under the socket lock.
  Attach(socket);
  std::lock_guard<std::recursive_mutex> lock(socket_lock_);
  // No lock was held while the socket was made, so two calls can get this far. The later one
  // destroys its own socket and keeps the one already stored.
  if (socket_ != nullptr) {  // another reconnection came first
    Detach(socket);
    if (maker_.destroy) maker_.destroy(socket);
    return;
  }
  // Stored before Connect, so that a slot run by the connection attempt already finds the socket.
  socket_ = socket;
  socket_->Connect(remote);
}

// The lock is held for the whole call so that DropSocket cannot destroy the socket under it. The
// same holds for the calls below.
int AsyncSocketAdapter::SendRaw(const char* data, int len) {
  std::lock_guard<std::recursive_mutex> lock(socket_lock_);
  if (socket_ == nullptr) return 0;
  return socket_->SendDirect(data, static_cast<size_t>(len));
}

int AsyncSocketAdapter::Send(const char* data, int len) {
  std::lock_guard<std::recursive_mutex> lock(socket_lock_);
  if (socket_ == nullptr) return 0;
  return socket_->Send(data, static_cast<size_t>(len));
}

int AsyncSocketAdapter::SendTo(const char* data, int len, const SocketAddress& to) {
  std::lock_guard<std::recursive_mutex> lock(socket_lock_);
  if (socket_ == nullptr) return 0;
  return socket_->SendTo(data, static_cast<size_t>(len), to);
}

// Closes the socket but keeps it in place; only DropSocket lets go of it. A filter error can
// therefore close from within a delivery without destroying the socket that is delivering.
int AsyncSocketAdapter::Close() {
  std::lock_guard<std::recursive_mutex> lock(socket_lock_);
  return socket_ != nullptr ? socket_->Close() : 0;
}

int AsyncSocketAdapter::SetOption(int option, int value) {
  std::lock_guard<std::recursive_mutex> lock(socket_lock_);
  return socket_ != nullptr ? socket_->SetOption(option, value) : 0;
}

int AsyncSocketAdapter::GetError() {
  std::lock_guard<std::recursive_mutex> lock(socket_lock_);
  return socket_ != nullptr ? socket_->GetError() : 0;
}

int AsyncSocketAdapter::GetOption(int option, int* value) {
  std::lock_guard<std::recursive_mutex> lock(socket_lock_);
  return socket_ != nullptr ? socket_->GetOption(option, value) : 0;
}

void AsyncSocketAdapter::OnRawSent(const char* data, int len) { SignalRawSent.emit(data, len); }

void AsyncSocketAdapter::SetAcceptedSource(const SocketAddress& source) {
  std::lock_guard<std::recursive_mutex> delivery(delivery_lock_);
  accepted_source_ = source;
}

void AsyncSocketAdapter::OnSocketRead(AsyncPacketSocket*, const char* data, size_t len,
                                      const SocketAddress& from, int* result) {
  std::lock_guard<std::recursive_mutex> delivery(delivery_lock_);
  if (closing_) return;
  // A default address means no restriction. Otherwise packets from another sender are dropped and
  // the result is left unwritten.
  if (accepted_source_ != SocketAddress() && from != accepted_source_) return;
  Deliver(data, static_cast<int>(len), result);
}

void AsyncSocketAdapter::OnSocketConnect(AsyncPacketSocket*) { SignalConnected.emit(); }

void AsyncSocketAdapter::OnSocketClose(AsyncPacketSocket*, int error) { SignalClosed.emit(error); }

// Whoever sets taken to true owns the new adapter and, through it, the socket. The address pointer
// refers to a local variable and is valid only during the emission.
void AsyncSocketAdapter::OnSocketNewConnection(AsyncPacketSocket*, AsyncPacketSocket* socket,
                                               bool* accepted) {
  std::lock_guard<std::recursive_mutex> accept(accept_lock_);
  if (closing_ || socket == nullptr) {
    // Refused while closing: there is no adapter to own the socket, so it is destroyed here.
    if (socket != nullptr && maker_.destroy) maker_.destroy(socket);
    if (accepted != nullptr) *accepted = false;
    return;
  }
  // The new adapter gets a copy of the maker, so its socket is destroyed in the same way as this
  // one's.
  auto* adapter = new AsyncSocketAdapter(socket, maker_);
  SocketAddress remote = socket->GetRemoteAddress();
  bool taken = false;
  SignalNewConnection.emit(adapter, &remote, &taken);
  // Nobody took the new adapter: it would otherwise be lost with its socket.
  if (!taken) delete adapter;
  if (accepted != nullptr) *accepted = taken;
}

void AsyncSocketAdapter::OnSocketRawData(const char* data, int len) { OnRawSent(data, len); }

// ---- BaseChannelAdapter ---------------------------------------------------

BaseChannelAdapter::BaseChannelAdapter(ChannelTransport* channel) : channel_(channel) {
  if (channel_ == nullptr) return;
  channel_->SignalReadPacket.connect(this, &BaseChannelAdapter::OnChannelRead);
  channel_->SignalCandidateReady.connect(this, &BaseChannelAdapter::OnChannelCandidate);
  channel_->SignalChannelClosed.connect(this, &BaseChannelAdapter::OnChannelClosed);
  channel_->SignalWritableState.connect(this, &BaseChannelAdapter::OnChannelWritable);
}

BaseChannelAdapter::~BaseChannelAdapter() {
  DisconnectOutwardSignals();
  Close();
  disconnect_all();
  DropFilter();
}

void BaseChannelAdapter::Shutdown() {}

int BaseChannelAdapter::SendRaw(const char*, int) { return -1; }

// Returns -1 both when not writable and without a channel, where the socket adapter returns 0. The
// writable lock is released before the channel lock is taken, so the state can change in between.
int BaseChannelAdapter::Send(const char* data, int len) {
  if (!IsWritable()) return -1;
  std::lock_guard<std::recursive_mutex> lock(channel_lock_);
  if (channel_ == nullptr) return -1;
  return channel_->SendPacket(data, len);
}

// The address is ignored: data goes to the channel's own peer.
int BaseChannelAdapter::SendTo(const char* data, int len, const SocketAddress&) {
  return Send(data, len);
}

int BaseChannelAdapter::Close() {
  // The channel is taken out under the lock (calls through it have ended,
  // later ones find none) and let go of without it: its signals' locks are
  // held while their slots here take channel_lock_, never the other way.
  ChannelTransport* channel = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(channel_lock_);
    channel = channel_;
    channel_ = nullptr;
  }
  // A second Close finds no channel and does nothing, so the destructor can follow an explicit
  // Close.
  if (channel == nullptr) return 0;
  channel->SignalReadPacket.disconnect(this);
  channel->SignalCandidateReady.disconnect(this);
  channel->SignalChannelClosed.disconnect(this);
  channel->SignalWritableState.disconnect(this);
  // Disposed of only after its signals are left, so nothing it emits on the way out reaches this
  // adapter.
  channel->Dispose();
  return 0;
}

void BaseChannelAdapter::AddRemoteCandidate(const ChannelCandidate& candidate) {
  std::lock_guard<std::recursive_mutex> lock(channel_lock_);
  if (channel_ != nullptr) channel_->OnRemoteCandidate(candidate);
}

void BaseChannelAdapter::Connect() {
  std::lock_guard<std::recursive_mutex> lock(channel_lock_);
  if (channel_ != nullptr) channel_->Connect();
}

int BaseChannelAdapter::GetRtt() {
  std::lock_guard<std::recursive_mutex> lock(channel_lock_);
  return channel_ != nullptr ? channel_->GetRtt() : 0;
}

// The state has a lock of its own, so the channel can update it while another thread holds
// channel_lock_ in a send or a long wait.
bool BaseChannelAdapter::IsWritable() {
  std::lock_guard<std::mutex> lock(writable_lock_);
  return writable_;
}

// Holds channel_lock_ for the whole wait, so a Close from another thread goes on only after this
// returns.
int BaseChannelAdapter::WaitAllAcked(int ms) {
  std::lock_guard<std::recursive_mutex> lock(channel_lock_);
  return channel_ != nullptr ? channel_->WaitAllAcked(ms) : 0;
}

void BaseChannelAdapter::OnChannelRead(ChannelTransport*, const char* data, int len, int* result) {
  Deliver(data, len, result);
}

void BaseChannelAdapter::OnChannelCandidate(ChannelTransport*, const ChannelCandidate& c) {
  SignalCandidate.emit(c);
}

void BaseChannelAdapter::OnChannelClosed(ChannelTransport*, unsigned code) {
  SignalClosed.emit(static_cast<int>(code));
}

void BaseChannelAdapter::OnChannelWritable(ChannelTransport*, bool writable) {
  std::lock_guard<std::mutex> lock(writable_lock_);
  writable_ = writable;
  SignalWritable.emit(writable);
}

}  // namespace network::session
