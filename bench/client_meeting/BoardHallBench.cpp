// The meeting whiteboard host end to end through the whiteboard hall
// stand-in, beside bare TCP members that send the same frames through the
// same hall in the same run:
//  - one record from a member's SendWBData to the other member's pane (the
//    receiving host drained as soon as the record is queued, not on its
//    30 ms timer), median of 200, beside one frame from one bare member to
//    the other ("ratio_latency_vs_bare", goal <= 2);
//  - 100 records a second for 5 s, acknowledged and stored: the rate that
//    reached the other pane ("ratio_rate_vs_100", goal >= 0.95) and the
//    backlog (records sent and not yet drawn) in the last second beside the
//    first ("ratio_backlog_growth", goal <= 2; +1 each, so an empty
//    backlog counts as 1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BareHallMember.h"
#include "BoardRecords.h"
#include "FakeBoard.h"
#include "HallMember.h"
#include "hall/DataHall.h"
#include "network/session/SessionEntry.h"
#include "testsupport/TempDir.h"
#include "wbhost/EBoardHost.h"
#include "wbhost/EBoardMgr.h"

namespace {

namespace ns = network::session;
using hall::DataHall;
using Clock = std::chrono::steady_clock;

const std::string kMeeting = "12";
constexpr int kLatencySamples = 200;
constexpr int kRate = 100;
constexpr int kSeconds = 5;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A line record of 240 bytes whose packet GUID carries `n` (the receiving
// host draws each packet once).
std::vector<uint8_t> Line(uint32_t n) {
  wbhost_test::Record record(ns::DRAW_LINE, 240);
  record.Object(static_cast<uint8_t>(n));
  std::vector<uint8_t> bytes = record.bytes();
  std::memcpy(bytes.data() + 1, &n, sizeof n);
  bytes[16] = 0x5A;
  return bytes;
}

// A member: its own history folder, hall session and host; its pane only
// counts what it is given.
struct Member : wbhost_test::HallMember {
  Member(DataHall& hall, uint16_t channel) : HallMember(hall, channel, kMeeting) {}
  bool Join() {
    if (!link.WaitUntilValidated()) return false;
    host->SetMeeting(kMeeting, 1);
    host->StartHistoryReplay();
    while (host->Replaying()) host->OnReplayTick();
    // The hall keeps the board: its end marker ends the synchronisation.
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (host->SyncInProgress() && Clock::now() < limit) {
      host->OnDrainTick();
      std::this_thread::yield();
    }
    return !host->SyncInProgress();
  }
  // Drains until the pane holds `count` records (false after 10 s).
  bool DrainTo(size_t count) {
    const auto limit = Clock::now() + std::chrono::seconds(10);
    while (pane.Applied() < count) {
      if (Clock::now() > limit) return false;
      host->OnDrainTick();
      std::this_thread::yield();
    }
    return true;
  }
};

DataHall::Options BoardHall() {
  DataHall::Options options;
  options.content = DataHall::Content::kWhiteboard;
  options.keep_whiteboard_history = true;
  return options;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_BoardRecordLatencyThroughHallVsBareTcp(benchmark::State& state) {
  DataHall hall(BoardHall());
  std::vector<double> host_ms;
  {
    Member a(hall, 21), b(hall, 22);
    if (!a.Join() || !b.Join()) {
      state.SkipWithError("no meeting");
      return;
    }
    for (auto _ : state) {
      for (uint32_t n = 1; n <= kLatencySamples; ++n) {
        const std::vector<uint8_t> record = Line(n);
        const auto start = Clock::now();
        a.host->SendWBData(record.data(), static_cast<int>(record.size()), ns::DRAW_LINE);
        if (!b.DrainTo(n)) {
          state.SkipWithError("a record did not arrive");
          return;
        }
        host_ms.push_back(Ms(Clock::now() - start));
      }
    }
  }
  std::vector<double> bare_ms;
  hallbench::BareMember x(hall.tcp_port(0), DataHall::Content::kWhiteboard);
  hallbench::BareMember y(hall.tcp_port(0), DataHall::Content::kWhiteboard);
  if (x.Validate(41) && y.Validate(42)) {
    std::string received;
    for (uint32_t n = 1; n <= kLatencySamples; ++n) {
      const std::vector<uint8_t> body = Line(1000 + n);
      std::string record(ns::wb::kHeadSize, '\0');
      ns::wb::Store<int32_t>(record.data(), ns::wb::kHeadNetType, ns::E_DRAW_DATA);
      ns::wb::Store<int32_t>(record.data(), ns::wb::kHeadLength,
                             static_cast<int32_t>(ns::wb::kHeadSize + body.size()));
      record[ns::wb::kHeadType] = static_cast<char>(ns::DRAW_LINE);
      record.append(body.begin(), body.end());
      const std::string frame = x.Encode(record.data());
      const auto start = Clock::now();
      if (!x.SendBytes(frame) || !y.Next(&received)) break;
      bare_ms.push_back(Ms(Clock::now() - start));
      // The hall's acknowledgement to the sender is read off its socket.
      x.Next(&received);
    }
  }
  const double host = Median(host_ms);
  const double bare = Median(bare_ms);
  state.counters["latency_ms"] = host;
  state.counters["bare_latency_ms"] = bare;
  state.counters["ratio_latency_vs_bare"] = bare > 0 ? host / bare : 0;
  ns::ShutdownSingletons();
}
BENCHMARK(BM_BoardRecordLatencyThroughHallVsBareTcp)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Board100RecordsPerSecondSustained(benchmark::State& state) {
  DataHall hall(BoardHall());
  Member a(hall, 31), b(hall, 32);
  if (!a.Join() || !b.Join()) {
    state.SkipWithError("no meeting");
    return;
  }
  constexpr int kTotal = kRate * kSeconds;
  std::atomic<int> sent{0};
  int first_backlog = 0;
  int last_backlog = 0;
  double rate = 0;
  for (auto _ : state) {
    // The sender keeps the pace on its own thread; this one drains as the
    // receiving window's timer would, only without its period.
    const auto start = Clock::now();
    std::thread sender([&] {
      for (int n = 1; n <= kTotal; ++n) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000 / kRate) * n);
        const std::vector<uint8_t> record = Line(static_cast<uint32_t>(n));
        a.host->SendWBData(record.data(), static_cast<int>(record.size()), ns::DRAW_LINE);
        sent = n;
      }
    });
    const auto limit = start + std::chrono::seconds(kSeconds + 10);
    while (b.pane.Applied() < static_cast<size_t>(kTotal) && Clock::now() < limit) {
      b.host->OnDrainTick();
      const auto second = (Clock::now() - start) / std::chrono::seconds(1);
      const int backlog = sent.load() - static_cast<int>(b.pane.Applied());
      if (second == 0) first_backlog = std::max(first_backlog, backlog);
      if (second == kSeconds - 1) last_backlog = std::max(last_backlog, backlog);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    sender.join();
    rate = static_cast<double>(b.pane.Applied()) /
           std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["records_per_s"] = rate;
  state.counters["ratio_rate_vs_100"] = rate / kRate;
  state.counters["first_second_backlog"] = first_backlog;
  state.counters["last_second_backlog"] = last_backlog;
  state.counters["ratio_backlog_growth"] =
      static_cast<double>(last_backlog + 1) / static_cast<double>(first_backlog + 1);
  state.counters["sender_queue_at_end"] = a.host->QueuedRecords();
  ns::ShutdownSingletons();
}
BENCHMARK(BM_Board100RecordsPerSecondSustained)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
