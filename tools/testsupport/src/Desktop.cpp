#include "testsupport/Desktop.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Looks again until cond holds or `seconds` pass. What is looked at is
// another process's window: there is no event this process could wait on.
bool WaitFor(const std::function<bool()>& cond, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The command line of each window manager, as its desktop starts it with
// nothing else of that desktop running.
std::vector<std::string> ManagerCommand(const std::string& name) {
  if (name == "openbox") return {"openbox", "--sm-disable"};
  if (name == "xfwm4") return {"xfwm4", "--compositor=off"};
  if (name == "mutter") return {"mutter", "--x11", "--replace", "--sm-disable"};
  throw std::runtime_error("QUORVANE_ROAD_WM names no window manager the tests know: " + name);
}

}  // namespace

std::string RoadWindowManager() {
  const char* name = std::getenv("QUORVANE_ROAD_WM");
  const std::string chosen = name && *name ? name : "openbox";
  ManagerCommand(chosen);
  return chosen;
}

Desktop::Desktop(const PrivateDisplay& display, const fs::path& folder, DesktopTray tray)
    : display_(display.name()), windowManager_(RoadWindowManager()), folder_(folder) {
  const fs::path home = folder_ / "home";
  for (const char* sub : {"config", "data", "cache", "run"}) fs::create_directories(home / sub);
  fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
  ProcessGuard::Options options;
  options.extra_env = {{"DISPLAY", display.name()},
                       {"HOME", home.string()},
                       {"XDG_CONFIG_HOME", (home / "config").string()},
                       {"XDG_DATA_HOME", (home / "data").string()},
                       {"XDG_CACHE_HOME", (home / "cache").string()},
                       {"XDG_RUNTIME_DIR", (home / "run").string()},
                       // Settings stay in the process (no dconf service), and
                       // no accessibility bus is started beside the session's.
                       {"GSETTINGS_BACKEND", "memory"},
                       {"NO_AT_BRIDGE", "1"}};
  options.stdout_file = folder_ / "window-manager.log";
  options.stderr_file = folder_ / "window-manager.log";
  std::vector<std::string> argv{"dbus-run-session", "--"};
  for (std::string& word : ManagerCommand(windowManager_)) argv.push_back(std::move(word));
  manager_ = ProcessGuard(argv, options);
  // Ready once it has put its check window on the root, as EWMH has a
  // window manager announce itself.
  if (!WaitFor(
          [&] {
            return RunProgram(
                       {"xprop", "-display", display.name(), "-root", "_NET_SUPPORTING_WM_CHECK"})
                           .output.find("window id") != std::string::npos ||
                   !manager_.running();
          },
          60) ||
      !manager_.running())
    throw std::runtime_error(windowManager_ + " did not start: " + Log());

  if (tray != DesktopTray::None) StartTray(tray);
}

void Desktop::StartTray(DesktopTray tray) {
  if (tray_ != DesktopTray::None || tray == DesktopTray::None)
    throw std::logic_error("a desktop has one tray");
  tray_ = tray;
  ProcessGuard::Options trayOptions;
  trayOptions.extra_env = {
      {"DISPLAY", display_}, {"HOME", (folder_ / "home").string()}, {"NO_AT_BRIDGE", "1"}};
  trayOptions.stdout_file = folder_ / "tray.log";
  trayOptions.stderr_file = folder_ / "tray.log";
  const std::string reserves = tray_ == DesktopTray::Panel ? "true" : "false";
  // A panel the screen's width, as a desktop's is: a strip only as wide as
  // its icons in the corner reads to some window managers (mutter) as one
  // along the right edge.
  // A tray that shows no window is started again: when many desktops start
  // on a loaded machine at once, one can stay without its window.
  for (int attempt = 0; attempt < 3; ++attempt) {
    trayProcess_ =
        ProcessGuard({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "percent",
                      "--width", "100", "--height", std::to_string(kDesktopTrayHeight),
                      "--SetDockType", reserves, "--SetPartialStrut", reserves},
                     trayOptions);
    if (WaitFor(
            [&] {
              return !RunProgram({"xdotool", "search", "--onlyvisible", "--class", "trayer"})
                          .output.empty() ||
                     !trayProcess_.running();
            },
            30) &&
        trayProcess_.running())
      return;
  }
  throw std::runtime_error("the tray did not start: " + ReadText(folder_ / "tray.log"));
}

std::string Desktop::Log() const { return ReadText(folder_ / "window-manager.log"); }

}  // namespace testsupport
