// The program's windows under a real window manager (openbox) on a private
// X server: what the window manager reads about them, read back with xprop.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PrivateDesktop.h"
#include "gdi/Region.h"
#include "ui/Window.h"

namespace {

// openbox on the private display, in a private home; ready once it has
// announced itself on the root window.
class WindowManager {
 public:
  explicit WindowManager(const testsupport::PrivateDisplay& display) {
    testsupport::ProcessGuard::Options options;
    options.extra_env = {{"DISPLAY", display.name()},
                         {"HOME", home_.path().string()},
                         {"XDG_CONFIG_HOME", (home_.path() / "config").string()}};
    options.stdout_file = home_.path() / "openbox.log";
    options.stderr_file = home_.path() / "openbox.log";
    server_ = testsupport::ProcessGuard({"openbox", "--sm-disable"}, options);
  }
  bool Ready() {
    auto r = uitest::Tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
    return r.output.find("window id") != std::string::npos;
  }
  bool running() { return server_.running(); }
  std::string Log() const {
    std::ifstream in(home_.path() / "openbox.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  testsupport::TempDir home_{"quorvane-openbox"};
  testsupport::ProcessGuard server_;
};

std::string XIdOf(const std::string& title) {
  auto r = uitest::Tool({"xdotool", "search", "--name", "^" + title + "$"});
  return r.exit_code == 0 ? r.output.substr(0, r.output.find('\n')) : std::string();
}

std::string Prop(const std::string& id, const std::string& name) {
  return uitest::Tool({"xprop", "-id", id, name}).output;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

ui::HWND Make(const char* cls, const char* title, ui::DWORD style, ui::DWORD exStyle,
              ui::HWND owner, int x) {
  return ui::CreateWindowEx(exStyle, cls, title, style, x, 100, 120, 80, owner, 0, nullptr,
                            ui::DefWindowProc);
}

}  // namespace

TEST(X11WindowManager, PropertiesAtCreationReadBackUnderOpenbox) {
  uitest::PrivateDesktop desktop;
  WindowManager wm(desktop.display());
  ASSERT_TRUE(uitest::PumpUntil([&] { return wm.Ready() || !wm.running(); }));
  ASSERT_TRUE(wm.running());
  ui::HWND main = Make("", "Main", ui::WS_POPUP | ui::WS_CAPTION | ui::WS_VISIBLE, 0, nullptr, 50);
  ui::HWND owned = Make("", "Owned", ui::WS_POPUP | ui::WS_CAPTION | ui::WS_VISIBLE, 0, main, 200);
  ui::HWND menu = Make("", "Menu", ui::WS_POPUP,
                       ui::WS_EX_TOPMOST | ui::WS_EX_TOOLWINDOW | ui::WS_EX_NOACTIVATE, main, 350);
  ui::HWND tip = Make("tooltips_class32", "Tip", ui::WS_POPUP, ui::WS_EX_TOPMOST, main, 500);
  ui::GetBackend().Flush();
  const std::string mainId = XIdOf("Main"), ownedId = XIdOf("Owned");
  const std::string menuId = XIdOf("Menu"), tipId = XIdOf("Tip");
  ASSERT_FALSE(mainId.empty());
  ASSERT_FALSE(ownedId.empty());
  ASSERT_FALSE(menuId.empty());
  ASSERT_FALSE(tipId.empty());

  EXPECT_TRUE(Contains(Prop(mainId, "WM_CLASS"), "\"Quorvane\"")) << Prop(mainId, "WM_CLASS");
  EXPECT_TRUE(Contains(Prop(mainId, "_NET_WM_PID"), "= " + std::to_string(getpid())));
  EXPECT_TRUE(Contains(Prop(mainId, "_NET_WM_NAME"), "\"Main\""));
  EXPECT_TRUE(Contains(Prop(mainId, "WM_NAME"), "WM_NAME(STRING) = \"Main\"")) << Prop(mainId, "WM_NAME");
  // A title Latin-1 cannot hold keeps its characters in the old name too.
  ui::SetWindowText(main, "Quorvane - 登录");
  ui::GetBackend().Flush();
  EXPECT_TRUE(Contains(Prop(mainId, "WM_NAME"), "WM_NAME(UTF8_STRING)")) << Prop(mainId, "WM_NAME");
  EXPECT_TRUE(Contains(Prop(mainId, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_NORMAL"));

  const std::string transient = Prop(ownedId, "WM_TRANSIENT_FOR");
  char mainHex[32];
  std::snprintf(mainHex, sizeof mainHex, "0x%lx", std::stoul(mainId));
  EXPECT_TRUE(Contains(transient, std::string("window id # ") + mainHex)) << transient;
  EXPECT_TRUE(Contains(Prop(ownedId, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DIALOG"));

  EXPECT_TRUE(Contains(Prop(menuId, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_POPUP_MENU"));
  EXPECT_TRUE(Contains(Prop(tipId, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_TOOLTIP"));
  for (const auto& id : {menuId, tipId})
    EXPECT_TRUE(Contains(uitest::Tool({"xwininfo", "-id", id}).output,
                         "Override Redirect State: yes"))
        << id;

  // The icon the program gives its window.
  gdi::Bitmap picture(16, 16);
  picture.Fill(0xFF2060A0);
  ui::HICON icon = ui::CreateIconFromBitmap(picture);
  ui::SendMessage(main, ui::WM_SETICON, ui::ICON_BIG, reinterpret_cast<ui::LPARAM>(icon));
  ui::GetBackend().Flush();
  const std::string iconProp = Prop(mainId, "_NET_WM_ICON");
  EXPECT_TRUE(Contains(iconProp, "Icon (16 x 16)")) << iconProp.substr(0, 200);
  EXPECT_EQ(ui::SendMessage(main, ui::WM_GETICON, ui::ICON_BIG, 0),
            reinterpret_cast<ui::LRESULT>(icon));
  // Minimised is iconic for the window manager, and restored is normal.
  ui::ShowWindow(main, ui::SW_MINIMIZE);
  ui::GetBackend().Flush();
  EXPECT_TRUE(uitest::PumpUntil([&] { return Contains(Prop(mainId, "WM_STATE"), "Iconic"); }))
      << Prop(mainId, "WM_STATE");
  ui::ShowWindow(main, ui::SW_RESTORE);
  ui::GetBackend().Flush();
  EXPECT_TRUE(uitest::PumpUntil([&] { return Contains(Prop(mainId, "WM_STATE"), "Normal"); }))
      << Prop(mainId, "WM_STATE");

  for (ui::HWND h : {tip, menu, owned, main}) ui::DestroyWindow(h);
  ui::DestroyIcon(icon);
}

TEST(X11WindowManager, WorkAreaAndShapeComeFromTheDesktop) {
  uitest::PrivateDesktop desktop;
  // A panel along the top, as a desktop would announce it.
  ASSERT_EQ(uitest::Tool({"xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set",
                          "_NET_WORKAREA", "0, 30, 1280, 994"})
                .exit_code,
            0);
  EXPECT_EQ(ui::GetWorkArea(), (ui::RECT{0, 30, 1280, 1024}));

  ui::HWND h = Make("", "Shaped", ui::WS_POPUP | ui::WS_VISIBLE, 0, nullptr, 100);
  gdi::Region shape(ui::RECT{10, 10, 60, 40});
  ui::SetWindowRgn(h, &shape, 1);
  ui::GetBackend().Flush();
  const std::string id = XIdOf("Shaped");
  ASSERT_FALSE(id.empty());
  const std::string info = uitest::Tool({"xwininfo", "-shape", "-id", id}).output;
  EXPECT_TRUE(Contains(info, "Window shape extents:  50x30+10+10")) << info;
  ui::DestroyWindow(h);
}

// Moved and sized by another program: the window layer follows.
TEST(X11WindowManager, MovesByOthersAreFollowed) {
  uitest::PrivateDesktop desktop;
  std::vector<ui::UINT> seen;
  ui::HWND h = ui::CreateWindowEx(0, "", "Moved", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 120,
                                  80, nullptr, 0, nullptr,
                                  [&](ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
                                    if (m == ui::WM_MOVE || m == ui::WM_SIZE) seen.push_back(m);
                                    return ui::DefWindowProc(w, m, wp, lp);
                                  });
  ui::GetBackend().Flush();
  const std::string id = XIdOf("Moved");
  ASSERT_FALSE(id.empty());
  seen.clear();
  ASSERT_EQ(uitest::Tool({"xdotool", "windowmove", id, "300", "200", "windowsize", id, "150",
                          "90"})
                .exit_code,
            0);
  ui::RECT r{};
  ASSERT_TRUE(uitest::PumpUntil([&] {
    ui::GetWindowRect(h, &r);
    return r == ui::RECT{300, 200, 450, 290};
  })) << r.left << "," << r.top << " " << r.Width() << "x" << r.Height();
  EXPECT_FALSE(seen.empty());
  // The program's own moves still go through.
  ui::SetWindowPos(h, nullptr, 50, 60, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
  ui::GetBackend().Flush();
  ASSERT_TRUE(uitest::PumpUntil([&] {
    auto g = uitest::Tool({"xdotool", "getwindowgeometry", id}).output;
    return g.find("Position: 50,60") != std::string::npos;
  }));
  ui::GetWindowRect(h, &r);
  EXPECT_EQ(r, (ui::RECT{50, 60, 200, 150}));
  ui::DestroyWindow(h);
}

// A layered window gets the 32-bit ARGB visual, and what UpdateLayeredWindow
// gives reaches the window with its alpha: read back from the window's own
// pixels (the server keeps an ARGB window in a pixmap of its own).
TEST(X11WindowManager, LayeredWindowsShowPerPixelAlpha) {
  uitest::PrivateDesktop desktop;
  WindowManager wm(desktop.display());
  ASSERT_TRUE(uitest::PumpUntil([&] { return wm.Ready() || !wm.running(); }));
  ASSERT_TRUE(wm.running());
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(conn));
  // A window asked to map while the window manager is still starting may be
  // left alone: a window of the test's own, mapped until it is managed, says
  // the start is over.
  xcb_window_t probe = xcb_generate_id(conn);
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, probe,
                    xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root, 0, 0, 10, 10, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  ASSERT_TRUE(uitest::PumpUntil([&] {
    xcb_map_window(conn, probe);
    auto* a = xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, probe), nullptr);
    bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    return viewable;
  })) << wm.Log();
  xcb_destroy_window(conn, probe);
  // The test stands in for a compositor (it owns the screen's compositing
  // selection): the window's pixels go to the server as they are, alpha and
  // all, for the compositor to blend.
  {
    const char name[] = "_NET_WM_CM_S0";
    auto* atom = xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, sizeof(name) - 1, name), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_window_t cm = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, cm, xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root,
                      -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(conn, cm, atom->atom, XCB_CURRENT_TIME);
    free(atom);
    free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));  // a round trip
  }
  ui::HWND plain = Make("", "Plain", ui::WS_POPUP | ui::WS_VISIBLE, 0, nullptr, 300);
  ui::HWND layered = Make("", "Layered", ui::WS_POPUP | ui::WS_VISIBLE, ui::WS_EX_LAYERED,
                          nullptr, 100);
  gdi::Bitmap picture(40, 20);
  picture.Fill(0xFF0000FF);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) picture.SetPixel(x, y, 0x80FF0000);  // half-transparent red
  gdi::DC memory(&picture);
  ui::SIZE size{40, 20};
  gdi::BLENDFUNCTION blend{0, 0, 255, gdi::AC_SRC_ALPHA};
  ASSERT_TRUE(ui::UpdateLayeredWindow(layered, nullptr, nullptr, &size, &memory, nullptr, 0, &blend,
                                      ui::ULW_ALPHA));
  ui::GetBackend().Flush();
  const std::string id = XIdOf("Layered"), plainId = XIdOf("Plain");
  ASSERT_FALSE(id.empty());
  ASSERT_FALSE(plainId.empty());
  // The window manager maps and sizes the window in its own time.
  std::string info;
  ASSERT_TRUE(uitest::PumpUntil([&] {
    info = uitest::Tool({"xwininfo", "-id", id}).output;
    return Contains(info, "IsViewable") && Contains(info, "Width: 40");
  })) << info << wm.Log();
  EXPECT_TRUE(Contains(info, "Depth: 32")) << info;
  EXPECT_TRUE(Contains(uitest::Tool({"xwininfo", "-id", plainId}).output, "Depth: 24"));

  auto pixel = [&](int x, int y) -> uint32_t {
    auto* r = xcb_get_image_reply(
        conn,
        xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_window_t>(std::stoul(id)),
                      static_cast<int16_t>(x), static_cast<int16_t>(y), 1, 1, ~0u),
        nullptr);
    if (!r) return 0xDEADBEEF;
    uint32_t v = 0;
    if (r->depth == 32 && xcb_get_image_data_length(r) >= 4)
      std::memcpy(&v, xcb_get_image_data(r), 4);
    free(r);
    return v;
  };
  // Premultiplied, as an ARGB visual holds it: half of 0xFF red is 0x80.
  // Shown once mapped (the server asks for the pixels again then).
  uint32_t half = 0;
  EXPECT_TRUE(uitest::PumpUntil([&] {
    ui::GetBackend().Flush();
    return (half = pixel(5, 5)) == 0x80800000u;
  })) << std::hex << half;
  EXPECT_EQ(pixel(30, 15), 0xFF0000FFu);
  // A newer picture replaces the old one, alpha and all.
  picture.Fill(0x40FFFFFF);
  ASSERT_TRUE(ui::UpdateLayeredWindow(layered, nullptr, nullptr, nullptr, &memory, nullptr, 0,
                                      &blend, ui::ULW_ALPHA));
  ui::GetBackend().Flush();
  EXPECT_EQ(pixel(5, 5), 0x40404040u);
  xcb_disconnect(conn);
  ui::DestroyWindow(layered);
  ui::DestroyWindow(plain);
}
