// Thread queues: posting, sending, retrieval, hooks, pre-translation, the
// message loop, timers and the clock.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Internal.h"
#include "os/Log.h"
#include "os/RegisteredMessage.h"

namespace ui {
namespace detail {

Registry& Reg() {
  static Registry* r = new Registry();  // never destroyed: threads may outlive static destruction
  return *r;
}

namespace {

std::atomic<ThreadId> gNextThreadId{1};
std::atomic<uint64_t> gForeignAccesses{0};

// Owns the calling thread's queue; tears it down when the thread ends.
struct ThreadHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~ThreadHolder() {
    if (!queue) return;
    DestroyThreadWindows(queue->id);
    std::deque<std::shared_ptr<SentCall>> pending;
    {
      std::lock_guard<std::mutex> lock(queue->m);
      queue->alive = false;
      pending.swap(queue->sent);
      queue->posted.clear();
      queue->timers.clear();
    }
    for (auto& c : pending) {
      if (!c->sender) continue;
      {
        std::lock_guard<std::mutex> lock(c->sender->m);
        c->done = true;
        ++c->sender->wakeups;
      }
      c->sender->cv.notify_all();
    }
    std::lock_guard<std::mutex> lock(Reg().m);
    Reg().threads.erase(queue->id);
    Reg().focus.erase(queue->id);
    Reg().active.erase(queue->id);
  }
};

thread_local ThreadHolder tHolder;

struct SteadyClock : Clock {
  uint64_t NowMs() const override {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
};
SteadyClock gSteady;
std::atomic<const Clock*> gClock{&gSteady};

struct HookRecord {
  ThreadId thread;
  int type;
  HOOKPROC proc;
};
std::mutex gHookMutex;
std::unordered_map<uintptr_t, HookRecord> gHooks;
uintptr_t gNextHook = 1;

// The hook chains being run on this thread (a hook may send a message,
// which runs a chain of its own), innermost last.
struct HookChain {
  std::vector<HOOKPROC> procs;  // newest first
  size_t next = 1;
};
thread_local std::vector<HookChain*> tHookChains;

void RunHooks(int type, WPARAM wParam, LPARAM lParam) {
  std::vector<HOOKPROC> procs;
  {
    std::lock_guard<std::mutex> lock(gHookMutex);
    if (gHooks.empty()) return;
    ThreadId me = GetCurrentThreadId();
    std::vector<std::pair<uintptr_t, HOOKPROC>> mine;
    for (auto& [id, h] : gHooks)
      if (h.thread == me && h.type == type) mine.emplace_back(id, h.proc);
    std::sort(mine.begin(), mine.end(),
              [](auto& a, auto& b) { return a.first > b.first; });  // newest first
    for (auto& p : mine) procs.push_back(std::move(p.second));
  }
  if (procs.empty()) return;
  HookChain chain{std::move(procs)};
  tHookChains.push_back(&chain);
  chain.procs.front()(0, wParam, lParam);
  tHookChains.pop_back();
}

// The sent messages this thread is running, innermost last.
thread_local std::vector<std::shared_ptr<SentCall>> tServing;

void Complete(const std::shared_ptr<SentCall>& call, LRESULT result) {
  call->result = result;
  if (!call->sender) return;
  {
    std::lock_guard<std::mutex> lock(call->sender->m);
    call->done = true;
    ++call->sender->wakeups;
  }
  call->sender->cv.notify_all();
}

void Serve(ThreadQueue& q, const std::shared_ptr<SentCall>& call) {
  ++q.sendDepth;
  tServing.push_back(call);
  LRESULT result = 0;
  if (call->task) {
    if (!call->hwnd || Lookup(call->hwnd)) call->task();
  } else if (auto w = Lookup(call->hwnd)) {
    result = CallProc(w, call->msg, call->wParam, call->lParam, true);
  }
  tServing.pop_back();
  --q.sendDepth;
  if (!call->replied) Complete(call, result);
}

// Runs every message other threads have sent to q. Call without q.m.
void ServeAllSent(ThreadQueue& q) {
  for (;;) {
    std::shared_ptr<SentCall> call;
    {
      std::lock_guard<std::mutex> lock(q.m);
      if (q.sent.empty()) return;
      call = q.sent.front();
      q.sent.pop_front();
    }
    Serve(q, call);
  }
}

bool InRange(UINT msg, UINT min, UINT max) {
  return (min == 0 && max == 0) || (msg >= min && msg <= max);
}

bool Matches(const MSG& m, HWND filter, UINT min, UINT max) {
  return (!filter || m.hwnd == filter) && InRange(m.message, min, max);
}

std::optional<uint64_t> NextTimerDue(const ThreadQueue& q) {
  std::optional<uint64_t> due;
  for (auto& [k, t] : q.timers)
    if (!due || t.due < *due) due = t.due;
  return due;
}

bool HasWork(const ThreadQueue& q, uint64_t now) {
  if (!q.sent.empty() || !q.posted.empty() || q.quit || !q.paintPending.empty()) return true;
  auto due = NextTimerDue(q);
  return due && *due <= now;
}

// Finds the next message for the caller, running sent messages and posted
// work on the way. Returns false when nothing is there.
bool Fetch(ThreadQueue& q, MSG* out, HWND filter, UINT min, UINT max, bool remove) {
  const bool unfiltered = !filter && min == 0 && max == 0;
  q.messageKeys.reset();  // the last key message has been handled
  for (;;) {
    ServeAllSent(q);
    std::unique_lock<std::mutex> lock(q.m);
    if (!q.sent.empty()) continue;
    // What this look covers: the wake-ups and the time before it starts. A
    // post while the lock is let go for the paints below, or a timer falling
    // due after its scan, stays news for WaitMessage.
    const uint64_t wakeupsBefore = q.wakeups;
    const uint64_t lookStartMs = NowMs();
    // Posted messages and posted work, in order.
    bool again = false;
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      if (it->task) {
        if (!unfiltered) continue;
        Posted p = std::move(*it);
        q.posted.erase(it);
        lock.unlock();
        if (!p.msg.hwnd || Lookup(p.msg.hwnd)) p.task();
        again = true;
        break;
      }
      if (Matches(it->msg, filter, min, max)) {
        *out = it->msg;
        q.messageKeys = it->keys;
        if (remove) q.posted.erase(it);
        q.messageTime = out->time;
        q.messagePos = out->pt;
        return true;
      }
    }
    if (again) continue;
    if (q.quit && InRange(WM_QUIT, min, max)) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, static_cast<DWORD>(NowMs()),
                 {}};
      if (remove) q.quit = false;
      return true;
    }
    // Paint: the first pending window with no pending ancestor (parents
    // paint before their children). A window hidden since it was marked, by
    // itself or through an ancestor, leaves the pending set without a paint;
    // it keeps its invalid area, and showing it marks it again.
    if (InRange(WM_PAINT, min, max)) {
      std::vector<uintptr_t> pending(q.paintPending.begin(), q.paintPending.end());
      lock.unlock();
      std::vector<std::pair<HWND, HWND>> shown;  // (window, parent)
      std::vector<uintptr_t> dropped;
      for (uintptr_t id : pending) {
        auto w = Lookup(HandleOf(id));
        if (!w || !IsWindowVisible(w->hwnd)) {
          dropped.push_back(id);
          continue;
        }
        std::lock_guard<std::mutex> wl(w->m);
        shown.emplace_back(w->hwnd, w->parent);
      }
      // Not only the parent: an ancestor that does not clip its children
      // paints over its whole subtree, so a window painted before a pending
      // grandparent would lose its pixels to it.
      const auto ancestorPending = [&shown](HWND parent) {
        for (int depth = 0; parent && depth < 64; ++depth) {
          if (std::any_of(shown.begin(), shown.end(),
                          [parent](const auto& s) { return s.first == parent; }))
            return true;
          auto up = Lookup(parent);
          if (!up) break;
          std::lock_guard<std::mutex> ul(up->m);
          parent = up->parent;  // children only: an owner is another surface
        }
        return false;
      };
      HWND chosen = nullptr;
      for (auto& [hwnd, parent] : shown) {
        if (ancestorPending(parent)) continue;
        if (filter && hwnd != filter) continue;
        chosen = hwnd;
        break;
      }
      lock.lock();
      for (uintptr_t id : dropped) q.paintPending.erase(id);
      if (!dropped.empty()) {
        // An ancestor owned by another thread may have been shown meanwhile;
        // its marking found the window still pending, so mark it again.
        lock.unlock();
        for (uintptr_t id : dropped)
          if (auto w = Lookup(HandleOf(id))) MarkPaintPending(w);
        lock.lock();
      }
      if (chosen) {
        *out = MSG{chosen, WM_PAINT, 0, 0, static_cast<DWORD>(NowMs()), {}};
        return true;
      }
      if (q.paintPending.empty() && !q.dirtyTops.empty()) {
        lock.unlock();
        PresentDirty(q);
        lock.lock();
      }
    }
    // Timers: one WM_TIMER per due timer, however many periods passed.
    if (InRange(WM_TIMER, min, max)) {
      const uint64_t now = std::max(lookStartMs, NowMs());
      for (auto& [key, t] : q.timers) {
        if (t.due > now) continue;
        HWND h = HandleOf(key.first);
        if (filter && h != filter) continue;
        *out = MSG{h, WM_TIMER, key.second, 0, static_cast<DWORD>(now), {}};
        if (remove) t.due = now + std::max<UINT>(t.elapse, 1);
        return true;
      }
    }
    q.lookedAt = wakeupsBefore;
    q.lookedAtMs = lookStartMs;
    return false;
  }
}

