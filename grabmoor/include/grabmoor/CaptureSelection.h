// The geometry of one screen capture: the frozen and dimmed screen, the
// rectangles of the windows under the pointer, and the selection the user
// drags, moves and resizes by its edges. Used on the overlay's thread.
#pragma once

#include <vector>

#include "gdi/Bitmap.h"
#include "gdi/Types.h"
#include "ui/Types.h"

#define GRABMOOR_API __attribute__((visibility("default")))

namespace grabmoor {

// Edge bits of a point near the selection's edges.
enum EdgeBits { kEdgeLeft = 1, kEdgeRight = 2, kEdgeTop = 4, kEdgeBottom = 8 };
// A coordinate within this distance of an edge is on it.
inline constexpr int kEdgeReach = 2;
// Constant alpha (of 255) of the black laid over the frozen screen.
inline constexpr uint8_t kDimAlpha = 100;

GRABMOOR_API int HitTestEdges(const gdi::RECT& selection, int x, int y);

struct FrozenScreen {
  gdi::Bitmap snapshot;  // the screen as it was
  gdi::Bitmap dimmed;    // the same, darkened
};
// The screen of the running display (the virtual screen headless, the root
// window under X), frozen and dimmed.
GRABMOOR_API FrozenScreen FreezeScreen();
// `snapshot` darkened by black at kDimAlpha.
GRABMOOR_API gdi::Bitmap Dim(const gdi::Bitmap& snapshot);

// Rectangles of the visible windows, each window's children before the
// window and upper windows before lower ones, clamped to the screen;
// `exclude` (the overlay) is left out. Our own windows come first, then
// those of other programs (under X, from the X window tree).
GRABMOOR_API std::vector<gdi::RECT> CollectWindowRects(gdi::SIZE screen,
                                                       ui::HWND exclude = nullptr);
// The first rectangle holding the point (left and top inclusive); null when
// none does.
GRABMOOR_API const gdi::RECT* FindWindowRect(const std::vector<gdi::RECT>& rects, gdi::POINT point);

class GRABMOOR_API CaptureSelection {
 public:
  explicit CaptureSelection(gdi::SIZE screen) : screen_(screen) {}

  const gdi::RECT& Rect() const { return rect_; }
  void SetRect(const gdi::RECT& r) { rect_ = r; }
  bool Confirmed() const { return confirmed_; }
  // Back to choosing a region (the rectangle stays until the next one).
  void Unconfirm() {
    confirmed_ = false;
    moving_ = false;
    edges_ = 0;
  }
  bool Moving() const { return moving_; }
  int PressEdges() const { return edges_; }

  // Left button pressed: a new rectangle before confirmation; the edge bits
  // (or a move from inside) once confirmed.
  void Press(gdi::POINT p);
  // The pointer moved with the left button held.
  void DragTo(gdi::POINT p);
  // Left button released: a rectangle with area is normalised and confirmed;
  // else the window under the pointer (from `windows`) becomes the selection.
  void Release(gdi::POINT p, const std::vector<gdi::RECT>& windows);

  // Where the tool bar (tw x th) and the pen bar (pw x ph) go for the
  // current selection.
  gdi::POINT ToolBarPosition(gdi::SIZE toolBar) const;
  gdi::POINT PenBarPosition(gdi::POINT toolBarAt, gdi::SIZE toolBar, gdi::SIZE penBar) const;

 private:
  bool Inside(gdi::POINT p) const;

  gdi::SIZE screen_;
  gdi::RECT rect_{};
  bool confirmed_ = false;
  bool moving_ = false;
  int edges_ = 0;
  gdi::POINT last_{0, 0};
};

}  // namespace grabmoor
