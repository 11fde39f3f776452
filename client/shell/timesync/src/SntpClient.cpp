/*
 * Measures the local clock's offset from an SNTP server once and adds it to later clock readings.
 * Start opens the socket and an eventfd and launches the worker; Run asks the servers in turn
 * until an answer passes its checks, then stores the offset that GetCorrectedTime reads. The mutex
 * covers Start, Stop and ServerNames. Run works without it, because the names, port and
 * descriptors are set before the thread exists and the descriptors are closed after it is joined.
 */
#include "timesync/SntpClient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <system_error>

#include "os/Thread.h"

namespace {

constexpr size_t kPacketBytes = 48;
constexpr int kReplyWaitMs = 1000;
constexpr int kFirstPauseMs = 5;
constexpr int kPauseStepMs = 100;
// Compared before each step, so the last growth is from 4905 to 5005 ms, where the pause stays.
constexpr int kPauseGrowsBelowMs = 5000;
constexpr int64_t kNtpToUnixSeconds = 2208988800LL;  // 1900-01-01 to 1970-01-01
constexpr int64_t kEra = int64_t{1} << 32;

uint64_t ReadBig64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

void WriteBig64(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v & 0xff);
    v >>= 8;
  }
}

int64_t Micros(const TimeValue& t) { return t.seconds * 1000000 + t.microseconds; }

}  // namespace

namespace sntp {

// Keeps the low 32 bits of the seconds, so dates past the 2036 wrap start again from zero:
// 2100000000 + 2208988800 - 2^32 gives 14021504. The factor 4294.967296 is 2^32 / 10^6, which
// turns 250000 microseconds into 1073741824.
uint64_t ToNtp(const TimeValue& value) {
  const uint64_t seconds = static_cast<uint64_t>(value.seconds + kNtpToUnixSeconds) & 0xffffffffu;
  const uint64_t fraction = static_cast<uint64_t>(value.microseconds * 4294.967296);
  return (seconds << 32) | (fraction & 0xffffffffu);
}

TimeValue FromNtp(uint64_t ntp) {
  const int64_t seconds = static_cast<int64_t>(ntp >> 32);
  const uint32_t fraction = static_cast<uint32_t>(ntp & 0xffffffffu);
  // Era 0 ends on 2036-02-07; a small count then means era 1.
  int64_t unix_seconds = seconds - kNtpToUnixSeconds;
  // A clear top bit is read as a date after the wrap: 14021504 becomes 2100000000 again. Counts
  // with the bit set begin in January 1968, so earlier dates do not survive the round trip.
  if ((seconds & 0x80000000LL) == 0) unix_seconds += kEra;
  TimeValue value;
  value.seconds = unix_seconds;
  // Both conversions truncate, so a round trip can lose a microsecond: 1 becomes fraction 4294,
  // which comes back as 0.
  value.microseconds = static_cast<int32_t>(fraction / 4294.967296);
  if (value.microseconds > 999999) value.microseconds = 999999;
  return value;
}

std::vector<uint8_t> BuildRequest(uint64_t transmit) {
  std::vector<uint8_t> packet(kPacketBytes, 0);
  packet[0] = 0x1B;  // no leap warning, version 3, client mode
  packet[1] = 0;     // stratum
  packet[2] = 4;     // poll interval, log2 seconds
  packet[3] = 0xFA;  // precision -6
  // Both fields are 16.16 fixed point, so 0x00010000 means one second.
  packet[4] = 0x00, packet[5] = 0x01, packet[6] = 0x00, packet[7] = 0x00;    // root delay 1.0
  packet[8] = 0x00, packet[9] = 0x01, packet[10] = 0x00, packet[11] = 0x00;  // root dispersion 1.0
  WriteBig64(packet.data() + 40, transmit);
  return packet;
}

}  // namespace sntp

TimeValue SntpClient::GetLocalTimeval() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count();
  TimeValue value;
  value.seconds = us / 1000000;
  value.microseconds = static_cast<int32_t>(us % 1000000);
  return value;
}

SntpClient& SntpClient::GetInstance() {
  static SntpClient instance;
  return instance;
}

// The clock is called by the worker and by whichever threads call GetCorrectedTime, so a supplied
// function must bear concurrent calls.
SntpClient::SntpClient(Clock clock) : clock_(clock ? std::move(clock) : &GetLocalTimeval) {}

SntpClient::~SntpClient() { Stop(); }

bool SntpClient::Start(const std::vector<std::string>& servers, uint16_t port) {
  std::lock_guard lock(mutex_);
  if (started_ || servers.empty()) return false;
  servers_.assign(servers.begin(),
                  servers.begin() + static_cast<long>(std::min(servers.size(), kMaxServers)));
  port_ = port;
  socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) return false;
  // Nothing reads the eventfd back, so once written it stays readable, and a stop signalled before
  // the worker reaches poll is still seen.
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) {
    close(socket_);
    socket_ = -1;
    return false;
  }
  // Set before the thread starts, because Run clears it at its end; setting it afterwards could
  // overwrite that and leave IsRunning true for a finished worker.
  running_ = true;
  try {
    worker_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    running_ = false;
    close(socket_);
    close(wake_fd_);
    socket_ = wake_fd_ = -1;
    return false;
  }
  started_ = true;
  return true;
}

