// Under X the frozen screen is the root window as the display shows it,
// other programs' windows included.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

#include "Windows.h"
#include "grabmoor/CaptureSelection.h"
#include "ui/Display.h"

namespace {

// Another program's window: a plain coloured rectangle the X server paints.
class ForeignWindow {
 public:
  ForeignWindow(int x, int y, int w, int h, uint32_t rgb) {
    conn_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn_)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    id_ = xcb_generate_id(conn_);
    const uint32_t values[] = {rgb, 1};  // background pixel, override-redirect
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, id_, screen->root, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(conn_, id_);
    Sync();
  }
  // A child at (x, y) in the window.
  void AddChild(int x, int y, int w, int h, uint32_t rgb) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    xcb_window_t child = xcb_generate_id(conn_);
    const uint32_t values[] = {rgb};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, child, id_, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      values);
    xcb_map_window(conn_, child);
    Sync();
  }
  void Sync() {
    // A round trip: the server has mapped and painted the window.
    free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  }
  ~ForeignWindow() {
    if (id_) xcb_destroy_window(conn_, id_);
    xcb_disconnect(conn_);
  }
  bool ok() const { return id_ != 0; }

 private:
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t id_ = 0;
};

TEST(X11CaptureTest, TheFrozenScreenShowsOtherProgramsWindows) {
  ASSERT_EQ(ui::DisplayName(), "x11");
  struct Case {
    int x, y;
    uint32_t rgb;
  };
  const Case cases[] = {{100, 120, 0xC81E64}, {1700, 900, 0x1E8C3C}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rgb);
    ForeignWindow other(c.x, c.y, 200, 150, c.rgb);
    ASSERT_TRUE(other.ok());
    const grabmoor::FrozenScreen frozen = grabmoor::FreezeScreen();
    const gdi::SIZE screen = ui::GetBackend().ScreenSize();
    ASSERT_EQ(frozen.snapshot.Width(), screen.cx);
    ASSERT_EQ(frozen.snapshot.Height(), screen.cy);
    for (auto [dx, dy] : {std::pair{0, 0}, {199, 149}, {100, 75}}) {
      EXPECT_EQ(frozen.snapshot.GetPixel(c.x + dx, c.y + dy), 0xFF000000u | c.rgb)
          << dx << "," << dy;
    }
    // Just outside the window is something else (the root's own pattern).
    EXPECT_NE(frozen.snapshot.GetPixel(c.x - 1, c.y), 0xFF000000u | c.rgb);
    // Dimmed: every channel darker.
    const uint32_t dim = frozen.dimmed.GetPixel(c.x + 100, c.y + 75);
    for (int s = 0; s < 24; s += 8) EXPECT_LT((dim >> s) & 0xFF, std::max(1u, (c.rgb >> s) & 0xFF));
    // Our own windows' composition cannot see it.
    EXPECT_NE(ui::CaptureScreen().GetPixel(c.x + 100, c.y + 75), 0xFF000000u | c.rgb);
  }
}

TEST(X11CaptureTest, WindowDetectionFindsOtherProgramsWindowsAndTheirChildren) {
  using grabmoortest::Filler;
  ForeignWindow other(300, 200, 400, 300, 0x3C64C8);
  ASSERT_TRUE(other.ok());
  other.AddChild(50, 40, 100, 80, 0xFFFFFF);
  // One of our own windows, which the layer's list already has.
  ui::HWND own = ui::CreateWindowEx(0, "", "own", ui::WS_POPUP | ui::WS_VISIBLE, 900, 100, 120, 90,
                                    nullptr, 0, nullptr, Filler(gdi::RGB(0, 0, 255)));
  grabmoortest::Drain();
  ui::GetBackend().Flush();

  const gdi::SIZE screen = ui::GetBackend().ScreenSize();
  const std::vector<gdi::RECT> rects = grabmoor::CollectWindowRects(screen, nullptr);
  const gdi::RECT parent{300, 200, 700, 500}, child{350, 240, 450, 320}, ours{900, 100, 1020, 190};
  const auto at = [&](const gdi::RECT& r) { return std::find(rects.begin(), rects.end(), r); };
  ASSERT_NE(at(parent), rects.end());
  ASSERT_NE(at(child), rects.end());
  EXPECT_LT(at(child), at(parent));                            // children first
  EXPECT_EQ(std::count(rects.begin(), rects.end(), ours), 1);  // not again as a foreign window

  struct Case {
    gdi::POINT point;
    gdi::RECT found;
  };
  const Case cases[] = {
      {{360, 250}, child}, {{310, 210}, parent}, {{699, 499}, parent}, {{950, 150}, ours}};
  for (const Case& c : cases) {
    const gdi::RECT* found = grabmoor::FindWindowRect(rects, c.point);
    ASSERT_NE(found, nullptr) << c.point.x << "," << c.point.y;
    EXPECT_EQ(*found, c.found) << c.point.x << "," << c.point.y;
  }
  EXPECT_EQ(grabmoor::FindWindowRect(rects, {700, 500}), nullptr);
  ui::DestroyWindow(own);
}

}  // namespace
