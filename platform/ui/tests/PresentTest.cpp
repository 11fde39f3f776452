// Showing painted surfaces: damaged areas and the direct path for video.
#include <gtest/gtest.h>

#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

using namespace ui;

namespace {

// Checks what reaches the screen when windows are painted, scrolled, given video frames or moved
// to another parent. Each test creates its windows, flushes pending paints with UpdateWindow,
// performs one operation, then reads pixels back with CaptureWindowSurface and compares them with
// colours chosen to show where each pixel came from. The blue procedure here counts its WM_PAINT
// messages through a pointer to the test's own local, so a window using it has to be destroyed
// before that local goes out of scope.
LRESULT FillBlue(HWND h, UINT m, WPARAM w, LPARAM l, int* paints) {
  if (m != WM_PAINT) return DefWindowProc(h, m, w, l);
  ++*paints;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT rc;
  // Fills the whole client area, not just ps.rcPaint, so every blue pixel has the same value
  // whichever part was damaged.
  GetClientRect(h, &rc);
  dc->FillSolidRect(rc, gdi::RGB(0, 0, 255));
  EndPaint(h, &ps);
  return 0;
}

}  // namespace

TEST(Present, VideoFramesAreScaledIntoTheirRectangleAndShownWithoutPainting) {
  int paints = 0;
  auto proc = [&](HWND h, UINT m, WPARAM w, LPARAM l) { return FillBlue(h, m, w, l, &paints); };
  HWND top = CreateWindowEx(0, "", "grid", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, 0,
                            nullptr, proc);
  // A tile as a child at (100, 50); its frame reaches past the tile's right
  // edge, which must clip it.
  HWND tile =
      CreateWindowEx(0, "", "", WS_CHILD | WS_VISIBLE, 100, 50, 160, 90, top, 0, nullptr, proc);
  UpdateWindow(top);
  // Parent and tile share this counter, so the test compares it with a baseline taken after the
  // first paints, not with a fixed number.
  int paintsBefore = paints;

  gdi::Bitmap frame(32, 18);  // left half red, right half green
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 32; ++x) frame.SetPixel(x, y, x < 16 ? 0xFFFF0000 : 0xFF00FF00);
  frame.MarkDirty();
  // The target is 400 wide, so each of the 32 source columns covers 12.5 pixels and red fills 0 to
  // 199. The tile shows only the first 160, hence no green. Probe x=255 is tile x=155, source
  // column 12; had the frame been squeezed to fit the tile, it would be column 31, which is green.
  ASSERT_TRUE(DrawVideoFrame(tile, frame, RECT{0, 0, 400, 90}));
  EXPECT_EQ(paints, paintsBefore);  // no WM_PAINT on the way

  auto shown = CaptureWindowSurface(top);
  ASSERT_TRUE(shown.has_value());
  struct Probe {
    int x, y;
    uint32_t rgb;
    const char* what;
  } probes[] = {
      {110, 60, 0xFF0000, "left half of the frame, scaled"},
      {255, 130, 0xFF0000, "the tile's right edge is still the frame's left half"},
      {270, 60, 0x0000FF, "past the tile: clipped, the parent's pixels stay"},
      {50, 20, 0x0000FF, "outside the tile"},
  };
  // The mask drops the alpha byte, leaving 0xRRGGBB.
  for (const Probe& p : probes) EXPECT_EQ(shown->GetPixel(p.x, p.y) & 0xFFFFFF, p.rgb) << p.what;

  // The frame covering the whole tile scales both halves in.
  ASSERT_TRUE(DrawVideoFrame(tile, frame, RECT{0, 0, 160, 90}));
  shown = CaptureWindowSurface(top);
  // At 160 wide each source column covers 5 pixels: tile x=40 falls in column 8 (red) and x=120 in
  // column 24 (green).
  EXPECT_EQ(shown->GetPixel(100 + 40, 90) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(shown->GetPixel(100 + 120, 90) & 0xFFFFFF, 0x00FF00u);
  DestroyWindow(top);
}

