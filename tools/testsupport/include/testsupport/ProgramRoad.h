// The common ground of the tests that drive two running Quorvane programs on
// the test's own X server, only from outside, as a user would: X pointer and
// key events (xdotool), pictures of their windows (ImageMagick's import), the
// development server stack (devserver) started by the test, and alice and
// bob made friends, logged in through their login windows and opening each
// other from their contacts panes. The X server is a desktop: a window
// manager (openbox, or the one QUORVANE_ROAD_WM names) and a system tray,
// and the keyboard goes where the window manager gives it on a click.
//
// Three programs (alice, bob and carol) use MakeFriendsOf and DemoPassword.
//
// Header-only: the including test defines QV_PROGRAM and QV_DEVSERVER (the
// programs to start) and has the picture helpers ("Golden.h", "gdi/Codec.h")
// on its include path.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Golden.h"
#include "gdi/Codec.h"
#include "os/PasswordDigest.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/Desktop.h"
#include "testsupport/PrivateDisplay.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"

namespace testsupport::road {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bounds a hang only; every wait ends as soon as its condition holds.
constexpr auto kDeadline = std::chrono::seconds(60);
// How long a click that changed nothing is given before it is taken as
// lost and repeated.
constexpr auto kClickSettle = std::chrono::seconds(5);

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks again until cond holds or the deadline passes. What is looked at is
// another process's window or file: there is no event this process could
// wait on, so it is looked at again shortly.
inline bool WaitFor(const std::function<bool()>& cond, std::chrono::seconds deadline = kDeadline) {
  const auto end = Clock::now() + deadline;
  while (!cond()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

inline RunResult Tool(const std::vector<std::string>& argv) { return RunProgram(argv); }

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

inline Geometry WindowGeometry(const std::string& window) {
  Geometry g;
  for (const std::string& line : Lines(Tool({"xdotool", "getwindowgeometry", "--shell", window}).output)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = value;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.width = value;
    if (key == "HEIGHT") g.height = value;
  }
  return g;
}

// The work area of the first desktop as the window manager gives it
// (_NET_WORKAREA): the screen less the panels' strips.
inline Geometry WorkArea() {
  const std::string text = Tool({"xprop", "-root", "_NET_WORKAREA"}).output;
  Geometry g;
  const auto eq = text.find('=');
  if (eq == std::string::npos) return g;
  std::sscanf(text.c_str() + eq + 1, " %d, %d, %d, %d", &g.x, &g.y, &g.width, &g.height);
  return g;
}

// Whether the window covers the screen point (x, y), give or take `margin`
// pixels (a menu opens with its corner at the pointer).
inline bool WindowCovers(const std::string& window, int x, int y, int margin = 4) {
  const Geometry g = WindowGeometry(window);
  return x >= g.x - margin && x <= g.x + g.width + margin && y >= g.y - margin &&
         y <= g.y + g.height + margin;
}

// The shown top-level windows of a process.
inline std::vector<std::string> ShownWindows(pid_t pid) {
  return Lines(Tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}).output);
}

// A shown window of the process of that size (width 0: any), or "".
inline std::string ShownWindowOfSize(pid_t pid, int width, int height) {
  for (const std::string& w : ShownWindows(pid)) {
    const Geometry g = WindowGeometry(w);
    if ((width == 0 || g.width == width) && g.height == height) return w;
  }
  return {};
}

// The shown windows of a process with their places, for failure messages.
inline std::string WindowList(pid_t pid) {
  std::string list;
  for (const std::string& w : ShownWindows(pid)) {
    const Geometry g = WindowGeometry(w);
    list += w + " at " + std::to_string(g.x) + "," + std::to_string(g.y) + " size " +
            std::to_string(g.width) + "x" + std::to_string(g.height) + "\n";
  }
  return list;
}

// Whether the window demands attention (the window layer's flash, as the
// desktop reads it).
inline bool DemandsAttention(const std::string& window) {
  return Tool({"xprop", "-id", window, "_NET_WM_STATE"})
             .output.find("_NET_WM_STATE_DEMANDS_ATTENTION") != std::string::npos;
}

// Writes the picture as <dir>/<name>.png, to look at after a run.
inline void SaveShot(const gdi::Bitmap& picture, const fs::path& dir, const std::string& name) {
  std::vector<uint8_t> png;
  if (gdi::EncodeImage(picture, gdi::ImageFormat::Png, 100, png) != gdi::CodecError::None) return;
  fs::create_directories(dir);
  gditest::WriteFile(dir / (name + ".png"), png);
}

inline int Red(uint32_t p) { return (p >> 16) & 0xFF; }
inline int Green(uint32_t p) { return (p >> 8) & 0xFF; }
inline int Blue(uint32_t p) { return p & 0xFF; }

inline void Click(const std::string& window, int x, int y, int count = 1) {
  ASSERT_EQ(Tool({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y)})
                .exit_code,
            0);
  ASSERT_EQ(Tool({"xdotool", "click", "--repeat", std::to_string(count), "--delay", "60", "1"})
                .exit_code,
            0);
}

