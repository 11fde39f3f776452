// Hall media sessions against the conference hall stand-in, each beside a
// bare UDP member sending the same records through the same stand-in in the
// same run:
//  - packets per second from one voice session to another through the hall
//    ("ratio_pps_vs_bare" = session rate / bare rate; goal >= 0.5);
//  - heap allocations on the send path ("allocs_per_send"; goal 0);
//  - login time from Start to the validation ("login_ms"; beside the bare
//    login round trip "bare_login_ms").
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "hall/ConferenceHall.h"
#include "network/session/MediaSession.h"
#include "network/session/SessionEntry.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

// Counts allocations while a measurement asks for it. AddressSanitizer
// keeps its own allocator: under it nothing is counted ("allocs_per_send"
// -1).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCountsAllocations = false;
#else
constexpr bool kCountsAllocations = true;
void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

using hall::ConferenceHall;
using network::base::SocketAddress;
using network::session::VoiceSession;
using Clock = std::chrono::steady_clock;

constexpr int kPackets = 4000;
constexpr int kWindow = 50;
constexpr int kPayload = 200;
constexpr uint32_t kHallSession = 7001;

// Received RTP packets of a session, with a bounded wait.
struct Counter : qvsigslot::has_slots<qvsigslot::multi_threaded_local> {
  ~Counter() override { disconnect_all(); }
  void OnResult(unsigned short, bool ok) {
    std::lock_guard lock(mutex);
    result = ok ? 1 : -1;
    changed.notify_all();
  }
  void OnRtp(VoiceSession*, char*, int, unsigned short) {
    std::lock_guard lock(mutex);
    ++packets;
    changed.notify_all();
  }
  template <class P>
  bool Wait(P predicate) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(2), predicate);
  }
  std::mutex mutex;
  std::condition_variable changed;
  int result = 0;
  long packets = 0;
};

std::unique_ptr<VoiceSession> Join(ConferenceHall& hall, Counter& counter, int channel) {
  auto session = std::make_unique<VoiceSession>();
  session->SignalConnectResult.connect(&counter, &Counter::OnResult);
  session->SignalRtpData.connect(&counter, &Counter::OnRtp);
  session->SetChannelId(channel);
  session->Start({SocketAddress("127.0.0.1", hall.discovery_port(0))}, 1, 1, "hall-secret");
  return session;
}

// A member without session: a plain UDP socket logged in by hand.
struct BareMember {
  explicit BareMember(uint16_t hall_port, uint16_t channel) : channel(channel) {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    hall.sin_family = AF_INET;
    hall.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    hall.sin_port = htons(hall_port);
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~BareMember() { ::close(fd); }
  // Sends the login and waits for the validation.
  bool Login() {
    char record[143] = {};
    const int32_t type = 40002;
    std::memcpy(record, &type, 4);
    std::memcpy(record + 8, &channel, 2);
    std::memcpy(record + 10, &kHallSession, 4);
    std::memcpy(record + 14, "hall-secret", 11);
    ::sendto(fd, record, sizeof record, 0, reinterpret_cast<sockaddr*>(&hall), sizeof hall);
    char answer[64];
    return ::recv(fd, answer, sizeof answer, 0) >= 10;
  }
  void Send(const char* payload, int len) {
    char record[10 + 1496];
    const int32_t type = 40004;
    std::memcpy(record, &type, 4);
    std::memset(record + 4, 0, 4);
    std::memcpy(record + 8, &channel, 2);
    std::memcpy(record + 10, payload, static_cast<size_t>(len));
    ::sendto(fd, record, static_cast<size_t>(10 + len), 0, reinterpret_cast<sockaddr*>(&hall),
             sizeof hall);
  }
  bool Receive() {
    char record[2048];
    return ::recv(fd, record, sizeof record, 0) > 0;
  }
  int fd;
  uint16_t channel;
  sockaddr_in hall{};
};

// Packets per second from one bare member to another through the hall, in
// windows that wait for their packets (UDP on loopback drops when flooded).
double BarePacketsPerSecond(ConferenceHall& hall) {
  BareMember sender(hall.rtp_port(0), 301), receiver(hall.rtp_port(0), 302);
  if (!sender.Login() || !receiver.Login()) return 0;
  const std::string payload(kPayload, 'p');
  const auto start = Clock::now();
  long received = 0;
  for (int sent = 0; sent < kPackets; sent += kWindow) {
    for (int i = 0; i < kWindow; ++i) sender.Send(payload.data(), kPayload);
    for (int i = 0; i < kWindow && receiver.Receive(); ++i) ++received;
  }
  return received / std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_HallRtpPacketsPerSecondVsBareMember(benchmark::State& state) {
  ConferenceHall hall({});
  Counter from_counter, to_counter;
  const auto login_start = Clock::now();
  auto from = Join(hall, from_counter, 201);
  auto to = Join(hall, to_counter, 202);
  if (!from_counter.Wait([&] { return from_counter.result != 0; }) ||
      !to_counter.Wait([&] { return to_counter.result != 0; })) {
    state.SkipWithError("no login");
    return;
  }
  const double login_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - login_start).count();
  const std::string payload(kPayload, 'p');
  double rate = 0;
  long allocations = 0;
  long sends = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    long expected = to_counter.packets;
    for (int sent = 0; sent < kPackets; sent += kWindow) {
      g_counting.store(true);
      const long before = g_allocations.load();
      for (int i = 0; i < kWindow; ++i) from->SendRtp(201, payload.data(), kPayload);
      allocations += g_allocations.load() - before;
      g_counting.store(false);
      sends += kWindow;
      expected += kWindow;
      to_counter.Wait([&] { return to_counter.packets >= expected; });
    }
    rate = kPackets / std::chrono::duration<double>(Clock::now() - start).count();
  }
  const auto bare_start = Clock::now();
  BareMember probe(hall.rtp_port(0), 303);
  probe.Login();
  const double bare_login_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - bare_start).count();
  const double bare = BarePacketsPerSecond(hall);
  state.counters["pps"] = rate;
  state.counters["bare_pps"] = bare;
  state.counters["ratio_pps_vs_bare"] = bare > 0 ? rate / bare : 0;
  state.counters["allocs_per_send"] = !kCountsAllocations ? -1
                                      : sends > 0         ? static_cast<double>(allocations) / sends
                                                          : 0;
  state.counters["login_ms"] = login_ms;
  state.counters["bare_login_ms"] = bare_login_ms;
  from.reset();
  to.reset();
  network::session::ShutdownSingletons();
}
BENCHMARK(BM_HallRtpPacketsPerSecondVsBareMember)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
