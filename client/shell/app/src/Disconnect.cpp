/*
 * Shows a banner over the dimmed main window while the connection is down and tries to log in
 * again. A countdown timer, or the user's click, leads to Reconnect, which runs the attempt on a
 * worker thread. The worker touches no window; it leaves its outcome in result_, which a timer
 * polls on the UI thread and passes to OnAttemptEnded. Failure starts a countdown twice as long
 * until the limit is reached, then the banner gives up. In result_, 0 means still running, 1
 * logged in, -1 failed, and kNoAttempt nothing to report.
 */
#include "app/Disconnect.h"

#include "app/MainFrame.h"
#include "shell/PumpMessages.h"

namespace {

constexpr UINT kCountdownTickMs = 1000;
constexpr UINT kDotsTickMs = 500;
constexpr UINT kMaskDelayMs = 500;
constexpr UINT kResultPollMs = 50;
constexpr int kMaxDots = 6;
constexpr uint8_t kMaskAlpha = 100;

gdi::RECT ScreenRect(HWND hwnd) {
  gdi::RECT r{};
  ui::GetWindowRect(hwnd, &r);
  return r;
}

}  // namespace

bool CMaskWnd::Create(HWND owner, const gdi::RECT& rect) {
  const std::string cls = RegisterWndClass(ui::CS_CLASSDC, nullptr, gdi::RGB(0, 0, 0));
  if (!CreateEx(ui::WS_EX_TOOLWINDOW, cls, "Mask", ui::WS_POPUP, rect, owner, 0)) return false;
  SetWindowPos(ui::HWND_TOP, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
  // The layered style has to be set before the alpha value, which applies only to layered windows.
  ModifyStyleEx(0, ui::WS_EX_LAYERED);
  ui::SetLayeredWindowAttributes(m_hWnd, gdi::RGB(255, 255, 255), kMaskAlpha, ui::LWA_ALPHA);
  // Disabled, so the mask never takes the focus or a click.
  EnableWindow(false);
  return true;
}

void CMaskWnd::OnPaint() {
  // The class background (black), erased by the paint, is all the mask
  // shows; the display blends it over the main window.
  ui::PAINTSTRUCT ps{};
  // The empty pair still matters: it marks the area as painted, and without it paint messages
  // would keep coming.
  ui::BeginPaint(m_hWnd, &ps);
  ui::EndPaint(m_hWnd, &ps);
}

CUIDisconnect::CUIDisconnect(HWND parent, CUIMainFrame* frame) : CUIWnd(parent), frame_(frame) {}

CUIDisconnect::~CUIDisconnect() {
  // A running attempt finishes first; it uses the main window.
  PumpMessagesWhile(&worker_.running);
  worker_.End();
}

bool CUIDisconnect::Create() {
  return CreateEx(ui::WS_EX_TOOLWINDOW, LibUIDK::kUIWndClass, "",
                  ui::WS_POPUP | ui::WS_CLIPCHILDREN, gdi::RECT{}, parent_, 0);
}

int CUIDisconnect::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) != 0) return -1;
  // Create passes an empty rectangle; the banner gets its real size here.
  MoveWindow(gdi::RECT{0, 0, kWidth, kHeight}, false);
  if (!mask_.Create(frame_->m_hWnd, ScreenRect(frame_->m_hWnd))) return -1;
  SetTimer(kTimerMask, kMaskDelayMs);
  return 0;
}

std::string CUIDisconnect::Text() const {
  HWND text = GetDlgItem(kText);
  return text ? ui::GetWindowText(text) : std::string();
}

void CUIDisconnect::SetText(const std::string& text) {
  if (HWND control = GetDlgItem(kText)) ui::SetWindowText(control, text);
}

void CUIDisconnect::StartCountdown(int seconds) {
  secondsLeft_ = seconds;
  // Keeps the full length, because secondsLeft_ runs down to 0 and the next wait is worked out
  // from this one.
  interval_ = seconds;
  KillTimer(kTimerDots);
  KillTimer(kTimerCountdown);
  KillTimer(kTimerResult);
  SetTimer(kTimerCountdown, kCountdownTickMs);
  SetText(std::to_string(secondsLeft_) + "秒后自动重连...");
  if (HWND button = GetDlgItem(kReconnectNow)) ui::ShowWindow(button, ui::SW_SHOW);
}

void CUIDisconnect::ShowBanner(int showCommand) {
  if (mask_.m_hWnd) {
    const gdi::RECT r = ScreenRect(frame_->m_hWnd);
    mask_.SetWindowPos(ui::HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                       ui::SWP_NOACTIVATE);
    mask_.ShowWindow(showCommand);
  }
  // Raised after the mask, so the banner lies above it and stays usable.
  SetWindowPos(ui::HWND_TOP, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);
  ShowWindow(showCommand);
}

