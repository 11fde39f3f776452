// What the user draws on a confirmed selection: rectangles, ellipses and
// free-hand lines in the pen's colour and width. Every press that begins a
// stroke pushes a new drawing state (a copy of the region as it looks then)
// on which the stroke is drawn; Undo drops the newest. Used on the
// overlay's thread.
#pragma once

#include <deque>

#include "gdi/Bitmap.h"
#include "gdi/DC.h"
#include "grabmoor/CaptureBars.h"

namespace grabmoor {

// The ellipse outline inside the box, as two half-outlines of line
// segments from the top centre; a box less than two pixels tall draws a
// line along its top.
GRABMOOR_API void DrawEllipseOutline(gdi::DC& dc, const gdi::RECT& box);

class GRABMOOR_API CaptureStrokes {
 public:
  static constexpr gdi::POINT kNoStart{-1000, -1000};

  gdi::Pen pen{gdi::PS_SOLID, 3, gdi::RGB(255, 0, 0)};

  bool HasStates() const { return !states_.empty(); }
  std::size_t StateCount() const { return states_.size(); }
  // The region as it now looks (null without drawing states).
  const gdi::Bitmap* Newest() const { return states_.empty() ? nullptr : &states_.back(); }
  bool Stroking() const { return stroking_; }
  gdi::POINT Start() const { return start_; }

  // A press at `p` (screen) inside `selection` with `tool` chosen: pushes a
  // copy of the newest state (or of the snapshot under the selection).
  void Begin(int tool, const gdi::Bitmap& snapshot, const gdi::RECT& selection, gdi::POINT p);
  // A move with the button held: the brush draws at once; the figures are
  // only previewed (Preview). False when nothing happens.
  bool Continue(int tool, const gdi::RECT& selection, gdi::POINT p);
  // The release: a figure is drawn for good; a stroke that ends where it
  // began is dropped.
  void End(int tool, const gdi::RECT& selection, gdi::POINT p);
  // The newest state with the figure from the start to `p` drawn on a copy.
  gdi::Bitmap Preview(int tool, const gdi::RECT& selection, gdi::POINT p) const;
  // Drops the newest state; false when there was none.
  bool Undo();
  void Clear();

 private:
  void DrawFigure(gdi::DC& dc, int tool, gdi::POINT s, gdi::POINT p) const;

  std::deque<gdi::Bitmap> states_;
  gdi::POINT start_ = kNoStart;
  gdi::POINT brushAt_{0, 0};
  bool stroking_ = false;
};

}  // namespace grabmoor
