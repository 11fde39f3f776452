// MeetingGridPane: the video grid (CUIVideoList) as the meeting window's
// video grid (IMeetingVideoGrid). The grid asks the meeting window it was
// created in for the spokesman's rules, the members and full screen, and
// places its four video windows through the meeting window's meeting
// manager (its services).
//
// MeetingFullScreen: the full-screen frame (CUIFullScreenFrame) as the
// meeting window drives it (IMeetingFullScreen).
//
//   UseMeetingVideoGrid();                    // meeting windows make this grid
//   MeetingFullScreen fullScreen(&frame);     // services.fullScreen = &fullScreen
//
// Threads: the meeting window's UI thread; MarkSpeaker and SetSignalLevel
// from any thread (handed to the grid's thread).
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "meetingui/video/FullScreenFrame.h"
#include "meetingui/video/FullScreenWnd.h"
#include "meetingui/video/VideoGrid.h"
#include "meetingwindow/MeetingPanes.h"
#include "meetingwindow/MeetingWindowServices.h"

class CUIConferenceContainerWnd;

class MeetingGridPane : public IMeetingVideoGrid,
                        public IVideoGridHost,
                        public IVideoGridMedia,
                        private IUIFloatFrame {
 public:
  MeetingGridPane();
  ~MeetingGridPane() override;

  // IMeetingVideoGrid
  bool Create(HWND parent) override;
  HWND Window() const override { return grid_.m_hWnd; }
  int HeightFor(int h, int w) const override;
  void SetFullScreenLayout(bool on) override;
  void ApplyLayout(meeting::VideoLayoutType layout, const std::list<int>& order) override;
  void ExchangeVideos(int first, int second) override;
  void ShowMemberVideo(int position, const std::string& account) override;
  std::string MemberVideoAt(int position) override { return grid_.CellAccount(position); }
  void ApplyVideoCommand(const std::string& account, const std::string& word) override;
  void SetMeetingEnded(bool ended) override;
  void ResetForLeave() override;
  void ClearCells() override;
  std::map<int, meeting::VideoRegion> CellRegions() override;
  void ResetSpeaker() override;
  void MarkSpeaker(const std::string& account) override;
  void EnableToolButtons(bool enable) override;
  void SetCameraButton(bool enabled, bool checked) override;
  void SetMicrophoneButton(bool enabled, bool checked) override;
  void SetSignalLevel(int level) override;
  int SignalLevel() const override { return level_.load(); }
  void Toggle() override;
  void DockBack() override;

  CUIVideoList& Grid() { return grid_; }
  CUIFloatFrame& FloatFrame() { return floatFrame_; }

 private:
  // IVideoGridHost: the meeting window the grid was made in, when it is one.
  std::wstring DisplayName(const std::string& account) override;
  bool IsSelfSpokesman() override;
  bool ShouldFollowSpokesman() override;
  std::string Spokesman() override;
  bool IsSelfOwner() override { return false; }
  std::map<std::string, int> Members() override;
  void EnterFullScreen() override;
  void ExitFullScreen() override;
  void ShowMessage(const std::string& text) override;
  std::wstring SkinFolder() override;
  bool StartSwitchOwnVideo(bool) override { return false; }
  bool SetOwnAudio(bool) override { return false; }
  bool CanFloat() override { return meetingWindow_ != nullptr; }
  bool IsFloated() override { return floatFrame_.Hosted() != nullptr; }
  void ToggleFloat() override;

  // IUIFloatFrame: the meeting window follows the grid.
  void OnFloatFrameOpened() override;
  void OnFloatFrameClosed() override;

  // IVideoGridMedia: the meeting window's running meeting.
  bool MeetingRunning() override;
  void SetVideoRect(int cell, const meeting::VideoRegion& region) override;
  void SetVideoName(int cell, const std::wstring& label, const std::wstring& font,
                    int size) override;
  void SetVideoActive(int cell, bool active) override;
  void SetVideoRotation(int cell, int degrees) override;
  int SetVideoWindowPosition(meeting::VideoLayoutType layout, const std::string& account,
                             int position) override;
  int EnableVideo(const std::string& account, bool open) override;
  void SetVideoRecvExclusive(int cell) override;
  void SetVideoBackground(const std::wstring& path) override;
  // One call on the meeting manager with the running meeting's id; -1
  // without a meeting window or manager.
  int WithMeeting(const std::function<int(meeting::MeetingManager&, const meeting::MID&)>& call);

  template <typename Work>
  void OnGridThread(Work work);

  CUIConferenceContainerWnd* meetingWindow_ = nullptr;
  bool running_ = false;
  // The grid's floating frame, made on the first float.
  CUIVideoList grid_;
  CUIFloatFrame floatFrame_;
  std::atomic<int> level_{2};
};

// Meeting windows made from now on use the video grid.
void UseMeetingVideoGrid();

class MeetingFullScreen : public IMeetingFullScreen, private IFullScreenFrame {
 public:
  explicit MeetingFullScreen(CUIFullScreenFrame* frame) : frame_(frame) {}
  bool IsVisible() const override { return frame_->IsFullScreen(); }
  void RegisterPane(const std::string& name, HWND window) override {
    frame_->RegisterWindow(name, window);
  }
  void SetCallback(IMeetingFullScreenCallback* callback) override;
  void ShowPane(const std::string& name) override;
  void SetControlled(bool controlled) override { frame_->SetControlled(controlled); }
  void ExitFullScreen(int reason) override { frame_->ExitFullScreen(reason); }

 private:
  void OnEnterWindow(const std::string&, HWND) override {}
  void OnEnterBegin() override;
  void OnExitWindow(const std::string&, HWND) override {}
  bool CanExit(int reason) override;
  void OnEnterEnd() override;
  void OnWindowEntered(const std::string&, HWND) override {}
  void OnExitEnd() override;
  void OnWindowRestored(const std::string& name, HWND window) override;
  void OnWindowShown(const std::string& name, HWND window, bool visible) override;

  CUIFullScreenFrame* frame_;
  IMeetingFullScreenCallback* callback_ = nullptr;
};
