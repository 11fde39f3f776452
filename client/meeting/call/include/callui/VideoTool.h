// CUIVideoTool: the bar along the bottom edge of the one-to-one call window
// (skin layout "VideoTool", 1423): own video, microphone, speaker with its
// volume pop-up, hang-up, chat part and full-screen buttons, the
// network-quality indicator and the elapsed-time label. The video and
// microphone buttons accept one change per second; every button reaches the
// call window as WM_COMMAND with its id (posted, after the toolbar's own
// guards). Presses and moves near its bottom edge go on to its parent so
// that the call window's splitter works over it.
//
// Check states: checked means own video off (1001), microphone off (1353),
// speaker muted (1426), chat part hidden (1393).
//
// Threads: the UI thread. ShowElapsed and ClearTime may be called from any
// thread: they post the change to the toolbar's thread.
#pragma once

#include <cstdint>
#include <string>

#include "callui/CallContext.h"
#include "callui/CallIndicators.h"
#include "skin/UIWnd.h"
#include "widgets/SignalCtrl.h"
#include "widgets/VolumeSettingWnd.h"

// The elapsed-time label: white 宋体 18 text, transparent over the toolbar.
class CUITimeDisplay : public CWnd {
 public:
  CUITimeDisplay();
  bool Create(HWND parent);
  // Draws the window text into dc at rect (the toolbar's background pass).
  void DrawTime(gdi::DC& dc, const gdi::RECT& rect) const;

 protected:
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }

 private:
  gdi::Font font_;
};

class CUIVideoTool : public LibUIDK::CUIWnd, public IVolumeListener {
 public:
  enum : int {
    kVideo = 1001,
    kMicrophone = 1353,
    kSpeaker = 1426,
    kHangUp = 1424,
    kChat = 1393,
    kFullScreen = 1425,
  };
  // Posted to the owner in place of a refused video or microphone click:
  // the owner tells the user "操作太频繁".
  static constexpr int kTooFrequent = 0x7F01;
  static constexpr UINT_PTR kTooltipTimer = 1;
  // The pitch of the centred row of the four main buttons.
  static constexpr int kPitch = 39;

  // `owner`: the call window that receives the buttons (may be null: then
  // nothing is forwarded).
  CUIVideoTool(HWND owner, callui::CallUiContext context);
  ~CUIVideoTool() override;
  UINT WindowID() override { return 1423; }
  // A hidden WS_CHILD | WS_CLIPSIBLINGS child of parent.
  bool Create(HWND parent);
  void SetOwner(HWND owner) { owner_ = owner; }

  int GetToggleState() const;
  void SetToggleState(int check);
  void EnableToggle(bool enable);
  bool ToggleEnabled() const;
  int GetAudioState() const;
  void ResetAudioButton();
  int GetChatButtonState() const;
  void SetChatButtonState(int check);
  void ShowVideoButtons(bool show);
  bool VideoButtonsShown() const { return buttons_shown_; }
  // Speaker volume 255 through the media engine, then read back.
  void InitVolume();
  // The speaker volume read back into the slider and the speaker button.
  void RefreshVolume();
  void ClearTime();
  void ShowElapsed(uint64_t seconds);
  // At most 4; a negative level changes nothing; repaints on a change.
  void SetSignalLevel(int level);
  int SignalLevel() const { return indicator_.Level(); }

  // IVolumeListener: the volume pop-up's slider moved.
  void OnVolumeChanged(int volume) override;

  std::string TimeText() const;
  bool Muted() const { return muted_; }
  const gdi::RECT& TimeRect() const { return time_rect_; }
  CUISignalCtrl& Indicator() { return indicator_; }
  CUIVolumeSettingWnd& VolumePopup() { return popup_; }
  CUITimeDisplay& TimeLabel() { return time_; }
  // The tooltip a button shows now (empty for none).
  std::string Tooltip(int id) const;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnDestroy() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnTimer(UINT_PTR id) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;

 private:
  void RestartTooltipTimer();
  void UpdateTooltips();
  void Forward(int id);
  void Guarded(int id, callui::RateGuard& guard);
  void OnSpeakerButton();
  void SetEngineVolume(int volume);
  int ReadEngineVolume();
  void LayOut(int cx);
  void SetTimeText(const std::string& text);

  HWND owner_;
  callui::CallUiContext context_;
  CUITimeDisplay time_;
  gdi::RECT time_rect_{};
  bool buttons_shown_ = true;
  CUIVolumeSettingWnd popup_;
  bool muted_ = false;
  HWND speaker_ = nullptr;
  CUISignalCtrl indicator_;
  callui::RateGuard video_guard_, microphone_guard_;
  std::string tooltips_[3];
  bool tracking_ = false;
};
