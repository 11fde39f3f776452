// Ten meetings in a row in one program: this process enters a running
// meeting through the program's meetings tab and meeting window, holds it
// with its own camera on while the owner (a client-driver process on the
// same local meeting stack, through the conference hall stand-in) sends
// its camera, and leaves; ten
// times (the meeting window made before, once, as a login makes it on
// first use). The heap in use (every malloc arena, from malloc_info) and the
// resident size are taken after each leave, and the heap's peak is sampled
// during the first meeting. Goal: what a meeting leaves behind, the growth
// per meeting from the first leave to the tenth, at most 1 MB
// (ratio_heap_growth_to_1mb_goal_le_1), reported beside the first
// meeting's peak over the start.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ProgramMeeting.h"

namespace {

using meetingbench::Clock;

constexpr double kMb = 1024.0 * 1024.0;
constexpr int kMeetings = 10;
constexpr auto kHold = std::chrono::seconds(2);  // with the owner's pictures coming

// The last value of `key="…"` after `from` in the text, or 0.
long long LastNumber(const std::string& text, const std::string& tag, const std::string& key) {
  const size_t at = text.rfind(tag);
  if (at == std::string::npos) return 0;
  const size_t k = text.find(key + "=\"", at);
  if (k == std::string::npos) return 0;
  return std::atoll(text.c_str() + k + key.size() + 2);
}

// Bytes handed out by malloc in every arena: the system's current bytes
// less the free chunks, plus the blocks mapped on their own.
double HeapInUseBytes() {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  if (out == nullptr) return 0;
  malloc_info(0, out);
  std::fclose(out);
  const std::string xml(buffer, size);
  std::free(buffer);
  // The totals over all arenas come last.
  const long long current = LastNumber(xml, "<system type=\"current\"", "size");
  const long long fast = LastNumber(xml, "<total type=\"fast\"", "size");
  const long long rest = LastNumber(xml, "<total type=\"rest\"", "size");
  const long long mapped = LastNumber(xml, "<total type=\"mmap\"", "size");
  return static_cast<double>(current - fast - rest + mapped);
}

double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long total = 0, resident = 0;
  statm >> total >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

void BM_TenMeetingsInARow(benchmark::State& state) {
  meetingbench::ProgramMeeting programMeeting({.owner_camera = true});
  if (programMeeting.error() != nullptr) return state.SkipWithError(programMeeting.error());
  meetingbench::UiThread& ui = programMeeting.ui();
  CUIMinConferenceListPane* tab = programMeeting.tab;
  const std::string& self = programMeeting.self;
  const std::string& mid = programMeeting.mid;
  const int64_t id = programMeeting.id;
  testsupport::ClientDriver& owner = programMeeting.owner();
  auto window = [&] { return programMeeting.window(); };
  // The meeting window is made once per login, on first use: before the
  // start, so that what the meetings leave is measured apart from it.
  const double beforeWindow = HeapInUseBytes();
  if (MeetingWindowFor(programMeeting.frame()) == nullptr) {
    state.SkipWithError("no meeting window");
    return;
  }
  const auto made = Clock::now() + std::chrono::milliseconds(500);
  while (Clock::now() < made) ui.Pump();

  meeting::MeetingManager* manager = programMeeting.root().GetMeetingManager();
  const double startHeap = HeapInUseBytes();
  const double startResident = ResidentBytes();
  double firstPeak = startHeap;
  std::vector<double> heapAfter, residentAfter;
  bool sawVideo = true, ownVideo = true;
  for (auto _ : state) {
    for (int meeting = 0; meeting < kMeetings; ++meeting) {
      tab->JoinConference(id);
      if (!ui.PumpUntil([&] { return window() != nullptr && window()->InMeeting(); })) {
        state.SkipWithError("the window never held the meeting");
        break;
      }
      // This member's own camera goes on (as its own-camera pane's button
      // does); the owner's pictures reach the grid, and keep coming for a
      // while.
      ownVideo = manager != nullptr &&
                 manager->EnableVideo(meeting::MID(id), im::UID(self), true, 5000) == 0 && ownVideo;
      const auto videoLimit = Clock::now() + std::chrono::seconds(10);
      while (window()->VideoMembers().empty() && Clock::now() < videoLimit) ui.Pump();
      sawVideo = sawVideo && !window()->VideoMembers().empty();
      const auto until = Clock::now() + kHold;
      auto nextSample = Clock::now();
      while (Clock::now() < until) {
        ui.Pump();
        if (meeting == 0 && Clock::now() >= nextSample) {
          firstPeak = std::max(firstPeak, HeapInUseBytes());
          nextSample = Clock::now() + std::chrono::milliseconds(100);
        }
      }
      window()->LeaveConference(true);
      ui.PumpUntil([&] { return tab->Model().CurrentMeeting() == -1 && !window()->InMeeting(); });
      owner.Command("expect-event meeting-presence " + mid + " 10002 out");
      // What the leave posted (workers' last records, deferred deletes).
      const auto settle = Clock::now() + std::chrono::milliseconds(500);
      while (Clock::now() < settle) ui.Pump();
      heapAfter.push_back(HeapInUseBytes());
      residentAfter.push_back(ResidentBytes());
    }
  }
  if (heapAfter.size() == kMeetings) {
    const double growth = (heapAfter.back() - heapAfter.front()) / (kMeetings - 1);
    const double residentGrowth = (residentAfter.back() - residentAfter.front()) / (kMeetings - 1);
    state.counters["heap_window_mb"] = (startHeap - beforeWindow) / kMb;
    state.counters["heap_first_peak_over_start_mb"] = (firstPeak - startHeap) / kMb;
    state.counters["heap_after_first_over_start_mb"] = (heapAfter.front() - startHeap) / kMb;
    state.counters["heap_growth_per_meeting_mb"] = growth / kMb;
    state.counters["ratio_heap_growth_to_1mb_goal_le_1"] = growth / kMb;
    state.counters["resident_after_first_over_start_mb"] =
        (residentAfter.front() - startResident) / kMb;
    state.counters["resident_growth_per_meeting_mb"] = residentGrowth / kMb;
    state.counters["owner_video_seen"] = sawVideo ? 1 : 0;
    state.counters["own_camera_on"] = ownVideo ? 1 : 0;
  }
}
BENCHMARK(BM_TenMeetingsInARow)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
