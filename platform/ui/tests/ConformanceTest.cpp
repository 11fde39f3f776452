// The Win32 threading semantics the program relies on.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "LoopThread.h"
#include "ui/Message.h"
#include "ui/Modal.h"
#include "ui/Window.h"

using namespace ui;
using uitest::LoopThread;

namespace {

// Collects values from any thread and lets the test wait for a count.
template <class T>
class Collector {
 public:
  // Notified under the lock: the waiting test may destroy the collector as
  // soon as it sees the item.
  void Add(T v) {
    std::lock_guard<std::mutex> lock(m_);
    items_.push_back(std::move(v));
    cv_.notify_all();
  }
  std::vector<T> WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(m_);
    EXPECT_TRUE(cv_.wait_for(lock, std::chrono::seconds(30), [&] { return items_.size() >= n; }));
    return items_;
  }
  std::vector<T> Items() {
    std::lock_guard<std::mutex> lock(m_);
    return items_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<T> items_;
};

HWND MakeWindow(WNDPROC proc, DWORD style = WS_POPUP, HWND parent = nullptr, int x = 0, int y = 0,
                int w = 100, int h = 80) {
  return CreateWindowEx(0, "", "test", style, x, y, w, h, parent, 0, nullptr, std::move(proc));
}

// Drains the calling thread's queue.
void Drain() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// Runs fn on a new thread while the calling thread keeps serving its queue
// (fn may operate on this thread's windows).
void OnWorkerWhilePumping(const std::function<void()>& fn) {
  std::atomic<bool> done{false};
  ThreadId me = GetCurrentThreadId();
  std::thread t([&] {
    fn();
    done = true;
    WakeThread(me);
  });
  while (!done) {
    Drain();
    WaitMessageFor(std::chrono::milliseconds(5));
  }
  t.join();
  Drain();
}

class ClockGuard {
 public:
  explicit ClockGuard(const Clock* c) { SetClock(c); }
  ~ClockGuard() { SetClock(nullptr); }
};

}  // namespace

TEST(Conformance, PostsFromEachSenderArriveInOrder) {
  LoopThread owner;
  Collector<std::pair<WPARAM, LPARAM>> got;
  HWND hwnd = owner.Run([&] {
    return MakeWindow([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_USER + 1) got.Add({w, l});
      return DefWindowProc(h, m, w, l);
    });
  });
  constexpr int kSenders = 4, kPosts = 2000;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s)
    senders.emplace_back([=] {
      for (int i = 0; i < kPosts; ++i)
        ASSERT_TRUE(PostMessage(hwnd, WM_USER + 1, static_cast<WPARAM>(s), i));
    });
  for (auto& t : senders) t.join();
  auto items = got.WaitFor(kSenders * kPosts);
  std::map<WPARAM, LPARAM> next;
  for (auto& [sender, seq] : items) {
    EXPECT_EQ(next[sender], seq) << "sender " << sender;
    next[sender] = seq + 1;
  }
  EXPECT_EQ(items.size(), size_t(kSenders * kPosts));
}

TEST(Conformance, SendBetweenTwoWaitingThreadsDoesNotDeadlock) {
  // A's handler sends to B; B's handler sends back to A while A still waits
  // in its own send: A must run B's message inside its wait.
  LoopThread a, b;
  HWND wa = nullptr, wb = nullptr;
  std::atomic<ThreadId> ranOn{0};
  wa = a.Run([&] {
    return MakeWindow([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_USER + 1) return SendMessage(wb, WM_USER + 2, w + 1, 0) + 1000;
      if (m == WM_USER + 3) {
        ranOn = GetCurrentThreadId();
        return static_cast<LRESULT>(w * 10);
      }
      return DefWindowProc(h, m, w, l);
    });
  });
  wb = b.Run([&] {
    return MakeWindow([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_USER + 2) return SendMessage(wa, WM_USER + 3, w + 1, 0) + 100;
      return DefWindowProc(h, m, w, l);
    });
  });
  // From the test thread: send to A (1 → B gets 2 → A gets 3 → 30+100+1000).
  EXPECT_EQ(SendMessage(wa, WM_USER + 1, 1, 0), 1130);
  EXPECT_EQ(ranOn.load(), a.Id());
}

