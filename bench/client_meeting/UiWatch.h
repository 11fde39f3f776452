// The UI thread of the meeting benches: a hidden window whose timers deliver
// the main window's queue every 30 ms (as the main window does) and tick a
// 5 ms watchdog that keeps the longest gap between its ticks.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

#include "MeetingWindowTestSupport.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace meetingbench {

using Clock = std::chrono::steady_clock;
inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr UINT kQueueTickMs = 30;  // the main window's queue timer

class UiThread {
 public:
  explicit UiThread(meetingtest::QueueFrame& frame) : frame_(frame) {
    wnd_ = ui::CreateWindowEx(0, "", "timers", ui::WS_POPUP, 0, 0, 1, 1, nullptr, 0, nullptr,
                              [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                if (m != ui::WM_TIMER) return ui::DefWindowProc(h, m, w, l);
                                if (w == 1) Deliver();
                                if (w == 2) Tick();
                                return 0;
                              });
    ui::SetTimer(wnd_, 1, kQueueTickMs);
    ui::SetTimer(wnd_, 2, 5);
  }
  ~UiThread() {
    ui::KillTimer(wnd_, 1);
    ui::KillTimer(wnd_, 2);
    ui::DestroyWindow(wnd_);
  }
  // Dispatches what is queued, then waits for at most 1 ms.
  void Pump() {
    ui::MSG m;
    while (ui::PeekMessage(&m)) {
      ui::TranslateMessage(&m);
      ui::DispatchMessage(&m);
    }
    ui::WaitMessageFor(std::chrono::milliseconds(1));
  }
  // Dispatches one message at a time until done holds, looking after each:
  // the moment a handler makes it hold, not once the queue behind it (the
  // paints that follow) has drained. False after a minute.
  bool DispatchUntil(const std::function<bool()>& done) {
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (Clock::now() > limit) return false;
      ui::MSG m;
      if (ui::PeekMessage(&m)) {
        ui::TranslateMessage(&m);
        ui::DispatchMessage(&m);
      } else {
        ui::WaitMessageFor(std::chrono::milliseconds(1));
      }
    }
    return true;
  }
  // Pumps until done holds; false after a minute (bounds a hang only).
  bool PumpUntil(const std::function<bool()>& done) {
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (Clock::now() > limit) return false;
      Pump();
    }
    return true;
  }
  void StartWatch() {
    last_ = Clock::now();
    longest_ = 0;
  }
  double LongestGapMs() const { return longest_; }
  double LongestHandlerMs() const { return longestHandler_; }

 private:
  void Deliver() {
    const auto start = Clock::now();
    frame_.Deliver();
    longestHandler_ = std::max(longestHandler_, Ms(Clock::now() - start));
  }
  void Tick() {
    const auto now = Clock::now();
    longest_ = std::max(longest_, Ms(now - last_));
    last_ = now;
  }
  meetingtest::QueueFrame& frame_;
  HWND wnd_ = nullptr;
  Clock::time_point last_ = Clock::now();
  double longest_ = 0;
  double longestHandler_ = 0;
};

}  // namespace meetingbench
