// The device settings dialog (skin layout 1351): microphone, speaker and
// camera, the two volumes, echo cancellation, gain control and noise
// suppression, and the capture resolution with a live preview. Every change
// goes to the media engine at once; OK stores the choices in the
// configuration and saves it; cancel puts the volumes, the switches, the
// camera and the resolution back (a changed microphone or speaker stays in
// force); Escape ends at once without putting anything back.
//
//   CUIDeviceSettingDlg dialog(frame.m_hWnd, &config);
//   dialog.DoModal();   // -1 (and a message) while a video call runs
//
// Threads: the UI thread; the save workers OK starts run on their own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "skin/UIWnd.h"
#include "widgets/ModalBaseWnd.h"

class ClientConfig;

// Display names of the engine's device names: a leading "N." is dropped and
// blanks at both ends trimmed ("2.USB Camera" -> "USB Camera"; "2 Speakers"
// stays).
std::vector<std::string> BuildDeviceNameList(const std::vector<std::wstring>& engineNames);

class CUIAudioSettingPane : public LibUIDK::CUIWnd {
 public:
  enum : int {
    kMicrophones = 1355,
    kSpeakers = 1356,
    kMicVolume = 1358,
    kSpeakerVolume = 1359,
    kEchoCancellation = 1364,
    kGainControl = 1357,
    kNoiseSuppression = 1365,
  };
  CUIAudioSettingPane(HWND parent, ClientConfig* config) : CUIWnd(parent), config_(config) {}
  UINT WindowID() override { return 1354; }
  // Cancel: the volumes and switches go back to what they were at creation.
  void Revert();
  int CurrentInput() const { return curInput_; }
  int CurrentOutput() const { return curOutput_; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  ClientConfig* config_;
  int openInput_ = 0, openOutput_ = 0, curInput_ = 0, curOutput_ = 0;
  int openInputVolume_ = 255, openOutputVolume_ = 255;
  bool openAec_ = true, openAgc_ = true, openDenoising_ = true;
};

class CUIVideoSettingPane : public LibUIDK::CUIWnd {
 public:
  enum : int { kCameras = 1368, kResolutions = 1371, kPreview = 1370, kCameraDialog = 1369 };
  CUIVideoSettingPane(HWND parent, ClientConfig* config) : CUIWnd(parent), config_(config) {}
  UINT WindowID() override { return 1367; }
  void Revert();
  int CurrentCamera() const { return curCamera_; }
  // The resolution text last shown or chosen in any video pane.
  static std::string CurrentResolutionText();

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnDestroy() override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void RestartPreview();
  int ResolutionIdOf(const std::string& text) const;
  ClientConfig* config_;
  int curCamera_ = 0, openCamera_ = 0;
  std::string openResolution_;
};

class CUIDeviceSettingDlg : public CUIModalBaseWnd {
 public:
  enum : int {
    kPanePlace = 1352,
    kAudioTab = 1353,
    kVideoTab = 1001,
    kOk = 1172,
    kCancel = 1016,
    kClose = 1169
  };
  CUIDeviceSettingDlg(HWND parent, ClientConfig* config);
  ~CUIDeviceSettingDlg() override;
  UINT WindowID() override { return 1351; }

  CUIAudioSettingPane& AudioPane() { return *audio_; }
  CUIVideoSettingPane& VideoPane() { return *video_; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;

 private:
  void ShowTab(bool audio);
  ClientConfig* config_;
  std::unique_ptr<CUIAudioSettingPane> audio_;
  std::unique_ptr<CUIVideoSettingPane> video_;
};