TEST(Conformance, WindowOperationsFromAWorkerRunOnTheOwner) {
  LoopThread owner;
  Collector<std::pair<UINT, ThreadId>> seen;
  HWND hwnd = owner.Run([&] {
    return MakeWindow([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_SHOWWINDOW || m == WM_ENABLE || m == WM_SETTEXT || m == WM_SIZE || m == WM_MOVE ||
          m == WM_DESTROY || m == WM_TIMER)
        seen.Add({m, GetCurrentThreadId()});
      return DefWindowProc(h, m, w, l);
    });
  });
  uint64_t foreignBefore = ForeignAccessCount();
  size_t base = seen.Items().size();  // WM_SIZE / WM_MOVE of creation

  EXPECT_EQ(ShowWindow(hwnd, SW_SHOW), 0);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(EnableWindow(hwnd, 0), 0);
  EXPECT_FALSE(IsWindowEnabled(hwnd));
  EXPECT_TRUE(SetWindowText(hwnd, "标题 title"));
  EXPECT_EQ(GetWindowText(hwnd), "标题 title");
  EXPECT_TRUE(MoveWindow(hwnd, 10, 20, 300, 200));
  RECT r;
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r, (RECT{10, 20, 310, 220}));
  EXPECT_TRUE(InvalidateRect(hwnd, nullptr, 1));
  EXPECT_NE(SetTimer(hwnd, 5, 1), 0u);
  auto items = seen.WaitFor(base + 7);  // show, enable, text, move, size, timer (at least one)
  EXPECT_TRUE(DestroyWindow(hwnd));
  EXPECT_FALSE(IsWindow(hwnd));
  for (auto& [msg, thread] : seen.Items()) EXPECT_EQ(thread, owner.Id()) << "message " << msg;
  EXPECT_EQ(ForeignAccessCount(), foreignBefore);
}

TEST(Conformance, AsynchronousRunOnOwnerKeepsPostOrder) {
  LoopThread owner;
  Collector<int> order;
  HWND hwnd = owner.Run([&] {
    return MakeWindow([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_USER) order.Add(static_cast<int>(w));
      return DefWindowProc(h, m, w, l);
    });
  });
  std::mutex libraryLock;  // a callback holding a lock must not wait for the UI thread
  {
    std::lock_guard<std::mutex> lock(libraryLock);
    PostMessage(hwnd, WM_USER, 1, 0);
    PostToOwnerThread(hwnd, [&] {
      std::lock_guard<std::mutex> inner(libraryLock);  // taken after the caller let go
      order.Add(2);
    });
    PostMessage(hwnd, WM_USER, 3, 0);
  }
  EXPECT_EQ(order.WaitFor(3), (std::vector<int>{1, 2, 3}));
}

TEST(Conformance, TimersStartedFromAnotherThreadFireOnTheOwnerWithAManualClock) {
  ManualClock clock(1000);
  ClockGuard guard(&clock);
  std::vector<UINT_PTR> ticks;
  HWND hwnd = MakeWindow([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_TIMER) ticks.push_back(w);
    return DefWindowProc(h, m, w, l);
  });
  std::thread([&] { EXPECT_EQ(SetTimer(hwnd, 15, 60000), 15u); }).join();  // a one-minute schedule
  clock.Advance(59999);
  Drain();
  EXPECT_TRUE(ticks.empty());
  clock.Advance(1);
  Drain();
  EXPECT_EQ(ticks, (std::vector<UINT_PTR>{15}));
  clock.Advance(5 * 60000);  // several periods late: one WM_TIMER, as the system coalesces
  Drain();
  EXPECT_EQ(ticks.size(), 2u);
  std::thread([&] { EXPECT_TRUE(KillTimer(hwnd, 15)); }).join();
  clock.Advance(120000);
  Drain();
  EXPECT_EQ(ticks.size(), 2u);
  DestroyWindow(hwnd);
}

