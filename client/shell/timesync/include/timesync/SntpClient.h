// The clock-offset client: asks a time server once, over SNTP, how far the
// local clock is off, and keeps that offset for the rest of the run.
//
//   SntpClient::GetInstance().Start({"203.0.113.1", "ntp.example.org"});
//   TimeValue now;
//   SntpClient::GetInstance().GetCorrectedTime(&now);   // any thread
//   SntpClient::GetInstance().Stop();                   // at exit
//
// Threads: one worker of its own (not a CoolingThread). It tries the servers
// in turn, with a pause that grows from 5 ms by 100 ms up to 5005 ms, until
// one gives a usable answer or Stop is called; Stop ends a pause or a wait at
// once. The offset is written once, atomically; readers need no lock.
//
// Accepted answers: exactly 48 bytes, from the server's address and port, in
// server mode, echoing the request's transmit time as originate time, with a
// stratum from 1 to 15 (0 is a Kiss-o'-Death), a leap indicator other than 3
// (unsynchronised) and a non-zero transmit time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TimeValue {
  int64_t seconds = 0;       // since 1970-01-01 00:00 UTC
  int32_t microseconds = 0;  // 0..999999
};

class SntpClient {
 public:
  using Clock = std::function<TimeValue()>;

  static constexpr uint16_t kNtpPort = 123;
  static constexpr size_t kMaxServers = 8;

  // The process's client.
  static SntpClient& GetInstance();

  // A client reading `clock` as the local time (the system clock by default).
  explicit SntpClient(Clock clock = {});
  ~SntpClient();
  SntpClient(const SntpClient&) = delete;
  SntpClient& operator=(const SntpClient&) = delete;

  // Keeps the names whole (at most 8), opens a UDP socket and starts the
  // worker. False when no name is given, a worker already ran, or the socket
  // cannot be opened.
  bool Start(const std::vector<std::string>& servers, uint16_t port = kNtpPort);
  // Stops the worker and closes the socket; a second call does nothing.
  void Stop();

  // Local time plus the offset (the local time until an answer came).
  void GetCorrectedTime(TimeValue* out) const;
  int64_t OffsetMicroseconds() const { return offset_us_.load(std::memory_order_acquire); }
  bool HasOffset() const { return measured_.load(std::memory_order_acquire); }
  bool IsRunning() const { return running_.load(std::memory_order_acquire); }
  std::vector<std::string> ServerNames() const;

  // The system clock as a time value.
  static TimeValue GetLocalTimeval();

 private:
  void Run();
  // Waits for the pause or a stop; true when stopped.
  bool Pause(int ms);

  Clock clock_;
  std::vector<std::string> servers_;
  uint16_t port_ = kNtpPort;
  int socket_ = -1;
  int wake_fd_ = -1;  // an eventfd that Stop signals
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> measured_{false};
  std::atomic<int64_t> offset_us_{0};
  bool started_ = false;
  mutable std::mutex mutex_;
  std::thread worker_;
};

// NTP time stamps (64 bits: seconds since 1900 and a binary fraction), with
// the era around 2036 taken into account. Exposed for tests.
namespace sntp {
uint64_t ToNtp(const TimeValue& value);
TimeValue FromNtp(uint64_t ntp);
// The 48-byte request with the given transmit time stamp.
std::vector<uint8_t> BuildRequest(uint64_t transmit);
}  // namespace sntp
