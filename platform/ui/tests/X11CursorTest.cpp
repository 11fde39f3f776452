// The cursor a window asks for is the one the X server shows over it: read
// back through XFixes and compared with the same shape from the core cursor
// font, shown over a window of the test's own. A confined cursor holds the
// server's real pointer, read back with QueryPointer.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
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

  // Where the server has the pointer.
  ui::POINT Pointer() {
    ui::POINT at{-1, -1};
    auto* r = xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, screen_->root), nullptr);
    if (!r) return at;
    at = ui::POINT{r->root_x, r->root_y};
    free(r);
    return at;
  }

  // Another program moves the pointer.
  void Warp(int x, int y) {
    xcb_warp_pointer(conn_, XCB_NONE, screen_->root, 0, 0, 0, 0, static_cast<int16_t>(x),
                     static_cast<int16_t>(y));
    xcb_aux_sync();
  }

  // Another program holds the pointer (true when the server gave it).
  bool GrabPointer(bool grab) {
    if (!grab) {
      xcb_ungrab_pointer(conn_, XCB_CURRENT_TIME);
      xcb_aux_sync();
      return true;
    }
    auto* r = xcb_grab_pointer_reply(
        conn_,
        xcb_grab_pointer(conn_, 0, window_, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                         XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    const bool held = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    free(r);
    return held;
  }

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

namespace {

std::string Show(ui::POINT p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

// Moves the pointer with a command (xdotool, which moves it through XTest
// as a device would) and waits until the server has it at landed.
void MoveAndExpect(Probe& probe, const std::vector<std::string>& command, ui::POINT landed) {
  ASSERT_EQ(uitest::Tool(command).exit_code, 0) << command[1];
  ui::POINT at{};
  EXPECT_TRUE(uitest::PumpUntil([&] {
    at = probe.Pointer();
    return at.x == landed.x && at.y == landed.y;
  })) << command[1]
      << " " << command.back() << ": at " << Show(at) << ", expected " << Show(landed);
}

// The window layer has seen the pointer arrive at pt.
void ExpectLayerAt(ui::POINT pt) {
  ui::POINT at{};
  EXPECT_TRUE(uitest::PumpUntil([&] {
    ui::GetCursorPos(&at);
    return at.x == pt.x && at.y == pt.y;
  })) << "the layer has "
      << Show(at) << ", expected " << Show(pt);
}

std::vector<std::string> MoveTo(int x, int y) {
  return {"xdotool", "mousemove", std::to_string(x), std::to_string(y)};
}
std::vector<std::string> MoveBy(int dx, int dy) {
  return {"xdotool", "mousemove_relative", "--", std::to_string(dx), std::to_string(dy)};
}

}  // namespace

// The page of a window is a child without an X window of its own, so the
// rectangle is one the server does not know: the real pointer is held
// inside it however it is moved, also while the window captures the mouse
// and after, and goes free when the program frees it or the window goes.
TEST(X11Cursor, AConfinedCursorHoldsTheRealPointer) {
  uitest::PrivateDesktop desktop;
  Probe probe;
  ASSERT_TRUE(probe.ok());
  ui::HWND hwnd = ui::CreateWindowEx(0, "", "confining", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100,
                                     400, 300, nullptr, 0, nullptr, ui::DefWindowProc);
  ui::UpdateWindow(hwnd);
  ui::GetBackend().Flush();
  // Outside the rectangle when it is made: the pointer is brought inside.
  MoveAndExpect(probe, MoveTo(30, 400), ui::POINT{30, 400});
  const ui::RECT box{150, 150, 350, 300};
  ASSERT_TRUE(ui::ClipCursor(&box));
  ui::GetBackend().Flush();
  EXPECT_TRUE(uitest::PumpUntil([&] {
    const ui::POINT at = probe.Pointer();
    return at.x == 150 && at.y == 299;
  })) << Show(probe.Pointer());

  struct Case {
    const char* name;
    std::vector<std::string> command;  // empty: another program warps it to warpTo
    ui::POINT warpTo, landed;
  };
  const std::vector<Case> cases = {
      {"inside", MoveTo(200, 220), {}, {200, 220}},
      {"past the top left", MoveTo(10, 10), {}, {150, 150}},
      {"past the right", MoveTo(1000, 200), {}, {349, 200}},
      {"down by a device", MoveBy(0, 500), {}, {349, 299}},
      {"up and left across a corner", MoveBy(-600, -600), {}, {150, 150}},
      {"another program's warp", {}, {5, 290}, {150, 290}},
  };
  auto runCases = [&](const char* when) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(when) + ": " + c.name);
      if (c.command.empty()) {
        probe.Warp(c.warpTo.x, c.warpTo.y);
        EXPECT_TRUE(uitest::PumpUntil([&] {
          const ui::POINT at = probe.Pointer();
          return at.x == c.landed.x && at.y == c.landed.y;
        })) << Show(probe.Pointer());
      } else {
        MoveAndExpect(probe, c.command, c.landed);
      }
      ExpectLayerAt(c.landed);
    }
  };
  runCases("confined");
  // Hidden while confined, as the pointer tool has it: the grab shows the
  // empty picture over the window too.
  CursorImage blank;
  blank.width = blank.height = 1;
  blank.pixels = {0};
  EXPECT_EQ(ui::ShowCursor(0), -1);
  ui::GetBackend().Flush();
  CursorImage shown;
  EXPECT_TRUE(uitest::PumpUntil([&] {
    ui::GetBackend().Flush();
    shown = probe.Shown();
    return shown == blank;
  })) << shown.width << "x" << shown.height;
  EXPECT_EQ(ui::ShowCursor(1), 0);
  ui::SetCapture(hwnd);
  ui::GetBackend().Flush();
  runCases("captured");
  ui::ReleaseCapture();
  ui::GetBackend().Flush();
  runCases("capture released");

  // Freed: the pointer goes anywhere.
  ASSERT_TRUE(ui::ClipCursor(nullptr));
  ui::GetBackend().Flush();
  MoveAndExpect(probe, MoveTo(10, 10), ui::POINT{10, 10});
  MoveAndExpect(probe, MoveTo(1000, 900), ui::POINT{1000, 900});

  // Confined again, then the window goes: the confinement goes with it.
  MoveAndExpect(probe, MoveTo(200, 200), ui::POINT{200, 200});
  ASSERT_TRUE(ui::ClipCursor(&box));
  ui::GetBackend().Flush();
  MoveAndExpect(probe, MoveTo(10, 10), ui::POINT{150, 150});
  ui::DestroyWindow(hwnd);
  ui::GetBackend().Flush();
  MoveAndExpect(probe, MoveTo(10, 10), ui::POINT{10, 10});
  ui::RECT clip{};
  ASSERT_TRUE(ui::GetClipCursor(&clip));
  EXPECT_EQ(clip.right, ui::GetBackend().ScreenSize().cx);
  EXPECT_EQ(clip.bottom, ui::GetBackend().ScreenSize().cy);
}