TEST(Present, ScrollWindowExMovesPixelsAndInvalidatesOnlyWhatIsUncovered) {
  std::vector<RECT> painted;
  // Every row its own colour: a moved pixel shows the row it came from.
  HWND w = CreateWindowEx(
      0, "", "list", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, 0, nullptr,
      [&](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m != WM_PAINT) return DefWindowProc(h, m, wp, lp);
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        painted.push_back(ps.rcPaint);
        // Paints only the damaged rows, so rows moved by the scroll keep the colour of their old
        // position.
        for (int y = ps.rcPaint.top; y < ps.rcPaint.bottom; ++y)
          dc->FillSolidRect(RECT{0, y, 200, y + 1}, gdi::RGB(static_cast<uint8_t>(y), 0, 0));
        EndPaint(h, &ps);
        return 0;
      });
  // Covers columns 20 to 49, clear of the pixels probed at x=100.
  HWND child = CreateWindowEx(0, "", "", WS_CHILD | WS_VISIBLE, 20, 50, 30, 20, w, 0, nullptr,
                              DefWindowProc);
  UpdateWindow(w);
  // Forgets the initial full paint, so that front() below is the first repaint after the scroll.
  painted.clear();
  gdi::Region update;
  RECT updateRect{};
  RECT scroll{0, 0, 200, 100};
  EXPECT_NE(ScrollWindowEx(w, 0, -10, &scroll, nullptr, &update, &updateRect,
                           SW_INVALIDATE | SW_SCROLLCHILDREN),
            0);
  // Moving up by 10 puts rows 10 to 99 at 0 to 89 and leaves 90 to 99 without content.
  EXPECT_EQ(updateRect, (RECT{0, 90, 200, 100}));
  auto shown = CaptureWindowSurface(w);  // shown at once, before any repaint
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->GetPixel(100, 5) & 0xFFFFFF, 15u << 16);   // row 15 moved up to 5
  EXPECT_EQ(shown->GetPixel(100, 80) & 0xFFFFFF, 90u << 16);  // row 90 moved up to 80
  RECT childRect;
  GetWindowRect(child, &childRect);
  EXPECT_EQ(childRect.top, 40);  // the child moved with its pixels
  RECT invalid;
  ASSERT_TRUE(GetUpdateRect(w, &invalid, 0));
  EXPECT_EQ(invalid, updateRect);
  UpdateWindow(w);
  ASSERT_FALSE(painted.empty());
  EXPECT_EQ(painted.front(), updateRect);  // only the uncovered rows are painted again
  DestroyWindow(w);
}

TEST(Present, AChildMovedToAnotherParentIsDrawnThereAndLeftOutOfItsFormerParent) {
  int paints = 0;
  auto blue = [&](HWND h, UINT m, WPARAM w, LPARAM l) { return FillBlue(h, m, w, l, &paints); };
  HWND first = CreateWindowEx(0, "", "first", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, 0,
                              nullptr, DefWindowProc);
  HWND second = CreateWindowEx(0, "", "second", WS_POPUP | WS_VISIBLE, 400, 0, 300, 200, nullptr, 0,
                               nullptr, DefWindowProc);
  HWND tile =
      CreateWindowEx(0, "", "", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, first, 0, nullptr, blue);
  HWND inner =
      CreateWindowEx(0, "", "", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, tile, 0, nullptr, DefWindowProc);
  // inner is a child of tile, so accepting this would close a loop in the window tree.
  EXPECT_EQ(SetParent(tile, inner), nullptr) << "not into itself";
  EXPECT_EQ(SetParent(first, second), nullptr) << "a top-level window stays one";
  EXPECT_EQ(SetParent(tile, second), first);
  EXPECT_EQ(GetParent(tile), second);
  EXPECT_TRUE(GetChildren(first).empty());
  ASSERT_EQ(GetChildren(second).size(), 1u);
  // Child positions are relative to the new parent, so the tile covers 100 to 149 in second, and
  // its screen left edge is 400 + 100 = 500.
  MoveWindow(tile, 100, 100, 50, 50);
  UpdateWindow(second);
  UpdateWindow(first);
  auto shown = CaptureWindowSurface(second);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->GetPixel(120, 120) & 0xFFFFFF, 0x0000FFu);
  RECT r{};
  GetWindowRect(tile, &r);
  EXPECT_EQ(r.left, 500);
  // Back again.
  EXPECT_EQ(SetParent(tile, first), second);
  EXPECT_EQ(GetChildren(first).front(), tile);
  // The tile is back under first, so it and inner go with this call.
  DestroyWindow(first);
  DestroyWindow(second);
}