// The order matters: flag, wake, join, then close. Closing sooner could leave the worker polling a
// descriptor number that has been reused. The join happens with the mutex held, so Run must not
// lock it.
void SntpClient::Stop() {
  std::lock_guard lock(mutex_);
  if (stop_.exchange(true)) return;
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
  }
  if (worker_.joinable()) worker_.join();
  if (socket_ >= 0) close(socket_);
  if (wake_fd_ >= 0) close(wake_fd_);
  socket_ = wake_fd_ = -1;
}

std::vector<std::string> SntpClient::ServerNames() const {
  std::lock_guard lock(mutex_);
  return servers_;
}

void SntpClient::GetCorrectedTime(TimeValue* out) const {
  if (out == nullptr) return;
  const int64_t total = Micros(clock_()) + offset_us_.load(std::memory_order_acquire);
  int64_t seconds = total / 1000000;
  int64_t micros = total % 1000000;
  // The remainder takes the sign of the total, so -1 microsecond splits into 0 and -1 and is
  // corrected to second -1, microsecond 999999.
  if (micros < 0) {
    micros += 1000000;
    seconds -= 1;
  }
  out->seconds = seconds;
  out->microseconds = static_cast<int32_t>(micros);
}

bool SntpClient::Pause(int ms) {
  pollfd wake{wake_fd_, POLLIN, 0};
  poll(&wake, 1, ms);
  // Answers from the flag, not from poll's result, so a poll cut short by a signal merely shortens
  // the pause.
  return stop_.load();
}

// A failed lookup, failed send, timeout or refused answer all end the same way: next server,
// pause, retry. Names are looked up again on each attempt, so one that fails at first can resolve
// later.
void SntpClient::Run() {
  os::SetCurrentThreadName("SntpClient");
  size_t index = 0;
  int pause_ms = kFirstPauseMs;
  while (!stop_.load()) {
    bool accepted = false;
    sockaddr_in server{};
    bool resolved = false;
    {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_DGRAM;
      addrinfo* found = nullptr;
      if (getaddrinfo(servers_[index].c_str(), nullptr, &hints, &found) == 0 && found != nullptr) {
        std::memcpy(&server, found->ai_addr, sizeof server);
        resolved = true;
      }
      if (found != nullptr) freeaddrinfo(found);
      if (!resolved) resolved = inet_pton(AF_INET, servers_[index].c_str(), &server.sin_addr) == 1;
      server.sin_family = AF_INET;
      server.sin_port = htons(port_);
    }
    if (resolved) {
      const TimeValue t1 = clock_();
      const uint64_t transmit = sntp::ToNtp(t1);
      const std::vector<uint8_t> request = sntp::BuildRequest(transmit);
      if (sendto(socket_, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&server),
                 sizeof server) == static_cast<ssize_t>(request.size())) {
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (poll(fds, 2, kReplyWaitMs) > 0 && (fds[0].revents & POLLIN) != 0 && !stop_.load()) {
          // One byte larger than a valid packet, so an overlong datagram shows as 49 bytes instead
          // of being cut to an acceptable 48. Zero-filled so that the header fields can be read
          // even when recvfrom fails.
          uint8_t reply[kPacketBytes + 1] = {};
          sockaddr_in from{};
          socklen_t from_len = sizeof from;
          ssize_t n = recvfrom(socket_, reply, sizeof reply, MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &from_len);
          const TimeValue t4 = clock_();
          const int leap = reply[0] >> 6;
          const int mode = reply[0] & 7;
          const int stratum = reply[1];
          // Matching the originate time also drops a late answer to an earlier request. A zero
          // transmit time must be refused because FromNtp would turn it into a date in 2036.
          if (n == static_cast<ssize_t>(kPacketBytes) &&
              from.sin_addr.s_addr == server.sin_addr.s_addr && from.sin_port == server.sin_port &&
              ReadBig64(reply + 24) == transmit && mode == 4 && leap != 3 && stratum >= 1 &&
              stratum <= 15 && ReadBig64(reply + 40) != 0) {
            const TimeValue t2 = sntp::FromNtp(ReadBig64(reply + 32));
            const TimeValue t3 = sntp::FromNtp(ReadBig64(reply + 40));
            // With t1 = 100.0, t2 = t3 = 3700.1 and t4 = 100.2 seconds, the differences are 3600.1
            // and 3599.9, and their mean is 3600. Equal delays cancel; unequal ones can shift the
            // result by up to half the round trip.
            const int64_t offset = ((Micros(t2) - Micros(t1)) + (Micros(t3) - Micros(t4))) / 2;
            offset_us_.store(offset, std::memory_order_release);
            // Stored after the offset, so a reader that sees HasOffset true also sees the measured
            // value.
            measured_.store(true, std::memory_order_release);
            accepted = true;
          }
        }
      }
    }
    if (accepted) break;
    index = (index + 1) % servers_.size();
    if (Pause(pause_ms)) break;
    if (pause_ms < kPauseGrowsBelowMs) pause_ms += kPauseStepMs;
  }
  running_.store(false, std::memory_order_release);
}