// What a wait is for: messages a GetMessage filter accepts (all by default).
struct Filter {
  HWND hwnd = nullptr;
  UINT min = 0, max = 0;
  // GetMessage takes what it waits for; WaitMessage only waits for news.
  bool takes = false;
};

// The earliest timer of the filter that falls due after the thread's last
// look (those due before were seen then). q.m held.
std::optional<uint64_t> NextNewTimerDue(const ThreadQueue& q, const Filter& f) {
  if (!InRange(WM_TIMER, f.min, f.max)) return std::nullopt;
  std::optional<uint64_t> due;
  for (auto& [k, t] : q.timers) {
    if (f.hwnd && HandleOf(k.first) != f.hwnd) continue;
    if (t.due <= q.lookedAtMs) continue;
    if (!due || t.due < *due) due = t.due;
  }
  return due;
}

// Something the thread has not looked at yet. q.m held.
bool HasNewWork(const ThreadQueue& q, uint64_t now, const Filter& f) {
  if (!q.sent.empty() || q.wakeups != q.lookedAt) return true;
  // An unfiltered GetMessage takes any posted message or the quit, so one
  // that is there is work whatever the last look saw: it never sleeps on a
  // message it would take.
  const bool unfiltered = !f.hwnd && f.min == 0 && f.max == 0;
  if (f.takes && unfiltered && (!q.posted.empty() || q.quit)) return true;
  auto due = NextNewTimerDue(q, f);
  return due && *due <= now;
}

