/*
 * Runs the TCP connection under an XMPP stream: connect() obtains a socket, receive() loops over
 * recv() to pass incoming bytes to the handler, and send() may write at the same time. Reading and
 * writing each have a mutex, while the flags, the descriptor and the first failure are atomics
 * that stay readable while a call blocks. A failing writer shuts the socket down, which wakes the
 * reader, and the reader then reports the failure. Only cleanup() closes the descriptor, after
 * taking both mutexes, and the handler is called with neither held.
 */
#include "xmpp/Connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace gloox {
inline namespace quorvane {

ConnectionTCPBase::ConnectionTCPBase(ConnectionDataHandler* handler, const LogSink& logInstance,
                                     const std::string& server, int port)
    : ConnectionBase(handler), log_(logInstance) {
  setServer(server, port);
}

ConnectionTCPBase::~ConnectionTCPBase() { cleanup(); }

ConnectionError ConnectionTCPBase::recv(int timeout_us) {
  std::unique_lock<std::mutex> lock(receive_mutex_);
  const int fd = socket_.load();
  if (cancel_.load() || fd < 0) return ConnNotConnected;

  pollfd pfd{fd, POLLIN, 0};
  // Rounds up to whole milliseconds, so a short wait does not become a busy poll: 1 us gives 1 ms,
  // 1500 us gives 2 ms, and 0 returns at once. A negative timeout waits without limit.
  const int wait_ms = timeout_us < 0 ? -1 : (timeout_us + 999) / 1000;
  const int ready = ::poll(&pfd, 1, wait_ms);
  if (ready == 0 || (ready < 0 && errno == EINTR)) return ConnNoError;

  ConnectionError failure = ConnNoError;
  ssize_t count = 0;
  if (ready < 0) {
    failure = ConnIoError;
  } else {
    count = ::recv(fd, buffer_, kBufferSize, 0);
    if (count > 0) {
      total_in_ += count;
    } else if (count == 0) {
      failure = ConnStreamClosed;
    } else if (errno == EINTR || errno == EAGAIN) {
      return ConnNoError;
    } else {
      failure = ConnIoError;
    }
  }
  // A failure recorded by `fail` (write error, refused input) wins over the
  // end-of-stream it provoked.
  const int recorded = pending_failure_.load();
  if (failure != ConnNoError && recorded != ConnNoError) failure = ConnectionError(recorded);
  // The end provoked by a local disconnect is reported by that disconnect.
  if (failure != ConnNoError && cancel_.load()) return ConnNotConnected;
  if (failure != ConnNoError) {
    lock.unlock();
    if (handler_) handler_->handleDisconnect(this, failure);
    return failure;
  }
  // The terminator can land at index kBufferSize, so buffer_ needs one byte more than that. The
  // data is copied before the unlock because the next recv() reuses the buffer.
  buffer_[count] = '\0';
  std::string data(buffer_, static_cast<size_t>(count));
  lock.unlock();
  if (handler_) handler_->handleReceivedData(this, data);
  return ConnNoError;
}

// abandoned_ is also handed to DNS::connect, so it reaches an attempt that has no socket yet.
// cleanup() does not clear it.
void ConnectionTCPBase::abandon() {
  abandoned_.store(true);
  cancel_.store(true);
}

namespace {

int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void ConnectionTCPBase::setHandshakeDeadline(int64_t timeout_ms) {
  handshake_timed_out_.store(false);
  handshake_deadline_ms_.store(SteadyNowMs() + timeout_ms);
}

// A deadline of 0 means none is set. The exchange to 0 makes an expiry count once, and it also
// fails if a newer deadline was set since the load.
void ConnectionTCPBase::CheckHandshakeDeadline() {
  int64_t deadline = handshake_deadline_ms_.load();
  if (deadline == 0 || SteadyNowMs() < deadline) return;
  // Cleared meanwhile by the handshake's end: nothing to do.
  if (!handshake_deadline_ms_.compare_exchange_strong(deadline, 0)) return;
  handshake_timed_out_.store(true);
  log_.log(LogLevelError, LogAreaClassConnectionTCPClient,
           server() + ": the server did not complete the stream handshake in time");
  fail(ConnIoError);
}

ConnectionError ConnectionTCPBase::receive() {
  if (socket_.load() < 0) return ConnNotConnected;
  // Both flags are needed: connect() copies abandoned_ into cancel_ and can thereby overwrite a
  // cancel_ just set by abandon(), but abandoned_ itself stays true.
  while (!cancel_.load() && !abandoned_.load()) {
    const ConnectionError result = recv(kReceivePollUs);
    if (result != ConnNoError) return result;
    CheckHandshakeDeadline();
  }
  return ConnNotConnected;
}

bool ConnectionTCPBase::send(const std::string& data) {
  std::unique_lock<std::mutex> lock(send_mutex_);
  const int fd = socket_.load();
  if (data.empty() || fd < 0) return false;
  size_t written = 0;
  while (written < data.size()) {
    // The kernel may take only part of the data, so the loop goes on from the first unsent byte.
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
    const ssize_t n = ::send(fd, data.data() + written, data.size() - written, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  total_out_ += static_cast<long int>(data.size());
  if (written < data.size()) {
    lock.unlock();
    fail(ConnIoError);
    return false;
  }
  return true;
}

void ConnectionTCPBase::fail(ConnectionError reason) {
  int expected = ConnNoError;
  // Only the first reason is kept, since later failures can be mere consequences of it.
  pending_failure_.compare_exchange_strong(expected, reason);
  const int fd = socket_.load();
  // Shut down, never close, here: the descriptor stays valid until cleanup,
  // which waits for the running read and write.
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void ConnectionTCPBase::cleanup() {
  // A write to a peer that stopped reading can block without end; shutting
  // the socket down first makes it return, so the close below waits only for
  // calls that are about to finish.
  cancel_.store(true);
  const int open_fd = socket_.load();
  if (open_fd >= 0) ::shutdown(open_fd, SHUT_RDWR);
  std::lock_guard<std::mutex> send_lock(send_mutex_);
  std::lock_guard<std::mutex> receive_lock(receive_mutex_);
  // The exchange makes a second cleanup(), such as the destructor's, find -1 and close nothing.
  // The calling thread must hold neither mutex, as they are not recursive.
  const int fd = socket_.exchange(-1);
  if (fd >= 0) DNS::closeSocket(fd);
  state_.store(StateDisconnected);
  cancel_.store(true);
  total_in_.store(0);
  total_out_.store(0);
  pending_failure_.store(ConnNoError);
}

void ConnectionTCPBase::getStatistics(long int& total_in, long int& total_out) {
  total_in = total_in_.load();
  total_out = total_out_.load();
}

ConnectionTCPClient::ConnectionTCPClient(ConnectionDataHandler* handler, const LogSink& logInstance,
                                         const std::string& server, int port)
    : ConnectionTCPBase(handler, logInstance, server, port) {}

ConnectionBase* ConnectionTCPClient::newInstance() const {
  return new ConnectionTCPClient(handler_, log_, server(), port());
}

ConnectionError ConnectionTCPClient::connect(bool& /*lan*/) {
  std::unique_lock<std::mutex> lock(send_mutex_);
  if (!handler_ || socket_.load() >= 0) return ConnNotConnected;
  if (state_.load() != StateDisconnected) return ConnNoError;
  state_.store(StateConnecting);
  const std::string host = server();
  const int target_port = port();
  // Failures come back as a negated ConnectionError, so one int carries either a descriptor or a
  // reason. The send mutex stays held for the whole attempt.
  const int fd =
      abandoned_.load() ? -ConnUserDisconnected
      : target_port == -1
          ? DNS::connect(host, log_, &abandoned_)
          : DNS::connect(host, target_port, log_, kConnectTimeoutSeconds, &abandoned_);
  if (fd < 0) {
    state_.store(StateDisconnected);
    // Released first, as the handler may call cleanup(), which takes this mutex.
    lock.unlock();
    switch (fd) {
      case -ConnUserDisconnected:
        log_.log(LogLevelDebug, LogAreaClassConnectionTCPClient,
                 host + ": connect attempt abandoned");
        break;
      case -ConnDnsError:
        log_.log(LogLevelError, LogAreaClassConnectionTCPClient, host + ": host not found");
        break;
      case -ConnConnectionRefused:
        log_.log(LogLevelError, LogAreaClassConnectionTCPClient, host + ": connection refused");
        break;
      default:
        log_.log(LogLevelError, LogAreaClassConnectionTCPClient, "Unknown error condition");
    }
    handler_->handleDisconnect(this, ConnectionError(-fd));
    return ConnectionError(-fd);
  }
  socket_.store(fd);
  pending_failure_.store(ConnNoError);
  state_.store(StateConnected);
  // An attempt abandoned from here on is ended by the receive loop.
  cancel_.store(abandoned_.load());
  lock.unlock();
  handler_->handleConnect(this);
  return ConnNoError;
}

}  // namespace quorvane
}  // namespace gloox
