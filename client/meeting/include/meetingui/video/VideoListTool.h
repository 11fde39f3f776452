// CUIVideoListTool: the floating toolbar of the meeting video grid in full
// screen (skin layout 1551): the own camera and microphone switches, the
// speaker-view and grid-view buttons, the way out of full screen and the
// network-quality indicator. It never keeps the keyboard focus: the grid's
// keys go on working.
//
// Threads: the grid's (UI) thread.
#pragma once

#include "meetingui/video/CameraPaneRules.h"
#include "skin/UIWnd.h"
#include "widgets/SignalCtrl.h"

class CUIVideoList;

class CUIVideoListTool : public LibUIDK::CUIWnd {
 public:
  static constexpr int kCamera = 1001;
  static constexpr int kMicrophone = 1353;
  static constexpr int kLeaveFullScreen = 1391;
  static constexpr int kSpeakerView = 1552;
  static constexpr int kGridView = 1553;

  explicit CUIVideoListTool(CUIVideoList* grid);
  UINT WindowID() override { return 1551; }
  // A hidden tool-window pop-up.
  bool Create();

  // checked: the own video (microphone) is off. Enables the button.
  void SetCameraButton(bool checked);
  void SetMicButton(bool checked);
  void SetSpeakerViewCheck(bool checked);
  void SetGridViewCheck(bool checked);
  void EnableButton(int id, bool enable);
  bool IsChecked(int id) const;
  CUISignalCtrl& Indicator() { return indicator_; }

  // The two process-wide click guards (one accepted click per second).
  static OncePerSecond& CameraGuard();
  static OncePerSecond& MicrophoneGuard();

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;

 private:
  void SetCheck(int id, bool checked) const;
  void OnCameraClicked();
  void OnMicrophoneClicked();

  CUIVideoList* grid_;
  CUISignalCtrl indicator_;
};
