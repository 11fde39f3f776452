// A visible child moved by SetWindowPos shows at its new place at once and
// leaves its parent's picture where it was: its shown picture is copied
// along (SWP_NOCOPYBITS discards it and it paints again), what could not be
// copied paints again, and the parent paints the area it left.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Pump.h"
#include "ui/Message.h"
#include "ui/Window.h"

using namespace ui;

namespace {

constexpr uint32_t kParent = 0x0000FF;  // blue
constexpr uint32_t kPane = 0x00FF00;    // green: the child that went away
constexpr uint32_t kBar = 0xFF0000;     // red: the child that moves

WNDPROC Filler(gdi::COLORREF color, int* paints = nullptr) {
  return [color, paints](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_PAINT) {
      if (paints) ++*paints;
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT rc;
      GetClientRect(h, &rc);
      dc->FillSolidRect(rc, color);
      EndPaint(h, &ps);
      return 0;
    }
    return DefWindowProc(h, m, w, l);
  };
}

struct Case {
  std::string name;
  DWORD parentStyle;
  UINT flags;
  POINT from;      // the bar's place before the move (parent client coordinates)
  bool paneAbove;  // the pane lies over the bar, else the bar over the pane
  // Whether the bar must paint again (nullopt: either way).
  std::optional<bool> repaints;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ChildMove : public ::testing::TestWithParam<Case> {};

// The call pane (green, top) goes away and the bar (red) below it moves up
// into its place, as a chat window's layout does when a call ends.
TEST_P(ChildMove, ShowsTheChildAtItsNewPlaceAndTheParentWhereItWas) {
  const Case& c = GetParam();
  HWND top = CreateWindowEx(0, "", "top", WS_POPUP | WS_VISIBLE | c.parentStyle, 100, 100, 200, 150,
                            nullptr, 0, nullptr, Filler(gdi::RGB(0, 0, 255)));
  HWND pane = CreateWindowEx(0, "", "pane", WS_CHILD | WS_VISIBLE, 0, 0, 200, 40, top, 1, nullptr,
                             Filler(gdi::RGB(0, 255, 0)));
  int barPaints = 0;
  HWND bar = CreateWindowEx(0, "", "bar", WS_CHILD | WS_VISIBLE, c.from.x, c.from.y, 100, 30, top,
                            2, nullptr, Filler(gdi::RGB(255, 0, 0), &barPaints));
  SetWindowPos(c.paneAbove ? pane : bar, HWND_TOP, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  uitest::Drain();
  auto pixel = [&](int x, int y) {
    auto shot = CaptureWindowSurface(top);
    EXPECT_TRUE(shot.has_value());
    return shot ? shot->GetPixel(x, y) & 0xFFFFFF : 0xDEADBEEFu;
  };
  ASSERT_EQ(pixel(150, 20), kPane);
  const int paintsBefore = barPaints;
  // The pane hides: the parent paints where it was, round the bar.
  ShowWindow(pane, SW_HIDE);
  SetWindowPos(bar, nullptr, 0, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | c.flags);
  uitest::Drain();
  // Each corner of the bar's new place, and of the place it left.
  for (POINT p : {POINT{0, 5}, POINT{99, 5}, POINT{0, 34}, POINT{99, 34}})
    EXPECT_EQ(pixel(p.x, p.y), kBar) << "new place " << p.x << "," << p.y;
  const RECT left{c.from.x, c.from.y, c.from.x + 100, c.from.y + 30};
  for (POINT p : {POINT{left.left, left.bottom - 1}, POINT{left.right - 1, left.bottom - 1}})
    if (p.x >= 0 && p.x < 200 && p.y >= 35 && p.y < 150) {
      EXPECT_EQ(pixel(p.x, p.y), kParent) << "old place " << p.x << "," << p.y;
    }
  if (c.repaints) {
    EXPECT_EQ(barPaints > paintsBefore, *c.repaints);
  }
  DestroyWindow(top);
  uitest::Drain();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChildMove,
    ::testing::Values(
        // Shown whole before: its picture is copied, it need not paint.
        Case{"CopiedInAClippingParent", WS_CLIPCHILDREN, 0, POINT{0, 100}, false, false},
        Case{"CopiedInAParentThatPaintsUnderIt", 0, 0, POINT{0, 100}, false, std::nullopt},
        // Its old and new places overlap.
        Case{"CopiedOverItsOwnOldPlace", WS_CLIPCHILDREN, 0, POINT{0, 20}, false, false},
        // The pane lay over part of it: that part shows the pane's last
        // picture until the bar paints it again, and is not copied along.
        Case{"UncoveredByTheChildThatHid", WS_CLIPCHILDREN, 0, POINT{0, 20}, true, true},
        Case{"DiscardedWithNoCopyBits", WS_CLIPCHILDREN, SWP_NOCOPYBITS, POINT{0, 100}, false,
             true},
        // Partly outside the parent before: the part never shown paints.
        Case{"ComingInFromTheEdge", WS_CLIPCHILDREN, 0, POINT{150, 130}, false, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// SWP_NOREDRAW leaves the screen as it is: the old picture stays until
// somebody invalidates it.
TEST(ChildMoveNoRedraw, LeavesTheOldPictureInPlace) {
  HWND top = CreateWindowEx(0, "", "top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 100, 100, 200,
                            150, nullptr, 0, nullptr, Filler(gdi::RGB(0, 0, 255)));
  int barPaints = 0;
  HWND bar = CreateWindowEx(0, "", "bar", WS_CHILD | WS_VISIBLE, 0, 100, 100, 30, top, 2, nullptr,
                            Filler(gdi::RGB(255, 0, 0), &barPaints));
  uitest::Drain();
  const int paintsBefore = barPaints;
  SetWindowPos(bar, nullptr, 0, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  uitest::Drain();
  auto shot = CaptureWindowSurface(top);
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(shot->GetPixel(50, 110) & 0xFFFFFF, kBar);
  EXPECT_EQ(shot->GetPixel(50, 20) & 0xFFFFFF, kParent);
  EXPECT_EQ(barPaints, paintsBefore);
  DestroyWindow(top);
  uitest::Drain();
}

}  // namespace
