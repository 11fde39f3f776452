// The skin kit's scroll bar: a child window drawn from pictures that any
// window may place along one of its edges (the skinned tree uses one; a
// picture viewer may use two).
//
//   CSkinScrollBar bar(true);                       // vertical
//   bar.Create(gdi::RECT{w - 19, 0, w, h}, owner, 1);
//   bar.SetButtonBitmaps({normal, hover, pressed, disabled});
//   bar.SetThumbBitmaps({normal, hover, pressed, disabled});
//   bar.SetButtonSizes(19, 19);
//   bar.SetScrollInfo(0, contentHeight - 1, viewHeight, offset);
//
// Positions follow the system's scroll bars: the range is min..max, a page
// covers `page` of it and the position runs from min to max - page + 1. The
// bar never moves by itself except while its thumb is dragged: it tells its
// parent what the user asked for, and the parent answers with
// SetScrollInfo.
//
// Pictures: a button picture holds the first arrow (up or left) in its first
// `first` pixels along the bar, the second arrow in its last `second`
// pixels, and the groove between them, which is stretched (the groove's
// offsets keep its two ends unstretched). The thumb picture is stretched to
// the thumb's length in the same way with the thumb's offsets. Each part
// takes the picture of its own state: normal, hover, pressed, or disabled
// when there is nothing to scroll or the window is disabled. Without
// pictures the bar is drawn in plain colours.
//
// Notifications: WM_VSCROLL (vertical) or WM_HSCROLL (horizontal) sent to
// the parent, on the bar's thread while it handles the mouse or its repeat
// timer; LOWORD(wParam) is the request (mfc::SB_*), HIWORD the position for
// SB_THUMBTRACK and SB_THUMBPOSITION (cut to 16 bits as the system does:
// GetTrackPos gives it whole), lParam the bar's window. A pressed arrow or
// groove repeats its request (timer kRepeatTimer) while the pointer stays on
// it; a groove stops once the thumb has reached the pointer.
//
// Threads: the bar and its operations belong to the thread that created it.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "gdi/Bitmap.h"
#include "gdi/DC.h"
#include "mfc/Wnd.h"

namespace mfc {
enum : UINT {
  SB_LINEUP = 0,
  SB_LINEDOWN = 1,
  SB_PAGEUP = 2,
  SB_PAGEDOWN = 3,
  SB_THUMBPOSITION = 4,
  SB_THUMBTRACK = 5,
  SB_ENDSCROLL = 8,
};
}  // namespace mfc

namespace LibUIDK {

class CSkinScrollBar : public CWnd {
 public:
  // The picture states, in the order of the picture arrays.
  enum State { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };
  // The parts of the bar along its length.
  enum Part { kNone, kFirstArrow, kFirstGroove, kThumb, kSecondGroove, kSecondArrow };
  using Pictures = std::array<std::shared_ptr<const gdi::Bitmap>, 4>;

  static constexpr UINT_PTR kRepeatTimer = 1;
  static constexpr UINT kRepeatDelayMs = 350;  // before the first repeat
  static constexpr UINT kRepeatEveryMs = 50;
  static constexpr int kPlainThickness = 17;   // without pictures
  static constexpr int kMinThumb = 8;

  explicit CSkinScrollBar(bool vertical = true);
  ~CSkinScrollBar() override;

  // A hidden child window; the owner shows and places it.
  bool Create(const gdi::RECT& rect, HWND parent, UINT id);

  bool IsVertical() const { return vertical_; }
  void SetButtonBitmaps(Pictures pictures);
  void SetThumbBitmaps(Pictures pictures);
  // The same from picture files (full paths; a missing file leaves its
  // state to the normal picture, or to the plain colours).
  void SetBitmapFiles(const std::array<std::string, 4>& buttons,
                      const std::array<std::string, 4>& thumbs);
  // Lengths of the two arrows along the bar, in pixels (at least 0).
  void SetButtonSizes(int first, int second);
  // Pixels at the start and end of the groove and of the thumb pictures
  // that are drawn unstretched.
  void SetGrooveOffsets(int start, int end);
  void SetThumbOffsets(int start, int end);
  // The bar's thickness across: the button picture's, or kPlainThickness.
  int GetThickness() const;

  void SetScrollInfo(int min, int max, int page, int pos);
  int GetScrollPos() const { return pos_; }
  int GetMaxPos() const;  // the last position: max - page + 1 (at least min)
  // The position the dragged thumb stands for; GetScrollPos when not dragging.
  int GetTrackPos() const { return dragging_ ? track_ : pos_; }
  bool IsDragging() const { return dragging_; }
  // Nothing to scroll (the page covers the range) or the window disabled.
  bool IsDisabledLook() const;

  // Geometry in client coordinates, for the paint and for hit tests.
  Part PartAt(gdi::POINT pt) const;
  gdi::RECT PartRect(Part part) const;
  // The state a part is drawn in now.
  State PartState(Part part) const;

 protected:
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  int Length() const;  // client length along the bar
  int Across() const;
  // Groove between the arrows (start, end) and the thumb's (start, length).
  void GrooveSpan(int* start, int* end) const;
  void ThumbSpan(int* start, int* length) const;
  int Along(gdi::POINT pt) const { return vertical_ ? pt.y : pt.x; }
  gdi::RECT Span(int start, int end) const;
  void Notify(UINT code, int pos = 0);
  // The request a pressed part makes; false when it has none now.
  bool Request(Part part, gdi::POINT pt);
  void EndPress();
  void Draw(gdi::DC& dc);
  void DrawStretched(gdi::DC& dc, const gdi::Bitmap& picture, const gdi::RECT& source,
                     const gdi::RECT& target, int keepStart, int keepEnd) const;

  bool vertical_;
  Pictures buttons_{};
  Pictures thumbs_{};
  int firstArrow_ = kPlainThickness;
  int secondArrow_ = kPlainThickness;
  int grooveKeep_[2] = {0, 0};
  int thumbKeep_[2] = {0, 0};
  int min_ = 0, max_ = 0, page_ = 0, pos_ = 0;
  Part hot_ = kNone;
  Part pressed_ = kNone;
  gdi::POINT pressAt_{};
  bool dragging_ = false;
  int track_ = 0;
  int grab_ = 0;  // pointer's distance from the thumb's start when grabbed
  bool tracking_ = false;
};

}  // namespace LibUIDK
