// CFullScreenWnd: turns one child window (the call window's picture) into a
// full-screen view and back. The child is lent to a top-most pop-up the size
// of the screen and returns to its parent at its former place.
//
// CUIFloatFrame: the meeting window's frame for a detached pane (skin layout
// 1543): Float takes a window out of its parent into the frame, DockBack
// (also the frame's close button and closing it) gives it back.
//
// Threads: the UI thread; IUIFloatFrame is called there.
#pragma once

#include "mfc/Wnd.h"
#include "skin/UIWnd.h"

class CFullScreenWnd {
 public:
  explicit CFullScreenWnd(HWND target) : target_(target) {}
  ~CFullScreenWnd();
  CFullScreenWnd(const CFullScreenWnd&) = delete;
  CFullScreenWnd& operator=(const CFullScreenWnd&) = delete;

  // False when the state does not change.
  bool SetFullScreen(bool on);
  bool IsFullScreen() const { return fullScreen_; }
  // For the target's WM_GETMINMAXINFO: nothing before the first switch; in
  // full screen the largest sizes are the screen's (the given values kept),
  // afterwards the kept values come back.
  void AdjustMinMaxInfo(ui::MINMAXINFO* info);
  HWND Host() const { return host_; }

 private:
  HWND target_;
  HWND host_ = nullptr;
  HWND parent_ = nullptr;
  gdi::RECT rect_{};  // in the parent's client area
  bool fullScreen_ = false;
  bool switched_ = false;
  ui::MINMAXINFO saved_{};
};

class IUIFloatFrame {
 public:
  virtual void OnFloatFrameOpened() = 0;
  virtual void OnFloatFrameClosed() = 0;

 protected:
  ~IUIFloatFrame() = default;
};

class CUIFloatFrame : public LibUIDK::CUIWnd {
 public:
  static constexpr int kClose = 1016;
  static constexpr int kMaximise = 1178;
  static constexpr int kTopMost = 1544;
  static constexpr int kArea = 1187;

  UINT WindowID() override { return 1543; }
  // Hidden, 500 × 400, centred.
  bool Create();
  // Takes window (a child) into the frame and shows the frame.
  bool Float(HWND window, IUIFloatFrame* callback);
  void DockBack();
  void SetMaximised(bool maximised);
  HWND Hosted() const { return hosted_; }
  bool Maximised() const { return maximised_; }

 protected:
  void OnSize(UINT type, int cx, int cy) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnClose() override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void PlaceHosted();
  void ShowButtons(bool show);

  HWND hosted_ = nullptr;
  HWND formerParent_ = nullptr;
  gdi::RECT hostedRect_{};
  gdi::RECT savedFrame_{};
  bool maximised_ = false;
  IUIFloatFrame* callback_ = nullptr;
};
