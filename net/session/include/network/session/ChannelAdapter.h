// A session's view of one socket or one peer-to-peer channel.
//
// IChannelAdapter turns the events of its transport into its own signals,
// optionally cutting the received bytes into frames through a packet filter
// first, and forwards sends and channel control to the transport.
// AsyncSocketAdapter works over a packet socket of the network base (UDP, or
// TCP whose connection challenge the socket answers itself);
// BaseChannelAdapter over a peer-to-peer transport channel (ChannelTransport).
//
// Threads: the signals fire on the thread of the transport event (the socket
// server's poll thread, a transport message thread); sends run on the
// caller's thread. A receiver of SignalRead must copy what it keeps and must
// not call Shutdown or Reconnect of the same adapter (the delivery lock is
// held). Lock order: delivery lock, adapter lock, filter lock, socket lock
// (a bad frame closes the adapter during a delivery); Shutdown and Reconnect
// take the delivery and accept locks and the socket lock one after the
// other, never together, and leave the socket's signals holding none.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "net/base/AsyncPacketSocket.h"
#include "net/base/Sigslot.h"
#include "net/base/SocketAddress.h"
#include "net/transport/Candidate.h"
#include "network/session/PacketFilter.h"

namespace network::session {

class ChannelTransport;

// A transport candidate as the adapter passes it on.
using ChannelCandidate = network::transport::Candidate;

class IChannelAdapter : public qvsigslot::has_slots<qvsigslot::multi_threaded_local>,
                        public IPacketHandler {
 public:
  IChannelAdapter() = default;
  ~IChannelAdapter() override;
  IChannelAdapter(const IChannelAdapter&) = delete;
  IChannelAdapter& operator=(const IChannelAdapter&) = delete;

  virtual void Shutdown() {}
  virtual network::base::SocketAddress GetLocalAddress() { return {}; }
  virtual network::base::SocketAddress GetRemoteAddress() { return {}; }
  virtual void Reconnect(const network::base::SocketAddress&) {}
  virtual int SendRaw(const char* data, int len) = 0;
  virtual int Send(const char* data, int len) = 0;
  virtual int SendTo(const char*, int, const network::base::SocketAddress&) { return 0; }
  virtual int Close() = 0;
  virtual void AddRemoteCandidate(const ChannelCandidate&) {}
  virtual void Connect() {}
  virtual int GetRtt() { return 0; }
  virtual bool IsWritable() { return true; }
  virtual int SetOption(int, int) { return 0; }
  virtual int WaitAllAcked(int) { return 0; }
  virtual void OnRawSent(const char*, int) {}
  virtual int GetError() { return 0; }
  virtual int GetOption(int, int*) { return 0; }

  // Installs a filter (owned from now on) in front of SignalRead; nullptr
  // keeps the current one.
  void SetPacketFilter(IPacketFilter* filter);
  // Drops a partial frame held by the filter (before a reconnection).
  void ResetPacketFilter();

  // IPacketHandler: a complete frame becomes SignalRead; a bad one closes
  // the adapter.
  void OnPacket(const char* data, int len) override;
  void OnError() override;

  qvsigslot::signal0<> SignalConnected;
  qvsigslot::signal4<IChannelAdapter*, const char*, int, int*> SignalRead;
  qvsigslot::signal2<const char*, int> SignalRawSent;
  qvsigslot::signal3<IChannelAdapter*, network::base::SocketAddress*, bool*> SignalNewConnection;
  qvsigslot::signal1<int> SignalClosed;
  qvsigslot::signal1<const ChannelCandidate&> SignalCandidate;
  qvsigslot::signal1<bool> SignalWritable;

 protected:
  // Feeds the filter, or emits SignalRead with the bytes as they came.
  void Deliver(const char* data, int len, int* result);
  // Removes every receiver of the outward signals but SignalRawSent and
  // SignalWritable.
  void DisconnectOutwardSignals();
  // Deletes the filter; the destructors of the implementations call it
  // before their own members go.
  void DropFilter();

 private:
  std::recursive_mutex adapter_lock_;
  std::unique_ptr<IPacketFilter> filter_;
};

// How an AsyncSocketAdapter makes and destroys its sockets; by default the
// socket factory of the base singletons.
struct SocketMaker {
  // A client TCP socket to `remote`, not yet connected; nullptr on failure.
  std::function<network::base::AsyncPacketSocket*(const network::base::SocketAddress& remote)>
      create_tcp;
  // A UDP socket bound to 0.0.0.0 on any port; nullptr on failure.
  std::function<network::base::AsyncPacketSocket*()> create_udp;
  std::function<void(network::base::AsyncPacketSocket*)> destroy;

