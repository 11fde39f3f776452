// Two people chatting on one machine: two running Quorvane programs (each
// with its own home, data and runtime folders) on the test's own X server,
// with a real input-method server (fcitx5 with pinyin), logged in to the
// development server stack (devserver: Prosody behind the connection gateway,
// the file service) as alice and bob through their login windows. Alice
// opens bob from her contacts pane, types Chinese through the input method,
// sends an emoticon with a picture and then a voice message; bob opens alice
// from his contacts pane and his window shows all of it. Both programs are
// stopped and started again: the encrypted history (read with the sqlcipher
// command line) and the reopened windows still hold the conversation.
//
// The programs are driven only from outside, as a user would: X pointer and
// key events (xdotool) and pictures of their windows (ImageMagick's import).
// Places inside a window come from the skin ("Resource/Skins/Black/the.ui")
// and the chat window's layout at the main window's size.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Golden.h"
#include "PrivateDesktop.h"
#include "gdi/Codec.h"
#include "os/PasswordDigest.h"
#include "properties/DatabaseKeys.h"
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
// another process's window or file: there is no event this process could
// wait on, so it is looked at again shortly.
bool WaitFor(const std::function<bool()>& cond, std::chrono::seconds deadline = kDeadline) {
  const auto end = Clock::now() + deadline;
  while (!cond()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

testsupport::RunResult Tool(const std::vector<std::string>& argv) {
  return testsupport::RunProgram(argv);
}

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

// A shown window of the process of that size, or "".
std::string ShownWindowOfSize(pid_t pid, int width, int height) {
  for (const std::string& w : ShownWindows(pid)) {
    const Geometry g = WindowGeometry(w);
    if (g.width == width && g.height == height) return w;
  }
  return {};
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

void Key(const std::string& key) { ASSERT_EQ(Tool({"xdotool", "key", key}).exit_code, 0); }

// The window as the X server shows it.
std::optional<gdi::Bitmap> Capture(const std::string& window, const fs::path& file) {
  if (Tool({"import", "-window", window, "png:" + file.string()}).exit_code != 0) return std::nullopt;
  gdi::DecodedImage image;
  if (gdi::DecodeImage(gditest::ReadFile(file), image) != gdi::CodecError::None ||
      image.frames.empty())
    return std::nullopt;
  return std::move(image.frames[0].bitmap);
}

// Rectangles whose pixels change from run to run (clock times, the
// recorded length): painted over in the picture and in its golden.
void Mask(gdi::Bitmap& picture, const std::vector<gdi::RECT>& masks) {
  for (const gdi::RECT& r : masks)
    for (int y = std::max(0L, long(r.top)); y < std::min(long(picture.Height()), long(r.bottom)); ++y)
      for (int x = std::max(0L, long(r.left)); x < std::min(long(picture.Width()), long(r.right)); ++x)
        picture.SetPixel(x, y, 0xFFFF00FFu);
}

bool UpdatingGoldens() {
  const char* update = std::getenv("QUORVANE_UPDATE_GOLDEN");
  return update && std::string(update) == "1";
}

// The share of pixels differing from the golden picture (1 when it cannot
// be read or its size differs).
double GoldenDifference(const gdi::Bitmap& picture, const fs::path& golden) {
  gdi::DecodedImage expected;
  if (gdi::DecodeImage(gditest::ReadFile(golden), expected) != gdi::CodecError::None ||
      expected.frames.empty())
    return 1;
  const double d = gditest::DifferingFraction(picture, expected.frames[0].bitmap, 40);
  return d < 0 ? 1 : d;
}

// One running Quorvane with its own folders, as its user starts it.
class Program {
 public:
  Program(const fs::path& root, std::string user, const std::string& display)
      : root_(root), user_(std::move(user)), display_(display) {
    for (const char* sub : {"home", "data", "config", "cache", "run"}) fs::create_directories(root_ / sub);
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
  }

  void Start(uint16_t gatePort, const fs::path& ca, int run) {
    testsupport::ProcessGuard::Options options;
    options.extra_env = {{"DISPLAY", display_},
                         {"QUORVANE_DISPLAY", "x11"},
                         {"XMODIFIERS", "@im=fcitx"},
                         {"HOME", (root_ / "home").string()},
                         {"XDG_DATA_HOME", (root_ / "data").string()},
                         {"XDG_CONFIG_HOME", (root_ / "config").string()},
                         {"XDG_CACHE_HOME", (root_ / "cache").string()},
                         {"XDG_RUNTIME_DIR", (root_ / "run").string()}};
    options.stderr_file = root_ / ("stderr-" + std::to_string(run) + ".txt");
    options.stdout_file = root_ / ("stdout-" + std::to_string(run) + ".txt");
    options.stop_timeout = std::chrono::milliseconds(10000);
    log_ = options.stderr_file;
    process_ = testsupport::ProcessGuard(
        {QV_PROGRAM, "--server", "127.0.0.1:" + std::to_string(gatePort), "--ca", ca.string(),
         "--account", user_ + "@example.org"},
        options);
  }
  void Stop() { process_.Stop(); }
  bool running() { return process_.running(); }
  pid_t pid() const { return process_.pid(); }
  std::string Log() const { return ReadText(log_); }
  const std::string& user() const { return user_; }

  // The encrypted history of the user's conversations ("" before it exists).
  fs::path HistoryFile() const {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_ / "data", ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->path().filename() == "message.db" &&
          it->path().parent_path().filename().string().find(user_) != std::string::npos)
        return it->path();
    }
    return {};
  }

  // Rows of the conversation with `peer` as "sender|content", oldest first,
  // read with the sqlcipher command line; nothing while the file is missing
  // or cannot be read (the program may be writing it).
  std::optional<std::vector<std::string>> HistoryRows(const std::string& peer) const {
    const fs::path file = HistoryFile();
    if (file.empty()) return std::nullopt;
    const std::string sql = "PRAGMA key = '" + GetAccountDatabaseKey(user_) +
                            "';\nPRAGMA cipher_page_size = 4096;\n.timeout 5000\n.bail on\n"
                            ".mode list\nSELECT FSender, FContent FROM TbContactHistory "
                            "WHERE FContact LIKE '" + peer + "@%' ORDER BY PKID;\n";
    testsupport::RunResult result = testsupport::RunProgram({"sqlcipher", file.string()}, sql);
    if (result.exit_code != 0) return std::nullopt;
    std::vector<std::string> rows;
    for (const std::string& line : Lines(result.output))
      if (line != "ok") rows.push_back(line);
    return rows;
  }

  // Waits until the conversation with `peer` has at least `count` rows.
  std::vector<std::string> WaitForRows(const std::string& peer, size_t count) const {
    std::vector<std::string> rows;
    WaitFor([&] {
      auto now = HistoryRows(peer);
      if (now) rows = *now;
      return rows.size() >= count;
    });
    return rows;
  }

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
// at (249, 36).
constexpr int kMainWidth = 980, kMainHeight = 730;
// The friends group's arrow, the first row under it.
constexpr gdi::POINT kGroupArrow{20, 331};
constexpr gdi::POINT kFirstFriend{80, 357};
constexpr gdi::RECT kChatHost{249, 36, 972, 723};
// The chat window's send box (skin 1415) sits at (380, 578) of the main
// window: its buttons, the recording strip and the input.
constexpr gdi::POINT kSendBox{380, 578};
constexpr gdi::POINT kEmotionButton{kSendBox.x + 23, kSendBox.y + 16};
constexpr gdi::POINT kPictureButton{kSendBox.x + 59, kSendBox.y + 16};
constexpr gdi::POINT kRecordButton{kSendBox.x + 336, kSendBox.y + 16};
constexpr gdi::POINT kStopRecordButton{kSendBox.x + 391, kSendBox.y + 16};
constexpr gdi::RECT kRecordStrip{kSendBox.x + 145, kSendBox.y + 6, kSendBox.x + 307, kSendBox.y + 26};
constexpr gdi::POINT kInput{kSendBox.x + 230, kSendBox.y + 80};
// The chat window's send button (1227).
constexpr gdi::POINT kSendButton{880, 699};
constexpr gdi::RECT kInputArea{kSendBox.x, kSendBox.y + 32, kSendBox.x + 460, kSendBox.y + 130};
// The chat window above its send box: tab, header, history bar and the
// message view. Places below are relative to it.
constexpr gdi::RECT kChatView{kChatHost.left, kChatHost.top, kChatHost.right, kChatHost.top + 530};
// The day, the clock times of the three messages and the voice message's
// length change from run to run.
const std::vector<gdi::RECT> kChangingParts = {{300, 164, 420, 182}, {136, 192, 200, 212},
                                               {186, 246, 250, 266}, {216, 292, 280, 312},
                                               {170, 300, 205, 322}};
// The voice message, with its length in seconds (recorded for about a
// second, as long as the user held it).
constexpr gdi::RECT kVoiceMessage{kChatHost.left + 108, kChatHost.top + 294, kChatHost.left + 214,
                                  kChatHost.top + 328};
const std::vector<gdi::RECT> kVoiceSeconds = {{62, 6, 97, 28}};

class ProgramChatRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    display_.emplace(2000, 1000);
    display_->UseInThisProcess();
    std::signal(SIGPIPE, SIG_IGN);
    // Typed text stays plain until the user switches pinyin on.
    ime_.emplace(*display_, false);
    ASSERT_TRUE(ime_->running()) << ime_->Log();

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
    // And the other way: alice's side takes bob's request by itself.
    ASSERT_EQ(bob.Command("subscribe " + Jid("alice")), "ok") << bob.Transcript();
    ASSERT_EQ(bob.Command("expect-event accepted " + Jid("alice")), "ok accepted " + Jid("alice"))
        << bob.Transcript();
    EXPECT_EQ(alice.Finish(), 0);
    EXPECT_EQ(bob.Finish(), 0);
  }

  // Starts the program and logs in through its login window; the main
  // window, moved to (x, 0).
  std::string LogIn(Program& program, const std::string& password, int x, int run) {
    program.Start(gatePort_, ca_, run);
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
      if ((shot->GetPixel(kChatHost.left + 300, kChatHost.top + 400) & 0xFF) > 0xC0) return true;
      // While the friends group is closed, the next group's dark arrow
      // stands where the friend's row will be.
      if ((shot->GetPixel(kGroupArrow.x, kFirstFriend.y) & 0xFF) < 0x90) {
        Click(main, kGroupArrow.x, kGroupArrow.y);
      } else {
        Click(main, kFirstFriend.x, kFirstFriend.y, 2);
      }
      return false;
    });
  }

  // Waits until the region of the window matches its golden picture (masks
  // painted over); writes the golden instead when asked to, once the picture
  // has stayed the same for a while.
  void ExpectRegionMatches(const std::string& window, const gdi::RECT& region,
                           const std::vector<gdi::RECT>& masks, const std::string& golden) {
    const fs::path goldenPath = fs::path(QV_GOLDEN_DIR) / golden;
    const fs::path shotPath = dir_.path() / ("shot-" + golden);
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
        return same >= 20;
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

  // After the keyboard focus moved to the main window, keys may reach the
  // input method before the window's input context has it, and such keys
  // are lost: a key is typed into the chat input (pinyin off) until it
  // shows, then taken back.
  bool InputTakesKeys(const std::string& main) {
    auto input = [&]() -> std::optional<gdi::Bitmap> {
      auto shot = Capture(main, dir_.path() / "probe.png");
      if (!shot) return std::nullopt;
      return shot->CloneRect(kInputArea);
    };
    const std::optional<gdi::Bitmap> before = input();
    if (!before) return false;
    auto differs = [&] {
      auto now = input();
      return now && gditest::DifferingFraction(*now, *before, 40) > 0.002;
    };
    const bool typed = WaitFor([&] {
      Type("xxxx");
      return WaitFor(differs, std::chrono::seconds(3));
    });
    if (!typed) return false;
    // Back to what it held; probes that arrived late are taken back too.
    return WaitFor([&] {
      Tool({"xdotool", "key", "--delay", "40", "BackSpace", "BackSpace", "BackSpace", "BackSpace"});
      return WaitFor([&] { return !differs(); }, std::chrono::seconds(3));
    });
  }

  // A picture of the window kept for a failure message.
  std::string Evidence(const std::string& window, const std::string& name) {
    const fs::path file = fs::path(::testing::TempDir()) / ("program-road-" + name + ".png");
    return Capture(window, file) ? "; the window is in " + file.string() : std::string();
  }

  testsupport::TempDir dir_{"qv-program-road"};
  std::optional<testsupport::PrivateDisplay> display_;
  std::optional<uitest::PinyinServer> ime_;
  testsupport::ProcessGuard stack_;
  uint16_t gatePort_ = 0;
  fs::path ca_;
  std::string domain_;
};

