// Per-thread message queues with the Win32 semantics the program relies on.
//
// Every thread that calls into this layer gets its own queue on first use.
// A window belongs to the thread that created it; its procedure only ever
// runs on that thread.
//
//  - PostMessage / PostThreadMessage: from any thread, delivered in the
//    order each sender posted.
//  - SendMessage: on the owner thread a direct call; from another thread the
//    caller blocks until the owner runs the message in any of its get, peek
//    or modal loops. While it waits, the caller runs the messages other
//    threads send to it, so two threads sending to each other do not
//    deadlock.
//  - RunOnOwnerThread / PostToOwnerThread: the same two forms for any piece
//    of code that must run on a window's thread. Prefer the posted form when
//    the caller holds a lock another thread may need.
//  - Timers (SetTimer) from any thread, fired on the owner thread as
//    WM_TIMER when its queue is otherwise empty; the clock can be replaced
//    by a manual one in tests.
//  - WM_QUIT ends GetMessage; PostQuitMessage asks the calling thread's
//    loop to end once the queue is empty.
//
// Order of retrieval, as on the system: sent messages (run inside the call),
// posted messages, WM_QUIT from PostQuitMessage, WM_PAINT, WM_TIMER.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "ui/Types.h"

namespace ui {

ThreadId GetCurrentThreadId();

BOOL GetMessage(MSG* msg, HWND hwnd = nullptr, UINT filterMin = 0, UINT filterMax = 0);
BOOL PeekMessage(MSG* msg, HWND hwnd = nullptr, UINT filterMin = 0, UINT filterMax = 0,
                 UINT remove = PM_REMOVE);
// Blocks until something arrives that the thread has not looked at yet: a
// message posted or sent, or a timer falling due, since a PeekMessage or
// GetMessage last found nothing. A message left in the queue by a filtered
// look does not end the wait. GetMessage with a filter sleeps the same way
// until a message it accepts comes (messages it does not accept wake it
// once each).
void WaitMessage();
// Waits up to timeout for something to retrieve; true when there is.
bool WaitMessageFor(std::chrono::milliseconds timeout);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessage(ThreadId thread, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// SendMessage that gives up after timeoutMs (0: as long as it takes). With
// SMTO_BLOCK the caller does not run messages sent to it meanwhile. Returns
// nonzero and stores the result when the window answered in time; on a
// time-out a message the window had not started is withdrawn (it never
// runs); one it is running completes later, its result unseen.
enum : UINT { SMTO_NORMAL = 0x0, SMTO_BLOCK = 0x1, SMTO_ABORTIFHUNG = 0x2 };
LRESULT SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags,
                           UINT timeoutMs, LRESULT* result);
// Sends without waiting: a window of the calling thread runs it at once, one
// of another thread when that thread next looks at its queue (before posted
// messages). lParam must not point at the caller's stack.
BOOL SendNotifyMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Inside a message sent by another thread: lets the sender go on with
// result now; the handler's own return value is then dropped. False when
// not handling such a message, or already replied.
BOOL ReplyMessage(LRESULT result);
// True while the current thread runs a message another thread sent.
bool InSendMessage();

// Runs fn on hwnd's owner thread and waits for it (a direct call on that
// thread). Returns false, without running fn, when the window is gone.
bool RunOnOwnerThread(HWND hwnd, const std::function<void()>& fn);
// A library's callback thread must never wait for a window's thread (the
// window's thread may be waiting for the library). While a guard lives on a
// thread, a call that would wait for another thread's window (SendMessage,
// SendMessageTimeout, RunOnOwnerThread, and the window operations carried
// to their owner) is a programming error: debug builds stop the process
// with a message; optimised builds let the call through and report the first
// one in the log (os/Log.h). Posting (PostMessage,
// PostToOwnerThread, timers, InvalidateRect) stays allowed.
class ScopedNoWindowWaits {
 public:
  ScopedNoWindowWaits();
  ~ScopedNoWindowWaits();
  ScopedNoWindowWaits(const ScopedNoWindowWaits&) = delete;
  ScopedNoWindowWaits& operator=(const ScopedNoWindowWaits&) = delete;
};
bool WindowWaitsForbidden();
// Queues fn for hwnd's owner thread in post order and returns at once. fn
// is dropped if the window is destroyed first.
bool PostToOwnerThread(HWND hwnd, std::function<void()> fn);
// The same for a thread rather than a window.
bool PostToThread(ThreadId thread, std::function<void()> fn);
// Wakes a thread blocked in GetMessage or WaitMessage so that its loop runs
// its idle step again (after another thread changed a flag it watches).
bool WakeThread(ThreadId thread);

// Registered messages: the same name gives the same number (0xC000..0xFFFF)
// in every process of the user (shared with platform/os), 0 on failure.
UINT RegisterWindowMessage(std::string_view name);

// PostMessage(HWND_BROADCAST, …) posts to every top-level window of this
// process and, for registered messages only, of the user's other Quorvane
// processes (through a per-user socket folder; wParam and lParam travel as
// plain numbers).
inline HWND const HWND_BROADCAST = reinterpret_cast<HWND>(0xFFFF);

// ---- Hooks and pre-translation

HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, ThreadId thread);
BOOL UnhookWindowsHookEx(HHOOK hook);
// Hooks of a thread form a chain, newest first: the layer calls the newest,
// and each passes the event on with CallNextHookEx (a hook that does not
// ends the chain there). The handle may be null. Returns the next hook's
// result, 0 at the end of the chain.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// A pre-translation filter returns true when it has handled the message
// (it is then neither translated nor dispatched).
using PreTranslateFilter = std::function<bool(MSG&)>;
// The thread's own filter, asked first by RunMessageLoop / PumpMessage. When
// set, it decides whether to walk the window chain (WalkPreTranslateTree).
void SetThreadPreTranslate(PreTranslateFilter filter);
// A window's filter, asked for messages to it or to any of its descendants.
void SetWindowPreTranslate(HWND hwnd, PreTranslateFilter filter);
// Asks the filters of msg.hwnd, its parent, and so on up to its top-level
// window (stopping before stop when given). True when one handled it.
bool WalkPreTranslateTree(MSG& msg, HWND stop = nullptr);
// The thread's full pre-translation: its own filter if set, else the window
// chain.
bool PreTranslateMessage(MSG& msg);