void WaitForWork(ThreadQueue& q, std::optional<std::chrono::milliseconds> limit,
                 const Filter& filter = {}) {
  auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(q.m);
  while (!HasNewWork(q, NowMs(), filter)) {
    const Clock* clock = gClock.load();
    auto due = NextNewTimerDue(q, filter);
    std::optional<std::chrono::steady_clock::time_point> until;
    if (limit) until = start + *limit;
    if (due && !clock->IsManual()) {
      uint64_t now = clock->NowMs();
      auto t =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(*due > now ? *due - now : 0);
      if (!until || t < *until) until = t;
    }
    if (until) {
      if (q.cv.wait_until(lock, *until) == std::cv_status::timeout) {
        if (limit && std::chrono::steady_clock::now() >= start + *limit) return;
      }
    } else {
      q.cv.wait(lock);
    }
  }
}

}  // namespace

std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!tHolder.queue) {
    tHolder.queue = std::make_shared<ThreadQueue>(gNextThreadId.fetch_add(1));
    std::lock_guard<std::mutex> lock(Reg().m);
    Reg().threads[tHolder.queue->id] = tHolder.queue;
  }
  return tHolder.queue;
}

std::shared_ptr<ThreadQueue> QueueOf(ThreadId tid) {
  if (tHolder.queue && tHolder.queue->id == tid) return tHolder.queue;
  std::lock_guard<std::mutex> lock(Reg().m);
  auto it = Reg().threads.find(tid);
  return it == Reg().threads.end() ? nullptr : it->second.lock();
}