TEST_F(ProgramChatRoad, AliceAndBobChatThroughTheirWindowsAndTheHistoryStays) {
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  Program alice(dir_.path() / "alice", "alice", display_->name());
  Program bob(dir_.path() / "bob", "bob", display_->name());

  // The picture alice will send.
  gdi::Bitmap picture(48, 32);
  picture.Fill(0xFF3080C0u);
  for (int y = 8; y < 24; ++y)
    for (int x = 12; x < 36; ++x) picture.SetPixel(x, y, 0xFFF0C020u);
  std::vector<uint8_t> png;
  ASSERT_EQ(gdi::EncodeImage(picture, gdi::ImageFormat::Png, 90, png), gdi::CodecError::None);
  const fs::path picturePath = dir_.path() / "cat.png";
  gditest::WriteFile(picturePath, png);

  std::string aliceMain = LogIn(alice, "alice123", 0, 1);
  ASSERT_FALSE(aliceMain.empty());
  std::string bobMain = LogIn(bob, "bob12345", 1000, 1);
  ASSERT_FALSE(bobMain.empty());

  ASSERT_TRUE(OpenFirstFriend(aliceMain)) << alice.Log();

  // Pinyin switched on, "nihao", the first candidate, pinyin off again;
  // Enter sends.
  Focus(aliceMain);
  Click(aliceMain, kInput.x, kInput.y);
  ASSERT_TRUE(InputTakesKeys(aliceMain)) << Evidence(aliceMain, "alice-keys");
  Key("ctrl+space");
  Type("nihao");
  Key("space");
  Key("ctrl+space");
  Key("Return");
  std::vector<std::string> rows = alice.WaitForRows("bob", 1);
  ASSERT_EQ(rows.size(), 1u) << alice.Log() << Evidence(aliceMain, "alice-sending");
  EXPECT_NE(rows[0].find("你好"), std::string::npos) << rows[0];

  // An emoticon from the picker the emoticon button opens, a picture from
  // the file dialog the picture button opens, and Enter.
  std::set<std::string> before;
  for (const std::string& w : ShownWindows(alice.pid())) before.insert(w);
  Click(aliceMain, kEmotionButton.x, kEmotionButton.y);
  std::string picker;
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& w : ShownWindows(alice.pid()))
      if (!before.count(w)) picker = w;
    return !picker.empty();
  }));
  Click(picker, 5 + 6 + 12, 35 + 6 + 12);
  ASSERT_TRUE(WaitFor([&] {
    const auto shown = ShownWindows(alice.pid());
    return std::find(shown.begin(), shown.end(), picker) == shown.end();
  }));
  auto inputOf = [&]() -> std::optional<gdi::Bitmap> {
    auto shot = Capture(aliceMain, dir_.path() / "input.png");
    if (!shot) return std::nullopt;
    return shot->CloneRect(kInputArea);
  };
  const std::optional<gdi::Bitmap> withEmoticon = inputOf();
  ASSERT_TRUE(withEmoticon.has_value());
  Click(aliceMain, kPictureButton.x, kPictureButton.y);
  std::string dialog;
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& w : ShownWindows(alice.pid()))
      if (!before.count(w)) dialog = w;
    return !dialog.empty();
  }));
  Focus(dialog);
  Type(picturePath.string());
  Key("Return");
  ASSERT_TRUE(WaitFor([&] {
    const auto shown = ShownWindows(alice.pid());
    return std::find(shown.begin(), shown.end(), dialog) == shown.end();
  }));
  // The picture lands in the input once the dialog's loop has ended (the
  // window takes keys again).
  ASSERT_TRUE(WaitFor([&] {
    auto now = inputOf();
    return now && gditest::DifferingFraction(*now, *withEmoticon, 40) > 0.01;
  }));
  // This one goes with the send button. (Keys typed into the main window
  // after the file dialog has closed are, in some runs, never handed back
  // by the input method; the first message is sent with Enter.)
  Click(aliceMain, kSendButton.x, kSendButton.y);
  rows = alice.WaitForRows("bob", 2);
  ASSERT_EQ(rows.size(), 2u) << alice.Log() << Evidence(aliceMain, "alice-sending");
  EXPECT_NE(rows[1].find("[e:"), std::string::npos) << rows[1];
  EXPECT_NE(rows[1].find("[i:"), std::string::npos) << rows[1];

  // A voice message: the record button, the strip counting past its first
  // second, the send button beside it.
  auto stripOf = [&]() -> std::optional<gdi::Bitmap> {
    auto shot = Capture(aliceMain, dir_.path() / "strip.png");
    if (!shot) return std::nullopt;
    return shot->CloneRect(kRecordStrip);
  };
  std::optional<gdi::Bitmap> strip = stripOf();
  ASSERT_TRUE(strip.has_value());
  Click(aliceMain, kRecordButton.x, kRecordButton.y);
  // The strip comes (at 0″), then moves on.
  for (int change = 0; change < 2; ++change) {
    ASSERT_TRUE(WaitFor([&] {
      auto now = stripOf();
      if (!now || gditest::DifferingFraction(*now, *strip, 40) <= 0.02) return false;
      strip = std::move(now);
      return true;
    }));
  }
  Click(aliceMain, kStopRecordButton.x, kStopRecordButton.y);
  rows = alice.WaitForRows("bob", 3);
  ASSERT_EQ(rows.size(), 3u) << alice.Log() << Evidence(aliceMain, "alice-sending");
  EXPECT_NE(rows[2].find("[a:"), std::string::npos) << rows[2];

  // Bob's program stored all three on arrival; his window shows them.
  std::vector<std::string> bobRows = bob.WaitForRows("alice", 3);
  ASSERT_EQ(bobRows.size(), 3u) << bob.Log();
  ASSERT_TRUE(OpenFirstFriend(bobMain)) << bob.Log();
  for (size_t i = 0; i < 3; ++i) {
    // The same conversation on both sides, sent by alice.
    EXPECT_EQ(bobRows[i], rows[i]);
    EXPECT_EQ(rows[i].rfind(Jid("alice") + "|", 0), 0u) << rows[i];
  }

  // Both windows as their users see them; bob's once the picture has been
  // fetched from the file service.
  ExpectRegionMatches(aliceMain, kChatView, kChangingParts, "program-chat-alice.png");
  ExpectRegionMatches(bobMain, kChatView, kChangingParts, "program-chat-bob.png");
  ExpectRegionMatches(bobMain, kVoiceMessage, kVoiceSeconds, "program-voice-message.png");

  // Both programs end and start again: the history holds the conversation,
  // and the reopened windows load it.
  alice.Stop();
  bob.Stop();
  aliceMain = LogIn(alice, "alice123", 0, 2);
  ASSERT_FALSE(aliceMain.empty());
  bobMain = LogIn(bob, "bob12345", 1000, 2);
  ASSERT_FALSE(bobMain.empty());
  ASSERT_TRUE(OpenFirstFriend(aliceMain)) << alice.Log();
  ASSERT_TRUE(OpenFirstFriend(bobMain)) << bob.Log();
  ExpectRegionMatches(aliceMain, kChatView, kChangingParts, "program-chat-alice-reopened.png");
  ExpectRegionMatches(bobMain, kChatView, kChangingParts, "program-chat-bob-reopened.png");
  EXPECT_EQ(alice.HistoryRows("bob"), std::optional(rows));
  EXPECT_EQ(bob.HistoryRows("alice"), std::optional(bobRows));
}

}  // namespace
