// Entering a running meeting through the program's meetings tab and meeting
// window, beside the IM library's own join of the same meeting, in the same
// run against Prosody, the meeting service and the halls (the owner in a
// client-driver process). Goal: the window's entry (from the tab's join to
// the window holding the meeting, seen by the handler that makes it hold)
// within 1.5 times the library's join with the same request; the window's
// first paints after it (window_painted_ms) are reported beside. A 5 ms
// watchdog timer on the UI thread records the longest gap between its ticks
// meanwhile: nothing of the entry blocks the UI thread for 50 ms. The window
// is made once per login, on first use; its making is reported apart
// (window_creation_ms and the UI gap it causes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Median.h"
#include "ProgramMeeting.h"
#include "meetinglist/MeetingEntry.h"

namespace {

using meetingbench::Clock;
using meetingbench::Ms;

void BM_JoinThroughTheWindow(benchmark::State& state) {
  meetingbench::ProgramMeeting programMeeting({});
  if (programMeeting.error() != nullptr) return state.SkipWithError(programMeeting.error());
  meetingbench::UiThread& ui = programMeeting.ui();
  CUIMinConferenceListPane* tab = programMeeting.tab;
  const std::string& mid = programMeeting.mid;
  const int64_t id = programMeeting.id;
  testsupport::ClientDriver& owner = programMeeting.owner();
  // The meeting window is made on first use, once per login: apart.
  ui.StartWatch();
  auto start = Clock::now();
  meetinglist::MeetingWindowSeam* seam = MeetingWindowFor(programMeeting.frame());
  const double creation = Ms(Clock::now() - start);
  ui.PumpUntil([] { return true; });
  const double creationGap = std::max(ui.LongestGapMs(), creation);
  if (seam == nullptr) {
    state.SkipWithError("no meeting window");
    return;
  }
  meeting::MeetingManager* manager = programMeeting.root().GetMeetingManager();
  auto window = [&] { return programMeeting.window(); };

  std::vector<double> library, program, painted, takenUp;
  double longestGap = 0;
  for (auto _ : state) {
    // The library alone, with the request the tab makes (the window's
    // render windows and whiteboard handler).
    const meeting::MeetingRequest request = meetinglist::MakeEntryRequest(id, "", seam->Windows());
    meeting::MeetingAnswer answer;
    start = Clock::now();
    const int joined = manager->JoinMeeting(request, &answer, 20000);
    library.push_back(Ms(Clock::now() - start));
    manager->LeaveMeeting(meeting::MID(mid), u"");
    if (joined != 0) {
      state.SkipWithError("the library's join failed");
      break;
    }
    // Each join starts once the service has seen the member leave.
    owner.Command("expect-event meeting-presence " + mid + " 10002 out");
    // Through the tab and the window, with the watchdog running.
    ui.StartWatch();
    start = Clock::now();
    tab->JoinConference(id);
    if (!ui.DispatchUntil([&] { return window() != nullptr && window()->MeetingId() == mid; })) {
      state.SkipWithError("the window never held the meeting");
      break;
    }
    program.push_back(Ms(Clock::now() - start));
    // The window's first paints after it holds the meeting.
    ui.Pump();
    painted.push_back(Ms(Clock::now() - start));
    ui.PumpUntil([&] { return window()->InMeeting(); });
    takenUp.push_back(Ms(Clock::now() - start));
    longestGap = std::max(longestGap, ui.LongestGapMs());
    window()->LeaveConference(true);
    ui.PumpUntil([&] { return tab->Model().CurrentMeeting() == -1; });
    owner.Command("expect-event meeting-presence " + mid + " 10002 out");
    state.SetIterationTime(program.back() / 1000);
  }
  state.counters["library_join_ms"] = Median(library);
  state.counters["window_join_ms"] = Median(program);
  state.counters["window_painted_ms"] = Median(painted);
  state.counters["window_taken_up_ms"] = Median(takenUp);
  state.counters["ratio_window_to_library_join"] =
      Median(library) > 0 ? Median(program) / Median(library) : 0;
  state.counters["longest_ui_gap_ms"] = longestGap;
  state.counters["ratio_ui_gap_to_50ms"] = longestGap / 50;
  state.counters["window_creation_ms"] = creation;
  state.counters["window_creation_ui_gap_ms"] = creationGap;
}
BENCHMARK(BM_JoinThroughTheWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
