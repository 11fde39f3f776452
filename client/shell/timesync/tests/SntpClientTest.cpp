/*
 * Tests the time stamp conversions and runs SntpClient against a scripted UDP server on loopback
 * and against a real chronyd. RecordingClock supplies the client's local time and derives from its
 * readings how far a measured offset may be out. ScriptedSntpServer answers from its own thread,
 * with the fault the test has set. Tests wait for a state through WaitUntil instead of sleeping
 * for a fixed time. Each clock is declared before its client, because the client's worker calls
 * into it until the client is destroyed.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "testsupport/Net.h"
#include "testsupport/Process.h"
#include "testsupport/ServerStart.h"
#include "testsupport/TempDir.h"
#include "timesync/SntpClient.h"

namespace {

using namespace std::chrono_literals;

uint64_t ReadBig64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}
void WriteBig64(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v & 0xff);
}

// Checks the condition before the deadline, so one that already holds returns without sleeping.
// The steady clock keeps the limit independent of changes to the system time.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);  // polling a condition, not timing the client
  }
  return true;
}

// The client's clock: the real one moved by `shift_seconds`, keeping its
// readings. The client reads it when it sends a request and when the answer
// arrives, so after an accepted answer the last two readings span that
// exchange; half of that span bounds the error of the measured offset,
// whatever the delays were (on a loaded machine they can be long and
// uneven).
class RecordingClock {
 public:
  explicit RecordingClock(int64_t shift_seconds = 0) : shift_(shift_seconds) {}
  SntpClient::Clock Function() {
    // The function keeps a pointer to this object, so the object must outlive the client that uses
    // it. The lock is needed because the worker and the test thread can both take readings.
    return [this] {
      TimeValue now = SntpClient::GetLocalTimeval();
      now.seconds += shift_;
      std::lock_guard lock(mutex_);
      readings_.push_back(now);
      return now;
    };
  }
  // The error an offset may have: `floor` microseconds, or half the last
  // exchange's span when that is larger.
  double Tolerance(double floor) {
    // Call this before GetCorrectedTime: that takes a reading too, and the last two would then no
    // longer be the two ends of the exchange.
    std::lock_guard lock(mutex_);
    if (readings_.size() < 2) return floor;
    const auto micros = [](const TimeValue& t) {
      return static_cast<double>(t.seconds) * 1e6 + t.microseconds;
    };
    const double span = micros(readings_.back()) - micros(readings_[readings_.size() - 2]);
    // A span of 300000 microseconds allows 150001, which replaces a floor of 50000; a span of 2000
    // leaves the floor in force. The extra 1 covers rounding.
    return std::max(floor, span / 2 + 1);
  }

 private:
  int64_t shift_;
  std::mutex mutex_;
  std::vector<TimeValue> readings_;
};

// A UDP time server on 127.0.0.1 whose answer each test shapes. The good
// answer puts the server's clock `shift_seconds` ahead of the real one.
class ScriptedSntpServer {
 public:
  // How the next answer is spoilt (kGood: not at all).
  enum Fault {
    kGood,
    kKissOfDeath,
    kUnsynchronised,
    kShort,
    kLong,
    kWrongOrigin,
    kClientMode,
    kZeroTransmit,
    kSilent
  };

  // Binds to port 0, so the system picks a free port, and getsockname then tells which. The thread
  // starts last, when the descriptor and port it relies on are set. A failed bind is reported with
  // EXPECT because ASSERT macros cannot be used in a constructor.
  explicit ScriptedSntpServer(int64_t shift_seconds) : shift_(shift_seconds) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // Joins before closing, so Serve does not poll a closed descriptor. Serve notices the flag
  // within its 20 ms poll timeout.
  ~ScriptedSntpServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }
  // Takes effect from the next answer that Serve shapes; one already past its switch keeps the old
  // fault.
  void SetFault(Fault fault) { fault_ = fault; }
  // Counts requests received, including those left unanswered under kSilent.
  int requests() const { return requests_; }
  std::vector<uint8_t> last_request() {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      uint8_t request[64];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n =
          recvfrom(fd_, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) continue;
      {
        // The request is stored before it is counted, and both happen before the reply is sent. A
        // test that has seen the count rise, or the client accept an answer, therefore finds the
        // request in last_request.
        std::lock_guard lock(mutex_);
        last_.assign(request, request + n);
      }
      ++requests_;
      TimeValue now = SntpClient::GetLocalTimeval();
      now.seconds += shift_;
      const uint64_t stamp = sntp::ToNtp(now);
      uint8_t reply[49] = {};
      reply[0] = (0 << 6) | (3 << 3) | 4;  // no warning, version 3, server
      reply[1] = 2;
      std::memcpy(reply + 24, request + 40, 8);  // originate = the client's transmit
      // Receive and transmit times are equal, as if the server had taken no time, so the expected
      // offset is the shift itself apart from uneven delays.
      WriteBig64(reply + 32, stamp);
      WriteBig64(reply + 40, stamp);
      size_t size = 48;
      switch (fault_.load()) {
        case kGood:
          break;
        case kKissOfDeath:
          // Stratum 0 is what makes the client refuse this answer; it does not look at the code in
          // bytes 12 to 15.
          reply[1] = 0;
          std::memcpy(reply + 12, "RATE", 4);
          break;
        case kUnsynchronised:
          // Turns the first byte from 0x1C into 0xDC: leap indicator 3, with version and mode
          // unchanged.
          reply[0] |= 3 << 6;
          break;
        case kShort:
          size = 47;
          break;
        case kLong:
          size = 49;
          break;
        case kWrongOrigin:
          // Flips the lowest bit of the originate time in bytes 24 to 31, the smallest difference
          // the echo check has to notice.
          reply[31] ^= 1;
          break;
        case kClientMode:
          // Gives 0x1B, the same first byte as the client's own request.
          reply[0] = (reply[0] & ~7) | 3;
          break;
        case kZeroTransmit:
          WriteBig64(reply + 40, 0);
          break;
        case kSilent:
          // Continues the while loop, not the switch, so the sendto below is skipped.
          continue;
      }
      sendto(fd_, reply, size, 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }

  int64_t shift_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<Fault> fault_{kGood};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::vector<uint8_t> last_;
  std::thread thread_;
};

TEST(SntpFormatTest, TimeStampsAndRequest) {
  TimeValue t{1700000000, 250000};
  const uint64_t ntp = sntp::ToNtp(t);
  // The sum, 3908988800, still fits in 32 bits and has its top bit set, so FromNtp reads it back
  // without adding an era.
  EXPECT_EQ(ntp >> 32, 1700000000u + 2208988800u);
  EXPECT_EQ(ntp & 0xffffffffu, 1073741824u);  // a quarter second
  EXPECT_EQ(sntp::FromNtp(ntp).seconds, t.seconds);
  EXPECT_NEAR(sntp::FromNtp(ntp).microseconds, t.microseconds, 1);
  // After 2036-02-07 the seconds count wraps into the next era.
  TimeValue late{2100000000, 0};
  EXPECT_EQ(sntp::FromNtp(sntp::ToNtp(late)).seconds, late.seconds);

  // Eight different bytes, so a swapped order or a shifted position would show in the last check.
  const auto request = sntp::BuildRequest(0x0102030405060708ull);
  ASSERT_EQ(request.size(), 48u);
  EXPECT_EQ(request[0], 0x1B);
  EXPECT_EQ(request[2], 4);
  EXPECT_EQ(request[3], 0xFA);
  // Reads root delay and root dispersion together; the shift leaves the delay.
  EXPECT_EQ(ReadBig64(request.data() + 4) >> 32, 0x00010000u);
  EXPECT_EQ(ReadBig64(request.data() + 40), 0x0102030405060708ull);
}

TEST(SntpClientTest, MeasuresTheShiftOfAScriptedServer) {
  ScriptedSntpServer server(3600);
  RecordingClock clock;
  SntpClient client(clock.Function());
  ASSERT_TRUE(client.Start({"127.0.0.1"}, server.port()));
  ASSERT_TRUE(WaitUntil([&] { return client.HasOffset(); }));
  EXPECT_NEAR(static_cast<double>(client.OffsetMicroseconds()), 3600e6, clock.Tolerance(50e3));
  // Needs a wait of its own, because the worker publishes the offset shortly before it clears its
  // running flag.
  EXPECT_TRUE(WaitUntil([&] { return !client.IsRunning(); }));  // one exchange per run
  TimeValue corrected;
  client.GetCorrectedTime(&corrected);
  // Compares whole seconds read at two moments, hence the allowance of 2.
  EXPECT_NEAR(static_cast<double>(corrected.seconds - SntpClient::GetLocalTimeval().seconds), 3600,
              2);
  auto request = server.last_request();
  ASSERT_EQ(request.size(), 48u);
  EXPECT_EQ(request[0], 0x1B);
}

TEST(SntpClientTest, BadAnswersAreIgnoredUntilAGoodOneComes) {
  const ScriptedSntpServer::Fault faults[] = {
      ScriptedSntpServer::kKissOfDeath, ScriptedSntpServer::kUnsynchronised,
      ScriptedSntpServer::kShort,       ScriptedSntpServer::kLong,
      ScriptedSntpServer::kWrongOrigin, ScriptedSntpServer::kClientMode,
      ScriptedSntpServer::kZeroTransmit};
  for (auto fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault));
    // A new server and client for each fault, since a client can be started once. The server runs
    // 600 seconds behind, which also covers negative offsets.
    ScriptedSntpServer server(-600);
    server.SetFault(fault);
    RecordingClock clock;
    SntpClient client(clock.Function());
    ASSERT_TRUE(client.Start({"127.0.0.1"}, server.port()));
    // The client sends its second request after it has finished with the first, so a count of 2
    // shows that the first answer was refused or timed out.
    ASSERT_TRUE(WaitUntil([&] { return server.requests() >= 2; }));  // it asked again
    EXPECT_FALSE(client.HasOffset());
    EXPECT_EQ(client.OffsetMicroseconds(), 0);
    server.SetFault(ScriptedSntpServer::kGood);
    // A request in progress may still get the spoilt answer; the retry after it gets a good one.
    ASSERT_TRUE(WaitUntil([&] { return client.HasOffset(); }));
    EXPECT_NEAR(static_cast<double>(client.OffsetMicroseconds()), -600e6, clock.Tolerance(50e3));
  }
}

TEST(SntpClientTest, SecondServerAnswersWhenTheFirstIsSilent) {
  ScriptedSntpServer silent(0);
  silent.SetFault(ScriptedSntpServer::kSilent);
  ScriptedSntpServer good(120);
  // Both on loopback; the silent one is reached by a second loopback address
  // on the good one's port, where nothing listens.
  RecordingClock clock;
  SntpClient client(clock.Function());
  ASSERT_TRUE(client.Start({"127.0.0.2", "127.0.0.1"}, good.port()));
  ASSERT_TRUE(WaitUntil([&] { return client.HasOffset(); }));
  EXPECT_NEAR(static_cast<double>(client.OffsetMicroseconds()), 120e6, clock.Tolerance(50e3));
  // A single request shows that the first attempt went elsewhere and that the worker stopped
  // asking once it had an answer.
  EXPECT_EQ(good.requests(), 1);
}

TEST(SntpClientTest, StopEndsTheRetriesAtOnce) {
  ScriptedSntpServer server(0);
  server.SetFault(ScriptedSntpServer::kSilent);
  SntpClient client;
  // The .invalid domain is reserved and does not resolve, so the first attempt covers a failed
  // lookup, which goes straight to the pause.
  ASSERT_TRUE(client.Start({"no-such-host.invalid", "127.0.0.1"}, server.port()));
  ASSERT_TRUE(WaitUntil([&] { return server.requests() >= 1; }));
  client.Stop();  // would hang here if the wait or the pause ignored the stop
  // Needs no waiting, because Stop returns after joining the worker.
  EXPECT_FALSE(client.IsRunning());
  EXPECT_FALSE(client.HasOffset());
  TimeValue corrected;
  client.GetCorrectedTime(&corrected);
  EXPECT_NEAR(static_cast<double>(corrected.seconds), SntpClient::GetLocalTimeval().seconds, 2);
  client.Stop();
  EXPECT_FALSE(client.Start({"127.0.0.1"}, server.port()));  // one run per client
}

TEST(SntpClientTest, KeepsLongServerNamesWhole) {
  SntpClient client;
  const std::string long_name = "time-server-with-a-long-name.example.org";
  ASSERT_TRUE(client.Start({long_name, "127.0.0.1"}, testsupport::FreeUdpPort()));
  EXPECT_EQ(client.ServerNames().at(0), long_name);
  client.Stop();
  // An empty list is refused before a socket is opened; the temporary's destructor then runs Stop
  // on a client that was never started.
  EXPECT_FALSE(SntpClient().Start({}, 123));
}

// Checks the request and the arithmetic against an independent NTP implementation, which the
// scripted server cannot do because it builds its stamps with the client's own ToNtp.
TEST(SntpClientTest, MeasuresAKnownShiftAgainstChrony) {
  testsupport::TempDir dir("quorvane-chrony");
  const auto conf = dir.path() / "chrony.conf";
  testsupport::ProcessGuard::Options options;
  options.stdout_file = dir.path() / "chronyd.out";
  options.stderr_file = dir.path() / "chronyd.err";
  const testsupport::StartedServer chronyd = testsupport::StartServer(
      {.name = "chronyd", .kind = testsupport::PortKind::kUdp}, [&](uint16_t port) {
        // "local stratum 8" lets chronyd serve its own clock without an upstream source, at a
        // stratum within the accepted 1 to 15. "allow" is needed because it refuses clients by
        // default. The temporary stream closes at the end of the statement, so the file is
        // complete before chronyd starts.
        std::ofstream(conf) << "port " << port << "\nbindaddress 127.0.0.1\nallow 127.0.0.1\n"
                            << "local stratum 8\ncmdport 0\n"
                            << "pidfile " << (dir.path() / "chronyd.pid").string() << "\n"
                            << "driftfile " << (dir.path() / "drift").string() << "\n";
        // -d keeps chronyd in the foreground, where the guard can hold the process, and -x stops
        // it from adjusting the machine's clock.
        return testsupport::ProcessGuard(
            {"/usr/sbin/chronyd", "-d", "-x", "-u", "root", "-f", conf.string()}, options);
      });
  const uint16_t port = chronyd.port;
  // The local clock runs 60 s behind the server.
  RecordingClock clock(-60);
  SntpClient client(clock.Function());
  ASSERT_TRUE(client.Start({"127.0.0.1"}, port));
  ASSERT_TRUE(WaitUntil([&] { return client.HasOffset(); }, 60s));
  // The offset is what must be added to the local time, so a clock 60 seconds behind gives a
  // positive value.
  EXPECT_NEAR(static_cast<double>(client.OffsetMicroseconds()), 60e6, clock.Tolerance(5e3));
}

}  // namespace
