// The window managers of the desktops people run (openbox, Xfce's xfwm4,
// GNOME's mutter), each started on a test's private display in a private
// home, for tests of what the window layer asks of them and what they do.
#pragma once

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PrivateDesktop.h"
#include "Pump.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"

namespace uitest {

enum class WindowManagerKind { Openbox, Xfwm4, Mutter };

inline std::string NameOf(WindowManagerKind kind) {
  switch (kind) {
    case WindowManagerKind::Openbox:
      return "openbox";
    case WindowManagerKind::Xfwm4:
      return "xfwm4";
    case WindowManagerKind::Mutter:
      return "mutter";
  }
  return "?";
}

// One window manager on the display. xfwm4 and mutter run in a D-Bus
// session of their own, as on their desktops (xfwm4 reads its settings
// there); xfwm4 without its compositor, mutter as an X11 window manager.
class RealWindowManager {
 public:
  RealWindowManager(const testsupport::PrivateDisplay& display, WindowManagerKind kind) {
    testsupport::ProcessGuard::Options options;
    options.extra_env = {{"DISPLAY", display.name()},
                         {"HOME", home_.path().string()},
                         {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                         {"XDG_DATA_HOME", (home_.path() / "data").string()},
                         {"XDG_CACHE_HOME", (home_.path() / "cache").string()},
                         {"XDG_RUNTIME_DIR", home_.path().string()}};
    options.stdout_file = home_.path() / "wm.log";
    options.stderr_file = home_.path() / "wm.log";
    std::vector<std::string> argv;
    switch (kind) {
      case WindowManagerKind::Openbox:
        argv = {"openbox", "--sm-disable"};
        break;
      case WindowManagerKind::Xfwm4:
        argv = {"dbus-run-session", "--", "xfwm4", "--compositor=off"};
        break;
      case WindowManagerKind::Mutter:
        argv = {"dbus-run-session", "--", "mutter", "--x11", "--replace", "--sm-disable"};
        break;
    }
    server_ = testsupport::ProcessGuard(argv, options);
  }

  // Waits until the manager has announced itself and manages a window of
  // the test's own (a window mapped while it is still starting may be left
  // alone); false when it ended or never came.
  bool WaitReady() {
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn)) {
      xcb_disconnect(conn);
      return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    const xcb_window_t probe = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    const bool ready = PumpUntil([&] {
      if (!server_.running()) return true;
      if (Tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).output.find("window id") ==
          std::string::npos)
        return false;
      xcb_map_window(conn, probe);
      xcb_flush(conn);
      // Managed: the manager put it into a frame of its own.
      auto* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, probe), nullptr);
      const bool framed = tree && tree->parent != root;
      free(tree);
      return framed;
    });
    xcb_destroy_window(conn, probe);
    xcb_disconnect(conn);
    return ready && server_.running();
  }

  bool running() { return server_.running(); }
  std::string Log() const {
    std::ifstream in(home_.path() / "wm.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  testsupport::TempDir home_{"quorvane-wm"};
  testsupport::ProcessGuard server_;
};

}  // namespace uitest