  static SocketMaker FromBaseSingletons();
};

class AsyncSocketAdapter : public IChannelAdapter {
 public:
  // Owns `socket` (may be nullptr) and destroys it through `maker`.
  explicit AsyncSocketAdapter(network::base::AsyncPacketSocket* socket,
                              SocketMaker maker = SocketMaker::FromBaseSingletons());
  ~AsyncSocketAdapter() override;

  void Shutdown() override;
  network::base::SocketAddress GetLocalAddress() override;
  network::base::SocketAddress GetRemoteAddress() override;
  void Reconnect(const network::base::SocketAddress& remote) override;
  int SendRaw(const char* data, int len) override;
  int Send(const char* data, int len) override;
  int SendTo(const char* data, int len, const network::base::SocketAddress& to) override;
  int Close() override;
  int SetOption(int option, int value) override;
  void OnRawSent(const char* data, int len) override;
  int GetError() override;
  int GetOption(int option, int* value) override;

  bool HasSocket();
  // Datagrams from any other address than `source` are dropped before the
  // filter; the default (0.0.0.0:0) accepts every sender.
  void SetAcceptedSource(const network::base::SocketAddress& source);

 private:
  void Attach(network::base::AsyncPacketSocket* socket);
  void Detach(network::base::AsyncPacketSocket* socket);
  void SetClosing(bool closing);
  // Stops deliveries, forgets the socket and destroys it. Takes no lock
  // while it leaves the socket's signals.
  void DropSocket();
  void OnSocketRead(network::base::AsyncPacketSocket* socket, const char* data, size_t len,
                    const network::base::SocketAddress& from, int* result);
  void OnSocketConnect(network::base::AsyncPacketSocket* socket);
  void OnSocketClose(network::base::AsyncPacketSocket* socket, int error);
  void OnSocketNewConnection(network::base::AsyncPacketSocket* listener,
                             network::base::AsyncPacketSocket* socket, bool* accepted);
  void OnSocketRawData(const char* data, int len);

  SocketMaker maker_;
  network::base::AsyncPacketSocket* socket_ = nullptr;  // socket lock
  std::recursive_mutex socket_lock_;
  std::recursive_mutex delivery_lock_;
  std::recursive_mutex accept_lock_;
  bool closing_ = false;                          // delivery and accept locks
  network::base::SocketAddress accepted_source_;  // delivery lock
};

// The seam between a channel adapter and a peer-to-peer transport channel.
// The transport implements it over its channels; the adapter calls it under
// its channel lock. The signals fire on the transport's message threads.
class ChannelTransport {
 public:
  virtual ~ChannelTransport() = default;
  virtual void Connect() = 0;
  // Bytes sent, -1 without a connection.
  virtual int SendPacket(const char* data, int len) = 0;
  virtual void OnRemoteCandidate(const ChannelCandidate& candidate) = 0;
  // Smoothed round-trip time in ms, -1 without a connection.
  virtual int GetRtt() = 0;
  // Reliable mode: waits up to `ms` until every segment is acknowledged.
  virtual int WaitAllAcked(int ms) = 0;
  // Gives the channel up (deleted now or later, as the transport decides).
  virtual void Dispose() = 0;
  // Names the channel for the peer: the channel id its packets carry, the
  // session id text and the session key text.
  virtual void Identify(int32_t /*channel_id*/, const std::string& /*session_id*/,
                        const std::string& /*session_key*/) {}

  qvsigslot::signal4<ChannelTransport*, const char*, int, int*> SignalReadPacket;
  qvsigslot::signal2<ChannelTransport*, const ChannelCandidate&> SignalCandidateReady;
  qvsigslot::signal2<ChannelTransport*, unsigned> SignalChannelClosed;
  qvsigslot::signal2<ChannelTransport*, bool> SignalWritableState;
};

class BaseChannelAdapter : public IChannelAdapter {
 public:
  // Takes `channel` (may be nullptr); Close disposes of it.
  explicit BaseChannelAdapter(ChannelTransport* channel);
  ~BaseChannelAdapter() override;

  void Shutdown() override;
  int SendRaw(const char* data, int len) override;
  int Send(const char* data, int len) override;
  int SendTo(const char* data, int len, const network::base::SocketAddress& to) override;
  int Close() override;
  void AddRemoteCandidate(const ChannelCandidate& candidate) override;
  void Connect() override;
  int GetRtt() override;
  bool IsWritable() override;
  int WaitAllAcked(int ms) override;

 private:
  void OnChannelRead(ChannelTransport* channel, const char* data, int len, int* result);
  void OnChannelCandidate(ChannelTransport* channel, const ChannelCandidate& candidate);
  void OnChannelClosed(ChannelTransport* channel, unsigned code);
  void OnChannelWritable(ChannelTransport* channel, bool writable);

  std::recursive_mutex channel_lock_;
  ChannelTransport* channel_ = nullptr;
  std::mutex writable_lock_;
  bool writable_ = false;
};

}  // namespace network::session
