// CPictureEx: a static control that shows a still picture or plays an
// animated GIF.
//
// The control reads the GIF block structure itself, cuts the data into one
// small GIF per frame and decodes each once at load time. Play starts a
// player thread that draws the frames, with their delays and disposal
// methods, into an off-screen surface; WM_PAINT copies that surface to the
// window. The animation loops until Stop, Unload, WM_DESTROY or destruction.
//
// Threads: every public operation runs on the window's thread. The player
// thread only draws into the off-screen surface (under the surface lock,
// which WM_PAINT also takes) and invalidates the window. OnFrameShown fires
// on the player thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gdi/Bitmap.h"
#include "gdi/DC.h"
#include "mfc/Wnd.h"

class CPictureEx : public CStatic {
 public:
  // Limits on pictures from outside: a logical screen or still picture
  // beyond kMaxPictureSide pixels, or more than kMaxFrames frames, is not
  // loaded.
  static constexpr int kMaxPictureSide = 4096;
  static constexpr size_t kMaxFrames = 2048;

  struct Frame {
    std::unique_ptr<gdi::Bitmap> picture;  // the frame's own pixels (its size)
    gdi::SIZE size{};
    gdi::POINT offset{};
    int delay = -1;  // hundredths of a second; -1 without a graphic control block
    int disposal = 0;
  };

  CPictureEx();
  ~CPictureEx() override;

  // Reads the whole file and loads it (see LoadFromGlobal). frameLimit > 0
  // keeps at most that many frames; typeHint is accepted for callers that
  // name the type and is not needed to recognise it.
  bool Load(const std::string& path, int frameLimit = 0, const char* typeHint = nullptr);
  // Unloads, then parses and loads the bytes; the caller keeps the memory.
  bool LoadFromGlobal(const void* memory, size_t size, int frameLimit = 0);
  // Animations: starts the player and returns false. Still pictures: draws
  // into the surface, invalidates and returns true. False when empty.
  bool Play();
  void Stop();
  void Unload();
  // Copies the off-screen surface to dc at (x, y).
  void DrawAt(gdi::DC& dc, int x, int y);
  // Fills the off-screen surface white.
  void ClearToWhite();

  bool IsGif() const { return isGif_; }
  bool IsPlaying() const { return playing_; }
  bool IsReady() const { return ready_; }
  gdi::SIZE GetSize() const { return size_; }
  gdi::COLORREF GetBkColor() const { return background_; }
  size_t FrameCount() const { return frames_.size(); }
  const Frame& GetFrame(size_t i) const { return frames_[i]; }
  // How long a frame stays on screen: delay x 10 ms, or 100 ms without a
  // delay or with one below 5.
  static int FrameDurationMs(const Frame& f);
  // A copy of the off-screen surface (tests, screenshots).
  gdi::Bitmap SnapshotSurface();

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  // After the player drew frame index (player thread).
  virtual void OnFrameShown(size_t /*index*/) {}

 private:
  bool Parse(const uint8_t* data, size_t size, int frameLimit);
  bool PrepareSurface(int width, int height);
  void ThreadAnimation();
  void FillRect(const gdi::RECT& r, gdi::COLORREF c);

  gdi::SIZE size_{};
  gdi::COLORREF background_ = gdi::RGB(255, 255, 255);
  size_t current_ = 0;
  size_t dataSize_ = 0;
  size_t globalTableSize_ = 0;
  bool isGif_ = false;
  std::atomic<bool> playing_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> ready_{false};

  std::mutex surfaceMutex_;  // guards surface_ and saved_
  gdi::Bitmap surface_;
  gdi::Bitmap saved_;

  std::thread player_;
  std::mutex stopMutex_;
  std::condition_variable stopEvent_;
  bool stopSignalled_ = false;

  std::unique_ptr<gdi::Bitmap> still_;
  std::vector<Frame> frames_;
};