TEST(Conformance, OneShotTimersAndRestartReplacingAnId) {
  ManualClock clock;
  ClockGuard guard(&clock);
  std::vector<std::pair<UINT_PTR, uint64_t>> ticks;
  HWND hwnd = MakeWindow([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_TIMER) {
      ticks.emplace_back(w, clock.NowMs());
      if (w == 19) KillTimer(h, 19);  // a one-shot kills itself on its first tick
    }
    return DefWindowProc(h, m, w, l);
  });
  SetTimer(hwnd, 19, 1);
  SetTimer(hwnd, 21, 30);
  SetTimer(hwnd, 21, 500);  // restarting an id replaces it
  for (int i = 0; i < 10; ++i) {
    clock.Advance(100);
    Drain();
  }
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_EQ(ticks[0], (std::pair<UINT_PTR, uint64_t>{19, 100}));
  EXPECT_EQ(ticks[1], (std::pair<UINT_PTR, uint64_t>{21, 500}));
  EXPECT_EQ(ticks[2], (std::pair<UINT_PTR, uint64_t>{21, 1000}));
  // A thread timer with a procedure.
  int calls = 0;
  UINT_PTR id = SetTimer(nullptr, 0, 10, [&](HWND, UINT, UINT_PTR, DWORD) { ++calls; });
  clock.Advance(10);
  Drain();
  EXPECT_EQ(calls, 1);
  KillTimer(nullptr, id);
  DestroyWindow(hwnd);
}

TEST(Conformance, ModalLoopsReturnTheirResults) {
  HWND owner = MakeWindow(DefWindowProc, WS_POPUP | WS_VISIBLE);
  {
    // Made but never run (its dialog failed): the owner takes input again.
    ModalLoop unused(owner);
    EXPECT_FALSE(IsWindowEnabled(owner));
  }
  EXPECT_TRUE(IsWindowEnabled(owner));
  {
    ModalLoop loop(owner);
    // Disabled before the dialog that made the loop is shown.
    EXPECT_FALSE(IsWindowEnabled(owner));
    bool ownerDisabled = false;
    PostToThread(GetCurrentThreadId(), [&] {
      ownerDisabled = !IsWindowEnabled(owner);
      loop.End(IDYES);
    });
    EXPECT_EQ(loop.Run(), IDYES);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
  }
  {
    // Ended from another thread; nested inside an outer loop.
    ModalLoop outer, inner;
    std::thread worker;
    int innerResult = 0;
    PostToThread(GetCurrentThreadId(), [&] {
      PostToThread(GetCurrentThreadId(), [&] { worker = std::thread([&] { inner.End(7); }); });
      innerResult = inner.Run();
      outer.End(2);
    });
    EXPECT_EQ(outer.Run(), 2);
    EXPECT_EQ(innerResult, 7);
    worker.join();
  }
  {
    // A loop on a thread without windows (a message box on a worker).
    ModalLoop* loop = nullptr;
    std::promise<void> running;
    std::thread worker([&] {
      ModalLoop l;
      loop = &l;
      PostToThread(GetCurrentThreadId(), [&] { running.set_value(); });
      EXPECT_EQ(l.Run(), IDOK);
    });
    running.get_future().get();
    loop->End(IDOK);
    worker.join();
  }
  {
    // WM_QUIT ends the loop with -1 and stays for the enclosing loop.
    ModalLoop loop;
    PostQuitMessage(3);
    EXPECT_EQ(loop.Run(), -1);
    MSG msg;
    EXPECT_FALSE(GetMessage(&msg));
    EXPECT_EQ(msg.wParam, 3u);
  }
  DestroyWindow(owner);
}

TEST(Conformance, QuitEndsTheLoopAfterMessagesAlreadyPosted) {
  std::vector<int> order;
  int exitCode = -1;
  std::thread t([&] {
    HWND hwnd = MakeWindow([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_USER) {
        order.push_back(static_cast<int>(w));
        if (w == 1) PostQuitMessage(9);
      }
      return DefWindowProc(h, m, w, l);
    });
    PostMessage(hwnd, WM_USER, 1, 0);
    PostMessage(hwnd, WM_USER, 2, 0);
    exitCode = RunMessageLoop();
  });
  t.join();
  EXPECT_EQ(exitCode, 9);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));

  LoopThread loop;
  PostThreadMessage(loop.Id(), WM_QUIT, 42, 0);
  EXPECT_EQ(loop.Stop(), 42);
  EXPECT_FALSE(PostThreadMessage(loop.Id(), WM_USER, 0, 0));  // the thread has gone
}

