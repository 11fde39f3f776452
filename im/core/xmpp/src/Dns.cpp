/*
 * Turns a domain or host name into a connected, blocking IPv4 TCP socket. The connect that takes
 * only a domain asks resolve for candidate hosts and hands them one by one to the connect that
 * takes a host and port, until one succeeds or the attempt is abandoned. Both report through a
 * single int: zero or more is a descriptor, which the caller then owns, and a negative value is a
 * negated connection error. A failing attempt closes its own socket before returning.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "os/DnsSrv.h"
#include "xmpp/Connection.h"

namespace gloox {
inline namespace quorvane {
namespace {

constexpr int kKeepAliveIdleSeconds = 5;      // 5000 ms without traffic before the first probe
constexpr int kKeepAliveIntervalSeconds = 3;  // 3000 ms between probes
constexpr int kDefaultXmppPort = 5222;
// An abandoned connect attempt notices within this time.
constexpr long long kAbandonCheckMs = 10;

// Changes only O_NONBLOCK and writes the other status flags back as they were read; false if
// either fcntl call fails.
bool SetBlocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, wanted) == 0;
}

}  // namespace

int DNS::getSocket(const LogSink& /*logInstance*/) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return -ConnConnectionRefused;
  // With a silent peer the probes go out after 5, 8, 11 seconds and so on. The setsockopt results
  // are not checked, so a refused option does not stop the connect.
  const int on = 1;
  const int idle = kKeepAliveIdleSeconds;
  const int interval = kKeepAliveIntervalSeconds;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  return fd;
}

void DNS::closeSocket(int fd) {
  if (fd >= 0) ::close(fd);
}

int DNS::connect(const std::string& host, int port, const LogSink& logInstance,
                 int timeout_seconds, const std::atomic<bool>* abandoned) {
  const int fd = getSocket(logInstance);
  if (fd < 0) return fd;

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    closeSocket(fd);
    return -ConnDnsError;
  }
  // Only the first address found is used, and it is copied because the list is freed before the
  // connect.
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof address);
  ::freeaddrinfo(found);
  address.sin_port = htons(static_cast<uint16_t>(port));
  char dotted[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, dotted, sizeof dotted);
  const std::string where = host + " (" + dotted + ":" + std::to_string(port) + ")";

  if (!SetBlocking(fd, false)) {
    closeSocket(fd);
    return -ConnIoError;
  }
  logInstance.log(LogLevelDebug, LogAreaClassDns, "connecting to " + where);
  // The socket is non-blocking here, so EINPROGRESS is the usual answer. After EINTR the connect
  // also carries on in the background, so both go on to the wait below.
  int result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (result != 0 && errno != EINPROGRESS && errno != EINTR) {
    // Saved first, because closing the socket may overwrite errno.
    const int error = errno;
    closeSocket(fd);
    return error == ECONNREFUSED ? -ConnConnectionRefused : -ConnIoError;
  }
  if (result != 0) {
    // Waits in slices so that an abandoned attempt ends within one slice.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    pollfd pfd{fd, POLLOUT, 0};
    for (;;) {
      if (abandoned && abandoned->load()) {
        closeSocket(fd);
        return -ConnUserDisconnected;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      // Set to 0 because result may still hold -1 from the connect or an interrupted poll; 0
      // selects the timeout branch below.
      if (left <= 0) {
        result = 0;
        break;
      }
      // With 4 ms left the wait is 4 ms, with 900 ms left it is 10 ms. A slice that ends with 0,
      // or an interrupted poll, goes round again.
      result = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, kAbandonCheckMs)));
      if (result > 0 || (result < 0 && errno != EINTR)) break;
    }
    if (result == 0) {
      logInstance.log(
          LogLevelError, LogAreaClassDns,
          "connection to " + where + " timeout(" + std::to_string(timeout_seconds) + " seconds).");
      closeSocket(fd);
      return -ConnIoError;
    }
    if (result < 0) {
      closeSocket(fd);
      return -ConnIoError;
    }
    // Writable also means "the connect failed": the outcome is in SO_ERROR.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
      closeSocket(fd);
      return error == ECONNREFUSED ? -ConnConnectionRefused : -ConnIoError;
    }
  }
  // Callers get a blocking socket back; non-blocking mode was needed only for the timed connect.
  if (!SetBlocking(fd, true)) {
    closeSocket(fd);
    return -ConnIoError;
  }
  return fd;
}

DNS::HostMap DNS::resolve(const std::string& service, const std::string& proto,
                          const std::string& domain, const LogSink& logInstance) {
  HostMap hosts;
  // Hosts are tried in the order of their names, as the map keeps them.
  for (const auto& record : os::QuerySrv(service, proto, domain)) {
    hosts.emplace(record.target, record.port);
  }
  if (hosts.empty()) {
    logInstance.log(LogLevelWarning, LogAreaClassDns,
                    "notice: no SRV record found for " + domain + ", using default port.");
    // An empty domain leaves the map empty, which the domain-only connect reports as
    // -ConnDnsError.
    if (!domain.empty()) hosts.emplace(domain, kDefaultXmppPort);
  }
  return hosts;
}

DNS::HostMap DNS::resolve(const std::string& domain, const LogSink& logInstance) {
  return resolve("xmpp-client", "tcp", domain, logInstance);
}

int DNS::connect(const std::string& domain, const LogSink& logInstance,
                 const std::atomic<bool>* abandoned) {
  const HostMap hosts = resolve(domain, logInstance);
  if (hosts.empty()) return -ConnDnsError;
  // Each host gets its own full timeout. If the first of two times out, the second is still tried;
  // an abandoned attempt ends the loop at once.
  for (const auto& [host, port] : hosts) {
    const int fd =
        connect(host, port, logInstance, ConnectionTCPClient::kConnectTimeoutSeconds, abandoned);
    if (fd >= 0 || fd == -ConnUserDisconnected) return fd;
  }
  // The separate reasons of the failed hosts are not kept, only logged where the attempt timed
  // out.
  return -ConnConnectionRefused;
}

}  // namespace quorvane
}  // namespace gloox
