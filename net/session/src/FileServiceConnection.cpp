/*
 * Carries out the byte-level half of a file transfer over one blocking socket. Connect comes first
 * and once per object, then AnswerChallenge, then the sends and receives in the order the service
 * expects. The larger calls are loops over a single send or recv that hide short transfers and
 * interrupted calls, and each adds what really moved to the owner's counters. Two free helpers
 * escape request text and cut a transfer into pieces.
 */
#include "FileServiceConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "crypto/ConnectionChallenge.h"

namespace network::session {

FileServiceConnection::FileServiceConnection(std::atomic<int>* sent_bytes,
                                             std::atomic<int>* received_bytes)
    : sent_bytes_(sent_bytes), received_bytes_(received_bytes) {}

FileServiceConnection::~FileServiceConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileServiceConnection::Connect(const network::base::SocketAddress& service) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  // Set before connect, since on Linux the send time-out also bounds the connection attempt. 15000
  // ms becomes 15 s and 0 µs.
  timeval timeout{kIoTimeoutMs / 1000, (kIoTimeoutMs % 1000) * 1000};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  // The local port is left at 0, so the system picks a free one. On failure here the descriptor
  // stays in fd_ and the destructor closes it.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) return false;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_addr.s_addr = htonl(service.ip());
  remote.sin_port = htons(service.port());
  int result;
  do {
    result = ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof(remote));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool FileServiceConnection::AnswerChallenge() {
  char challenge[crypto::kChallengeSize];
  if (!ReceiveExact(challenge, sizeof(challenge))) return false;
  const std::string answer = crypto::ChallengeAnswerRaw(
      crypto::GetConnectionKey(), std::string_view(challenge, sizeof(challenge)));
  return SendText(answer);
}

bool FileServiceConnection::SendAll(const void* data, size_t len) {
  const char* bytes = static_cast<const char*>(data);
  while (len > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the process by default.
    const ssize_t n = ::send(fd_, bytes, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Counted per partial send, so bytes that left before a failure still show.
    sent_bytes_->fetch_add(static_cast<int>(n));
    bytes += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool FileServiceConnection::SendUint32(uint32_t value) {
  const uint32_t wire = htonl(value);
  return SendAll(&wire, sizeof(wire));
}

long FileServiceConnection::ReceiveSome(void* data, size_t len) {
  for (;;) {
    const ssize_t n = ::recv(fd_, data, len, 0);
    // Only an interruption is retried. An expired time-out also gives -1 and goes back to the
    // caller as an error.
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) received_bytes_->fetch_add(static_cast<int>(n));
    return static_cast<long>(n);
  }
}

bool FileServiceConnection::ReceiveExact(void* data, size_t len) {
  char* bytes = static_cast<char*>(data);
  while (len > 0) {
    const long n = ReceiveSome(bytes, len);
    if (n <= 0) return false;
    bytes += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool FileServiceConnection::ReceiveUint32(uint32_t* value) {
  uint32_t wire = 0;
  if (!ReceiveExact(&wire, sizeof(wire))) return false;
  *value = ntohl(wire);
  return true;
}

std::string EscapeXmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// For 1005 bytes the threshold is 150 and a piece 100: nine pieces of 100 leave 105, which is
// below 150 and goes whole, so no tiny tail remains. For 7 bytes a tenth is 0, and all 7 go at
// once.
size_t NextPieceSize(size_t length, size_t remaining) {
  const size_t threshold = length * 15 / 100;
  size_t piece = remaining < threshold ? remaining : length / 10;
  if (piece == 0 || piece > remaining) piece = remaining;
  return piece;
}

}  // namespace network::session