TEST(Conformance, IdleProcessingWakesWhenAnotherThreadSetsAFlag) {
  std::atomic<bool> flag{false};
  std::promise<long> sawFlag;
  std::atomic<int> idleRuns{0};
  LoopThread loop([&](long count) {
    ++idleRuns;
    if (flag.exchange(false)) sawFlag.set_value(count);
    return false;  // nothing more to do: block until woken
  });
  loop.Run([] {});  // the loop is up and has idled
  flag = true;
  EXPECT_TRUE(WakeThread(loop.Id()));
  EXPECT_EQ(sawFlag.get_future().get(), 0);  // the idle count restarted after the wake-up message
}

TEST(Conformance, HooksAndPreTranslationRunInOrder) {
  std::vector<std::string> order;
  HWND top = MakeWindow([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER) order.push_back("top proc");
    return DefWindowProc(h, m, w, l);
  });
  HWND child = MakeWindow(
      [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_USER) order.push_back("child proc");
        if (m == WM_USER + 1) order.push_back("child sent");
        return DefWindowProc(h, m, w, l);
      },
      WS_CHILD | WS_VISIBLE, top);
  SetWindowPreTranslate(top, [&](MSG& m) {
    order.push_back("top filter");
    return m.wParam == 99;  // handled: no dispatch
  });
  SetWindowPreTranslate(child, [&](MSG&) {
    order.push_back("child filter");
    return false;
  });
  HHOOK older = SetWindowsHookEx(
      WH_GETMESSAGE,
      [&](int, WPARAM, LPARAM) -> LRESULT {
        order.push_back("older hook");
        return 0;
      },
      0);
  HHOOK newer = SetWindowsHookEx(
      WH_GETMESSAGE,
      [&](int code, WPARAM w, LPARAM l) -> LRESULT {
        auto* msg = reinterpret_cast<MSG*>(l);
        if (msg->message == WM_USER) order.push_back("newer hook");
        if (msg->message == WM_USER && msg->wParam == 7) return 0;  // ends the chain here
        return CallNextHookEx(nullptr, code, w, l);
      },
      0);
  HHOOK sent = SetWindowsHookEx(
      WH_CALLWNDPROC,
      [&](int, WPARAM, LPARAM l) -> LRESULT {
        if (reinterpret_cast<CWPSTRUCT*>(l)->message == WM_USER + 1)
          order.push_back("callwndproc hook");
        return 0;
      },
      0);

  auto pump = [] {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (msg.message != WM_USER) {
        PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE);
        DispatchMessage(&msg);
        continue;
      }
      PumpMessage(&msg);
    }
  };
  Drain();
  order.clear();
  PostMessage(child, WM_USER, 1, 0);
  pump();
  std::vector<std::string> expected{"newer hook", "older hook", "child filter", "top filter",
                                    "child proc"};
  // PM_NOREMOVE peeks also run the hooks; count only the retrieving pass.
  std::vector<std::string> tail(order.end() - static_cast<long>(expected.size()), order.end());
  EXPECT_EQ(tail, expected);

  // A hook that does not pass the message on keeps it from the older ones.
  order.clear();
  PostMessage(child, WM_USER, 7, 0);
  pump();
  EXPECT_EQ(std::count(order.begin(), order.end(), "older hook"), 0);
  EXPECT_EQ(std::count(order.begin(), order.end(), "child proc"), 1);

  order.clear();
  PostMessage(child, WM_USER, 99, 0);  // handled by the top filter
  pump();
  EXPECT_EQ(std::count(order.begin(), order.end(), "child proc"), 0);

  order.clear();
  SetThreadPreTranslate([&](MSG& m) {
    order.push_back("thread filter");
    return WalkPreTranslateTree(m);
  });
  PostMessage(child, WM_USER, 1, 0);
  pump();
  tail.assign(order.end() - 4, order.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"thread filter", "child filter", "top filter",
                                            "child proc"}));
  SetThreadPreTranslate(nullptr);

  order.clear();
  SendMessage(child, WM_USER + 1, 0, 0);
  EXPECT_EQ(order, (std::vector<std::string>{"callwndproc hook", "child sent"}));
  UnhookWindowsHookEx(older);
  UnhookWindowsHookEx(newer);
  UnhookWindowsHookEx(sent);
  DestroyWindow(top);
}