// The window the window manager names active (_NET_ACTIVE_WINDOW), as
// xdotool names windows; "" while none is.
inline std::string ActiveWindow() {
  const std::vector<std::string> lines = Lines(Tool({"xdotool", "getactivewindow"}).output);
  return lines.size() == 1 && lines[0].find_first_not_of("0123456789") == std::string::npos
             ? lines[0]
             : std::string();
}

// Brings the window forward with the keyboard as a person does: a click at
// (x, y) in it (a place where that click does no harm), which the window
// manager takes as the wish to work there. A click that left another window
// active (lost on a loaded machine) is made again a while later.
inline void ClickToFocus(const std::string& window, int x, int y) {
  EXPECT_TRUE(WaitFor([&] {
    Click(window, x, y);
    return WaitFor([&] { return ActiveWindow() == window; }, std::chrono::seconds(3));
  })) << "the window manager did not make "
      << window << " active on a click; active: " << ActiveWindow();
}

inline void Type(const std::string& text) {
  ASSERT_EQ(Tool({"xdotool", "type", "--delay", "40", text}).exit_code, 0);
}

inline void Key(const std::string& key) { ASSERT_EQ(Tool({"xdotool", "key", key}).exit_code, 0); }

// The window as the X server shows it.
inline std::optional<gdi::Bitmap> Capture(const std::string& window, const fs::path& file) {
  if (Tool({"import", "-window", window, "png:" + file.string()}).exit_code != 0) return std::nullopt;
  gdi::DecodedImage image;
  if (gdi::DecodeImage(gditest::ReadFile(file), image) != gdi::CodecError::None || image.frames.empty())
    return std::nullopt;
  return std::move(image.frames[0].bitmap);
}

// Volatile parts of a picture (clock times, a recorded length, live video):
// painted over in the picture and in its golden.
inline void Mask(gdi::Bitmap& picture, const std::vector<gdi::RECT>& masks) {
  for (const gdi::RECT& r : masks)
    for (int y = std::max(0L, long(r.top)); y < std::min(long(picture.Height()), long(r.bottom)); ++y)
      for (int x = std::max(0L, long(r.left)); x < std::min(long(picture.Width()), long(r.right)); ++x)
        picture.SetPixel(x, y, 0xFFFF00FFu);
}

inline bool UpdatingGoldens() {
  const char* update = std::getenv("QUORVANE_UPDATE_GOLDEN");
  return update && std::string(update) == "1";
}

// The share of pixels differing from the golden picture (1 when it cannot
// be read or its size differs).
inline double GoldenDifference(const gdi::Bitmap& picture, const fs::path& golden) {
  gdi::DecodedImage expected;
  if (gdi::DecodeImage(gditest::ReadFile(golden), expected) != gdi::CodecError::None ||
      expected.frames.empty())
    return 1;
  const double d = gditest::DifferingFraction(picture, expected.frames[0].bitmap, 40);
  return d < 0 ? 1 : d;
}

