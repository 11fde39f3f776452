// CUILocalVideoPane: the own camera and the own media controls while a
// meeting runs (skin layout 1000): the own video window, the camera,
// microphone and speaker buttons, the volume pop-up, the network-quality
// indicator and a right-click menu of video quality, resolution and devices.
// The camera and microphone are switched through the running meeting (the
// buttons show the meeting's state, set back by the meeting window); volume
// and devices go straight to the media engine.
//
// Threads: the UI thread, except the camera worker (one at a time), which
// makes the meeting call and hands its outcome back to the UI thread, and
// SetNetworkLevel, which the meeting window's network worker may call.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "media/Engine.h"
#include "meetingui/video/CameraPaneRules.h"
#include "meetingui/video/VideoWindows.h"
#include "shell/CoolingThread.h"
#include "skin/UIWnd.h"
#include "widgets/SignalCtrl.h"
#include "widgets/VolumeSettingWnd.h"

class ClientConfig;
class CUIVideoList;

// The running meeting as the pane uses it.
class IOwnMedia {
 public:
  virtual bool MeetingRunning() = 0;
  // The meeting's answers: 0 done; 1038 for the camera: it is busy.
  virtual int EnableOwnAudio(bool open) = 0;
  virtual int EnableOwnVideo(bool open) = 0;
  virtual int SetOwnVideoResolution(int code) = 0;
  // A message box for the user (UI thread).
  virtual void ShowMessage(const std::string& text) = 0;

 protected:
  ~IOwnMedia() = default;
};

class CUILocalVideoPane : public LibUIDK::CUIWnd, public IVolumeListener {
 public:
  static constexpr int kCamera = 1001;
  static constexpr int kPlace = 1002;
  static constexpr int kState = 1003;
  static constexpr int kMicrophone = 1004;
  static constexpr int kSpeaker = 1005;
  static constexpr int kCameraBusy = 1038;

  // grid: the meeting window's grid while one exists (may answer null).
  CUILocalVideoPane(ClientConfig* config, IOwnMedia* meeting, engine::Interface* engineInterface,
                    engine::EngineWrapper* wrapper, std::function<CUIVideoList*()> grid);
  ~CUILocalVideoPane() override;
  UINT WindowID() override { return 1000; }
  bool Create(HWND parent);

  void Reset();
  bool StartSwitchOwnVideo(bool open);
  bool SetOwnAudio(bool open);
  void SetCameraButton(int checked);
  void SetMicrophoneButton(int checked);
  void SetNetworkLevel(int level);
  void OnVolumeChanged(int volume) override;

  // The clock the click guards read (seconds); the program's by default.
  void SetClock(std::function<int64_t()> nowSeconds) { now_ = std::move(nowSeconds); }
  bool IsChecked(int id) const;
  bool WorkerBusy() const { return busy_; }
  int Volume() const { return volume_; }
  bool Muted() const { return mute_; }
  CUIUserVideoWnd& VideoWindow() { return video_; }
  CUISignalCtrl& Indicator() { return indicator_; }
  CUIVolumeSettingWnd& VolumePopup() { return popup_; }
  std::vector<DeviceMenuItem> DeviceMenu();
  void RunDeviceCommand(int id, const std::vector<DeviceMenuItem>& menu);

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  // The place the pane is given (the user panel's meeting place is lower
  // than the skin's 200): the button row keeps to the bottom edge, the
  // picture takes what is left above it.
  void OnSize(UINT type, int cx, int cy) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;

 private:
  struct Request;
  static unsigned CameraWorker(void* request);
  void SetCheck(int id, bool checked) const;
  void EnableButton(int id, bool enable) const;
  void OnCameraButton();
  void OnMicrophoneButton();
  void OnSpeakerButton();
  void ShowDeviceMenu();
  void SetSpeakerVolume(int volume);

  ClientConfig* config_;
  IOwnMedia* meeting_;
  engine::Interface* engine_;
  engine::EngineWrapper* wrapper_;
  std::function<CUIVideoList*()> grid_;
  std::function<int64_t()> now_;
  CUIUserVideoWnd video_;
  CUIVolumeSettingWnd popup_;
  CUISignalCtrl indicator_;
  NetworkLevelRule network_;
  OncePerSecond cameraGuard_, microphoneGuard_;
  CoolingThread worker_;
  std::atomic<bool> busy_{false};
  // From the worker's start until its last step (busy_ waits for its posted
  // end, which a destroyed window drops).
  std::atomic<bool> workerActive_{false};
  int volume_ = 255;
  bool mute_ = false;
  bool tracking_ = false;
};
