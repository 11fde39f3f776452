// Waiting on the queue, and sending between threads: time-outs, early
// replies, notifications, and destruction across threads.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "LoopThread.h"
#include "ui/Message.h"
#include "ui/Window.h"

using namespace ui;

namespace {

std::chrono::nanoseconds ThreadCpuTime() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// A gate a test opens once; waits are bounded only to end a hang.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> lock(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace

// A waiting thread that keeps finding only what it does not want must
// sleep, not spin: over a second it may use only a little CPU time.
TEST(Queue, FilteredWaitsSleepUntilSomethingTheyWantArrives) {
  constexpr UINT kWanted = WM_APP + 1, kUnrelated = WM_APP + 5;
  struct Case {
    const char* what;
    std::function<void()> setUp;  // on the waiting thread, before it waits
    std::function<bool()> wait;   // true when it got the wanted message
  } cases[] = {
      {"GetMessage filtered with an unrelated message queued",
       [] { PostThreadMessage(GetCurrentThreadId(), kUnrelated, 0, 0); },
       [] {
         MSG m;
         return GetMessage(&m, nullptr, kWanted, kWanted) && m.message == kWanted;
       }},
      {"GetMessage filtered while a timer it excludes keeps falling due",
       [] { SetTimer(nullptr, 0, 1); },
       [] {
         MSG m;
         return GetMessage(&m, nullptr, kWanted, kWanted) && m.message == kWanted;
       }},
      {"WaitMessage after a filtered look left a message queued",
       [] { PostThreadMessage(GetCurrentThreadId(), kUnrelated, 0, 0); },
       [] {
         MSG m;
         EXPECT_FALSE(PeekMessage(&m, nullptr, kWanted, kWanted, PM_REMOVE));
         WaitMessage();
         return PeekMessage(&m, nullptr, kWanted, kWanted, PM_REMOVE) != 0;
       }},
  };
  // All cases wait side by side through one observation window.
  constexpr size_t kCases = std::size(cases);
  std::promise<ThreadId> waiting[kCases];
  std::chrono::nanoseconds cpu[kCases]{};
  bool got[kCases]{};
  std::vector<std::thread> waiters;
  for (size_t i = 0; i < kCases; ++i)
    waiters.emplace_back([&, i] {
      cases[i].setUp();
      waiting[i].set_value(GetCurrentThreadId());
      auto before = ThreadCpuTime();
      got[i] = cases[i].wait();
      cpu[i] = ThreadCpuTime() - before;
    });
  std::vector<ThreadId> ids;
  for (auto& w : waiting) ids.push_back(w.get_future().get());
  // The observation window: how long the waiters have to show they spin.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (ThreadId id : ids) PostThreadMessage(id, kWanted, 0, 0);
  for (auto& t : waiters) t.join();
  for (size_t i = 0; i < kCases; ++i) {
    EXPECT_TRUE(got[i]) << cases[i].what;
    EXPECT_LT(cpu[i], std::chrono::milliseconds(20)) << cases[i].what;
  }
}

TEST(Queue, SendMessageTimeoutWithdrawsWhatTheHungWindowNeverStarted) {
  uitest::LoopThread owner;
  std::atomic<int> seen{0};
  HWND w = owner.Run([&] {
    return CreateWindowEx(0, "", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr,
                          [&](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                            if (m == WM_APP) {
                              ++seen;
                              return 42;
                            }
                            return DefWindowProc(h, m, wp, lp);
                          });
  });
  Gate hung, release;
  PostToThread(owner.Id(), [&] {
    hung.Open();
    release.Wait();  // the owner is busy and does not look at its queue
  });
  ASSERT_TRUE(hung.Wait());
  LRESULT result = -1;
  EXPECT_EQ(SendMessageTimeout(w, WM_APP, 0, 0, SMTO_NORMAL, 100, &result), 0);
  EXPECT_EQ(SendMessageTimeout(w, WM_APP, 0, 0, SMTO_BLOCK, 100, &result), 0);
  EXPECT_EQ(result, -1);
  release.Open();
  // Answered in time once the owner serves its queue again; the two given
  // up never ran.
  EXPECT_NE(SendMessageTimeout(w, WM_APP, 0, 0, SMTO_NORMAL, 30000, &result), 0);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(seen.load(), 1);
  owner.Run([&] { DestroyWindow(w); });
}

TEST(Queue, ReplyMessageLetsTheSenderGoOnAndNotificationsDoNotWait) {
  uitest::LoopThread owner;
  Gate replied, finish;
  std::atomic<int> notified{0};
  std::atomic<bool> finished{false};
  HWND w = owner.Run([&] {
    return CreateWindowEx(0, "", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr,
                          [&](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                            if (m == WM_APP) {
                              EXPECT_TRUE(InSendMessage());
                              EXPECT_TRUE(ReplyMessage(7));
                              EXPECT_FALSE(ReplyMessage(8));  // once only
                              finish.Wait();  // goes on after the sender has its answer
                              finished = true;
                              return 99;  // dropped: the sender had 7
                            }
                            if (m == WM_APP + 1) ++notified;
                            return DefWindowProc(h, m, wp, lp);
                          });
  });
  EXPECT_EQ(SendMessage(w, WM_APP, 0, 0), 7);
  EXPECT_FALSE(finished.load());
  // The owner is still inside the handler: a notification does not wait.
  EXPECT_TRUE(SendNotifyMessage(w, WM_APP + 1, 0, 0));
  EXPECT_EQ(notified.load(), 0);
  finish.Open();
  owner.Run([] {});  // the notification runs before the posted task
  EXPECT_EQ(notified.load(), 1);
  EXPECT_FALSE(ReplyMessage(1));  // not inside a sent message
  owner.Run([&] { DestroyWindow(w); });
}

TEST(Queue, DestroyingAParentDestroysAnotherThreadsChildOnItsThread) {
  HWND parent =
      CreateWindowEx(0, "", "parent", WS_POPUP, 0, 0, 100, 100, nullptr, 0, nullptr, DefWindowProc);
  uitest::LoopThread other;
  std::atomic<ThreadId> destroyedOn{0};
  HWND child = other.Run([&] {
    return CreateWindowEx(0, "", "", WS_CHILD, 0, 0, 10, 10, parent, 0, nullptr,
                          [&](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                            if (m == WM_DESTROY) destroyedOn = GetCurrentThreadId();
                            return DefWindowProc(h, m, wp, lp);
                          });
  });
  ASSERT_NE(child, nullptr);
  DestroyWindow(parent);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(destroyedOn.load(), other.Id());
}

TEST(Queue, HookChainsPassOnThroughCallNextHookEx) {
  std::vector<std::string> calls;
  auto hook = [&](const char* name, bool passOn) {
    return SetWindowsHookEx(
        WH_CALLWNDPROC,
        [&calls, name, passOn](int code, WPARAM w, LPARAM l) -> LRESULT {
          if (reinterpret_cast<CWPSTRUCT*>(l)->message != WM_APP)
            return CallNextHookEx(nullptr, code, w, l);
          calls.push_back(name);
          return passOn ? CallNextHookEx(nullptr, code, w, l) : 0;
        },
        GetCurrentThreadId());
  };
  HWND w = CreateWindowEx(0, "", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr, DefWindowProc);
  HHOOK first = hook("first", true);
  HHOOK second = hook("second", false);
  HHOOK third = hook("third", true);
  SendMessage(w, WM_APP, 0, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"third", "second"}));  // second ends it
  UnhookWindowsHookEx(second);
  calls.clear();
  SendMessage(w, WM_APP, 0, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"third", "first"}));
  UnhookWindowsHookEx(first);
  UnhookWindowsHookEx(third);
  EXPECT_EQ(CallNextHookEx(nullptr, 0, 0, 0), 0);  // outside any chain
  DestroyWindow(w);
}