// Waits until the region of the window matches its golden picture (masks
// painted over); writes the golden instead when asked to, once the picture
// has stayed the same for `stableLooks` looks in a row. The window is
// captured into shotPath.
inline void ExpectRegionMatchesGolden(const std::string& window, const gdi::RECT& region,
                                      const std::vector<gdi::RECT>& masks,
                                      const fs::path& goldenPath, const fs::path& shotPath,
                                      int stableLooks) {
  const std::string golden = goldenPath.filename().string();
  std::optional<gdi::Bitmap> last;
  double difference = 1;
  int same = 0;
  const bool matched = WaitFor([&] {
    auto shot = Capture(window, shotPath);
    if (!shot) return false;
    gdi::Bitmap part = shot->CloneRect(region);
    Mask(part, masks);
    if (UpdatingGoldens()) {
      same = last && gditest::DifferingFraction(part, *last, 0) == 0 ? same + 1 : 0;
      last = std::move(part);
      return same >= stableLooks;
    }
    difference = GoldenDifference(part, goldenPath);
    last = std::move(part);
    return difference <= 0.0005;
  });
  ASSERT_TRUE(last.has_value()) << "no picture of " << golden;
  std::vector<uint8_t> png;
  ASSERT_EQ(gdi::EncodeImage(*last, gdi::ImageFormat::Png, 100, png), gdi::CodecError::None);
  if (UpdatingGoldens()) {
    gditest::WriteFile(goldenPath, png);
    return;
  }
  const fs::path actual = fs::path(::testing::TempDir()) / ("actual-" + golden);
  if (!matched) gditest::WriteFile(actual, png);
  EXPECT_TRUE(matched) << golden << " differs in " << difference * 100 << "% of its pixels; "
                       << "written to " << actual;
}

// One running Quorvane with its own folders, as its user starts it.
class Program {
 public:
  // extraEnv: more environment for the program (an input method, say).
  Program(const fs::path& root, std::string user, const std::string& display,
          std::map<std::string, std::string> extraEnv = {})
      : root_(root), user_(std::move(user)), display_(display), extraEnv_(std::move(extraEnv)) {
    for (const char* sub : {"home", "data", "config", "cache", "run"}) fs::create_directories(root_ / sub);
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
  }

  // run numbers the output files of one start ("stderr-2.txt"); 0 leaves
  // the number out ("stderr.txt").
  void Start(uint16_t gatePort, const fs::path& ca, int run = 0) {
    ProcessGuard::Options options;
    options.extra_env = {{"DISPLAY", display_},
                         {"QUORVANE_DISPLAY", "x11"},
                         {"HOME", (root_ / "home").string()},
                         {"XDG_DATA_HOME", (root_ / "data").string()},
                         {"XDG_CONFIG_HOME", (root_ / "config").string()},
                         {"XDG_CACHE_HOME", (root_ / "cache").string()},
                         {"XDG_RUNTIME_DIR", (root_ / "run").string()}};
    options.extra_env.insert(extraEnv_.begin(), extraEnv_.end());
    const std::string suffix = run == 0 ? std::string() : "-" + std::to_string(run);
    options.stderr_file = root_ / ("stderr" + suffix + ".txt");
    options.stdout_file = root_ / ("stdout" + suffix + ".txt");
    options.stop_timeout = std::chrono::milliseconds(10000);
    log_ = options.stderr_file;
    process_ = ProcessGuard({QV_PROGRAM, "--server", "127.0.0.1:" + std::to_string(gatePort), "--ca",
                             ca.string(), "--account",
                             account_.empty() ? user_ + "@example.org" : account_},
                            options);
  }
  // The account the login window is given (the default: the user's e-mail
  // address at example.org).
  void SetAccount(std::string account) { account_ = std::move(account); }
  void Stop() { process_.Stop(); }
  bool running() { return process_.running(); }
  pid_t pid() const { return process_.pid(); }
  std::string Log() const { return ReadText(log_); }
  const std::string& user() const { return user_; }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
  std::string user_;
  std::string display_;
  std::map<std::string, std::string> extraEnv_;
  std::string account_;
  fs::path log_;
  ProcessGuard process_;
};