// While another program holds the pointer the confining grab cannot be
// had: barriers round the rectangle still stop the device's moves, and go
// with the confinement.
TEST(X11Cursor, BarriersHoldThePointerWhileAnotherProgramGrabsIt) {
  uitest::PrivateDesktop desktop;
  Probe probe;
  ASSERT_TRUE(probe.ok());
  ui::HWND hwnd = ui::CreateWindowEx(0, "", "confining", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100,
                                     400, 300, nullptr, 0, nullptr, ui::DefWindowProc);
  ui::UpdateWindow(hwnd);
  ui::GetBackend().Flush();
  MoveAndExpect(probe, MoveTo(30, 30), ui::POINT{30, 30});
  ASSERT_TRUE(probe.GrabPointer(true));
  const ui::RECT box{150, 150, 350, 300};
  ASSERT_TRUE(ui::ClipCursor(&box));
  ui::GetBackend().Flush();
  // Brought inside first: a barrier keeps the pointer on the side it is on.
  EXPECT_TRUE(uitest::PumpUntil([&] {
    const ui::POINT at = probe.Pointer();
    return at.x == 150 && at.y == 150;
  })) << Show(probe.Pointer());
  MoveAndExpect(probe, MoveBy(600, 0), ui::POINT{349, 150});
  MoveAndExpect(probe, MoveBy(0, 600), ui::POINT{349, 299});
  MoveAndExpect(probe, MoveBy(-600, 0), ui::POINT{150, 299});
  MoveAndExpect(probe, MoveBy(0, -600), ui::POINT{150, 150});
  ASSERT_TRUE(ui::ClipCursor(nullptr));
  ui::GetBackend().Flush();
  ASSERT_EQ(uitest::Tool(MoveBy(600, 0)).exit_code, 0);
  EXPECT_TRUE(uitest::PumpUntil([&] { return probe.Pointer().x >= 750; })) << Show(probe.Pointer());
  probe.GrabPointer(false);
  ui::DestroyWindow(hwnd);
}