// A modal loop (PeekMessage, then WaitMessage when nothing is there) must
// wake for a post that arrives while its look is under way and for a timer
// that falls due during the look: nothing else would wake it. Each round
// waits for one post or one tick of a 1 ms timer; a lost wake-up leaves the
// loop asleep and the round unanswered.
TEST(Queue, AModalLoopWakesForEveryPostAndTimerThatArriveWhileItLooks) {
  struct Case {
    const char* what;
    bool timer;
    int rounds;
  } cases[] = {{"posts", false, 20000}, {"timer ticks", true, 3000}};
  for (const Case& c : cases) {
    std::atomic<int> seen{0};
    std::atomic<bool> stop{false};
    std::promise<ThreadId> started;
    std::thread loop([&] {
      if (c.timer) SetTimer(nullptr, 0, 1);
      started.set_value(GetCurrentThreadId());
      MSG m;
      while (!stop.load()) {
        if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
          WaitMessage();
          continue;
        }
        if (m.message == WM_APP || m.message == WM_TIMER) seen.fetch_add(1);
      }
    });
    const ThreadId id = started.get_future().get();
    bool answered = true;
    for (int round = 0; round < c.rounds && answered; ++round) {
      const int before = seen.load();
      if (!c.timer) PostThreadMessage(id, WM_APP, 0, 0);
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (seen.load() == before && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
      answered = seen.load() != before;
      EXPECT_TRUE(answered) << c.what << ": round " << round << " never woke the loop";
    }
    stop.store(true);
    PostThreadMessage(id, WM_NULL, 0, 0);
    loop.join();
  }
}
