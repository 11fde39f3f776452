// Entering a running meeting through the program's meetings tab and meeting
// window, beside the IM library's own join of the same meeting, in the same
// run against Prosody, the meeting service and the halls (the owner in a
// client-driver process). Goal: the window's entry (from the tab's join to
// the window holding the meeting) within 1.5 times the library's join with
// the same request. A 5 ms watchdog timer on the UI thread records the
// longest gap between its ticks meanwhile: nothing of the entry blocks the
// UI thread for 50 ms. The window is made once per login, on first use; its
// making is reported apart (window_creation_ms and the UI gap it causes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "MeetingHallStack.h"
#include "MeetingWindowTestSupport.h"
#include "im/ManagerBase.h"
#include "meetinglist/MeetingEntry.h"
#include "meetinglist/MinConferenceListPane.h"
#include "skin/SkinFile.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/TempDir.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The program's main window as far as the meeting panes need it.
class ProgramFrame : public meetingtest::QueueFrame {
 public:
  ProgramFrame(HWND panel, HWND tabHost) : panel_(panel), tabHost_(tabHost) {}
  ~ProgramFrame() { Close(); }
  void Close() {
    meetings_.reset();
    list_.reset();
  }
  bool MakeMeetingList() {
    list_ = MakeMainPane(MainPaneKind::kMeetingList, *this);
    return list_ && list_->CreatePane(panel_, gdi::RECT{10, 10, 250, 160}, 1412);
  }
  HWND ConferenceHost() override {
    if (!meetings_) {
      meetings_ = MakeMainPane(MainPaneKind::kMeetings, *this);
      if (!meetings_ || !meetings_->CreatePane(tabHost_, gdi::RECT{0, 0, 900, 700}, 0)) return nullptr;
    }
    return meetings_->PaneWindow();
  }
  IMainFramePane* Pane(MainPaneKind kind) const override {
    if (kind == MainPaneKind::kMeetings) return meetings_.get();
    if (kind == MainPaneKind::kMeetingList) return list_.get();
    return nullptr;
  }

 private:
  HWND panel_;
  HWND tabHost_;
  std::unique_ptr<IMainFramePane> list_;
  std::unique_ptr<IMainFramePane> meetings_;
};

// Pumps the UI thread: the main window's queue every 30 ms and a 5 ms
// watchdog that keeps the longest gap between its ticks.
class UiThread {
 public:
  explicit UiThread(meetingtest::QueueFrame& frame) : frame_(frame) {
    wnd_ = ui::CreateWindowEx(0, "", "timers", ui::WS_POPUP, 0, 0, 1, 1, nullptr, 0, nullptr,
                              [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                if (m != ui::WM_TIMER) return ui::DefWindowProc(h, m, w, l);
                                if (w == 1) frame_.Deliver();
                                if (w == 2) Tick();
                                return 0;
                              });
    ui::SetTimer(wnd_, 1, 30);
    ui::SetTimer(wnd_, 2, 5);
  }
  ~UiThread() {
    ui::KillTimer(wnd_, 1);
    ui::KillTimer(wnd_, 2);
    ui::DestroyWindow(wnd_);
  }
  // Pumps until done holds; false after a minute (bounds a hang only).
  bool PumpUntil(const std::function<bool()>& done) {
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (Clock::now() > limit) return false;
      ui::MSG m;
      while (ui::PeekMessage(&m)) {
        ui::TranslateMessage(&m);
        ui::DispatchMessage(&m);
      }
      ui::WaitMessageFor(std::chrono::milliseconds(1));
    }
    return true;
  }
  void StartWatch() {
    last_ = Clock::now();
    longest_ = 0;
  }
  double LongestGapMs() const { return longest_; }

 private:
  void Tick() {
    const auto now = Clock::now();
    longest_ = std::max(longest_, Ms(now - last_));
    last_ = now;
  }
  meetingtest::QueueFrame& frame_;
  HWND wnd_ = nullptr;
  Clock::time_point last_ = Clock::now();
  double longest_ = 0;
};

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
  stack.UseInThisProcess();
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  if (root->Run() != 0 || root->Connect("127.0.0.1", stack.gate.port(), 20000) != 0) {
    state.SkipWithError("no connection");
    return;
  }
  im::LoginInfo login;
  login.FillByUID(im::UID(self), meetingtest::MeetingHallStack::Digest("10002"),
                  im::OnlineStatusAvailable, u"", "windows");
  if (root->GetAccountManager()->Login(login, 20000) != 0) {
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
  CWnd panel, tabHost;
  const std::string cls = CWnd::RegisterWndClass(0, nullptr, gdi::RGB(1, 2, 3));
  panel.CreateEx(0, cls, "panel", ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 260, 170},
                 nullptr, 0);
  tabHost.CreateEx(0, cls, "tabs", ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 180, 900, 880},
                   nullptr, 0);
  auto frame = std::make_unique<ProgramFrame>(panel.m_hWnd, tabHost.m_hWnd);
  frame->SetSelf(self);
  frame->MakeMeetingList();
  frame->Pane(MainPaneKind::kMeetingList)->OnAccountSetUp(self, "");
  CUIMinConferenceListPane* tab = MeetingTabPartsFor(*frame).tab;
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
  auto window = [&]() -> CUIConferenceContainerWnd* {
    IMainFramePane* pane = frame->Pane(MainPaneKind::kMeetings);
    return pane != nullptr ? dynamic_cast<CUIConferenceContainerWnd*>(
                                 CWnd::FromHandle(pane->PaneWindow()))
                           : nullptr;
  };

  std::vector<double> library, program, takenUp;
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
    if (!ui.PumpUntil([&] { return window() != nullptr && window()->MeetingId() == mid; })) {
      state.SkipWithError("the window never held the meeting");
      break;
    }
    program.push_back(Ms(Clock::now() - start));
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