// A program that ends while it confines the cursor, however abruptly,
// leaves the pointer free.
TEST(X11Cursor, AProgramThatEndsLetsThePointerGo) {
  uitest::PrivateDesktop desktop;
  Probe probe;
  ASSERT_TRUE(probe.ok());
  testsupport::TempDir dir{"quorvane-confine"};
  const auto said = dir.path() / "out.txt";
  testsupport::ProcessGuard::Options options;
  options.stdout_file = said;
  options.extra_env = {{"QUORVANE_DISPLAY", "x11"}};
  testsupport::ProcessGuard helper({QUORVANE_CONFINE_HELPER}, options);
  ASSERT_TRUE(uitest::PumpUntil([&] {
    std::ifstream in(said);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("confined") != std::string::npos || !helper.running();
  }));
  ASSERT_TRUE(helper.running());
  MoveAndExpect(probe, MoveTo(10, 10), ui::POINT{150, 150});
  ASSERT_EQ(kill(helper.pid(), SIGKILL), 0);
  EXPECT_NE(helper.Wait(std::chrono::seconds(30)), -1);
  MoveAndExpect(probe, MoveTo(10, 10), ui::POINT{10, 10});
}

// A window made while the cursor is hidden shows the empty picture too,
// and the cursor asked for once it is shown again.
TEST(X11Cursor, AWindowMadeWhileTheCursorIsHiddenShowsNothing) {
  testsupport::TempDir noThemes{"quorvane-cursors"};
  setenv("XCURSOR_PATH", noThemes.path().c_str(), 1);
  uitest::PrivateDesktop desktop;
  Probe probe;
  ASSERT_TRUE(probe.ok());
  const CursorImage arrow = probe.Glyph(68);
  CursorImage blank;
  blank.width = blank.height = 1;
  blank.pixels = {0};
  // A first window asks for the arrow, so that the layer has a cursor.
  auto asksForArrow = [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
    if (m == ui::WM_SETCURSOR) {
      ui::SetCursor(ui::LoadCursor(ui::IDC_ARROW));
      return 1;
    }
    return ui::DefWindowProc(h, m, w, l);
  };
  ui::HWND first = ui::CreateWindowEx(0, "", "first", ui::WS_POPUP | ui::WS_VISIBLE, 100, 400, 300,
                                      200, nullptr, 0, nullptr, asksForArrow);
  ui::UpdateWindow(first);
  ui::GetBackend().Flush();
  ASSERT_EQ(uitest::Tool(MoveTo(250, 500)).exit_code, 0);
  CursorImage shown;
  ASSERT_TRUE(uitest::PumpUntil([&] {
    ui::GetBackend().Flush();
    shown = probe.Shown();
    return shown == arrow;
  })) << shown.width
      << "x" << shown.height;

  EXPECT_EQ(ui::ShowCursor(0), -1);
  ui::HWND later = ui::CreateWindowEx(0, "", "later", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 300,
                                      200, nullptr, 0, nullptr, asksForArrow);
  ui::UpdateWindow(later);
  ui::GetBackend().Flush();
  ASSERT_EQ(uitest::Tool(MoveTo(250, 200)).exit_code, 0);
  ASSERT_TRUE(uitest::PumpUntil([&] {
    ui::GetBackend().Flush();
    shown = probe.Shown();
    return shown == blank;
  })) << shown.width
      << "x" << shown.height;
  EXPECT_EQ(ui::ShowCursor(1), 0);
  ASSERT_TRUE(uitest::PumpUntil([&] {
    ui::GetBackend().Flush();
    shown = probe.Shown();
    return shown == arrow;
  })) << shown.width
      << "x" << shown.height;
  ui::DestroyWindow(later);
  ui::DestroyWindow(first);
}
