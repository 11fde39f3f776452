// Joining a running meeting through the meeting service and the halls on
// loopback (goal < 2 s), against a tracked request answered by the same
// service in the same run; and the engine port's received-packet path
// (goal < 0.2 ms a packet, no allocation) against the bare engine call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "EnginePort.h"
#include "MeetingHallStack.h"
#include "im/ManagerBase.h"
#include "media/EngineHost.h"

// Every allocation is counted on the thread that makes it, so that a path
// can show it made none.
namespace {
thread_local long long g_allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++g_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Member 10001 owns a running meeting, logged in from this process.
struct Owner {
  Owner() : stack({"10001"}) {
    stack.UseInThisProcess();
    root = im::ManagerBase::GetInstance();
    if (root->Run() != 0) return;
    account = root->GetAccountManager();
    arrange = root->GetMeetingArrange();
    manager = root->GetMeetingManager();
    if (root->Connect("127.0.0.1", stack.gate.port(), 20000) != 0) return;
    im::LoginInfo login;
    login.FillByUID(im::UID("10001@" + stack.server.domain()),
                    meetingtest::MeetingHallStack::Digest("10001"), im::OnlineStatusAvailable, u"",
                    "windows");
    if (account->Login(login, 20000) != 0) return;
    meeting::MeetingInfo info;
    info.subject = u"Bench";
    if (arrange->CreateMeeting(info, 10000) != 0) return;
    mid = info.mid;
    meeting::MeetingRequest start;
    start.mid = mid;
    meeting::MeetingAnswer answer;
    ready = manager->StartMeeting(start, &answer, 10000) == 0;
  }
  ~Owner() {
    if (manager) root->Release();
    if (arrange) root->Release();
    if (account) root->Release();
    im::ManagerBase::DeleteInstance();
  }
  meeting::MeetingRequest JoinRequest() const {
    meeting::MeetingRequest request;
    request.mid = mid;
    request.terminal = "windows";
    request.localVideoWnd = reinterpret_cast<ui::HWND>(1);
    request.videoListWnd = reinterpret_cast<ui::HWND>(2);
    for (int position = 1; position <= 4; ++position) {
      const float left = 0.25f * static_cast<float>(position - 1);
      request.videoRegions[position] = meeting::VideoRegion{0, left, 0.0f, left + 0.25f, 1.0f};
    }
    return request;
  }

  meetingtest::MeetingHallStack stack;
  im::ManagerBase* root = nullptr;
  im::AccountManager* account = nullptr;
  meeting::MeetingArrange* arrange = nullptr;
  meeting::MeetingManager* manager = nullptr;
  meeting::MID mid;
  bool ready = false;
};

// Join (the four hall logins, the engine set-up, the presence and the
// probe), then leave, again and again.
void BM_JoinThroughServiceAndHalls(benchmark::State& state) {
  Owner owner;
  if (!owner.ready) return state.SkipWithError("no running meeting");
  std::vector<double> joins;
  for (auto _ : state) {
    const meeting::MeetingRequest request = owner.JoinRequest();
    meeting::MeetingAnswer answer;
    const auto start = Clock::now();
    if (owner.manager->JoinMeeting(request, &answer, 10000) != 0) {
      return state.SkipWithError("join failed");
    }
    const double ms = Ms(Clock::now() - start);
    joins.push_back(ms);
    state.SetIterationTime(ms / 1000);
    owner.manager->LeaveMeeting(owner.mid, u"");
  }
  // The floor: a tracked request to the same service on the same link.
  std::vector<double> requests;
  for (int i = 0; i < 50; ++i) {
    meeting::MeetingInfo read;
    const auto start = Clock::now();
    if (owner.arrange->QueryMeeting(owner.mid, &read, 10000) != 0) break;
    requests.push_back(Ms(Clock::now() - start));
  }
  const double request = std::max(Median(requests), 1e-3);
  state.counters["join_median_ms"] = Median(joins);
  state.counters["request_median_ms"] = request;
  state.counters["ratio_join_to_request"] = Median(joins) / request;
  state.counters["ratio_join_to_2s_goal_le_1"] = Median(joins) / 2000.0;
}
BENCHMARK(BM_JoinThroughServiceAndHalls)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

class Silent : public meeting::EnginePortCallback {
 public:
  void OnNewRemoteChannel(bool, uint16_t) override {}
  int32_t OnEnginePacket(bool, uint16_t, const char*, int32_t len) override { return len; }
  int32_t OnEngineRtcpPacket(bool, uint16_t, const char*, int32_t len) override { return len; }
};

// A member's voice packets into the engine through the port (the lookup of
// the member's engine channel under the map lock, then the engine call),
// against the same engine call made directly.
void BM_EnginePortVoicePacket(benchmark::State& state) {
  std::unique_ptr<engine::Engine> engine = engine::CreateEngine(engine::ManualClock());
  meeting::EnginePort port(engine->GetWrapper());
  Silent callback;
  if (port.Start() != 0 || !port.SetCallback(&callback)) return state.SkipWithError("no port");
  port.SetOwnChannelId(1);
  // A voice packet as the engine makes it: 12 header bytes, 160 bytes of sound.
  char packet[172] = {};
  packet[0] = static_cast<char>(0x80);
  // The member's first packet asks for its channel; the port's thread makes it.
  port.ReceiveVoiceRTP(7, packet, sizeof packet);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (port.GetVoiceChannel(7) < 0 && Clock::now() < deadline) {
  }
  const int channel = port.GetVoiceChannel(7);
  if (channel < 0) return state.SkipWithError("no channel for the member");
  constexpr int kPackets = 2000;
  auto run = [&](bool throughPort) {
    const long long allocations = g_allocations;
    const auto start = Clock::now();
    for (int i = 0; i < kPackets; ++i) {
      packet[3] = static_cast<char>(i);
      packet[2] = static_cast<char>(i >> 8);
      if (throughPort) {
        port.ReceiveVoiceRTP(7, packet, sizeof packet);
      } else {
        engine->GetWrapper()->ReceivedVoiceRTP(channel, packet, sizeof packet);
      }
    }
    return std::make_pair(Ms(Clock::now() - start) / kPackets,
                          static_cast<double>(g_allocations - allocations) / kPackets);
  };
  std::vector<double> ported, bare;
  double allocationsPerPacket = 0;
  for (auto _ : state) {
    const auto [portMs, allocations] = run(true);
    const auto [bareMs, ignored] = run(false);
    (void)ignored;
    ported.push_back(portMs);
    bare.push_back(bareMs);
    allocationsPerPacket = std::max(allocationsPerPacket, allocations);
    state.SetIterationTime(portMs * kPackets / 1000);
  }
  const double floor = std::max(Median(bare), 1e-6);
  state.counters["port_ms_per_packet"] = Median(ported);
  state.counters["bare_engine_ms_per_packet"] = floor;
  state.counters["ratio_port_to_bare_engine"] = Median(ported) / floor;
  state.counters["ratio_port_to_0_2ms_goal_le_1"] = Median(ported) / 0.2;
  state.counters["allocations_per_packet_goal_0"] = allocationsPerPacket;
  port.SetCallback(nullptr);
}
BENCHMARK(BM_EnginePortVoicePacket)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

}  // namespace
