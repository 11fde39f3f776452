// The meeting window's event road: an event raised on a library thread
// becomes a record on the main window's queue, which a 30 ms timer on the UI
// thread delivers (as the main window does), and the window changes what the
// user sees. Goal: the change within two timer ticks (event to visible
// change / 30 ms <= 2), beside a bare apply of the same record on the UI
// thread. A 5 ms watchdog timer on the UI thread records the longest gap
// between its ticks meanwhile: no handler may block the UI thread for more
// than 50 ms (longest gap / 50 ms <= 1). And 200 queued events applied in
// one delivery: well under 3 s (worst / 3 s <= 1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "MeetingWindowTestSupport.h"
#include "UiWatch.h"
#include "meetingwindow/ConferenceContainerWnd.h"
#include "skin/SkinFile.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

using meetingbench::Clock;
using meetingbench::kQueueTickMs;
using meetingbench::Ms;
using meetingbench::UiThread;
using Window = CUIConferenceContainerWnd;

struct Fixture {
  Fixture() {
    setenv("QUORVANE_DISPLAY", "headless", 0);
    LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE);
    parent.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(1, 2, 3)), "main",
                    ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 600, 700}, nullptr, 0);
    services.frame = &frame;
    services.withManager = [](const std::function<void(meeting::MeetingManager*)>&) {};
    services.withArrange = [](const std::function<void(meeting::MeetingArrange*)>&) {};
    window = std::make_unique<Window>(services);
    window->Create(parent.m_hWnd, gdi::RECT{0, 0, 600, 700});
  }
  ~Fixture() {
    window.reset();
    for (const ui::MSG& m : frame.Take()) meetingtest::Describe(m);
  }
  CWnd parent;
  meetingtest::QueueFrame frame;
  MeetingWindowServices services;
  std::unique_ptr<Window> window;
};

const char* NoticeFor(bool open) { return open ? "麦克风已开启" : "麦克风已关闭"; }

void BM_EventToVisibleChange(benchmark::State& state) {
  Fixture f;
  UiThread ui(f.frame);
  ui.StartWatch();
  bool open = false;
  double worst = 0;
  for (auto _ : state) {
    open = !open;
    const auto start = Clock::now();
    std::thread library([&] {
      f.window->OnNotifyAudioChanged(
          nullptr, meeting::MID(42),
          open ? meeting::AudioStatusOpened : meeting::AudioStatusAvailable, im::UID());
    });
    while (f.window->LayerNotice().Text() != NoticeFor(open)) ui.Pump();
    const double ms = Ms(Clock::now() - start);
    library.join();
    worst = std::max(worst, ms);
    state.SetIterationTime(ms / 1000);
  }
  state.counters["worst_ms"] = worst;
  state.counters["ratio_worst_to_queue_tick"] = worst / kQueueTickMs;
  state.counters["longest_ui_gap_ms"] = ui.LongestGapMs();
  state.counters["ratio_ui_gap_to_50ms"] = ui.LongestGapMs() / 50;
  state.counters["longest_delivery_ms"] = ui.LongestHandlerMs();
}
BENCHMARK(BM_EventToVisibleChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_BareApply(benchmark::State& state) {
  Fixture f;
  bool open = false;
  for (auto _ : state) {
    open = !open;
    ui::MSG msg{};
    msg.hwnd = f.window->m_hWnd;
    msg.message = Window::kOwnAudioRecord;
    msg.wParam = open ? 1 : 0;
    f.window->OnUserMessage(msg);
    benchmark::DoNotOptimize(f.window->LayerNotice().Text());
  }
}
BENCHMARK(BM_BareApply)->Unit(benchmark::kMillisecond);

// 200 events of the kinds a busy meeting raises, queued from a library
// thread, then applied by one delivery.
void Raise200(Window& w) {
  const meeting::MID mid(42);
  const im::UID carol("carol@localhost");
  for (int i = 0; i < 50; ++i) {
    w.OnMemberAudioChanged(nullptr, mid, carol,
                           i % 2 ? meeting::AudioStatusOpened : meeting::AudioStatusAvailable);
    w.OnMemberVideoChanged(nullptr, mid, carol, meeting::VideoStatusOpened, 1 + i % 4);
    w.OnVideoExchanged(nullptr, mid, 1, nullptr, 2, nullptr);
    w.OnUICommand(nullptr, mid, carol, "cmd_video_active", {});
  }
}

void BM_Apply200QueuedEvents(benchmark::State& state) {
  Fixture f;
  double worst = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::thread library([&] { Raise200(*f.window); });
    library.join();
    f.frame.Deliver();
    worst = std::max(worst, Ms(Clock::now() - start));
  }
  state.counters["events"] = 200;
  state.counters["ratio_worst_to_3s"] = worst / 3000;
}
BENCHMARK(BM_Apply200QueuedEvents)->Unit(benchmark::kMillisecond);

}  // namespace
