// Main window figures, each beside a floor measured in the same run:
//  - UI queue: a burst of 1,000 records posted from another thread until the
//    last reached its listener on the UI thread (goal 60 ms), beside the same
//    burst posted as window-layer work to the same thread;
//  - tray icon: the last mouse move over the icon until the leave event
//    (goal 500 to 1000 ms), beside the icon's 500 ms watch period;
//  - service notices: the interval between two pop-ups (goal 2000 ± 50 ms),
//    beside the notice timer's period.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/MainFrame.h"
#include "app/NotifyIcon.h"
#include "im/Types.h"
#include "skin/SkinFile.h"
#include "ui/Message.h"
#include "ui/Tray.h"
#include "widgets/SystemMessage.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBurst = 1000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class BenchHost : public MainFrameHost {
 public:
  im::ManagerBase* GetManager() override { return nullptr; }
  HWND LoginWindow() override { return nullptr; }
  LoginRecord CurrentLoginRequest() override { return {}; }
  void ServerAddresses(std::string&, int&, std::string&, int&) override {}
  void EndLogin(bool) override {}
  void ExitProgram() override {}
  ClientConfig* Config() override { return nullptr; }
  std::string PurchasePage() override { return "https://shop.example/"; }
  std::string HomePage() override { return "https://www.example/"; }
  std::string ProgramFolder() override { return "."; }
};

void PumpFor(const std::function<bool()>& done) {
  MSG m;
  while (!done()) {
    while (ui::PeekMessage(&m)) {
      if (!ui::PreTranslateMessage(m)) {
        ui::TranslateMessage(&m);
        ui::DispatchMessage(&m);
      }
    }
    ui::WaitMessageFor(std::chrono::milliseconds(1));
  }
}

bool Setup(benchmark::State& state) {
  setenv("QUORVANE_DISPLAY", "headless", 0);
  if (!LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) {
    state.SkipWithError("no skin");
    return false;
  }
  return true;
}

// The smallest and largest of values, the floor and the largest's ratio to it.
void ReportSpread(benchmark::State& state, std::vector<double> values, const std::string& name,
                  double floor) {
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  state.counters[name + "_min"] = values.front();
  state.counters[name + "_max"] = values.back();
  state.counters["floor_ms"] = floor;
  state.counters["ratio_max"] = values.back() / floor;
}

class Counter : public IUserMessage {
 public:
  bool OnUserMessage(MSG) override {
    if (++count == kBurst) last = Clock::now();
    return true;
  }
  int count = 0;
  Clock::time_point last;
};

void BM_UIQueueBurst(benchmark::State& state) {
  if (!Setup(state)) return;
  BenchHost host;
  CUIMainFrame frame(&host);
  if (!frame.Create()) {
    state.SkipWithError("no main window");
    return;
  }
  HWND key = frame.m_hWnd;
  std::vector<double> queue, floor;
  for (auto _ : state) {
    Counter listener;
    frame.Queue().AddListener(reinterpret_cast<HWND>(0x10), &listener);
    const auto start = Clock::now();
    std::thread producer([&] {
      for (int i = 0; i < kBurst; ++i) frame.PostUIMessage(reinterpret_cast<HWND>(0x10), 1, 0, 0);
    });
    PumpFor([&] { return listener.count == kBurst; });
    producer.join();
    queue.push_back(Ms(listener.last - start));
    frame.Queue().RemoveListener(reinterpret_cast<HWND>(0x10));

    // The floor: the same burst as window-layer work for the same thread.
    std::atomic<int> done{0};
    Clock::time_point last;
    const auto floorStart = Clock::now();
    std::thread poster([&] {
      for (int i = 0; i < kBurst; ++i) {
        ui::PostToOwnerThread(key, [&] {
          if (++done == kBurst) last = Clock::now();
        });
      }
    });
    PumpFor([&] { return done.load() == kBurst; });
    poster.join();
    floor.push_back(Ms(last - floorStart));
  }
  std::sort(queue.begin(), queue.end());
  std::sort(floor.begin(), floor.end());
  const double q = queue[queue.size() / 2], f = std::max(floor[floor.size() / 2], 0.001);
  state.counters["burst_ms"] = q;
  state.counters["floor_ms"] = f;
  state.counters["ratio"] = q / f;
  state.counters["goal_ms"] = 60;
  frame.DestroyWindow();
}
BENCHMARK(BM_UIQueueBurst)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

class LeaveWatch : public INotifyIcon {
 public:
  void OnNotifyIcon(UINT, UINT message) override {
    if (message == ui::WM_MOUSELEAVE) left = Clock::now();
  }
  Clock::time_point left{};
};

void BM_TrayLeaveDetection(benchmark::State& state) {
  if (!Setup(state)) return;
  CNotifyIcon icon;
  if (!icon.Create(nullptr)) {
    state.SkipWithError("no tray icon");
    return;
  }
  LeaveWatch watch;
  icon.AddListener(&watch);
  icon.SetIcon(nullptr, "bench");
  // The leave as the tray's thread sends it, posted; the floor: a bare task
  // posted to the same thread.
  std::vector<double> delays, floor;
  for (auto _ : state) {
    watch.left = {};
    icon.SendMessage(CNotifyIcon::kCallbackMessage, CNotifyIcon::kIconId, ui::WM_MOUSEMOVE);
    const auto posted = Clock::now();
    ui::PostMessage(icon.m_hWnd, CNotifyIcon::kCallbackMessage, CNotifyIcon::kIconId,
                    ui::WM_MOUSELEAVE);
    PumpFor([&] { return watch.left != Clock::time_point{}; });
    delays.push_back(Ms(watch.left - posted));
    Clock::time_point ran{};
    const auto floorPosted = Clock::now();
    ui::PostToOwnerThread(icon.m_hWnd, [&] { ran = Clock::now(); });
    PumpFor([&] { return ran != Clock::time_point{}; });
    floor.push_back(Ms(ran - floorPosted));
  }
  std::sort(floor.begin(), floor.end());
  ReportSpread(state, delays, "leave_ms", std::max(floor.back(), 0.001));
  icon.DestroyWindow();
}
BENCHMARK(BM_TrayLeaveDetection)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NoticeCadence(benchmark::State& state) {
  if (!Setup(state)) return;
  BenchHost host;
  CUIMainFrame frame(&host);
  if (!frame.Create()) {
    state.SkipWithError("no main window");
    return;
  }
  frame.SetLoginRequest(1, "bench", "");
  frame.ShowMainWindow(ui::SW_SHOW);
  std::vector<double> intervals;
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) frame.OnSystemMessage(u"notice", u"");
    const size_t before = frame.ShownNotices().size();
    std::vector<Clock::time_point> shown;
    PumpFor([&] {
      if (frame.ShownNotices().size() > before + shown.size()) shown.push_back(Clock::now());
      return shown.size() == 3;
    });
    for (size_t i = 1; i < shown.size(); ++i) intervals.push_back(Ms(shown[i] - shown[i - 1]));
  }
  ReportSpread(state, intervals, "interval_ms", CUIMainFrame::kNoticeTickMs);
  state.counters["goal_ms"] = 2000;
  state.counters["goal_tolerance_ms"] = 50;
  frame.DestroyWindow();
}
BENCHMARK(BM_NoticeCadence)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
