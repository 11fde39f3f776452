/*
 * Plays the server's side of a connection over real loopback sockets, with every wait bounded by a
 * time-out. FakeServer listens and hands each accepted socket to a FakePeer, which owns it from
 * then on. All reads go through Fill, which appends whatever has arrived to one buffer; the read
 * methods then cut their part off the front, so bytes beyond it stay for the next call. OpenStream
 * uses these to walk a client through the challenge and the stream header.
 */
#include "FakeServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "xmpp/Challenge.h"

namespace xmpptest {

FakePeer::FakePeer(int fd) : fd_(fd) {}
FakePeer::~FakePeer() { Close(); }

void FakePeer::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Marks the descriptor as gone, so a second Close or the destructor cannot close a number the
  // system has since reused.
  fd_ = -1;
}

void FakePeer::ShutdownWrite() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void FakePeer::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns writing to a closed
    // connection into an error instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Waits for one chunk of input. False means either time-out or end of connection; closed_ tells
// the two apart, and WaitClosed relies on that.
bool FakePeer::Fill(std::chrono::steady_clock::time_point deadline) {
  if (closed_ || fd_ < 0) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd pfd{fd_, POLLIN, 0};
  if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return false;
  char chunk[65536];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

std::optional<std::string> FakePeer::ReadUntil(const std::string& needle,
                                               std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The buffer is searched before reading, so a needle that arrived with earlier data is found
    // even after the client has closed.
    const auto at = buffer_.find(needle);
    if (at != std::string::npos) {
      std::string out = buffer_.substr(0, at + needle.size());
      buffer_.erase(0, at + needle.size());
      return out;
    }
    if (!Fill(deadline)) return std::nullopt;
  }
}

std::optional<std::string> FakePeer::ReadBytes(size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (buffer_.size() < count) {
    if (!Fill(deadline)) return std::nullopt;
  }
  std::string out = buffer_.substr(0, count);
  buffer_.erase(0, count);
  return out;
}

bool FakePeer::WaitClosed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!closed_) {
    if (!Fill(deadline) && !closed_) return false;
  }
  return true;
}

FakeServer::FakeServer() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  // The port stays zero, so the system picks a free one and getsockname reads it back below. Tests
  // running side by side do not collide.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_, 8) != 0)
    throw std::runtime_error("fake server cannot listen");
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

FakeServer::~FakeServer() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<FakePeer> FakeServer::Accept(std::chrono::milliseconds timeout) {
  pollfd pfd{fd_, POLLIN, 0};
  if (::poll(&pfd, 1, static_cast<int>(timeout.count())) <= 0) return nullptr;
  const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<FakePeer>(fd);
}

std::string TestChallenge() {
  std::string challenge;
  // The values run from 0x80 to 0xCB in steps of 3, so none is an ASCII character such as '<'.
  for (int i = 0; i < 26; ++i) challenge.push_back(static_cast<char>(0x80 + i * 3));
  return challenge;
}

bool OpenStream(FakePeer& peer, const std::string& key, const std::string& features,
                const std::string& stream_id) {
  const std::string challenge = TestChallenge();
  peer.Send(challenge);
  const auto answer = peer.ReadBytes(28);
  EXPECT_TRUE(answer.has_value());
  if (!answer) return false;
  // EXPECT_EQ records a mismatch but does not stop, so the stream is still opened and the
  // comparison is repeated for the return value.
  EXPECT_EQ(*answer, gloox::ChallengeAnswerBase64(key, challenge));
  const auto header = peer.ReadUntil("version='1.0'>");
  EXPECT_TRUE(header.has_value());
  if (!header) return false;
  peer.Send(
      "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
      "xmlns:stream='http://etherx.jabber.org/streams' id='" +
      stream_id + "' from='example.org' version='1.0'>" + features);
  return *answer == gloox::ChallengeAnswerBase64(key, challenge);
}

}  // namespace xmpptest