std::shared_ptr<Window> Lookup(HWND hwnd) {
  if (!hwnd) return nullptr;
  std::lock_guard<std::mutex> lock(Reg().m);
  auto it = Reg().windows.find(IdOf(hwnd));
  return it == Reg().windows.end() ? nullptr : it->second;
}

void Wake(ThreadQueue& q) {
  {
    std::lock_guard<std::mutex> lock(q.m);
    ++q.wakeups;
  }
  q.cv.notify_all();
}

LRESULT CallProc(const std::shared_ptr<Window>& w, UINT msg, WPARAM wParam, LPARAM lParam,
                 bool sent) {
  if (sent) {
    CWPSTRUCT cwp{lParam, wParam, msg, w->hwnd};
    RunHooks(WH_CALLWNDPROC, 0, reinterpret_cast<LPARAM>(&cwp));
  }
  WNDPROC proc;
  {
    std::lock_guard<std::mutex> lock(w->m);
    if (w->destroyed) return 0;
    proc = w->proc;
  }
  if (!proc) return DefWindowProc(w->hwnd, msg, wParam, lParam);
  return proc(w->hwnd, msg, wParam, lParam);
}

void NoteStateChange(const Window& w) {
#ifndef NDEBUG
  if (w.thread != GetCurrentThreadId()) {
    if (gForeignAccesses.fetch_add(1) < 10)
      std::fprintf(stderr, "ui: window %p changed on thread %u, owner is thread %u\n",
                   static_cast<void*>(w.hwnd), GetCurrentThreadId(), w.thread);
  }
#else
  (void)w;
#endif
}

}  // namespace detail

using namespace detail;

uint64_t ForeignAccessCount() { return gForeignAccesses.load(); }

ThreadId GetCurrentThreadId() { return CurrentQueue()->id; }

BOOL GetMessage(MSG* msg, HWND hwnd, UINT min, UINT max) {
  auto q = CurrentQueue();
  for (;;) {
    if (Fetch(*q, msg, hwnd, min, max, true)) {
      RunHooks(WH_GETMESSAGE, PM_REMOVE, reinterpret_cast<LPARAM>(msg));
      return msg->message != WM_QUIT;
    }
    WaitForWork(*q, std::nullopt, Filter{hwnd, min, max, true});
  }
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove) {
  auto q = CurrentQueue();
  if (!Fetch(*q, msg, hwnd, min, max, remove & PM_REMOVE)) return 0;
  RunHooks(WH_GETMESSAGE, remove & PM_REMOVE, reinterpret_cast<LPARAM>(msg));
  return 1;
}

void WaitMessage() { WaitForWork(*CurrentQueue(), std::nullopt); }