// The password of a demo account of the development server stack.
// The password of an account: the stack's named ones, or one a test
// registered itself (RegisterAccount).
inline std::string DemoPassword(const std::string& user) {
  if (user == "alice") return "alice123";
  if (user == "bob") return "bob12345";
  if (user == "carol") return "carol123";
  return "road1234";
}

// Places in the windows, in window coordinates.
// The login window (skin 1176): the form (1144) sits at (1, 140).
constexpr int kLoginWidth = 260, kLoginHeight = 630;
constexpr gdi::POINT kPasswordField{1 + 130, 140 + 102};
constexpr gdi::POINT kLoginButton{1 + 130, 140 + 207};
// The password field's text row, from its left edge to near its right end.
constexpr gdi::POINT kPasswordFieldStart{1 + 22, 140 + 102};
constexpr gdi::POINT kPasswordFieldEnd{1 + 232, 140 + 102};
// The main window (skin 1182): the contacts pane at (8, 258), the chat host
// at (249, 36).
constexpr int kMainWidth = 980, kMainHeight = 730;
// The friends group's arrow, the first row under it.
constexpr gdi::POINT kGroupArrow{20, 331};
constexpr gdi::POINT kFirstFriend{80, 357};
constexpr gdi::RECT kChatHost{249, 36, 972, 723};
// A place in the main window where a click does nothing: the contacts
// tree's empty bottom.
constexpr gdi::POINT kMainQuietSpot{124, 700};
// The file dialog's folder line under its title, where a click does
// nothing; the name typed goes to its name field.
constexpr gdi::POINT kFileDialogQuietSpot{260, 42};

// The test's folder, X server and server stack; alice and bob.
class ProgramRoadTest : public ::testing::Test {
 protected:
  explicit ProgramRoadTest(const std::string& dirName) : dir_(dirName) {}

  // The test's own X server of that size, for this process and the
  // programs it starts, with its window manager and tray; a reader gone
  // away is a failed write, not a signal.
  void StartDisplay(int width, int height, DesktopTray tray = DesktopTray::Panel) {
    display_.emplace(width, height);
    display_->UseInThisProcess();
    std::signal(SIGPIPE, SIG_IGN);
    desktop_.emplace(*display_, dir_.path() / "desktop", tray);
  }

  // Starts the development server stack and reads its port, CA and domain.
  // The accounts alice, bob and carol by name, with no contacts (the tests
  // make them); `more`: further arguments of the stack.
  void StartStack(std::vector<std::string> more = {"--named-accounts"}) {
    ProcessGuard::Options options;
    options.stdout_file = dir_.path() / "devserver.txt";
    options.stderr_file = dir_.path() / "devserver-errors.txt";
    std::vector<std::string> argv{QV_DEVSERVER, "--ephemeral"};
    argv.insert(argv.end(), more.begin(), more.end());
    stack_ = ProcessGuard(argv, options);
    ASSERT_TRUE(WaitFor([&] {
      return ReadText(dir_.path() / "devserver.txt").find("\nhall-control-port ") != std::string::npos ||
             !stack_.running();
    }));
    const std::string out = ReadText(dir_.path() / "devserver.txt");
    ASSERT_TRUE(stack_.running()) << out << ReadText(dir_.path() / "devserver-errors.txt");
    for (const std::string& line : Lines(out)) {
      if (line.rfind("gate-port ", 0) == 0) gatePort_ = static_cast<uint16_t>(std::stoi(line.substr(10)));
      if (const auto at = line.find("CA certificate of the server:"); at != std::string::npos) {
        std::string path = line.substr(at + 29);
        path.erase(0, path.find_first_not_of(' '));
        ca_ = path;
      }
      if (const auto at = line.find("  domain "); at != std::string::npos && domain_.empty())
        domain_ = line.substr(at + 9);
    }
    ASSERT_NE(gatePort_, 0) << out;
    ASSERT_FALSE(domain_.empty()) << out;
    ASSERT_TRUE(fs::exists(ca_)) << out;
  }

