// The reconnect banner: when the link to the server is lost after a login,
// a small window centred over the main window counts down to an automatic
// reconnect, shows a waiting text while an attempt runs on its worker,
// doubles the countdown after each failed attempt (10, 20, 40, 80, 160 s)
// and gives up after the fifth, returning to the login window. A
// half-transparent black mask covers and blocks the main window meanwhile.
//
// Threads: the UI thread; the attempt runs on the banner's worker, which
// only writes the attempt's result and its running flag.
#pragma once

#include <atomic>
#include <memory>

#include "shell/CoolingThread.h"
#include "skin/UIWnd.h"

class CUIMainFrame;

// A black window that covers and blocks the main window.
class CMaskWnd : public CWnd {
 public:
  bool Create(HWND owner, const gdi::RECT& rect);

 protected:
  void OnPaint() override;
};

class CUIDisconnect : public LibUIDK::CUIWnd {
 public:
  enum : int { kText = 1274, kReconnectNow = 1507, kGiveUp = 1016, kGiveUpToo = 1169 };
  enum : UINT_PTR { kTimerCountdown = 11, kTimerDots = 12, kTimerMask = 13, kTimerResult = 14 };
  static constexpr int kWidth = 300;
  static constexpr int kHeight = 150;
  // From here on a failed attempt gives up instead of counting down again.
  static constexpr int kLongestIntervalS = 120;

  CUIDisconnect(HWND parent, CUIMainFrame* frame);
  ~CUIDisconnect() override;
  UINT WindowID() override { return 1506; }

  bool Create();
  void StartCountdown(int seconds);
  void ShowBanner(int showCommand);
  void Reconnect();
  void OnReconnectNow();
  void OnGiveUp();

  int SecondsLeft() const { return secondsLeft_; }
  int Interval() const { return interval_; }
  // From the start of an attempt until the banner has taken its result.
  bool IsAttempting() const { return worker_.IsRunning() || result_.load() != kNoAttempt; }
  int Attempts() const { return attempts_; }
  std::string Text() const;
  CMaskWnd& Mask() { return mask_; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnTimer(UINT_PTR id) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnDestroy() override;

 private:
  static unsigned ReconnectProc(void* parameter);
  void SetText(const std::string& text);
  void OnAttemptEnded(int result);

  CMaskWnd mask_;
  CUIMainFrame* frame_;
  int secondsLeft_ = 0;
  int interval_ = 0;
  int dots_ = 1;
  int attempts_ = 0;
  // 0 while an attempt runs, 1 success, -1 failure; kNoAttempt when no
  // attempt is running or waiting to be taken.
  static constexpr int kNoAttempt = 2;
  std::atomic<int> result_{kNoAttempt};
  CoolingThread worker_;  // last: its end waits for the worker
};