TEST(Conformance, DestroyingAWindowWithQueuedMessagesDropsThem) {
  LoopThread owner;
  std::atomic<int> afterDestroy{0};
  std::atomic<bool> destroyed{false};
  HWND hwnd = owner.Run([&] {
    return MakeWindow([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_NCDESTROY)
        destroyed = true;
      else if (destroyed)
        ++afterDestroy;
      return DefWindowProc(h, m, w, l);
    });
  });
  std::atomic<int> tasksRun{0};
  owner.Run([&] {
    for (int i = 0; i < 100; ++i) PostMessage(hwnd, WM_USER, i, 0);
    PostToOwnerThread(hwnd, [&] { ++tasksRun; });
    SetTimer(hwnd, 1, 1);
    InvalidateRect(hwnd, nullptr, 1);
    DestroyWindow(hwnd);
  });
  owner.Run([] {});  // the queue has been drained past the dead messages
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(afterDestroy.load(), 0);
  EXPECT_EQ(tasksRun.load(), 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 0);
  EXPECT_FALSE(ShowWindow(hwnd, SW_SHOW));
}

TEST(Conformance, SendToAThreadThatEndsReturnsZero) {
  std::promise<HWND> made;
  std::promise<void> release;
  auto releaseFuture = release.get_future();
  std::thread t([&] {
    HWND h = MakeWindow(DefWindowProc);
    made.set_value(h);
    releaseFuture.wait();  // does not pump: the send below stays queued
  });
  HWND hwnd = made.get_future().get();
  std::thread sender([&] { EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 0); });
  // The owner ends without serving the send; its windows go with it.
  release.set_value();
  t.join();
  sender.join();
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST(Conformance, ZOrderFocusActivationAndCapture) {
  HWND a = MakeWindow(DefWindowProc, WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 50, 50);
  HWND b = MakeWindow(DefWindowProc, WS_POPUP | WS_VISIBLE, nullptr, 10, 10, 50, 50);
  auto tops = GetTopLevelWindows();
  EXPECT_EQ(tops[0], b);
  EXPECT_EQ(GetForegroundWindow(), b);
  std::vector<std::pair<HWND, UINT>> focusEvents;
  HWND edit = MakeWindow(
      [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_SETFOCUS || m == WM_KILLFOCUS) focusEvents.emplace_back(h, m);
        return DefWindowProc(h, m, w, l);
      },
      WS_CHILD | WS_VISIBLE, a, 5, 5, 20, 10);
  OnWorkerWhilePumping([&] { SetForegroundWindow(a); });
  EXPECT_EQ(GetTopLevelWindows()[0], a);
  EXPECT_EQ(GetActiveWindow(), a);
  SetFocus(edit);
  EXPECT_EQ(GetFocus(), edit);
  SetFocus(a);
  EXPECT_EQ(focusEvents,
            (std::vector<std::pair<HWND, UINT>>{{edit, WM_SETFOCUS}, {edit, WM_KILLFOCUS}}));
  // Topmost windows stay above the others.
  SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow(a);
  EXPECT_EQ(GetTopLevelWindows()[0], b);
  SetCapture(edit);
  EXPECT_EQ(GetCapture(), edit);
  ReleaseCapture();
  EXPECT_EQ(GetCapture(), nullptr);
  DestroyWindow(a);
  DestroyWindow(b);
  EXPECT_EQ(GetFocus(), nullptr);
}
