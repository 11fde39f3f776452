// The TCP link of the XMPP client: a connection object that the client base
// drives, plus the static helpers that open sockets (host connect with a
// time-out, SRV lookup).
//
// Threads: `connect`, `recv` and `receive` run on the client's connect
// thread; `send` runs on the client's send thread (and during a TLS handshake
// on the parse or connect thread); `cleanup` and `fail` on whichever thread
// ends the link. Writes are serialised by the send mutex, reads by the receive
// mutex, and `cleanup` takes both so a socket is never closed under a running
// read or write. No mutex is held while the data handler is called.
//
// These classes live in an inline namespace: code spells them gloox::..., and
// their symbols never collide with the same names in the gloox library.
#pragma once

#include <gloox/gloox.h>
#include <gloox/logsink.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include "os/Sync.h"

namespace gloox {
inline namespace quorvane {

class ConnectionBase;

// Receives what a connection reads and its connect/disconnect outcome.
class ConnectionDataHandler {
 public:
  virtual ~ConnectionDataHandler() = default;
  // Connect thread: bytes read from the socket.
  virtual void handleReceivedData(const ConnectionBase* connection, const std::string& data) = 0;
  // Connect thread: the TCP connect succeeded.
  virtual void handleConnect(const ConnectionBase* connection) = 0;
  // Connect thread: the connect failed, or the link ended (read error, peer
  // closed, or a failure recorded with `fail`).
  virtual void handleDisconnect(const ConnectionBase* connection, ConnectionError reason) = 0;
};

class ConnectionBase {
 public:
  explicit ConnectionBase(ConnectionDataHandler* handler) : handler_(handler) {}
  virtual ~ConnectionBase() = default;
  ConnectionBase(const ConnectionBase&) = delete;
  ConnectionBase& operator=(const ConnectionBase&) = delete;

  virtual ConnectionError connect(bool& /*lan*/) { return ConnNoError; }
  virtual ConnectionError connect() = 0;
  // Waits up to `timeout_us` (-1: without limit) for data and hands it on.
  virtual ConnectionError recv(int timeout_us) = 0;
  virtual bool send(const std::string& data) = 0;
  // The blocking receive loop; returns when the link has ended.
  virtual ConnectionError receive() = 0;
  // Asks the receive loop to stop.
  virtual void disconnect() = 0;
  // Any thread: gives up the current connect attempt whatever its stage: a
  // connect in progress or yet to come fails with ConnUserDisconnected and a
  // running receive loop ends. Holds until renew().
  virtual void abandon() {}
  // Any thread, while no connect runs: connects may succeed again.
  virtual void renew() {}
  virtual void cleanup() {}
  virtual void getStatistics(long int& total_in, long int& total_out) = 0;
  virtual ConnectionBase* newInstance() const = 0;

  ConnectionState state() const { return state_.load(); }
  void setServer(const std::string& server, int port = -1) {
    os::PlainMutexLock lock(server_mutex_);
    server_ = server;
    port_ = port;
  }
  std::string server() const {
    os::PlainMutexLock lock(server_mutex_);
    return server_;
  }
  int port() const {
    os::PlainMutexLock lock(server_mutex_);
    return port_;
  }

 protected:
  ConnectionDataHandler* handler_;
  std::atomic<ConnectionState> state_{StateDisconnected};
  mutable os::PlainMutex server_mutex_;
  std::string server_ GUARDED_BY(server_mutex_);
  int port_ GUARDED_BY(server_mutex_) = -1;
};

class ConnectionTCPBase : public ConnectionBase {
 public:
  static constexpr int kBufferSize = 2048;
  static constexpr int kReceivePollUs =
      10000;  // the receive loop looks at its cancel flag this often

  ConnectionTCPBase(ConnectionDataHandler* handler, const LogSink& logInstance,
                    const std::string& server, int port = -1);
  ~ConnectionTCPBase() override;

  ConnectionError recv(int timeout_us) override;
  bool send(const std::string& data) override;
  ConnectionError receive() override;
  void disconnect() override { cancel_.store(true); }
  void abandon() override;
  void renew() override { abandoned_.store(false); }
  void cleanup() override;
  void getStatistics(long int& total_in, long int& total_out) override;

  // Ends the link from any thread without closing the descriptor: the
  // socket is shut down and the receive loop reports `reason` through
  // handleDisconnect on the connect thread. Used after a failed write and
  // when the client refuses more input.
  void fail(ConnectionError reason);

  // Any thread: unless clearHandshakeDeadline comes first, the receive loop
  // ends the link with ConnIoError once `timeout_ms` have passed from now
  // (a server that accepts the connection and never speaks).
  void setHandshakeDeadline(int64_t timeout_ms);
  void clearHandshakeDeadline() { handshake_deadline_ms_.store(0); }
  // Whether the current link was ended by its handshake deadline.
  bool handshakeTimedOut() const { return handshake_timed_out_.load(); }

 protected:
  // Receive loop: ends the link when its handshake deadline has passed.
  void CheckHandshakeDeadline();

  const LogSink& log_;
  std::mutex send_mutex_;
  std::mutex receive_mutex_;
  char buffer_[kBufferSize + 1] = {};
  std::atomic<int> socket_{-1};
  std::atomic<long int> total_in_{0};
  std::atomic<long int> total_out_{0};
  std::atomic<bool> cancel_{true};
  std::atomic<int> pending_failure_{ConnNoError};
  std::atomic<bool> abandoned_{false};
  std::atomic<int64_t> handshake_deadline_ms_{0};  // steady clock; 0: none
  std::atomic<bool> handshake_timed_out_{false};
};

class ConnectionTCPClient : public ConnectionTCPBase {
 public:
  static constexpr int kConnectTimeoutSeconds = 5;

  ConnectionTCPClient(ConnectionDataHandler* handler, const LogSink& logInstance,
                      const std::string& server, int port = -1);

  // Connects (SRV lookup when the port is -1); on success calls
  // handleConnect, on failure handleDisconnect with the reason.
  ConnectionError connect(bool& lan) override;
  ConnectionError connect() override { return ConnNoError; }
  ConnectionBase* newInstance() const override;
};

// Socket helpers. A negative result is the negated ConnectionError:
// -7 I/O error (also a connect time-out), -9 refused, -10 DNS error.
class DNS {
 public:
  using HostMap = std::map<std::string, int>;

  // Connects to host:port within `timeout_seconds`; the socket is returned
  // in blocking mode with TCP keep-alive on. Once `abandoned` is set the
  // attempt ends with -17 (user disconnected); name resolution itself is not
  // interrupted.
  static int connect(const std::string& host, int port, const LogSink& logInstance,
                     int timeout_seconds = ConnectionTCPClient::kConnectTimeoutSeconds,
                     const std::atomic<bool>* abandoned = nullptr);
  // SRV path: "_xmpp-client._tcp.<domain>", falling back to domain:5222.
  static int connect(const std::string& domain, const LogSink& logInstance,
                     const std::atomic<bool>* abandoned = nullptr);
  static HostMap resolve(const std::string& domain, const LogSink& logInstance);
  static HostMap resolve(const std::string& service, const std::string& proto,
                         const std::string& domain, const LogSink& logInstance);
  static int getSocket(const LogSink& logInstance);
  static void closeSocket(int fd);
  static void cleanup() {}
};

}  // namespace quorvane
}  // namespace gloox
