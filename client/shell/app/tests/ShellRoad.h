// The common ground of the shell's road tests: the running Quorvane on the
// test's own 1920 x 1080 desktop with the development server stack, and
// what those tests set up on that desktop or look at in it (a panel's tray
// that comes later, the about box, pictures for failure messages).
#pragma once

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "testsupport/ProgramRoad.h"

namespace shellroad {

using namespace testsupport::road;

class ShellRoadTest : public ProgramRoadTest {
 protected:
  // `evidencePrefix` starts the names of the pictures Evidence keeps;
  // `tray`: the desktop's tray.
  ShellRoadTest(const std::string& dirName, std::string evidencePrefix,
                testsupport::DesktopTray tray = testsupport::DesktopTray::Panel)
      : ProgramRoadTest(dirName), evidencePrefix_(std::move(evidencePrefix)), tray_(tray) {}

  void SetUp() override {
    StartDisplay(1920, 1080, tray_);
    ASSERT_NO_FATAL_FAILURE(StartStack());
  }

  // A panel along the bottom with an XEmbed tray, which the work area
  // leaves out, for a desktop that started without one.
  void StartPanelTray() { desktop_->StartTray(testsupport::DesktopTray::Panel); }

  // A picture of the window kept for a failure message.
  std::string Evidence(const std::string& window, const std::string& name) {
    const fs::path file = fs::path(::testing::TempDir()) / (evidencePrefix_ + name + ".png");
    return Capture(window, file) ? "; the picture is in " + file.string() : std::string();
  }

  // The about box (320 x 200), opened from the main menu's last row, "关于"
  // (rows 25 high inside a 4-pixel bottom frame), and closed again by its ×
  // button: its place, which the program centres on the main window as it
  // knows it.
  std::optional<Geometry> AboutBox(Program& program, const std::string& main) {
    std::set<std::string> before;
    for (const std::string& w : ShownWindows(program.pid())) before.insert(w);
    auto newWindow = [&](int width) {
      std::string found;
      for (const std::string& w : ShownWindows(program.pid()))
        if (!before.count(w) && (width == 0 || WindowGeometry(w).width == width)) found = w;
      return found;
    };
    ClickToFocus(main, kMainQuietSpot.x, kMainQuietSpot.y);
    std::string menu;
    const bool opened = WaitFor([&] {
      Click(main, 156, 42);
      return WaitFor([&] { return !(menu = newWindow(0)).empty(); }, std::chrono::seconds(3));
    });
    EXPECT_TRUE(opened) << WindowList(program.pid()) << Evidence(main, "main-menu");
    if (!opened) return std::nullopt;
    const Geometry m = WindowGeometry(menu);
    for (const std::string& w : ShownWindows(program.pid())) before.insert(w);
    Click(menu, m.width / 2, m.height - 4 - 12);
    std::string about;
    const bool shown = WaitFor([&] { return !(about = newWindow(320)).empty(); });
    EXPECT_TRUE(shown) << WindowList(program.pid());
    if (!shown) return std::nullopt;
    const Geometry a = WindowGeometry(about);
    EXPECT_TRUE(WaitFor([&] {
      Click(about, 304, 13);
      return WaitFor(
          [&] {
            const auto windows = ShownWindows(program.pid());
            return std::find(windows.begin(), windows.end(), about) == windows.end();
          },
          std::chrono::seconds(3));
    }));
    return a;
  }

 private:
  std::string evidencePrefix_;
  testsupport::DesktopTray tray_;
};

}  // namespace shellroad
