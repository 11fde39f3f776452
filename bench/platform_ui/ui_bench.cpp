// Cross-thread posts and sends of the window layer, beside a plain
// condition-variable hand-off as the floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "BareFifo.h"
#include "LoopThread.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

// Measures how fast work passes from benchmark threads to a window whose messages are handled on
// another thread, and runs plain mutex and condition-variable hand-offs as floors. The window
// procedures report back through atomics captured by reference, and the benchmark thread spins on
// these until the round's messages have been handled. Such atomics are declared before the object
// that runs the window's thread, so they outlive it. Timestamps from both threads can be
// subtracted because they come from one steady clock.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// A window on its own thread running a message loop.
class Owner {
 public:
  // The window is created inside loop_.Run, so it belongs to the loop's thread, and posts from a
  // benchmark thread really cross threads.
  explicit Owner(ui::WNDPROC proc)
      : hwnd_(loop_.Run([&] {
          return ui::CreateWindowEx(0, "", "bench", ui::WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr,
                                    proc);
        })) {}
  ui::HWND hwnd() const { return hwnd_; }

 private:
  // Must stay declared before hwnd_: members are initialised in declaration order, and the
  // initialiser of hwnd_ already uses loop_.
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
    // Zero means not yet received, so it has to be restored before the post; otherwise the spin
    // below would end at once on the previous round's time.
    receivedAt.store(0);
    int64_t sent = NowNs();
    ui::PostMessage(owner.hwnd(), ui::WM_USER, 0, 0);
    int64_t got;
    // Spinning rather than sleeping keeps this thread's own wake-up out of the latency.
    while ((got = receivedAt.load(std::memory_order_acquire)) == 0) {
    }
    latenciesUs.push_back((got - sent) / 1000.0);
  }
  std::sort(latenciesUs.begin(), latenciesUs.end());
  state.counters["p50_us"] = latenciesUs[latenciesUs.size() / 2];
  // Multiplying before dividing keeps the integer index exact: 20,000 samples give index 19,800.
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
      // wParam carries the sender's number and lParam its running count. After count 6 from a
      // sender, next holds 7, so an 8 arriving then clears ordered. The flag is not set again, so
      // one slip in any round fails the whole run.
      if (next[w] != l) ordered = false;
      next[w] = static_cast<int>(l) + 1;
      received.fetch_add(1, std::memory_order_release);
    }
    return ui::DefWindowProc(h, m, w, l);
  });
  for (auto _ : state) {
    state.PauseTiming();
    received = 0;
    // Safe from this thread because the previous round ended only after all its messages were
    // counted, and the release increment paired with the acquire load makes the owner's writes to
    // next visible here.
    std::fill(next.begin(), next.end(), 0);
    state.ResumeTiming();
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
      senders.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i)
          ui::PostMessage(owner.hwnd(), ui::WM_USER, static_cast<ui::WPARAM>(t), i);
      });
    for (auto& s : senders) s.join();
    // Joining the senders only proves that the posts were made; the round ends when the window has
    // handled all 100,000.
    while (received.load(std::memory_order_acquire) < kThreads * kPerThread) {
    }
  }
  if (!ordered) state.SkipWithError("per-sender order was not kept");
  state.SetItemsProcessed(state.iterations() * kThreads * kPerThread);
}
BENCHMARK(BM_100kPostsFrom4Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

// Its floor: the same posts through a bare mutex + condition-variable FIFO
// with one consumer, as the window's owner thread is one.
void BM_BareFifo100kPostsFrom4Threads(benchmark::State& state) {
  constexpr int kThreads = 4, kPerThread = 25000;
  std::atomic<int> received{0};
  bench::BareFifo fifo(1);
  for (auto _ : state) {
    state.PauseTiming();
    received = 0;
    state.ResumeTiming();
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
      senders.emplace_back([&] {
        for (int i = 0; i < kPerThread; ++i)
          fifo.Post([&] { received.fetch_add(1, std::memory_order_release); });
      });
    for (auto& s : senders) s.join();
    while (received.load(std::memory_order_acquire) < kThreads * kPerThread) {
    }
  }
  state.SetItemsProcessed(state.iterations() * kThreads * kPerThread);
}
BENCHMARK(BM_BareFifo100kPostsFrom4Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CrossThreadSendRoundTrip(benchmark::State& state) {
  Owner owner([](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
    // The answer becomes the next request's wParam, so each send needs the result of the one
    // before.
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
      // Unequal counters mean a request is waiting, equal ones that it has been answered. Both
      // sides share one condition variable, so each predicate also filters out the side's own
      // notifications.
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
    // Set under the mutex so the server cannot miss it between testing its predicate and going to
    // sleep.
    stop = true;
  }
  cv.notify_all();
  server.join();
}
BENCHMARK(BM_ConditionVariableHandoff)->UseRealTime();

// 200,000 mouse moves injected while a window's thread is busy handling
// them: merged moves keep its queue from growing. Counters: moves the window
// saw, moves still waiting when the last one was injected (the backlog), and
// the cost per injected move as a ratio to the floor below.
void BM_200kInjectedMouseMoves(benchmark::State& state) {
  constexpr int kMoves = 200000;
  std::atomic<int> delivered{0};
  std::atomic<bool> marker{false};
  uitest::LoopThread loop;
  ui::HWND hwnd = loop.Run([&] {
    return ui::CreateWindowEx(0, "", "moves", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 400, 400,
                              nullptr, 0, nullptr,
                              [&](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
                                if (m == ui::WM_MOUSEMOVE) delivered.fetch_add(1);
                                if (m == ui::WM_USER) marker = true;
                                return ui::DefWindowProc(h, m, w, l);
                              });
  });
  double backlog = 0, seen = 0;
  for (auto _ : state) {
    delivered = 0;
    marker = false;
    // Positions run from 10 to 309 across and 10 to 209 down, inside the 400 by 400 window, and
    // each differs from the one before.
    for (int i = 0; i < kMoves; ++i) ui::InjectMouseMove(ui::POINT{i % 300 + 10, i % 200 + 10});
    const int atEnd = delivered.load();
    // The marker closes the count: with 900 moves delivered at the last injection and 902 when it
    // is seen, the backlog is 2. This holds only if moves already waiting are handled before the
    // marker.
    ui::PostMessage(hwnd, ui::WM_USER, 0, 0);
    while (!marker.load()) {
    }
    backlog += delivered.load() - atEnd;
    seen += delivered.load();
  }
  // Run on the loop's thread, the one that created the window.
  loop.Run([&] { ui::DestroyWindow(hwnd); });
  state.counters["moves_seen"] = seen / static_cast<double>(state.iterations());
  state.counters["backlog_at_end"] = backlog / static_cast<double>(state.iterations());
  // Counts moves injected, not moves delivered, so the rate compares with the floor's items.
  state.SetItemsProcessed(state.iterations() * kMoves);
}
BENCHMARK(BM_200kInjectedMouseMoves)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor for the moves: the same number of items pushed into a
// mutex-guarded deque that a second thread drains.
void BM_200kMutexDequeHandoffFloor(benchmark::State& state) {
  constexpr int kItems = 200000;
  for (auto _ : state) {
    // Queue and consumer are made afresh each round, so starting and joining the thread is part of
    // the measured time.
    std::mutex m;
    std::condition_variable cv;
    std::deque<int> items;
    bool done = false;
    std::thread consumer([&] {
      std::unique_lock<std::mutex> lock(m);
      for (;;) {
        cv.wait(lock, [&] { return !items.empty() || done; });
        while (!items.empty()) items.pop_front();
        // Tested only after the deque is drained under the lock, and done is set after the last
        // push, so no item is left behind.
        if (done) return;
      }
    });
    for (int i = 0; i < kItems; ++i) {
      {
        std::lock_guard<std::mutex> lock(m);
        items.push_back(i);
      }
      cv.notify_one();
    }
    {
      std::lock_guard<std::mutex> lock(m);
      done = true;
    }
    cv.notify_one();
    consumer.join();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_200kMutexDequeHandoffFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
