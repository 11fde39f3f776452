// Chat window figures, on the headless window backend with the real chat
// page view and a real encrypted history:
//  - a received message queued from another thread and shown by the
//    window (woken at once, its 50-ms tick as the fallback): arrival-to-page
//    time (goal: within 100 ms), and the
//    window's per-message work beside a bare page append of the same message;
//  - a history load of 5,000 rows (goal: under 3 s) beside the history read
//    alone, while another thread queues messages: the longest that queueing
//    call took (goal: never blocked above 10 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "Median.h"
#include "QuietContactHost.h"
#include "chat/ChatWnd.h"
#include "chat/ContactMgr.h"
#include "skin/SkinFile.h"
#include "testsupport/TempDir.h"
#include "ui/Message.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kNow = 1780315200;

struct Fixture {
  Fixture() {
    setenv("QUORVANE_DISPLAY", "headless", 0);
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    ok = LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE) &&
         parent.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(1, 2, 3)), "main",
                         ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 800, 700}, nullptr, 0);
    context.contacts = &cache;
    context.now = [] { return kNow; };
  }
  ChatMessageItem Message(int i) const {
    return ChatMessageItem{ChatTargetContact,
                           "bob@localhost",
                           "bob@localhost",
                           "第" + std::to_string(i) + "条消息 with some text [e:微笑:]",
                           "2026-06-01",
                           "12:00:00",
                           {}};
  }
  testsupport::TempDir dir{"qv-chat-bench"};
  QuietContactHost host{kNow, "bench key"};
  CContactMgr cache{host};
  ChatContext context;
  CWnd parent;
  bool ok = false;
};

void Pump() {
  ui::MSG m;
  while (ui::PeekMessage(&m)) {
    ui::TranslateMessage(&m);
    ui::DispatchMessage(&m);
  }
}

// Messages queued on another thread at spread moments of the window's tick.
void BM_ReceivedMessageShown(benchmark::State& state) {
  Fixture f;
  if (!f.ok) return state.SkipWithError("no skin or window");
  CUIChatWnd chat(f.context);
  chat.Create(f.parent.m_hWnd);
  chat.SetKind(ChatTargetContact);
  std::vector<double> latencies;
  int i = 0;
  chat.AppendMessage(f.Message(-1));  // fonts and caches warmed outside the figures
  while (chat.QueuedMessages()) {
    Pump();
    ui::WaitMessageFor(std::chrono::milliseconds(1));
  }
  for (auto _ : state) {
    const size_t blocksBefore = chat.View().View()->BlockCount();
    std::thread arrival([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(7 * (i % 7)));  // spread over the tick
      chat.AppendMessage(f.Message(i));
    });
    arrival.join();
    const auto arrived = Clock::now();
    while (chat.View().View()->BlockCount() == blocksBefore) {
      Pump();
      ui::WaitMessageFor(std::chrono::milliseconds(1));
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - arrived).count());
    ++i;
  }
  std::sort(latencies.begin(), latencies.end());
  const double p99 = latencies[latencies.size() * 99 / 100];
  state.counters["ms_arrival_to_shown_p99"] = p99;
  state.counters["ratio_to_goal_100ms"] = p99 / 100.0;
}
BENCHMARK(BM_ReceivedMessageShown)->Iterations(100)->Unit(benchmark::kMillisecond);

// The window's own work for one message (queue, contact look-up, style,
// page call) beside appending the same message to the page directly.
void BM_WindowShowsOneMessage(benchmark::State& state) {
  Fixture f;
  if (!f.ok) return state.SkipWithError("no skin or window");
  CUIChatWnd chat(f.context);
  chat.Create(f.parent.m_hWnd);
  int i = 0;
  for (auto _ : state) {
    chat.AppendMessage(f.Message(i++));
    chat.FlushQueues();
  }
}
BENCHMARK(BM_WindowShowsOneMessage)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_PageAppendFloor(benchmark::State& state) {
  Fixture f;
  if (!f.ok) return state.SkipWithError("no skin or window");
  CUIChatWnd chat(f.context);
  chat.Create(f.parent.m_hWnd);
  const std::string css = CUIChatHistoryTools::StyleToCss({});
  int i = 0;
  for (auto _ : state) {
    const ChatMessageItem m = f.Message(i++);
    chat.View().AppendChatMessage(m.sender, "bob", "", m.date + " " + m.time, m.content, css, true);
  }
}
BENCHMARK(BM_PageAppendFloor)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// 5,000 stored rows loaded into the page while another thread queues a
// message every millisecond; beside the read of the same rows from the store
// measured in the same run (`ratio_to_read`, goal at most 20: the page built
// once, not appended to row by row).
void BM_HistoryLoad5000(benchmark::State& state) {
  Fixture f;
  if (!f.ok) return state.SkipWithError("no skin or window");
  for (int i = 0; i < 5000; ++i)
    f.cache.SaveContactMessage("bob@localhost", i % 2 ? "bob@localhost" : "alice@localhost",
                               "历史记录第" + std::to_string(i) + "条", kNow - 6000 + i);
  CUIChatWnd chat(f.context);
  chat.Create(f.parent.m_hWnd);
  chat.SetKind(ChatTargetContact);
  chat.SetTarget("bob@localhost");
  double longestAppendMs = 0;
  std::vector<double> loadMs, readMs;
  for (auto _ : state) {
    const auto read = Clock::now();
    benchmark::DoNotOptimize(f.cache.LoadContactHistory("bob@localhost", 0, kNow, 0));
    readMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - read).count());
    std::atomic<bool> loading{true};
    std::thread appender([&] {
      int i = 0;
      while (loading) {
        const auto begin = Clock::now();
        chat.AppendMessage(f.Message(i++));
        longestAppendMs =
            std::max(longestAppendMs,
                     std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const auto load = Clock::now();
    chat.LoadHistory(ChatHistoryAll, 0);
    loadMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - load).count());
    loading = false;
    appender.join();
    if (chat.LastHistoryTitles().size() != 5000) state.SkipWithError("not every row was shown");
  }
  state.counters["load_ms"] = Median(loadMs);
  state.counters["read_ms"] = Median(readMs);
  state.counters["ratio_to_read"] = Median(loadMs) / Median(readMs);
  state.counters["ms_longest_append_during_load"] = longestAppendMs;
  state.counters["ratio_longest_append_to_goal_10ms"] = longestAppendMs / 10.0;
}
BENCHMARK(BM_HistoryLoad5000)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_HistoryRead5000Floor(benchmark::State& state) {
  Fixture f;
  for (int i = 0; i < 5000; ++i)
    f.cache.SaveContactMessage("bob@localhost", "bob@localhost",
                               "历史记录第" + std::to_string(i) + "条", kNow - 6000 + i);
  for (auto _ : state)
    benchmark::DoNotOptimize(f.cache.LoadContactHistory("bob@localhost", 0, kNow, 0));
}
BENCHMARK(BM_HistoryRead5000Floor)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
