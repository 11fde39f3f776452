// A desktop on a test's private X server, as a person's has one: a window
// manager and, unless asked otherwise, a system tray along the bottom edge
// (trayer). The window manager is openbox, or the one QUORVANE_ROAD_WM
// names: "xfwm4" (Xfce's, without its compositor) or "mutter" (GNOME's, on
// X11). Each runs in a D-Bus session of its own (dbus-run-session) with a
// home and XDG folders under the given folder, never the user's. Both are
// stopped when the object dies.
#pragma once

#include <filesystem>
#include <string>

#include "testsupport/PrivateDisplay.h"
#include "testsupport/Process.h"

namespace testsupport {

enum class DesktopTray {
  // No system tray at all.
  None,
  // A panel that reserves its strip (a dock with a strut), as a desktop's
  // panel does: the work area leaves it out.
  Panel,
  // A tray that reserves nothing: the work area is the whole screen.
  Loose,
};

// The height of the tray's strip along the bottom of the screen.
constexpr int kDesktopTrayHeight = 24;

// The window manager the road tests run under: QUORVANE_ROAD_WM, openbox
// when it is unset or empty; throws std::runtime_error for a name it does
// not know.
std::string RoadWindowManager();

class Desktop {
 public:
  // Starts RoadWindowManager() on the display and waits until it has
  // announced itself on the root window, then the tray (StartTray); throws
  // std::runtime_error (with the logs) when either does not come up.
  // `folder` holds their homes and logs. The display must be this
  // process's (PrivateDisplay::UseInThisProcess).
  Desktop(const PrivateDisplay& display, const std::filesystem::path& folder, DesktopTray tray);
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Starts a tray of that kind on a desktop that has none yet (a panel
  // that comes after the programs) and waits until it shows.
  void StartTray(DesktopTray tray);

  const std::string& windowManager() const { return windowManager_; }
  DesktopTray tray() const { return tray_; }
  // What the window manager wrote, for failure messages.
  std::string Log() const;

 private:
  std::string display_;
  std::string windowManager_;
  DesktopTray tray_ = DesktopTray::None;
  std::filesystem::path folder_;
  ProcessGuard manager_;
  ProcessGuard trayProcess_;
};

}  // namespace testsupport
