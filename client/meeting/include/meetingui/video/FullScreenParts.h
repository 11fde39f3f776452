// The two helpers of the full-screen frame.
//
// CUIFullScreenFrameTool: the strip at the top edge of the screen (skin
// layout 1540) with the way out of full screen. It stays hidden until the
// pointer touches the top edge and hides again a second after the pointer
// has left it downwards; label 1541 reads "正在受控..." while the meeting
// controls the view.
// CUIFullScreenMask: a black cover that fades out over the screen as full
// screen begins (alphas 255, 254, 248 … 20, one every 20 ms).
//
// Threads: the UI thread.
#pragma once

#include <functional>

#include "skin/UIWnd.h"

class CUIFullScreenFrameTool : public LibUIDK::CUIWnd {
 public:
  static constexpr int kLabel = 1541;
  static constexpr int kLeave = 1542;
  static constexpr UINT_PTR kHideTimer = 1;
  static constexpr UINT_PTR kShowTimer = 2;

  // leave: what the strip's button, Esc and Alt+F4 do.
  explicit CUIFullScreenFrameTool(std::function<void()> leave) : leave_(std::move(leave)) {}
  UINT WindowID() override { return 1540; }
  bool Create(HWND owner);

  // On: placed along the screen's top edge, hidden, watching the pointer.
  void Activate(bool on);
  void SetControlled(bool controlled);
  bool Controlled() const { return controlled_; }
  // The timers' work, with the pointer's screen position.
  void OnShowTick(gdi::POINT cursor);
  void OnHideTick(gdi::POINT cursor);

 protected:
  void OnTimer(UINT_PTR id) override;
  void OnSize(UINT type, int cx, int cy) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  std::function<void()> leave_;
  bool controlled_ = false;
};

class CUIFullScreenMask : public CWnd {
 public:
  static constexpr UINT_PTR kFadeTimer = 1;
  bool Create();
  // Covers rect (screen) and starts fading out.
  void ShowOver(const gdi::RECT& rect);
  // One fade step: the alpha applied, or -1 once the fade has ended.
  int FadeStep();

 protected:
  void OnTimer(UINT_PTR id) override;
};
