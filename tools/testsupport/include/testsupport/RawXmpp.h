// A minimal raw-socket speaker for tests of servers and stand-ins: answers the gate's
// challenge and exchanges text, with nothing of the client library in it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace testsupport {

class RawConnection {
 public:
  explicit RawConnection(uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void Send(const std::string& bytes);
  // Ends this side's sending half (the peer reads the end of the stream).
  void ShutdownSending();
  // Reads exactly n bytes; empty on close or time-out.
  std::string ReadExactly(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Reads until `needle` has arrived; returns everything read (empty on
  // close or time-out before it arrived).
  std::string ReadUntil(const std::string& needle,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // True when the peer closes the connection within the time-out.
  bool WaitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  // Appends what arrives before `deadline` to pending_; false on close or
  // time-out.
  bool ReadMore(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string pending_;
};

// Base64 text of HMAC-SHA1(key, challenge).
std::string AnswerChallenge(const std::string& challenge, const std::string& key);

}  // namespace testsupport