bool WaitMessageFor(std::chrono::milliseconds timeout) {
  auto q = CurrentQueue();
  WaitForWork(*q, timeout);
  std::lock_guard<std::mutex> lock(q->m);
  return HasWork(*q, NowMs());
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return 0;
  char32_t ch = TypedCharOf(msg->lParam).value_or(CharForKey(static_cast<int>(msg->wParam)));
  if (!ch) return 0;
  // The character comes next, before any input already queued behind the
  // key press, as on the system.
  auto q = CurrentQueue();
  {
    std::lock_guard<std::mutex> lock(q->m);
    const bool sys = msg->message == WM_SYSKEYDOWN;
    const UINT charMsg = IsDeadCharPress(msg->lParam)
                             ? (sys ? UINT(WM_SYSDEADCHAR) : UINT(WM_DEADCHAR))
                             : (sys ? UINT(WM_SYSCHAR) : UINT(WM_CHAR));
    q->posted.push_front(Posted{MSG{msg->hwnd, charMsg, ch, KeyLayoutBits(msg->lParam), msg->time, msg->pt},
                                {}, q->messageKeys});
    ++q->wakeups;
  }
  return 1;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER) {
    TIMERPROC proc;
    auto q = CurrentQueue();
    {
      std::lock_guard<std::mutex> lock(q->m);
      auto it = q->timers.find({IdOf(msg->hwnd), msg->wParam});
      if (it == q->timers.end()) return 0;  // killed since it was retrieved
      proc = it->second.proc;
    }
    if (proc) {
      proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
      return 0;
    }
  }
  if (FollowCaptionDrag(*msg)) return 0;
  auto w = Lookup(msg->hwnd);
  if (!w) return 0;
  if (w->thread != GetCurrentThreadId()) return 0;
  return CallProc(w, msg->message, msg->wParam, msg->lParam, false);
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return PostThreadMessage(GetCurrentThreadId(), msg, wParam, lParam);
  if (hwnd == HWND_BROADCAST) {
    PostToTopLevelWindows(msg, wParam, lParam);
    if (msg >= 0xC000 && msg <= 0xFFFF) BroadcastToOtherProcesses(msg, wParam, lParam);
    return 1;
  }
  auto w = Lookup(hwnd);
  if (!w) return 0;
  auto q = w->queue.lock();
  if (!q) return 0;
  POINT pt;
  GetCursorPos(&pt);
  {
    std::lock_guard<std::mutex> lock(q->m);
    if (!q->alive) return 0;
    q->posted.push_back(
        Posted{MSG{hwnd, msg, wParam, lParam, static_cast<DWORD>(NowMs()), pt}, {}});
    ++q->wakeups;
  }
  q->cv.notify_all();
  return 1;
}

BOOL PostThreadMessage(ThreadId thread, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto q = QueueOf(thread);
  if (!q) return 0;
  {
    std::lock_guard<std::mutex> lock(q->m);
    if (!q->alive) return 0;
    q->posted.push_back(
        Posted{MSG{nullptr, msg, wParam, lParam, static_cast<DWORD>(NowMs()), {}}, {}});
    ++q->wakeups;
  }
  q->cv.notify_all();
  return 1;
}

void PostQuitMessage(int exitCode) {
  auto q = CurrentQueue();
  {
    std::lock_guard<std::mutex> lock(q->m);
    q->quit = true;
    q->quitCode = exitCode;
    ++q->wakeups;
  }
  q->cv.notify_all();
}

namespace {

// Sends call to the queue of thread target and waits for its completion,
// serving messages sent to the caller meanwhile.
// With a deadline, gives up when it passes: a call the target has not
// started is taken back. serveIncoming false (SMTO_BLOCK) leaves messages
// sent to the caller waiting. Returns whether the call completed.
// Guards of ScopedNoWindowWaits on this thread.
thread_local int tNoWindowWaits = 0;

// A thread that must not wait for a window's thread is about to: a
// programming error that debug builds stop at once, so a test catches the
// path before it can deadlock a user's program. An optimised build lets the
// call through and reports the first such call in the log, where a user's
// report shows it.
void ReportForbiddenWindowWait() {
  static constexpr char kWhat[] =
      "a thread that must not wait for a window's thread (a library callback) made a blocking "
      "window call; post the work instead (PostToOwnerThread, PostMessage, the main window's UI "
      "queue)";
#ifndef NDEBUG
  std::fprintf(stderr, "window layer: %s\n", kWhat);
  std::abort();
#else
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true)) os::Log("window layer", kWhat);
#endif
}