void CUIDisconnect::Reconnect() {
  // Reset before the worker starts, or the poll could take the previous outcome for the new one.
  result_ = 0;
  SetText("重连中，请稍候");
  dots_ = 1;
  SetTimer(kTimerDots, kDotsTickMs);
  SetTimer(kTimerResult, kResultPollMs);
  if (HWND button = GetDlgItem(kReconnectNow)) ui::ShowWindow(button, ui::SW_HIDE);
  // If an attempt is still running no second one starts; the poll picks up the outcome of the
  // first. A worker that cannot be started is reported as -1 and so takes the same path as a
  // failed login.
  if (!worker_.IsRunning()) {
    ++attempts_;
    if (!worker_.Begin(&CUIDisconnect::ReconnectProc, this)) result_ = -1;
  }
}

unsigned CUIDisconnect::ReconnectProc(void* parameter) {
  auto* self = static_cast<CUIDisconnect*>(parameter);
  self->worker_.running = 1;
  const bool ok = self->frame_->ConnectAndLogin(true);
  if (!ok) {
    // A pause before the failure is reported, as a failed attempt would
    // otherwise be retried at once by a user's click.
    os::Event* stop = self->worker_.StopEvent();
    // Waits one second at most; a stop request ends the pause early.
    if (stop) stop->Wait(1000);
  }
  // Stored before running is cleared. OnGiveUp waits for running to drop and then writes
  // kNoAttempt, which a later store here would overwrite.
  self->result_ = ok ? 1 : -1;
  self->worker_.running = 0;
  return 0;
}

void CUIDisconnect::OnReconnectNow() {
  KillTimer(kTimerDots);
  // Otherwise the countdown would run on and call Reconnect a second time.
  KillTimer(kTimerCountdown);
  Reconnect();
}

void CUIDisconnect::OnAttemptEnded(int result) {
  if (result < 0) {
    // The limit is tested before doubling, so a wait of 10 seconds below the limit is followed by
    // one of 20, and the last wait may exceed kLongestIntervalS.
    if (interval_ < kLongestIntervalS) {
      StartCountdown(interval_ * 2);
    } else {
      OnGiveUp();
    }
    return;
  }
  KillTimer(kTimerDots);
  KillTimer(kTimerCountdown);
  frame_->OnReconnected();
  ShowBanner(ui::SW_HIDE);
}

void CUIDisconnect::OnGiveUp() {
  ShowBanner(ui::SW_HIDE);
  KillTimer(kTimerDots);
  KillTimer(kTimerCountdown);
  KillTimer(kTimerResult);
  // An attempt still running ends first; should it log in, the logout of the
  // ending UI thread logs out again, so no session is left behind.
  PumpMessagesWhile(&worker_.running);
  result_ = kNoAttempt;
  frame_->GiveUpReconnect();
}

void CUIDisconnect::OnTimer(UINT_PTR id) {
  switch (id) {
    case kTimerCountdown:
      --secondsLeft_;
      if (secondsLeft_ <= 0) {
        KillTimer(kTimerCountdown);
        Reconnect();
      } else {
        SetText(std::to_string(secondsLeft_) + "秒后自动重连...");
      }
      return;
    case kTimerDots:
      SetText("重连中，请稍候" + std::string(static_cast<size_t>(dots_), '.'));
      // Runs from 1 to kMaxDots and starts over at 1: after six dots comes one.
      dots_ = dots_ >= kMaxDots ? 1 : dots_ + 1;
      return;
    case kTimerMask:
      KillTimer(kTimerMask);
      if (mask_.m_hWnd) {
        const gdi::RECT r = ScreenRect(frame_->m_hWnd);
        mask_.MoveWindow(r, true);
      }
      return;
    case kTimerResult: {
      const int result = result_.load();
      if (result == 0 || result == kNoAttempt) return;
      KillTimer(kTimerResult);
      // Taken out before it is handled, so each outcome is acted on once.
      result_ = kNoAttempt;
      OnAttemptEnded(result);
      return;
    }
    default:
      CUIWnd::OnTimer(id);
  }
}

bool CUIDisconnect::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (ui::LOWORD(wParam)) {
    case kReconnectNow:
      OnReconnectNow();
      return true;
    case kGiveUp:
    case kGiveUpToo:
      OnGiveUp();
      return true;
    default:
      return CUIWnd::OnCommand(wParam, lParam);
  }
}

void CUIDisconnect::OnDestroy() {
  KillTimer(kTimerCountdown);
  KillTimer(kTimerDots);
  // The running attempt uses this object and the main window, so the destroy handler waits for it.
  PumpMessagesWhile(&worker_.running);
  CUIWnd::OnDestroy();
}
