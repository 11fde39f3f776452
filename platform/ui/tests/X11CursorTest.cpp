// The cursor a window asks for is the one the X server shows over it: read
// back through XFixes and compared with the same shape from the core cursor
// font, shown over a window of the test's own.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PrivateDesktop.h"
#include "ui/Window.h"

namespace {

struct CursorImage {
  int width = 0, height = 0, xhot = 0, yhot = 0;
  std::vector<uint32_t> pixels;
  bool operator==(const CursorImage&) const = default;
};

// The test's own connection: reads the cursor on screen and shows the core
// font's shapes over a window of its own.
class Probe {
 public:
  Probe() : conn_(xcb_connect(nullptr, nullptr)) {
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    free(xcb_xfixes_query_version_reply(
        conn_, xcb_xfixes_query_version(conn_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr));
    font_ = xcb_generate_id(conn_);
    xcb_open_font(conn_, font_, 6, "cursor");
    window_ = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen_->root, 600, 100, 200, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
    xcb_map_window(conn_, window_);
    xcb_aux_sync();
  }
  ~Probe() { xcb_disconnect(conn_); }
  bool ok() const { return !xcb_connection_has_error(conn_); }

  CursorImage Shown() {
    CursorImage got;
    auto* r = xcb_xfixes_get_cursor_image_reply(conn_, xcb_xfixes_get_cursor_image(conn_), nullptr);
    if (!r) return got;
    got.width = r->width;
    got.height = r->height;
    got.xhot = r->xhot;
    got.yhot = r->yhot;
    const uint32_t* p = xcb_xfixes_get_cursor_image_cursor_image(r);
    got.pixels.assign(p, p + xcb_xfixes_get_cursor_image_cursor_image_length(r));
    free(r);
    return got;
  }

  // The core font's glyph (its mask is the next glyph), black on white,
  // over the probe window with the pointer on it.
  CursorImage Glyph(uint16_t glyph) {
    xcb_cursor_t c = xcb_generate_id(conn_);
    xcb_create_glyph_cursor(conn_, c, font_, font_, glyph, glyph + 1, 0, 0, 0, 0xFFFF, 0xFFFF,
                            0xFFFF);
    xcb_change_window_attributes(conn_, window_, XCB_CW_CURSOR, &c);
    xcb_free_cursor(conn_, c);
    xcb_aux_sync();
    EXPECT_EQ(uitest::Tool({"xdotool", "mousemove", "700", "200"}).exit_code, 0);
    return Shown();
  }

 private:
  void xcb_aux_sync() {
    free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  }

  xcb_connection_t* conn_;
  xcb_screen_t* screen_ = nullptr;
  xcb_font_t font_ = 0;
  xcb_window_t window_ = 0;
};

}  // namespace

TEST(X11Cursor, TheWindowShowsTheCursorItAskedFor) {
  // No cursor theme: the system cursors come from the core cursor font, the
  // shapes every X server has.
  testsupport::TempDir noThemes{"quorvane-cursors"};
  setenv("XCURSOR_PATH", noThemes.path().c_str(), 1);
  uitest::PrivateDesktop desktop;
  Probe probe;
  ASSERT_TRUE(probe.ok());
  ui::HCURSOR wanted = ui::LoadCursor(ui::IDC_ARROW);
  ui::HWND hwnd = ui::CreateWindowEx(
      0, "", "cursor", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 300, 200, nullptr, 0, nullptr,
      [&wanted](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
        if (m == ui::WM_SETCURSOR) {
          ui::SetCursor(wanted);
          return 1;
        }
        return ui::DefWindowProc(h, m, w, l);
      });
  ui::UpdateWindow(hwnd);
  ui::GetBackend().Flush();
  // Glyph numbers of the X cursor font (hand2, sb_h_double_arrow, xterm,
  // watch; left_ptr for the arrow).
  struct Case {
    const char* name;
    uintptr_t id;
    uint16_t glyph;
  };
  const Case cases[] = {
      {"hand", ui::IDC_HAND, 60},   {"size west-east", ui::IDC_SIZEWE, 108},
      {"I-beam", ui::IDC_IBEAM, 152}, {"wait", ui::IDC_WAIT, 150},
      {"arrow", ui::IDC_ARROW, 68},
  };
  std::vector<CursorImage> seen;
  for (const Case& c : cases) {
    const CursorImage expected = probe.Glyph(c.glyph);
    ASSERT_GT(expected.width, 0) << c.name;
    wanted = ui::LoadCursor(c.id);
    ASSERT_EQ(uitest::Tool({"xdotool", "mousemove", "250", "200"}).exit_code, 0);
    // The move asks the window for its cursor; it is shown once the window
    // layer has answered and the display thread has passed it on.
    CursorImage shown;
    ASSERT_TRUE(uitest::PumpUntil([&] {
      ui::GetBackend().Flush();
      shown = probe.Shown();
      return shown == expected;
    })) << c.name << ": " << shown.width << "x" << shown.height << " hot " << shown.xhot << ","
        << shown.yhot << ", expected " << expected.width << "x" << expected.height;
    for (const CursorImage& other : seen) EXPECT_FALSE(other == shown) << c.name;
    seen.push_back(shown);
  }

  // A cursor made from a picture shows that picture, its hot spot kept.
  gdi::Bitmap picture(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) picture.SetPixel(x, y, x + y < 6 ? 0x00000000 : 0xFFD02030);
  ui::HCURSOR made = ui::CreateCursorFromBitmap(picture, 3, 5);
  ASSERT_NE(made, nullptr);
  CursorImage expected;
  expected.width = expected.height = 16;
  expected.xhot = 3;
  expected.yhot = 5;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) expected.pixels.push_back(picture.GetPixel(x, y));
  wanted = made;
  ASSERT_EQ(uitest::Tool({"xdotool", "mousemove", "260", "190"}).exit_code, 0);
  CursorImage shown;
  ASSERT_TRUE(uitest::PumpUntil([&] {
    ui::GetBackend().Flush();
    shown = probe.Shown();
    return shown == expected;
  })) << shown.width << "x" << shown.height << " hot " << shown.xhot << "," << shown.yhot;
  EXPECT_TRUE(ui::DestroyCursor(made));
  EXPECT_FALSE(ui::DestroyCursor(made));
  // Pictures larger than a cursor, or empty, make none.
  EXPECT_EQ(ui::CreateCursorFromBitmap(gdi::Bitmap(65, 16), 0, 0), nullptr);
  EXPECT_EQ(ui::CreateCursorFromBitmap(gdi::Bitmap(), 0, 0), nullptr);

  // A hidden cursor shows nothing over the window, also when the window asks
  // for a cursor meanwhile; shown again, it is the one asked for last.
  const CursorImage arrow = probe.Glyph(68);
  CursorImage blank;
  blank.width = blank.height = 1;
  blank.pixels = {0};
  wanted = ui::LoadCursor(ui::IDC_ARROW);
  EXPECT_EQ(ui::ShowCursor(0), -1);
  ASSERT_EQ(uitest::Tool({"xdotool", "mousemove", "250", "200"}).exit_code, 0);
  ASSERT_TRUE(uitest::PumpUntil([&] {
    ui::GetBackend().Flush();
    shown = probe.Shown();
    return shown == blank;
  })) << shown.width << "x" << shown.height;
  EXPECT_EQ(ui::ShowCursor(1), 0);
  ASSERT_TRUE(uitest::PumpUntil([&] {
    ui::GetBackend().Flush();
    shown = probe.Shown();
    return shown == arrow;
  })) << shown.width << "x" << shown.height;
  ui::DestroyWindow(hwnd);
}
