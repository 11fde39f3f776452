// A video call between two people on one machine: two running Quorvane
// programs (each with its own home, data and runtime folders) on the test's
// own X server, logged in to the development server stack (devserver:
// Prosody behind the connection gateway) as alice and bob through their
// login windows. Alice opens bob from her contacts pane and presses the
// video button of the conversation; bob's incoming-call pop-up comes and he
// answers it; both call panes show the peer's moving test card large and
// their own small; bob switches his video off and on; bob hangs up and both
// panes close.
//
// The programs are driven only from outside, as a user would: X pointer and
// key events (xdotool) and pictures of their windows (ImageMagick's import).
// Places inside a window come from the skin ("Resource/Skins/Black/the.ui")
// and the chat window's layout at the main window's size; the call pane's
// buttons are found by their colours, since the toolbar centres its row.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Golden.h"
#include "gdi/Codec.h"
#include "os/PasswordDigest.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/PrivateDisplay.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bounds a hang only; every wait ends as soon as its condition holds.
constexpr auto kDeadline = std::chrono::seconds(60);

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks again until cond holds or the deadline passes. What is looked at is
// another process's window: there is no event this process could wait on,
// so it is looked at again shortly.
bool WaitFor(const std::function<bool()>& cond, std::chrono::seconds deadline = kDeadline) {
  const auto end = Clock::now() + deadline;
  while (!cond()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

testsupport::RunResult Tool(const std::vector<std::string>& argv) { return testsupport::RunProgram(argv); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

Geometry WindowGeometry(const std::string& window) {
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

// The shown top-level windows of a process.
std::vector<std::string> ShownWindows(pid_t pid) {
  return Lines(Tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}).output);
}

// A shown window of the process of that size (0: any), or "".
std::string ShownWindowOfSize(pid_t pid, int width, int height) {
  for (const std::string& w : ShownWindows(pid)) {
    const Geometry g = WindowGeometry(w);
    if ((width == 0 || g.width == width) && g.height == height) return w;
  }
  return {};
}

// The shown windows of a process with their places, for failure messages.
std::string WindowList(pid_t pid) {
  std::string list;
  for (const std::string& w : ShownWindows(pid)) {
    const Geometry g = WindowGeometry(w);
    list += w + " at " + std::to_string(g.x) + "," + std::to_string(g.y) + " size " +
            std::to_string(g.width) + "x" + std::to_string(g.height) + "\n";
  }
  return list;
}

void Click(const std::string& window, int x, int y, int count = 1) {
  ASSERT_EQ(Tool({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y)})
                .exit_code,
            0);
  ASSERT_EQ(Tool({"xdotool", "click", "--repeat", std::to_string(count), "--delay", "60", "1"})
                .exit_code,
            0);
}

// Gives the window the keyboard focus, as a window manager does on a click
// (the test's X server has none).
void Focus(const std::string& window) {
  ASSERT_EQ(Tool({"xdotool", "windowfocus", "--sync", window}).exit_code, 0);
}

void Type(const std::string& text) {
  ASSERT_EQ(Tool({"xdotool", "type", "--delay", "40", text}).exit_code, 0);
}


// The window as the X server shows it.
std::optional<gdi::Bitmap> Capture(const std::string& window, const fs::path& file) {
  if (Tool({"import", "-window", window, "png:" + file.string()}).exit_code != 0) return std::nullopt;
  gdi::DecodedImage image;
  if (gdi::DecodeImage(gditest::ReadFile(file), image) != gdi::CodecError::None || image.frames.empty())
    return std::nullopt;
  return std::move(image.frames[0].bitmap);
}

void SaveShot(const gdi::Bitmap& picture, const std::string& name) {
  std::vector<uint8_t> png;
  if (gdi::EncodeImage(picture, gdi::ImageFormat::Png, 100, png) != gdi::CodecError::None) return;
  fs::create_directories(QV_SHOT_DIR);
  gditest::WriteFile(fs::path(QV_SHOT_DIR) / (name + ".png"), png);
}

int Red(uint32_t p) { return (p >> 16) & 0xFF; }
int Green(uint32_t p) { return (p >> 8) & 0xFF; }
int Blue(uint32_t p) { return p & 0xFF; }

bool Near(uint32_t p, int r, int g, int b) {
  return std::abs(Red(p) - r) <= 8 && std::abs(Green(p) - g) <= 8 && std::abs(Blue(p) - b) <= 8;
}

// The centre of the pixels of that colour inside the area, if there are
// enough of them to be a button.
std::optional<gdi::POINT> FindColour(const gdi::Bitmap& picture, const gdi::RECT& area, int r, int g,
                                     int b) {
  long sx = 0, sy = 0, n = 0;
  for (int y = std::max(0L, long(area.top)); y < std::min(long(picture.Height()), long(area.bottom)); ++y)
    for (int x = std::max(0L, long(area.left)); x < std::min(long(picture.Width()), long(area.right)); ++x)
      if (Near(picture.GetPixel(x, y), r, g, b)) sx += x, sy += y, ++n;
  if (n < 100) return std::nullopt;
  return gdi::POINT{static_cast<int>(sx / n), static_cast<int>(sy / n)};
}

// Strongly coloured pixels (the test card's bars) inside the area.
int ColourfulPixels(const gdi::Bitmap& picture, const gdi::RECT& area) {
  int n = 0;
  for (int y = std::max(0L, long(area.top)); y < std::min(long(picture.Height()), long(area.bottom)); ++y)
    for (int x = std::max(0L, long(area.left)); x < std::min(long(picture.Width()), long(area.right)); ++x) {
      const uint32_t p = picture.GetPixel(x, y);
      const int hi = std::max({Red(p), Green(p), Blue(p)}), lo = std::min({Red(p), Green(p), Blue(p)});
      if (hi - lo > 90) ++n;
    }
  return n;
}

// One running Quorvane with its own folders, as its user starts it.
class Program {
 public:
  Program(const fs::path& root, std::string user, const std::string& display)
      : root_(root), user_(std::move(user)), display_(display) {
    for (const char* sub : {"home", "data", "config", "cache", "run"}) fs::create_directories(root_ / sub);
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
  }

  void Start(uint16_t gatePort, const fs::path& ca) {
    testsupport::ProcessGuard::Options options;
    options.extra_env = {{"DISPLAY", display_},
                         {"QUORVANE_DISPLAY", "x11"},
                         {"HOME", (root_ / "home").string()},
                         {"XDG_DATA_HOME", (root_ / "data").string()},
                         {"XDG_CONFIG_HOME", (root_ / "config").string()},
                         {"XDG_CACHE_HOME", (root_ / "cache").string()},
                         {"XDG_RUNTIME_DIR", (root_ / "run").string()}};
    options.stderr_file = root_ / "stderr.txt";
    options.stdout_file = root_ / "stdout.txt";
    options.stop_timeout = std::chrono::milliseconds(10000);
    log_ = options.stderr_file;
    process_ = testsupport::ProcessGuard(
        {QV_PROGRAM, "--server", "127.0.0.1:" + std::to_string(gatePort), "--ca", ca.string(), "--account",
         user_ + "@example.org"},
        options);
  }
  void Stop() { process_.Stop(); }
  bool running() { return process_.running(); }
  pid_t pid() const { return process_.pid(); }
  std::string Log() const { return ReadText(log_); }
  const std::string& user() const { return user_; }

 private:
  fs::path root_;
  std::string user_;
  std::string display_;
  fs::path log_;
  testsupport::ProcessGuard process_;
};

// Places in the windows, in window coordinates.
// The login window (skin 1176): the form (1144) sits at (1, 140).
constexpr int kLoginWidth = 260, kLoginHeight = 630;
constexpr gdi::POINT kPasswordField{1 + 130, 140 + 102};
constexpr gdi::POINT kLoginButton{1 + 130, 140 + 207};
// The main window (skin 1182): the contacts pane at (8, 258), the chat host
// at (249, 36) with its tab strip (27 high) above the conversation.
constexpr int kMainWidth = 980, kMainHeight = 730;
constexpr gdi::POINT kGroupArrow{20, 331};
constexpr gdi::POINT kFirstFriend{80, 357};
constexpr gdi::RECT kChatHost{249, 36, 972, 723};
constexpr gdi::POINT kChatWindow{kChatHost.left, kChatHost.top + 27};
// The conversation's header: the video button's main part (205..245, 51..85).
constexpr gdi::POINT kVideoCallButton{kChatWindow.x + 218, kChatWindow.y + 68};
// The incoming-call pop-up (skin 1496) is 110 high; its answer button green.
constexpr int kPopupHeight = 110;
// The call toolbar's hang-up button is red; the video button stands three
// pitches (39) left of it.
constexpr int kPitch = 39;
// In video mode at the main window's size the picture area holds the
// partner's 4:3 picture in the middle and the own one at its right bottom.
constexpr gdi::RECT kLargePicture{445, 68, 776, 318};
constexpr gdi::RECT kSmallPicture{815, 206, 969, 320};
constexpr int kScreenWidth = 2000, kScreenHeight = 1000;

class ProgramCallRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    display_.emplace(kScreenWidth, kScreenHeight);
    display_->UseInThisProcess();
    std::signal(SIGPIPE, SIG_IGN);

    testsupport::ProcessGuard::Options options;
    options.stdout_file = dir_.path() / "devserver.txt";
    options.stderr_file = dir_.path() / "devserver-errors.txt";
    stack_ = testsupport::ProcessGuard({QV_DEVSERVER, "--ephemeral"}, options);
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

  // alice and bob become friends before either program runs.
  void MakeFriends() {
    testsupport::ClientDriver alice({dir_.path() / "driver-alice", {}});
    testsupport::ClientDriver bob({dir_.path() / "driver-bob", {}});
    const std::string connect =
        "connect 127.0.0.1 " + std::to_string(gatePort_) + " " + domain_ + " " + ca_.string();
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
    ASSERT_EQ(bob.Command("subscribe " + Jid("alice")), "ok") << bob.Transcript();
    ASSERT_EQ(bob.Command("expect-event accepted " + Jid("alice")), "ok accepted " + Jid("alice"))
        << bob.Transcript();
    EXPECT_EQ(alice.Finish(), 0);
    EXPECT_EQ(bob.Finish(), 0);
  }

  // Starts the program and logs in through its login window; the main
  // window, moved to (x, 0).
  std::string LogIn(Program& program, const std::string& password, int x) {
    program.Start(gatePort_, ca_);
    std::string login;
    EXPECT_TRUE(WaitFor([&] {
      login = ShownWindowOfSize(program.pid(), kLoginWidth, kLoginHeight);
      return !login.empty() || !program.running();
    }));
    EXPECT_FALSE(login.empty()) << program.Log();
    if (login.empty()) return {};
    // The account is filled from the command line; the password is typed.
    Focus(login);
    Click(login, kPasswordField.x, kPasswordField.y);
    Type(password);
    Click(login, kLoginButton.x, kLoginButton.y);
    std::string main;
    EXPECT_TRUE(WaitFor([&] {
      main = ShownWindowOfSize(program.pid(), kMainWidth, kMainHeight);
      return !main.empty() || !program.running();
    })) << program.Log();
    EXPECT_FALSE(main.empty()) << program.Log();
    if (main.empty()) return {};
    Tool({"xdotool", "windowmove", "--sync", main, std::to_string(x), "0"});
    return main;
  }

  // Opens the only friend from the contacts pane: the friends group is
  // opened by its arrow, then the friend's row double-clicked, until a chat
  // window fills the chat host (the friends list arrives after the login).
  bool OpenFirstFriend(const std::string& main) {
    return WaitFor([&] {
      auto shot = Capture(main, dir_.path() / "open.png");
      if (!shot) return false;
      // The chat window's light background instead of the empty host's dark.
      if (Blue(shot->GetPixel(kChatHost.left + 300, kChatHost.top + 400)) > 0xC0) return true;
      // While the friends group is closed, the next group's dark arrow
      // stands where the friend's row will be.
      if (Blue(shot->GetPixel(kGroupArrow.x, kFirstFriend.y)) < 0x90) {
        Click(main, kGroupArrow.x, kGroupArrow.y);
      } else {
        Click(main, kFirstFriend.x, kFirstFriend.y, 2);
      }
      return false;
    });
  }

  // A picture of the window, also kept under the build folder.
  std::optional<gdi::Bitmap> Shot(const std::string& window, const std::string& name) {
    auto shot = Capture(window, dir_.path() / (name + ".png"));
    if (shot) SaveShot(*shot, name);
    return shot;
  }

  // The call pane's hang-up button in the main window, once the pane shows.
  std::optional<gdi::POINT> HangUpButton(const gdi::Bitmap& picture) const {
    return FindColour(picture, kChatHost, 0xC8, 0x3C, 0x3C);
  }

  enum class Motion { kStill, kMoving };
  // Waits until, between two looks at the main window, the partner's large
  // picture and the own small one move (or stand still) as asked. A moving
  // picture shows the test card's bars and changes; a still one keeps its
  // last frame or is blank. A still picture counts only while the other one
  // moves, so that time has passed between the looks.
  bool WaitForPictures(const std::string& main, Motion peer, Motion own,
                       std::chrono::seconds deadline = kDeadline) {
    std::optional<gdi::Bitmap> last;
    return WaitFor([&] {
      auto shot = Capture(main, dir_.path() / "pictures.png");
      if (!shot) return false;
      bool ok = false;
      if (last) {
        auto moved = [&](const gdi::RECT& r, int bars) {
          return ColourfulPixels(*shot, r) >= bars &&
                 gditest::DifferingFraction(last->CloneRect(r), shot->CloneRect(r), 20) > 0;
        };
        const bool peerMoved = moved(kLargePicture, 5000);
        const bool ownMoved = moved(kSmallPicture, 1000);
        pictureNote_ = std::string("last looks: partner ") + (peerMoved ? "moved" : "still") +
                       ", own " + (ownMoved ? "moved" : "still") + "\n";
        ok = (peerMoved || ownMoved) && peerMoved == (peer == Motion::kMoving) &&
             ownMoved == (own == Motion::kMoving);
      }
      last = std::move(shot);
      return ok;
    }, deadline);
  }

  // The own-video button, three places left of the hang-up button, until
  // the own picture shows `own`. A press that did not take (the button is
  // disabled for a moment while the call's video comes up) is given again
  // in a later second, as the button takes one press per calendar second.
  bool ToggleOwnVideo(const std::string& main, const gdi::POINT& hangUp, Motion own) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::time_t pressed = std::time(nullptr);
      Click(main, hangUp.x - 3 * kPitch, hangUp.y);
      if (WaitForPictures(main, Motion::kMoving, own, std::chrono::seconds(15))) return true;
      if (!WaitFor([&] { return std::time(nullptr) > pressed; })) return false;
    }
    return false;
  }

  // What the last look of WaitForPictures saw, for a failure's message.
  std::string pictureNote_;
  testsupport::TempDir dir_{"qv-call-road"};
  std::optional<testsupport::PrivateDisplay> display_;
  testsupport::ProcessGuard stack_;
  uint16_t gatePort_ = 0;
  fs::path ca_;
  std::string domain_;
};

