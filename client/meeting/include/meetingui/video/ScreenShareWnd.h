// CUIScreenShare: the meeting window's viewer of a shared screen (skin
// layout 1531): the picture area the shared screen is drawn into, fitted to
// the pane or shown at its original size with the skin's scroll bars along
// the right and bottom edges (each shown while its direction has something
// to scroll), a right-click menu of the two modes, a start/stop button and
// three quality choices. In full screen the pane is dark grey behind the
// picture.
//
// Threads: the UI thread; the quality and redraw callbacks are called there.
#pragma once

#include <functional>
#include <string>

#include "meetingui/video/ScreenShareView.h"
#include "meetingui/video/VideoMenu.h"
#include "skin/SkinScrollBar.h"
#include "skin/UIWnd.h"

// The picture area: while active its painting asks for the shared screen to
// be drawn again, otherwise it is filled dark grey.
class CUIScreenShareDisplayWnd : public CWnd {
 public:
  bool Create(HWND parent);
  void SetActive(bool active) { active_ = active; }
  std::function<void()> redraw;

 protected:
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }

 private:
  bool active_ = false;
};

class CUIScreenShare : public LibUIDK::CUIWnd {
 public:
  static constexpr int kStartStop = 1532;
  static constexpr int kQuality480 = 1534;
  static constexpr int kQuality720 = 1535;
  static constexpr int kQuality1380 = 1536;
  static constexpr int kMenuFullScreen = 1, kMenuOriginal = 2, kMenuFit = 3;
  static constexpr UINT_PTR kRelayoutTimer = 1;
  static constexpr UINT_PTR kCursorTimer = 2;
  // The scroll bars' ids (no control of the skin layout has them).
  static constexpr UINT kVerticalBar = 0x7E01;
  static constexpr UINT kHorizontalBar = 0x7E02;

  struct Callbacks {
    std::function<void(int level)> setQuality;  // 480, 720 or 1380
    std::function<void()> redraw;
    std::function<void()> leaveFullScreen;
  };
  explicit CUIScreenShare(Callbacks callbacks);
  UINT WindowID() override { return 1531; }
  bool Create(HWND parent);

  void SetMeetingId(const std::string& mid) { meetingId_ = mid; }
  void SetPicture(int width, int height, bool available);
  void SetFullScreen(bool on);
  void SetActive(bool active) { display_.SetActive(active); }
  void EnableStartButton(bool enable);

  CUIScreenShareDisplayWnd& Display() { return display_; }
  const ScreenShareView& View() const { return view_; }
  const LibUIDK::CSkinScrollBar& VerticalBar() const { return vbar_; }
  const LibUIDK::CSkinScrollBar& HorizontalBar() const { return hbar_; }
  bool ToolsHidden() const { return toolsHidden_; }
  // The menu at a right click: empty without a picture. Items: id, text,
  // checked.
  std::vector<VideoMenuItem> Menu() const;
  void RunMenuCommand(int id);
  void Relayout();

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnPaint() override;
  void OnSize(UINT type, int cx, int cy) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnTimer(UINT_PTR id) override;
  bool PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void ShowTools(bool show);
  void ScrollContents(int dx, int dy);
  bool CreateScrollBars();
  // Shows each bar while its direction has something to scroll, along the
  // client edge, with the view's range, page and position.
  void PlaceScrollBars();

  Callbacks callbacks_;
  CUIScreenShareDisplayWnd display_;
  LibUIDK::CSkinScrollBar vbar_{true};
  LibUIDK::CSkinScrollBar hbar_{false};
  ScreenShareView view_;
  std::string meetingId_;
  bool toolsHidden_ = true;
  bool fullScreen_ = false;
  bool dragging_ = false;
  gdi::POINT dragStart_{};
};