  std::string Jid(const std::string& user) const { return user + "@" + domain_; }

  // One more account on the stack's server (a numeric one, as the
  // operator's are), with its DemoPassword.
  void RegisterAccount(const std::string& user) {
    fs::path log;
    for (const std::string& line : Lines(ReadText(dir_.path() / "devserver.txt")))
      if (const auto at = line.find("server log:"); at != std::string::npos) {
        std::string path = line.substr(at + 11);
        path.erase(0, path.find_first_not_of(' '));
        log = path;
      }
    ASSERT_FALSE(log.empty()) << "no server log in the stack's output";
    const RunResult r = RunProgram({"prosodyctl", "--config", (log.parent_path() / "prosody.cfg.lua").string(),
                                    "register", user, domain_, os::HashPassword(DemoPassword(user))});
    ASSERT_EQ(r.exit_code, 0) << r.output;
  }

  // The client driver's "connect" command for the stack.
  std::string DriverConnectCommand() const {
    return "connect 127.0.0.1 " + std::to_string(gatePort_) + " " + domain_ + " " + ca_.string();
  }

  // A client driver (its data in `folder` under the test's folder) connected
  // and logged in as the demo account `user`.
  std::unique_ptr<ClientDriver> LoggedInDriver(const std::string& user, const std::string& folder) {
    auto driver = std::make_unique<ClientDriver>(ClientDriver::Options{dir_.path() / folder, {}});
    EXPECT_EQ(driver->Command(DriverConnectCommand()), "ok") << driver->Transcript();
    EXPECT_EQ(driver->Command("login " + user + " " + os::HashPassword(DemoPassword(user))), "ok")
        << driver->Transcript();
    return driver;
  }

  // alice and bob become friends before either program runs.
  void MakeFriends() {
    ClientDriver alice({dir_.path() / "driver-alice", {}});
    ClientDriver bob({dir_.path() / "driver-bob", {}});
    const std::string connect = DriverConnectCommand();
    ASSERT_EQ(alice.Command(connect), "ok") << alice.Transcript();
    ASSERT_EQ(bob.Command(connect), "ok") << bob.Transcript();
    ASSERT_EQ(alice.Command("login alice " + os::HashPassword("alice123")), "ok") << alice.Transcript();
    ASSERT_EQ(bob.Command("login bob " + os::HashPassword("bob12345")), "ok") << bob.Transcript();
    ASSERT_EQ(alice.Command("subscribe " + Jid("bob")), "ok") << alice.Transcript();
    ASSERT_EQ(bob.Command("expect-event request " + Jid("alice")), "ok request " + Jid("alice"))
        << bob.Transcript();
    ASSERT_EQ(bob.Command("accept " + Jid("alice") + " 我的好友"), "ok") << bob.Transcript();
    ASSERT_EQ(alice.Command("expect-event accepted " + Jid("bob")), "ok accepted " + Jid("bob"))
        << alice.Transcript();
    // And the other way: alice's side takes bob's request by itself.
    ASSERT_EQ(bob.Command("subscribe " + Jid("alice")), "ok") << bob.Transcript();
    ASSERT_EQ(bob.Command("expect-event accepted " + Jid("alice")), "ok accepted " + Jid("alice"))
        << bob.Transcript();
    EXPECT_EQ(alice.Finish(), 0);
    EXPECT_EQ(bob.Finish(), 0);
  }

