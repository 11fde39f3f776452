// The small speaker-volume pop-up of the meeting windows (skin layout 1500):
// it appears 200 ms after the mouse comes over the owner's volume button,
// goes 200 ms after the mouse has left both the button and the pop-up, and
// reports every change of its slider (dragged, or moved by the wheel in
// steps of 10 within 0..255) to its listener.
//
//   CUIVolumeSettingWnd popup(&config);
//   popup.listener = this;                 // IVolumeListener
//   popup.anchor = volumeButton;
//   popup.CreateEx(WS_EX_TOOLWINDOW, "UIWnd", "VolumeSetting", WS_POPUP, ...);
//   popup.InitSlider();
//   // in the meeting window's message pre-translation:
//   popup.CheckMouseLeave(*msg, buttonRect, -10, -110);
//
// Threads: the owner's UI thread; its timers (11 show, 12 hide) fire there.
#pragma once

#include "skin/UIWnd.h"

class ClientConfig;

class IVolumeListener {
 public:
  virtual void OnVolumeChanged(int volume) = 0;

 protected:
  ~IVolumeListener() = default;
};

class CUIVolumeSettingWnd : public LibUIDK::CUIWnd {
 public:
  static constexpr int kSlider = 1501;
  static constexpr UINT_PTR kShowTimer = 11;
  static constexpr UINT_PTR kHideTimer = 12;
  static constexpr UINT kDelayMs = 200;
  static constexpr int kWheelStep = 10;

  // config gives the speaker volume the slider shows (may be null: 255).
  explicit CUIVolumeSettingWnd(ClientConfig* config, HWND parent = nullptr);
  UINT WindowID() override { return 1500; }

  void InitSlider();
  // Shows the pop-up at a screen point, at once or after 200 ms.
  void ShowAt(gdi::POINT screen, bool delayed);
  // Hides the pop-up once the mouse is outside it and the anchor.
  void StartHide();
  // The owner's messages: hovering the anchor rectangle (screen
  // coordinates) shows the pop-up at its top-left plus (dx, dy), leaving it
  // starts the hiding, and the wheel over it changes the volume.
  void CheckMouseLeave(const MSG& msg, const gdi::RECT& anchorRect, int dx, int dy);
  int Volume() const;
  // Whether the pop-up was asked to appear for the current hover.
  static bool IsArmed();

  IVolumeListener* listener = nullptr;
  HWND anchor = nullptr;

 protected:
  void OnTimer(UINT_PTR id) override;
  void OnShowWindow(bool show, UINT status) override;
  void OnMouseMove(UINT flags, gdi::POINT pt) override;
  void OnMouseLeave() override;
  bool PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void Wheel(int delta);
  void StopTimers();

  ClientConfig* config_;
  bool mouseTracked_ = false;
  gdi::POINT position_{};
  int min_ = 0;
  int max_ = 255;
};