TEST_F(ProgramCallRoad, AliceCallsBobAndBothWindowsShowEachOthersPictureUntilBobHangsUp) {
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  Program alice(dir_.path() / "alice", "alice", display_->name());
  Program bob(dir_.path() / "bob", "bob", display_->name());
  const std::string aliceMain = LogIn(alice, "alice123", 0);
  ASSERT_FALSE(aliceMain.empty());
  const std::string bobMain = LogIn(bob, "bob12345", 1000);
  ASSERT_FALSE(bobMain.empty());

  // Alice opens bob and presses the conversation's video button.
  ASSERT_TRUE(OpenFirstFriend(aliceMain)) << alice.Log();
  Shot(aliceMain, "program-call-alice-chat");
  std::set<std::string> before;
  for (const std::string& w : ShownWindows(bob.pid())) before.insert(w);
  Click(aliceMain, kVideoCallButton.x, kVideoCallButton.y);

  // Bob's pop-up comes; he answers with its green button.
  std::string popup;
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& w : ShownWindows(bob.pid()))
      if (!before.count(w) && WindowGeometry(w).height == kPopupHeight) popup = w;
    return !popup.empty();
  })) << WindowList(bob.pid()) << bob.Log() << alice.Log();
  std::optional<gdi::POINT> accept;
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Shot(popup, "program-call-bob-popup");
    if (shot) accept = FindColour(*shot, gdi::RECT{0, 0, shot->Width(), shot->Height()}, 0x3C, 0xB4, 0x3C);
    return accept.has_value();
  }));
  Click(popup, accept->x, accept->y);
  ASSERT_TRUE(WaitFor([&] {
    const auto shown = ShownWindows(bob.pid());
    return std::find(shown.begin(), shown.end(), popup) == shown.end();
  }));

  // Both call panes show the partner's moving test card large and their
  // own small. The toolbar is looked for only then: the caller's pane shows
  // it higher up while the call still rings.
  std::optional<gdi::POINT> hangUp[2];
  const std::string* windows[2] = {&aliceMain, &bobMain};
  Program* programs[2] = {&alice, &bob};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(WaitForPictures(*windows[i], Motion::kMoving, Motion::kMoving)) << pictureNote_
        << programs[i]->user() << "\n" << programs[i]->Log();
    ASSERT_TRUE(WaitFor([&] {
      auto shot = Capture(*windows[i], dir_.path() / "pane.png");
      if (shot) hangUp[i] = HangUpButton(*shot);
      return hangUp[i].has_value();
    })) << programs[i]->user() << "\n" << programs[i]->Log();
    Shot(*windows[i], "program-call-" + programs[i]->user() + "-video");
  }

  // Bob switches his video off: his own picture stops, on his side and as
  // alice's large picture, while alice's keeps coming to him.
  ASSERT_TRUE(ToggleOwnVideo(bobMain, *hangUp[1], Motion::kStill)) << pictureNote_ << bob.Log();
  ASSERT_TRUE(WaitForPictures(aliceMain, Motion::kStill, Motion::kMoving)) << pictureNote_ << alice.Log();
  Shot(bobMain, "program-call-bob-video-off");
  Shot(aliceMain, "program-call-alice-peer-video-off");

  // And on again. The button takes one click per second of the calendar
  // clock: the next click comes in a later second than the one seen to
  // have taken effect.
  const std::time_t off = std::time(nullptr);
  ASSERT_TRUE(WaitFor([&] { return std::time(nullptr) > off; }));
  ASSERT_TRUE(ToggleOwnVideo(bobMain, *hangUp[1], Motion::kMoving)) << pictureNote_ << bob.Log();
  ASSERT_TRUE(WaitForPictures(aliceMain, Motion::kMoving, Motion::kMoving)) << pictureNote_ << alice.Log();
  ASSERT_TRUE(WaitForPictures(bobMain, Motion::kMoving, Motion::kMoving)) << pictureNote_ << bob.Log();
  Shot(aliceMain, "program-call-alice-peer-video-on");

  // Alice, who placed the call from her conversation's header, switches
  // her video off with her own toolbar: her own picture stops, on her side
  // and as bob's large picture.
  ASSERT_TRUE(ToggleOwnVideo(aliceMain, *hangUp[0], Motion::kStill)) << pictureNote_ << alice.Log();
  ASSERT_TRUE(WaitForPictures(bobMain, Motion::kStill, Motion::kMoving)) << pictureNote_ << bob.Log();
  Shot(aliceMain, "program-call-alice-video-off");
  const std::time_t aliceOff = std::time(nullptr);
  ASSERT_TRUE(WaitFor([&] { return std::time(nullptr) > aliceOff; }));
  ASSERT_TRUE(ToggleOwnVideo(aliceMain, *hangUp[0], Motion::kMoving)) << pictureNote_ << alice.Log();
  ASSERT_TRUE(WaitForPictures(bobMain, Motion::kMoving, Motion::kMoving)) << pictureNote_ << bob.Log();

  // A double click on the partner's picture takes alice's pane to full
  // screen; Escape, typed after a click into the picture, brings it back.
  Click(aliceMain, (kLargePicture.left + kLargePicture.right) / 2,
        (kLargePicture.top + kLargePicture.bottom) / 2, 2);
  std::string full;
  ASSERT_TRUE(WaitFor([&] {
    full = ShownWindowOfSize(alice.pid(), kScreenWidth, kScreenHeight);
    return !full.empty();
  })) << WindowList(alice.pid()) << alice.Log();
  Shot(full, "program-call-alice-full-screen");
  Click(full, kScreenWidth / 2, kScreenHeight / 3);
  Focus(full);
  ASSERT_EQ(Tool({"xdotool", "key", "Escape"}).exit_code, 0);
  ASSERT_TRUE(WaitFor([&] { return ShownWindowOfSize(alice.pid(), kScreenWidth, kScreenHeight).empty(); }))
      << WindowList(alice.pid()) << alice.Log();
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Capture(aliceMain, dir_.path() / "back.png");
    const auto back = shot ? HangUpButton(*shot) : std::nullopt;
    return back && std::abs(back->x - hangUp[0]->x) <= 3 && std::abs(back->y - hangUp[0]->y) <= 3;
  })) << alice.Log();
  ASSERT_TRUE(WaitForPictures(aliceMain, Motion::kMoving, Motion::kMoving)) << pictureNote_ << alice.Log();
  Shot(aliceMain, "program-call-alice-full-screen-left");

  // Bob hangs up: both panes close.
  Click(bobMain, hangUp[1]->x, hangUp[1]->y);
  for (int i = 1; i >= 0; --i) {
    ASSERT_TRUE(WaitFor([&] {
      auto shot = Capture(*windows[i], dir_.path() / "ended.png");
      return shot && !HangUpButton(*shot);
    })) << programs[i]->user() << "\n" << programs[i]->Log();
    Shot(*windows[i], "program-call-" + programs[i]->user() + "-ended");
  }
}

}  // namespace