bool SendAndWait(const std::shared_ptr<ThreadQueue>& target, const std::shared_ptr<SentCall>& call,
                 std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
                 bool serveIncoming = true) {
  if (tNoWindowWaits > 0) ReportForbiddenWindowWait();
  auto me = CurrentQueue();
  call->sender = me;
  {
    std::lock_guard<std::mutex> lock(target->m);
    if (!target->alive) return false;
    target->sent.push_back(call);
    ++target->wakeups;
  }
  target->cv.notify_all();
  std::unique_lock<std::mutex> lock(me->m);
  while (!call->done) {
    if (serveIncoming && !me->sent.empty()) {
      auto inner = me->sent.front();
      me->sent.pop_front();
      lock.unlock();
      Serve(*me, inner);
      lock.lock();
      continue;
    }
    if (!deadline) {
      me->cv.wait(lock);
      continue;
    }
    if (me->cv.wait_until(lock, *deadline) != std::cv_status::timeout || call->done) continue;
    lock.unlock();
    {
      std::lock_guard<std::mutex> tl(target->m);
      auto it = std::find(target->sent.begin(), target->sent.end(), call);
      if (it != target->sent.end()) target->sent.erase(it);
    }
    return false;
  }
  return true;
}

std::shared_ptr<SentCall> MessageCall(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto call = std::make_shared<SentCall>();
  call->hwnd = hwnd;
  call->msg = msg;
  call->wParam = wParam;
  call->lParam = lParam;
  return call;
}

}  // namespace

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto w = Lookup(hwnd);
  if (!w) return 0;
  if (w->thread == GetCurrentThreadId()) return CallProc(w, msg, wParam, lParam, true);
  auto q = w->queue.lock();
  if (!q) return 0;
  auto call = MessageCall(hwnd, msg, wParam, lParam);
  return SendAndWait(q, call) ? call->result : 0;
}

LRESULT SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags,
                           UINT timeoutMs, LRESULT* result) {
  auto w = Lookup(hwnd);
  if (!w) return 0;
  if (w->thread == GetCurrentThreadId()) {
    LRESULT r = CallProc(w, msg, wParam, lParam, true);
    if (result) *result = r;
    return 1;
  }
  auto q = w->queue.lock();
  if (!q) return 0;
  auto call = MessageCall(hwnd, msg, wParam, lParam);
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (timeoutMs) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  if (!SendAndWait(q, call, deadline, !(flags & SMTO_BLOCK))) return 0;
  if (result) *result = call->result;
  return 1;
}

BOOL SendNotifyMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto w = Lookup(hwnd);
  if (!w) return 0;
  if (w->thread == GetCurrentThreadId()) {
    CallProc(w, msg, wParam, lParam, true);
    return 1;
  }
  auto q = w->queue.lock();
  if (!q) return 0;
  auto call = MessageCall(hwnd, msg, wParam, lParam);  // no sender: nobody waits
  {
    std::lock_guard<std::mutex> lock(q->m);
    if (!q->alive) return 0;
    q->sent.push_back(call);
    ++q->wakeups;
  }
  q->cv.notify_all();
  return 1;
}

BOOL ReplyMessage(LRESULT result) {
  if (tServing.empty()) return 0;
  std::shared_ptr<SentCall> call = tServing.back();
  if (call->replied || call->task) return 0;
  call->replied = true;
  Complete(call, result);
  return 1;
}

LRESULT CallNextHookEx(HHOOK, int code, WPARAM wParam, LPARAM lParam) {
  if (tHookChains.empty()) return 0;
  HookChain& chain = *tHookChains.back();
  if (chain.next >= chain.procs.size()) return 0;
  const HOOKPROC& proc = chain.procs[chain.next++];
  return proc(code, wParam, lParam);
}

