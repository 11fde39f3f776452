// The small windows that show a video and a caption over it.
//
// CUIVideo: the render surface, a plain child window the media engine draws
// into; while its video is off it shows the background picture.
// CUIVideoFloatTool: the caption strip, a borderless pop-up with one line of
// white text on black along the bottom edge of a video (the own video window
// and the meeting grid's name bar).
// CUIUserVideoWnd: the own camera's window: a render surface filling it and a
// caption strip that appears while the pointer rests on the video and shows
// the capture resolution.
//
// Threads: the thread that created them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gdi/Plus.h"
#include "mfc/Wnd.h"

// Whether a visible window above window (its siblings above it, then those
// above each ancestor) touches rect (screen coordinates, edges included);
// except is left out.
bool IsCoveredAbove(HWND window, HWND except, const gdi::RECT& rect);

class CUIVideo : public CWnd {
 public:
  // backgroundPath: the picture shown while the video is off ("video_bg.bmp"
  // of the skin folder); a missing picture paints nothing.
  explicit CUIVideo(const std::string& backgroundPath = {});
  ~CUIVideo() override;

  bool Create(HWND parent, const gdi::RECT& rect);
  void SetVideoOn(bool on) { videoOn_ = on; }
  bool VideoOn() const { return videoOn_; }

 protected:
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  std::unique_ptr<gdi::plus::Image> background_;
  bool videoOn_ = false;
};

class CUIVideoFloatTool : public CWnd {
 public:
  // A disabled tool-window pop-up, 200 alpha, owned by owner.
  bool Create(HWND owner);
  void SetText(const std::string& text);
  const std::string& Text() const { return text_; }

 protected:
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }

 private:
  std::string text_;
};

struct VideoResolution;

class CUIUserVideoWnd : public CWnd {
 public:
  static constexpr UINT_PTR kHideTimer = 2;
  static constexpr int kStripHeight = 20;

  explicit CUIUserVideoWnd(const std::string& backgroundPath = {});

  bool Create(HWND parent, const gdi::RECT& rect);
  CUIVideo& Surface() { return surface_; }
  CUIVideoFloatTool& Caption() { return caption_; }
  // The caption while the video is on: "本地视频 分辨率" and the name of
  // the stored resolution (the listed entry with that id, else the one with
  // engine code 1, else nothing).
  void RefreshOverlay(const std::vector<VideoResolution>& resolutions, int storedId);

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  void OnMouseMove(UINT flags, gdi::POINT pt) override;
  void OnMouseLeave() override;
  void OnTimer(UINT_PTR id) override;

 private:
  CUIVideo surface_;
  CUIVideoFloatTool caption_;
  bool hovered_ = false;
  bool tracking_ = false;
  gdi::POINT last_{-1, -1};
  HWND foreground_ = nullptr;
};
