// Cross-thread posts and sends of the window layer, beside a plain
// condition-variable hand-off as the floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "LoopThread.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// A window on its own thread running a message loop.
class Owner {
 public:
  explicit Owner(ui::WNDPROC proc)
      : hwnd_(loop_.Run([&] {
          return ui::CreateWindowEx(0, "", "bench", ui::WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr,
                                    proc);
        })) {}
  ui::HWND hwnd() const { return hwnd_; }

 private:
  uitest::LoopThread loop_;
  ui::HWND hwnd_;
};

void BM_CrossThreadPostLatency(benchmark::State& state) {
  std::atomic<int64_t> receivedAt{0};
  Owner owner([&](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
    if (m == ui::WM_USER) receivedAt.store(NowNs(), std::memory_order_release);
    return ui::DefWindowProc(h, m, w, l);
  });
  std::vector<double> latenciesUs;
  for (auto _ : state) {
    receivedAt.store(0);
    int64_t sent = NowNs();
    ui::PostMessage(owner.hwnd(), ui::WM_USER, 0, 0);
    int64_t got;
    while ((got = receivedAt.load(std::memory_order_acquire)) == 0) {
    }
    latenciesUs.push_back((got - sent) / 1000.0);
  }
  std::sort(latenciesUs.begin(), latenciesUs.end());
  state.counters["p50_us"] = latenciesUs[latenciesUs.size() / 2];
  state.counters["p99_us"] = latenciesUs[latenciesUs.size() * 99 / 100];
}
BENCHMARK(BM_CrossThreadPostLatency)->Iterations(20000)->UseRealTime();

void BM_100kPostsFrom4Threads(benchmark::State& state) {
  constexpr int kThreads = 4, kPerThread = 25000;
  std::atomic<int> received{0};
  std::atomic<bool> ordered{true};
  std::vector<int> next(kThreads, 0);  // owner thread only
  Owner owner([&](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
    if (m == ui::WM_USER) {
      if (next[w] != l) ordered = false;
      next[w] = static_cast<int>(l) + 1;
      received.fetch_add(1, std::memory_order_release);
    }
    return ui::DefWindowProc(h, m, w, l);
  });
  for (auto _ : state) {
    state.PauseTiming();
    received = 0;
    std::fill(next.begin(), next.end(), 0);
    state.ResumeTiming();
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
      senders.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i)
          ui::PostMessage(owner.hwnd(), ui::WM_USER, static_cast<ui::WPARAM>(t), i);
      });
    for (auto& s : senders) s.join();
    while (received.load(std::memory_order_acquire) < kThreads * kPerThread) {
    }
  }
  if (!ordered) state.SkipWithError("per-sender order was not kept");
  state.SetItemsProcessed(state.iterations() * kThreads * kPerThread);
}
BENCHMARK(BM_100kPostsFrom4Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CrossThreadSendRoundTrip(benchmark::State& state) {
  Owner owner([](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
    if (m == ui::WM_USER) return static_cast<ui::LRESULT>(w + 1);
    return ui::DefWindowProc(h, m, w, l);
  });
  ui::WPARAM v = 0;
  for (auto _ : state)
    v = static_cast<ui::WPARAM>(ui::SendMessage(owner.hwnd(), ui::WM_USER, v, 0));
  benchmark::DoNotOptimize(v);
}
BENCHMARK(BM_CrossThreadSendRoundTrip)->UseRealTime();

// The floor: one request and one reply handed between two threads with a
// mutex and condition variables.
void BM_ConditionVariableHandoff(benchmark::State& state) {
  std::mutex m;
  std::condition_variable cv;
  int request = 0, reply = 0;
  bool stop = false;
  std::thread server([&] {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      cv.wait(lock, [&] { return request != reply || stop; });
      if (stop) return;
      reply = request;
      cv.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(m);
    ++request;
    cv.notify_all();
    cv.wait(lock, [&] { return reply == request; });
  }
  {
    std::lock_guard<std::mutex> lock(m);
    stop = true;
  }
  cv.notify_all();
  server.join();
}
BENCHMARK(BM_ConditionVariableHandoff)->UseRealTime();

}  // namespace
