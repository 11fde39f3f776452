// A test's own X server, and the loop helpers for windows on it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Pump.h"
#include "testsupport/PrivateDisplay.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"
#include "ui/Display.h"
#include "ui/Message.h"

namespace uitest {

// Starts the private display and points this process at it; must come
// before the first window (the backend connects once per process).
class PrivateDesktop {
 public:
  PrivateDesktop() {
    display_.UseInThisProcess();
    // The window layer's X connection lives as long as the process; the
    // server stops with this object, and a last write to it must fail
    // rather than kill the test.
    std::signal(SIGPIPE, SIG_IGN);
  }
  const testsupport::PrivateDisplay& display() const { return display_; }

 private:
  testsupport::PrivateDisplay display_;
};

// A real input-method server (fcitx5) on the private display, in its own
// D-Bus session, configured in a private folder so that pinyin is active in
// every input context from the start (or, with activeByDefault false, only
// once the user switches it on with Ctrl+Space, so that plain text can be
// typed first). It speaks XIM to this process, which must have XMODIFIERS
// set ("@im=fcitx") before its first window.
class PinyinServer {
 public:
  explicit PinyinServer(const testsupport::PrivateDisplay& display, bool activeByDefault = true) {
    namespace fs = std::filesystem;
    const fs::path config = home_.path() / "config" / "fcitx5";
    fs::create_directories(config / "conf");
    Write(config / "profile",
          "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
          "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
          "[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n"
          "[GroupOrder]\n0=Default\n");
    Write(config / "config", std::string("[Behavior]\nActiveByDefault=") +
                                 (activeByDefault ? "True" : "False") + "\nShareInputState=All\n");
    // Composition shown by the program (on-the-spot), not by the server.
    Write(config / "conf" / "xim.conf", "UseOnTheSpot=True\n");
    testsupport::ProcessGuard::Options options;
    options.extra_env = {{"DISPLAY", display.name()},
                         {"HOME", home_.path().string()},
                         {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                         {"XDG_DATA_HOME", (home_.path() / "data").string()},
                         {"XDG_CACHE_HOME", (home_.path() / "cache").string()}};
    options.stdout_file = home_.path() / "fcitx5.log";
    options.stderr_file = home_.path() / "fcitx5.log";
    server_ = testsupport::ProcessGuard(
        {"dbus-run-session", "--", "fcitx5", "--disable=all",
         "--enable=xcb,xim,dbus,keyboard,pinyin,pinyinhelper,punctuation,classicui,imselector,spell"},
        options);
    // As on a desktop, the input method is up before the program: a program
    // finds it in the root window's XIM_SERVERS list, and one that starts
    // while the server is still registering there may never see it. The
    // bound only stops a hang; the test's own checks report a server that
    // did not come.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (server_.running() && std::chrono::steady_clock::now() < deadline &&
           testsupport::RunProgram({"xprop", "-display", display.name(), "-root", "XIM_SERVERS"})
                   .output.find("@server=fcitx") == std::string::npos) {
      // The list has no change event a test can wait on without an X
      // connection of its own: looked at again shortly.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  bool running() { return server_.running(); }
  // Stops the server where it is (as a hung server would be), or lets it go
  // on; false when its process was not found.
  bool Pause(bool paused) {
    const pid_t pid = ServerPid();
    return pid > 0 && ::kill(pid, paused ? SIGSTOP : SIGCONT) == 0;
  }
  std::string Log() const {
    std::ifstream in(home_.path() / "fcitx5.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  // fcitx5 itself: the child of the session bus's runner so named.
  pid_t ServerPid() const {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // pid (comm) state ppid …
      const auto open = line.find('('), close = line.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      if (line.substr(open + 1, close - open - 1) != "fcitx5") continue;
      pid_t parent = 0;
      if (std::sscanf(line.c_str() + close + 1, " %*c %d", &parent) == 1 && parent == server_.pid())
        return static_cast<pid_t>(std::stol(line.substr(0, open)));
    }
    return -1;
  }
  static void Write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file) << text;
  }
  testsupport::TempDir home_{"quorvane-fcitx5"};
  testsupport::ProcessGuard server_;
};

// Runs a tool (xdotool, xprop) on the private display; its output.
inline testsupport::RunResult Tool(const std::vector<std::string>& argv) {
  return testsupport::RunProgram(argv);
}

}  // namespace uitest