bool InSendMessage() { return CurrentQueue()->sendDepth > 0; }

ScopedNoWindowWaits::ScopedNoWindowWaits() { ++tNoWindowWaits; }
ScopedNoWindowWaits::~ScopedNoWindowWaits() { --tNoWindowWaits; }
bool WindowWaitsForbidden() { return tNoWindowWaits > 0; }

bool RunOnOwnerThread(HWND hwnd, const std::function<void()>& fn) {
  auto w = Lookup(hwnd);
  if (!w) return false;
  if (w->thread == GetCurrentThreadId()) {
    fn();
    return true;
  }
  auto q = w->queue.lock();
  if (!q) return false;
  auto call = std::make_shared<SentCall>();
  call->hwnd = hwnd;
  bool ran = false;
  call->task = [&] {
    fn();
    ran = true;
  };
  SendAndWait(q, call);
  return ran;
}

bool PostToOwnerThread(HWND hwnd, std::function<void()> fn) {
  auto w = Lookup(hwnd);
  if (!w) return false;
  auto q = w->queue.lock();
  if (!q) return false;
  {
    std::lock_guard<std::mutex> lock(q->m);
    if (!q->alive) return false;
    q->posted.push_back(Posted{MSG{hwnd, WM_NULL, 0, 0, 0, {}}, std::move(fn)});
    ++q->wakeups;
  }
  q->cv.notify_all();
  return true;
}

namespace detail {

bool PostKeyToFocus(HWND fallback, UINT msg, WPARAM wParam, LPARAM lParam,
                    std::shared_ptr<const KeyStates> keys) {
  auto w = Lookup(fallback);
  if (!w) return false;
  auto q = w->queue.lock();
  if (!q) return false;
  POINT pt;
  GetCursorPos(&pt);
  const DWORD time = static_cast<DWORD>(NowMs());
  // Resolved when its turn comes: a click posted before it has moved the
  // focus by then. The key takes the task's place at the queue's front.
  auto resolve = [fallback, msg, wParam, lParam, time, pt, keys = std::move(keys)] {
    HWND to = GetFocus();
    if (!to || !IsWindow(to)) to = fallback;
    if (!IsWindow(to)) return;
    auto queue = CurrentQueue();
    {
      std::lock_guard<std::mutex> lock(queue->m);
      queue->posted.push_front(Posted{MSG{to, msg, wParam, lParam, time, pt}, {}, keys});
      ++queue->wakeups;
    }
  };
  {
    std::lock_guard<std::mutex> lock(q->m);
    if (!q->alive) return false;
    q->posted.push_back(Posted{MSG{}, std::move(resolve)});
    ++q->wakeups;
  }
  q->cv.notify_all();
  return true;
}

}  // namespace detail

bool PostToThread(ThreadId thread, std::function<void()> fn) {
  auto q = QueueOf(thread);
  if (!q) return false;
  {
    std::lock_guard<std::mutex> lock(q->m);
    if (!q->alive) return false;
    q->posted.push_back(Posted{MSG{}, std::move(fn)});
    ++q->wakeups;
  }
  q->cv.notify_all();
  return true;
}

bool WakeThread(ThreadId thread) { return PostThreadMessage(thread, WM_NULL, 0, 0) != 0; }

UINT RegisterWindowMessage(std::string_view name) { return os::RegisterMessage(name); }

HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, ThreadId thread) {
  if ((idHook != WH_GETMESSAGE && idHook != WH_CALLWNDPROC) || !proc) return nullptr;
  if (thread == 0) thread = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(gHookMutex);
  uintptr_t id = gNextHook++;
  gHooks[id] = HookRecord{thread, idHook, std::move(proc)};
  return reinterpret_cast<HHOOK>(id);
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  return gHooks.erase(reinterpret_cast<uintptr_t>(hook)) ? 1 : 0;
}

