// A scripted XMPP server on 127.0.0.1 for tests: accepts connections and lets
// the test read and write raw bytes on them, including the operator's
// connection challenge and deliberately broken input.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace xmpptest {

using namespace std::chrono_literals;

// One accepted connection.
class FakePeer {
 public:
  explicit FakePeer(int fd);
  ~FakePeer();
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;

  void Send(const std::string& bytes);
  // Reads until `needle` has arrived (or the peer closed / time-out) and
  // returns everything read so far that was not yet returned, up to and
  // including the needle. std::nullopt when the needle did not come.
  std::optional<std::string> ReadUntil(const std::string& needle,
                                       std::chrono::milliseconds timeout = 10s);
  // Reads exactly `count` bytes.
  std::optional<std::string> ReadBytes(size_t count, std::chrono::milliseconds timeout = 10s);
  // True when the client closed the connection within the time-out (after
  // reading and keeping whatever it still sent).
  bool WaitClosed(std::chrono::milliseconds timeout = 10s);
  // Everything received and not yet returned.
  const std::string& pending() const { return buffer_; }
  void Close();
  // Ends the sending direction only (the client sees the end of the stream).
  void ShutdownWrite();

 private:
  bool Fill(std::chrono::steady_clock::time_point deadline);

  int fd_;
  bool closed_ = false;
  std::string buffer_;
};

class FakeServer {
 public:
  // listen_backlog_only: bind and listen but never accept.
  FakeServer();
  ~FakeServer();
  uint16_t port() const { return port_; }
  std::unique_ptr<FakePeer> Accept(std::chrono::milliseconds timeout = 10s);

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A 26-byte challenge with every byte value distinct from a stanza's.
std::string TestChallenge();
// The server side of a plain stream up to the features: sends the challenge
// (in the given split), checks the answer and the stream header, then sends
// the stream header and `features`. Returns false (with a gtest failure) on
// any mismatch.
bool OpenStream(FakePeer& peer, const std::string& key, const std::string& features,
                const std::string& stream_id = "s1");

}  // namespace xmpptest