  // Two demo accounts become friends before either program runs, as
  // MakeFriends does for alice and bob: `first` asks, `second` takes it into
  // "我的好友", and the other way round.
  void MakeFriendsOf(const std::string& first, const std::string& second) {
    ClientDriver a({dir_.path() / ("driver-" + first + "-" + second), {}});
    ClientDriver b({dir_.path() / ("driver-" + second + "-" + first), {}});
    const std::string connect = DriverConnectCommand();
    ASSERT_EQ(a.Command(connect), "ok") << a.Transcript();
    ASSERT_EQ(b.Command(connect), "ok") << b.Transcript();
    ASSERT_EQ(a.Command("login " + first + " " + os::HashPassword(DemoPassword(first))), "ok")
        << a.Transcript();
    ASSERT_EQ(b.Command("login " + second + " " + os::HashPassword(DemoPassword(second))), "ok")
        << b.Transcript();
    ASSERT_EQ(a.Command("subscribe " + Jid(second)), "ok") << a.Transcript();
    ASSERT_EQ(b.Command("expect-event request " + Jid(first)), "ok request " + Jid(first))
        << b.Transcript();
    ASSERT_EQ(b.Command("accept " + Jid(first) + " 我的好友"), "ok") << b.Transcript();
    ASSERT_EQ(a.Command("expect-event accepted " + Jid(second)), "ok accepted " + Jid(second))
        << a.Transcript();
    ASSERT_EQ(b.Command("subscribe " + Jid(first)), "ok") << b.Transcript();
    ASSERT_EQ(b.Command("expect-event accepted " + Jid(first)), "ok accepted " + Jid(first))
        << b.Transcript();
    EXPECT_EQ(a.Finish(), 0);
    EXPECT_EQ(b.Finish(), 0);
  }

  // The started program's login window once it shows, or its main window;
  // "" (and a failure) when the program ended first or none showed.
  std::string LoginWindowOf(Program& program) {
    return ShownWindowOf(program, kLoginWidth, kLoginHeight);
  }
  std::string MainWindowOf(Program& program) {
    return ShownWindowOf(program, kMainWidth, kMainHeight);
  }
  std::string ShownWindowOf(Program& program, int width, int height) {
    std::string window;
    EXPECT_TRUE(WaitFor([&] {
      window = ShownWindowOfSize(program.pid(), width, height);
      return !window.empty() || !program.running();
    })) << program.Log();
    EXPECT_FALSE(window.empty()) << program.Log();
    return window;
  }

  // Starts the program and logs in through its login window; the main
  // window, moved to (x, 0). run: as Program::Start takes it.
  std::string LogIn(Program& program, const std::string& password, int x, int run = 0) {
    program.Start(gatePort_, ca_, run);
    const std::string login = LoginWindowOf(program);
    if (login.empty()) return {};
    // The account is filled from the command line; the password is typed.
    // On a loaded machine a key or a click can be lost on its way (typed
    // before the field had the focus, a press the program had no window for
    // yet): what the form shows is checked, and what was lost done again.
    EXPECT_TRUE(WaitFor([&] { return LoginFormShown(login); })) << program.Log();
    const size_t length = CharacterCount(password);
    EXPECT_TRUE(WaitFor([&] {
      ClickToFocus(login, kPasswordField.x, kPasswordField.y);
      if (PasswordDots(login) != 0) Tool({"xdotool", "key", "--repeat", "40", "BackSpace"});
      Type(password);
      return WaitFor([&] { return PasswordDots(login) == length; }, std::chrono::seconds(3));
    })) << "the password field never showed "
        << length << " characters";
    // The form hides while the login runs; a click that left it showing (and
    // the password in place) is pressed again.
    std::string main;
    std::optional<Clock::time_point> clicked;
    EXPECT_TRUE(WaitFor([&] {
      main = ShownWindowOfSize(program.pid(), kMainWidth, kMainHeight);
      if (!main.empty() || !program.running()) return true;
      if (!clicked || (Clock::now() - *clicked > kClickSettle && PasswordDots(login) == length)) {
        Click(login, kLoginButton.x, kLoginButton.y);
        clicked = Clock::now();
      }
      return false;
    })) << program.Log();
    EXPECT_FALSE(main.empty()) << program.Log();
    if (main.empty()) return {};
    Tool({"xdotool", "windowmove", "--sync", main, std::to_string(x), "0"});
    return main;
  }