void SetThreadPreTranslate(PreTranslateFilter filter) {
  CurrentQueue()->preTranslate = std::move(filter);
}

void SetWindowPreTranslate(HWND hwnd, PreTranslateFilter filter) {
  if (auto w = Lookup(hwnd)) {
    std::lock_guard<std::mutex> lock(w->m);
    w->preTranslate = std::move(filter);
  }
}

bool WalkPreTranslateTree(MSG& msg, HWND stop) {
  for (HWND h = msg.hwnd; h && h != stop;) {
    auto w = Lookup(h);
    if (!w) break;
    PreTranslateFilter f;
    HWND parent;
    {
      std::lock_guard<std::mutex> lock(w->m);
      f = w->preTranslate;
      parent = w->parent;
    }
    if (f && f(msg)) return true;
    h = parent;
  }
  return false;
}

bool PreTranslateMessage(MSG& msg) {
  auto q = CurrentQueue();
  if (q->preTranslate) return q->preTranslate(msg);
  return WalkPreTranslateTree(msg);
}

bool PumpMessage(MSG* msg) {
  if (!GetMessage(msg)) return false;
  if (!PreTranslateMessage(*msg)) {
    TranslateMessage(msg);
    DispatchMessage(msg);
  }
  return true;
}

int RunMessageLoop(const std::function<bool(long)>& onIdle) {
  MSG msg;
  bool idle = true;
  long count = 0;
  for (;;) {
    while (idle && onIdle && !PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!onIdle(count++)) idle = false;
    }
    do {
      if (!PumpMessage(&msg)) return static_cast<int>(msg.wParam);
      if (msg.message != WM_PAINT && msg.message != WM_TIMER && msg.message != WM_MOUSEMOVE) {
        idle = true;
        count = 0;
      }
    } while (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
  }
}

// ---- Clock and timers

uint64_t ManualClock::NowMs() const { return now_.load(); }

void ManualClock::Advance(uint64_t ms) {
  now_.fetch_add(ms);
  std::vector<std::shared_ptr<ThreadQueue>> queues;
  {
    std::lock_guard<std::mutex> lock(Reg().m);
    for (auto& [id, q] : Reg().threads)
      if (auto s = q.lock()) queues.push_back(s);
  }
  for (auto& q : queues) Wake(*q);
}

void SetClock(const Clock* clock) { gClock.store(clock ? clock : &gSteady); }
uint64_t NowMs() { return gClock.load()->NowMs(); }
DWORD GetMessageTime() { return CurrentQueue()->messageTime; }

namespace detail {
// Only the owning thread touches it.
std::shared_ptr<const KeyStates> MessageKeyStates() { return tHolder.queue ? tHolder.queue->messageKeys : nullptr; }
}  // namespace detail
POINT GetMessagePos() { return CurrentQueue()->messagePos; }

namespace {

// The queue that owns the timers of `hwnd` (its window's thread), or the
// calling thread's for thread timers; null for an unknown window.
std::shared_ptr<ThreadQueue> TimerQueue(HWND hwnd) {
  if (!hwnd) return CurrentQueue();
  auto w = Lookup(hwnd);
  return w ? w->queue.lock() : nullptr;
}

}  // namespace

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  auto q = TimerQueue(hwnd);
  if (!q) return 0;
  {
    std::lock_guard<std::mutex> lock(q->m);
    if (!q->alive) return 0;
    if (!hwnd && q->timers.find({0, id}) == q->timers.end()) id = q->nextThreadTimer++;
    q->timers[{IdOf(hwnd), id}] =
        TimerEntry{elapseMs, NowMs() + std::max<UINT>(elapseMs, 1), std::move(proc)};
    ++q->wakeups;
  }
  q->cv.notify_all();
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto q = TimerQueue(hwnd);
  if (!q) return 0;
  std::lock_guard<std::mutex> lock(q->m);
  return q->timers.erase({IdOf(hwnd), id}) ? 1 : 0;
}

}  // namespace ui
