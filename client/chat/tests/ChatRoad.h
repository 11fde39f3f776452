// The common ground of the chat road tests whose programs live beside a
// system tray: the test's own 2000 x 1000 desktop (its window manager and
// its panel's tray along the bottom) with the development server stack, the
// programs' icons in the tray and the message pop-up over them, and
// pictures of windows or parts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "testsupport/ProgramRoad.h"

namespace chatroad {

using namespace testsupport::road;

// The message pop-up over the tray: its width and its first row.
constexpr int kMsgTipWidth = 200, kMsgTipOneRowHeight = 60;
constexpr gdi::POINT kMsgTipFirstRow{100, 42};

class ChatRoadTest : public ProgramRoadTest {
 protected:
  // tray: the desktop's tray (a panel that reserves its strip, or one
  // that leaves the whole screen to the windows).
  explicit ChatRoadTest(const std::string& dirName,
                        testsupport::DesktopTray tray = testsupport::DesktopTray::Panel)
      : ProgramRoadTest(dirName), tray_(tray) {}

  void SetUp() override {
    StartDisplay(2000, 1000, tray_);
    ASSERT_NO_FATAL_FAILURE(StartStack());
  }

  // A picture of the window, or of that part of it.
  std::optional<gdi::Bitmap> Look(const std::string& window, const std::optional<gdi::RECT>& part) {
    auto shot = Capture(window, dir_.path() / "look.png");
    if (!shot) return std::nullopt;
    if (!part) return shot;
    return shot->CloneRect(*part);
  }

  // The programs' icons in the tray: small windows of the program's name.
  static std::vector<std::string> TrayIcons() {
    std::vector<std::string> icons;
    for (const std::string& w :
         Lines(Tool({"xdotool", "search", "--onlyvisible", "--name", "^Quorvane$"}).output)) {
      const Geometry g = WindowGeometry(w);
      if (g.width > 0 && g.width <= 64 && g.height <= 64) icons.push_back(w);
    }
    return icons;
  }

  // The one program's tray icon once the tray took it in, or "".
  static std::string TrayIcon() {
    std::vector<std::string> icons;
    WaitFor([&] { return !(icons = TrayIcons()).empty(); });
    return icons.empty() ? std::string() : icons.back();
  }

  // The pop-up the pointer over the tray icon shows, or "".
  static std::string ShowMsgTip(Program& program, const std::string& icon) {
    std::string tip;
    WaitFor([&] {
      // Moves over the icon, as a hovering pointer makes them.
      const Geometry g = WindowGeometry(icon);
      for (int dy : {-1, 1})
        Tool({"xdotool", "mousemove", "--window", icon, std::to_string(g.width / 2),
              std::to_string(g.height / 2 + dy)});
      // One row under its title at least.
      tip.clear();
      for (const std::string& w : ShownWindows(program.pid())) {
        const Geometry t = WindowGeometry(w);
        if (t.width == kMsgTipWidth && t.height >= kMsgTipOneRowHeight) tip = w;
      }
      return !tip.empty();
    });
    return tip;
  }

  testsupport::DesktopTray tray_;
};

}  // namespace chatroad