  // Whether the login window shows its form (the password field's white),
  // not the progress of a login or a window not painted yet.
  bool LoginFormShown(const std::string& login) {
    auto shot = Capture(login, dir_.path() / "login.png");
    return shot && ShowsLoginForm(*shot);
  }
  static bool ShowsLoginForm(const gdi::Bitmap& shot) {
    const uint32_t p = shot.GetPixel(kPasswordFieldEnd.x, kPasswordFieldEnd.y);
    return Red(p) > 0xF0 && Green(p) > 0xF0 && Blue(p) > 0xF0;
  }

  // The dots the shown password field holds, one per character typed; 0
  // while the form does not show.
  size_t PasswordDots(const std::string& login) {
    auto shot = Capture(login, dir_.path() / "password.png");
    if (!shot || !ShowsLoginForm(*shot)) return 0;
    size_t dots = 0;
    bool inDot = false;
    for (int x = kPasswordFieldStart.x; x < kPasswordFieldEnd.x; ++x) {
      const bool dark = Blue(shot->GetPixel(x, kPasswordFieldStart.y)) < 0x80;
      if (dark && !inDot) ++dots;
      inDot = dark;
    }
    return dots;
  }

  static size_t CharacterCount(const std::string& text) {
    size_t count = 0;
    for (char ch : text) count += (static_cast<uint8_t>(ch) & 0xC0) != 0x80;
    return count;
  }

  // Opens the friends group by its arrow, as a person would: one click once
  // the group shows closed, then a wait for it to show open. Another click
  // only after a while with no change: a click repeated while the first is
  // still on its way (a loaded machine) would close the group again.
  bool OpenFriendsGroup(const std::string& main) {
    std::optional<Clock::time_point> clicked;
    return WaitFor([&] { return FriendsGroupStep(main, &clicked); });
  }

  // Opens the only friend from the contacts pane: the friends group is
  // opened by its arrow, then the friend's row double-clicked, until a chat
  // window fills the chat host (the friends list arrives after the login).
  bool OpenFirstFriend(const std::string& main) {
    std::optional<Clock::time_point> clicked;
    return WaitFor([&] {
      auto shot = Capture(main, dir_.path() / "open.png");
      if (!shot) return false;
      // The chat window's light background instead of the empty host's dark.
      if ((shot->GetPixel(kChatHost.left + 300, kChatHost.top + 400) & 0xFF) > 0xC0) return true;
      if (FriendsGroupStep(main, &clicked)) Click(main, kFirstFriend.x, kFirstFriend.y, 2);
      return false;
    });
  }

  // One look at the friends group: true when it shows open; when it shows
  // closed, clicks its arrow unless the last click (at *clicked) may still be
  // on its way. Before the tree is painted nothing is clicked.
  bool FriendsGroupStep(const std::string& main, std::optional<Clock::time_point>* clicked) {
    auto shot = Capture(main, dir_.path() / "group.png");
    if (!shot) return false;
    // The group's grey arrow, not the black of a window not painted yet.
    const uint32_t arrow = shot->GetPixel(kGroupArrow.x, kGroupArrow.y) & 0xFF;
    if (arrow < 0x20 || arrow >= 0x90) return false;
    // While the group is closed, the next group's dark arrow stands where
    // the first friend's row will be.
    if ((shot->GetPixel(kGroupArrow.x, kFirstFriend.y) & 0xFF) >= 0x90) return true;
    if (!*clicked || Clock::now() - **clicked > kClickSettle) {
      Click(main, kGroupArrow.x, kGroupArrow.y);
      *clicked = Clock::now();
    }
    return false;
  }

  TempDir dir_;
  std::optional<PrivateDisplay> display_;
  std::optional<Desktop> desktop_;
  ProcessGuard stack_;
  uint16_t gatePort_ = 0;
  fs::path ca_;
  std::string domain_;
};

}  // namespace testsupport::road
