// Entering a running meeting through the program's meetings tab and meeting
// window, beside the IM library's own join of the same meeting, in the same
// run against Prosody, the meeting service and the halls (the owner in a
// client-driver process). Goal: the window's entry (from the tab's join to
// the window holding the meeting, seen by the handler that makes it hold)
// within 1.5 times the library's join with the same request; the window's
// first paints after it (window_painted_ms) are reported beside. A 5 ms watchdog timer on the UI thread records the
// longest gap between its ticks meanwhile: nothing of the entry blocks the
// UI thread for 50 ms. The window is made once per login, on first use; its
// making is reported apart (window_creation_ms and the UI gap it causes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "ProgramFrame.h"
#include "UiWatch.h"
#include "meetinglist/MeetingEntry.h"
#include "skin/SkinFile.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/TempDir.h"

namespace {

using meetingbench::Clock;
using meetingbench::Ms;
using meetingbench::UiThread;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void BM_JoinThroughTheWindow(benchmark::State& state) {
  setenv("QUORVANE_DISPLAY", "headless", 0);
  testsupport::TempDir dir;
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  meetingtest::MeetingHallStack stack({"10001", "10002"});
  const std::string self = "10002@" + stack.server.domain();
  im::ManagerBase* root = meetingtest::LogInThisProcess(stack, "10002");
  if (root == nullptr) {
    state.SkipWithError("no login");
    return;
  }
  testsupport::ClientDriver owner({dir.path() / "owner", {}});
  owner.Command(stack.ConnectCommand());
  owner.Command("login 10001 " + meetingtest::MeetingHallStack::Digest("10001"));
  const std::string created = owner.Command("meeting-create Bench 10002");
  if (created.rfind("ok ", 0) != 0) {
    state.SkipWithError("no meeting");
    return;
  }
  const std::string mid = created.substr(3);
  const int64_t id = std::stoll(mid);
  owner.Command("meeting-start " + mid + " go");
  owner.Command("meeting-join " + mid);

  LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE);
  auto frame = std::make_unique<meetingtest::ProgramFrame>();
  CUIMinConferenceListPane* tab = frame->LogIn(self);
  UiThread ui(*frame);
  if (tab == nullptr ||
      !ui.PumpUntil([&] { return tab->Model().ListData().FindMeeting(id).has_value(); })) {
    state.SkipWithError("the tab never listed the meeting");
    return;
  }
  tab->Services().failed = [](const std::string&) { return false; };
  // The meeting window is made on first use, once per login: apart.
  ui.StartWatch();
  auto start = Clock::now();
  meetinglist::MeetingWindowSeam* seam = MeetingWindowFor(*frame);
  const double creation = Ms(Clock::now() - start);
  ui.PumpUntil([] { return true; });
  const double creationGap = std::max(ui.LongestGapMs(), creation);
  if (seam == nullptr) {
    state.SkipWithError("no meeting window");
    return;
  }
  meeting::MeetingManager* manager = root->GetMeetingManager();
  auto window = [&] { return frame->MeetingWindow(); };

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

  owner.Command("quit");
  owner.Finish();
  if (auto* connect = dynamic_cast<IConnect*>(frame->Pane(MainPaneKind::kMeetingList)))
    connect->OnSessionEnd();
  frame.reset();
  root->Release();
  im::ManagerBase::DeleteInstance();
}
BENCHMARK(BM_JoinThroughTheWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