// Retrieves one message and runs it through hooks, pre-translation,
// TranslateMessage and DispatchMessage. False on WM_QUIT (msg holds it).
bool PumpMessage(MSG* msg);

// The thread's message loop: dispatches until WM_QUIT and returns its exit
// code. onIdle (may be empty) is called with a count 0, 1, 2, … whenever
// the queue is empty, until it returns false; it starts again at 0 after the
// next message other than WM_PAINT, WM_TIMER or WM_MOUSEMOVE.
int RunMessageLoop(const std::function<bool(long count)>& onIdle = {});

// ---- Timers and the clock

// Milliseconds as the window layer sees them. Tests replace the clock to
// run long schedules in no time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t NowMs() const = 0;
  // True when time only moves by Advance (queues then wait without deadline).
  virtual bool IsManual() const { return false; }
};

class ManualClock : public Clock {
 public:
  explicit ManualClock(uint64_t startMs = 0) : now_(startMs) {}
  uint64_t NowMs() const override;
  bool IsManual() const override { return true; }
  // Moves time forward and wakes every queue so due timers fire.
  void Advance(uint64_t ms);

 private:
  std::atomic<uint64_t> now_;
};

// Installs clock (not owned; null restores the steady clock). Existing timers
// keep their due times in the old clock's terms; set the clock first.
void SetClock(const Clock* clock);
uint64_t NowMs();
DWORD GetMessageTime();
// Screen position of the pointer when the message last retrieved was posted.
POINT GetMessagePos();

// Starts or restarts timer id of hwnd (any thread); with hwnd null a thread
// timer of the calling thread, whose id is returned. Returns 0 on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc = {});
BOOL KillTimer(HWND hwnd, UINT_PTR id);

}  // namespace ui
