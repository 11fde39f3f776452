// A flashed window as the desktop reads it: _NET_WM_STATE_DEMANDS_ATTENTION
// and the urgency hint of WM_HINTS, on a bare X server (written by the
// program) and under a window manager (openbox, asked by the program), and
// both gone once the window is activated.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "PrivateDesktop.h"
#include "Pump.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"
#include "ui/Display.h"
#include "ui/Flash.h"
#include "ui/Window.h"

namespace {

std::string XIdOf(const std::string& title) {
  auto r = uitest::Tool({"xdotool", "search", "--name", "^" + title + "$"});
  return r.exit_code == 0 ? r.output.substr(0, r.output.find('\n')) : std::string();
}

bool DemandsAttention(const std::string& id) {
  return uitest::Tool({"xprop", "-id", id, "_NET_WM_STATE"}).output.find(
             "_NET_WM_STATE_DEMANDS_ATTENTION") != std::string::npos;
}

// The urgency flag of the window's WM_HINTS, read with a connection of the
// test's own.
bool Urgent(const std::string& id) {
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(conn)) {
    xcb_disconnect(conn);
    return false;
  }
  const auto window = static_cast<xcb_window_t>(std::stoul(id));
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      conn, xcb_get_property(conn, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9), nullptr);
  bool urgent = false;
  if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
    urgent = (*static_cast<const uint32_t*>(xcb_get_property_value(r)) & (1u << 8)) != 0;
  free(r);
  xcb_disconnect(conn);
  return urgent;
}

ui::HWND MakeTop(const char* title, int x) {
  return ui::CreateWindowEx(0, "", title, ui::WS_POPUP | ui::WS_CAPTION | ui::WS_VISIBLE, x, 100,
                            120, 80, nullptr, 0, nullptr, ui::DefWindowProc);
}

// Flashes `back` while `front` is active, then activates it.
void FlashAndActivate(ui::HWND front, ui::HWND back, const std::string& backId) {
  ui::SetActiveWindow(front);
  ui::GetBackend().Flush();
  EXPECT_FALSE(DemandsAttention(backId));
  ui::FlashWindow(back, 1);
  ui::GetBackend().Flush();
  EXPECT_TRUE(uitest::PumpUntil([&] { return DemandsAttention(backId) && Urgent(backId); }))
      << uitest::Tool({"xprop", "-id", backId}).output;
  ui::SetActiveWindow(back);
  ui::GetBackend().Flush();
  EXPECT_TRUE(uitest::PumpUntil([&] { return !DemandsAttention(backId) && !Urgent(backId); }))
      << uitest::Tool({"xprop", "-id", backId}).output;
}

}  // namespace

TEST(X11Attention, AFlashedWindowDemandsAttentionOnABareServer) {
  uitest::PrivateDesktop desktop;
  ui::HWND front = MakeTop("Front", 50);
  ui::HWND back = MakeTop("Back", 300);
  ui::GetBackend().Flush();
  const std::string backId = XIdOf("Back");
  ASSERT_FALSE(backId.empty());
  FlashAndActivate(front, back, backId);
  // Stopped without an activation, the state goes too.
  ui::SetActiveWindow(front);
  ui::FlashWindow(back, 1);
  ui::GetBackend().Flush();
  ASSERT_TRUE(uitest::PumpUntil([&] { return DemandsAttention(backId); }));
  ui::FlashWindow(back, 0);
  ui::GetBackend().Flush();
  EXPECT_TRUE(uitest::PumpUntil([&] { return !DemandsAttention(backId) && !Urgent(backId); }));
  ui::DestroyWindow(back);
  ui::DestroyWindow(front);
}

TEST(X11Attention, AFlashedWindowDemandsAttentionUnderAWindowManager) {
  uitest::PrivateDesktop desktop;
  testsupport::TempDir home("quorvane-openbox");
  testsupport::ProcessGuard::Options options;
  options.extra_env = {{"DISPLAY", desktop.display().name()},
                       {"HOME", home.path().string()},
                       {"XDG_CONFIG_HOME", (home.path() / "config").string()}};
  options.stdout_file = home.path() / "openbox.log";
  options.stderr_file = home.path() / "openbox.log";
  testsupport::ProcessGuard openbox({"openbox", "--sm-disable"}, options);
  ASSERT_TRUE(uitest::PumpUntil([&] {
    return uitest::Tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).output.find("window id") !=
               std::string::npos ||
           !openbox.running();
  }));
  ASSERT_TRUE(openbox.running());
  // A window asked to map while openbox is still starting may be left
  // alone: a window of the test's own, mapped until it is viewable, says
  // the start is over.
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(conn));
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
  }));
  xcb_destroy_window(conn, probe);
  xcb_disconnect(conn);
  ui::HWND front = MakeTop("Front", 50);
  ui::HWND back = MakeTop("Back", 300);
  ui::GetBackend().Flush();
  std::string backId;
  // Managed once openbox has framed it (it writes the window's WM_STATE).
  ASSERT_TRUE(uitest::PumpUntil([&] {
    backId = XIdOf("Back");
    return !backId.empty() &&
           uitest::Tool({"xprop", "-id", backId, "WM_STATE"}).output.find("Normal") !=
               std::string::npos;
  }));
  FlashAndActivate(front, back, backId);
  ui::DestroyWindow(back);
  ui::DestroyWindow(front);
}
