// Where decoded and captured pictures go: per channel a window and a
// rectangle (fractions of its client area), a label, an overlay text or
// picture, rotation and the idle picture; local previews fill their window.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gdi/Bitmap.h"
#include "media/VideoFrame.h"
#include "ui/Types.h"

namespace engine {

struct Fractions {
  float left = 0, top = 0, right = 1, bottom = 1;
};

// Where a renderer's pictures go in its window. Read when a queued picture
// is drawn, so one queued before a move goes to the new place.
class Place {
 public:
  explicit Place(Fractions where = {}) : where_(where) {}
  Fractions Get() const {
    std::lock_guard<std::mutex> lock(m_);
    return where_;
  }
  void Set(Fractions where) {
    std::lock_guard<std::mutex> lock(m_);
    where_ = where;
  }

 private:
  mutable std::mutex m_;
  Fractions where_;
};

// The one place that draws a picture into a window: scaled into the
// rectangle the place gives, on the window's own thread (queued there).
void PresentInWindow(ui::HWND window, std::shared_ptr<const gdi::Bitmap> picture,
                     std::shared_ptr<const Place> place);

// An area of a window a picture left: the rectangle `left` but the `kept`
// places (read when it is painted).
struct LeftArea {
  ui::HWND window = nullptr;
  Fractions left;
  std::vector<std::shared_ptr<const Place>> kept;
};
// Paints it black on the window's own thread: a moved picture leaves no
// copy behind.
void ClearLeftArea(LeftArea area);

// A picture file as a bitmap; null when the path names no readable picture.
std::shared_ptr<const gdi::Bitmap> LoadPicture(const std::wstring& path);

class Renderers {
 public:
  int Add(ui::HWND window, int ch, int zOrder, Fractions where);
  int Configure(int ch, int zOrder, Fractions where);
  int Remove(int ch);
  int Start(int ch);
  int Stop(int ch);
  int SetLabel(int ch, const std::wstring& text, const std::wstring& font, int size);
  // untilMs < 0: shown until replaced.
  int SetText(int ch, const std::wstring& text, int64_t untilMs);
  void SetRotation(int ch, int degrees);
  void SetInactive(int ch, bool inactive);
  void SetBackground(const std::wstring& path);
  bool IsRendering(int ch);

  // Any thread: shows the picture on the channel's renderer when it runs.
  void Present(int ch, const VideoFrame& frame, int64_t nowMs);
  // Renderers whose pictures stopped coming staleMs ago (a member who left,
  // a camera closed) show the idle picture, or black, instead of the last
  // picture frozen.
  void ClearStale(int64_t nowMs, int64_t staleMs);
  void AddPreview(ui::HWND window);
  void RemovePreview(ui::HWND window);
  bool HasPreviews();
  void PresentPreviews(const VideoFrame& frame);

 private:
  struct Target {
    ui::HWND window = nullptr;
    int zOrder = 0;
    std::shared_ptr<Place> place;  // with the window
    bool started = false;
    bool drawn = false;          // its channel's pictures have come (not only the idle one)
    int64_t lastPictureMs = -1;  // when the channel's last picture was drawn; -1: none standing
    int rotation = 0;
    bool inactive = false;
    std::wstring label, labelFont;
    int labelSize = 12;
    std::wstring text;
    int64_t textUntilMs = -1;
    std::shared_ptr<const gdi::Bitmap> textPicture;
  };
  std::shared_ptr<const gdi::Bitmap> IdlePicture(const Target& t) const;
  // What to paint black once a renderer's picture no longer stands at
  // `left`: that area but the places of the window's other running
  // renderers that show a picture (an empty cell's renderer draws nothing).
  LeftArea VacatedLocked(int ch, ui::HWND window, Fractions left) const;

  std::mutex m_;
  std::map<int, Target> targets_;
  std::shared_ptr<const gdi::Bitmap> background_;
  std::vector<ui::HWND> previews_;
};

}  // namespace engine
