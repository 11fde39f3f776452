// The meeting's screen-share viewer in a window of its own: a top-level
// window titled "屏幕共享" with a close button over the viewer pane
// (CUIScreenShare), opened from the meeting's menu ("查看屏幕共享"). The
// viewer asks the meeting manager for the picture's quality and redraws;
// a meeting through the conference hall carries no screen, so it shows
// its empty dark area there. UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "meeting/Meeting.h"
#include "meetingui/video/ScreenShareWnd.h"
#include "mfc/Wnd.h"
#include "skin/UIWnd.h"

class ScreenShareViewer : public CWnd {
 public:
  static constexpr int kWidth = 640, kHeight = 480 + 28;
  static constexpr int kCloseButton = 1;
  using WithManager =
      std::function<void(const std::function<void(meeting::MeetingManager*)>& call)>;

  explicit ScreenShareViewer(WithManager withManager);
  ~ScreenShareViewer() override;
  // Shows the viewer of the meeting (made on first use), in front.
  bool Open(const std::string& meetingId);
  CUIScreenShare& Pane() { return pane_; }

 protected:
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnClose() override { ShowWindow(ui::SW_HIDE); }
  void OnPaint() override;

 private:
  WithManager withManager_;
  std::string meetingId_;
  CUIScreenShare pane_;
  std::unique_ptr<LibUIDK::CSkinButton> close_;
};
