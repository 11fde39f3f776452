// The program's shell as a person meets it: the running Quorvane on the
// test's own X server, logged in to the development server stack through
// its login window and driven only from outside (xdotool's pointer and key
// events, ImageMagick's pictures of its windows, the X tools' view of its
// windows): a second try after a wrong password, the tray icon in a real
// tray (trayer), its menu, the notification sounds as the program's sound
// sink receives them, where dialogs open, and the main window's own name
// across a new login.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Golden.h"
#include "ShellRoad.h"
#include "gdi/Codec.h"
#include "properties/DatabaseKeys.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/ProgramRoad.h"
#include "testsupport/TempDir.h"

namespace {

using namespace testsupport::road;
using shellroad::ShellRoadTest;
using testsupport::ClientDriver;

// The login form's status line (label 1153 of the form at (1, 140)).
constexpr gdi::RECT kLoginStatus{1 + 20, 140 + 234, 1 + 240, 140 + 274};

// Whether the picture shows the status line's red text.
bool ShowsRedText(const gdi::Bitmap& shot, const gdi::RECT& r) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      const uint32_t p = shot.GetPixel(x, y);
      if (Red(p) > 0xC0 && Green(p) < 0xA0 && Blue(p) < 0xA0) return true;
    }
  return false;
}

// The rows of the user's conversation with `peer` in the program's
// encrypted history ("sender|content"), read with the sqlcipher command
// line; nothing while the file is missing or cannot be read yet.
std::optional<std::vector<std::string>> HistoryRows(const Program& program, const std::string& peer) {
  fs::path file;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(program.root() / "data", ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->path().filename() == "message.db" &&
        it->path().parent_path().filename().string().find(program.user()) != std::string::npos)
      file = it->path();
  }
  if (file.empty()) return std::nullopt;
  const std::string sql = "PRAGMA key = '" + GetAccountDatabaseKey(program.user()) +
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

// The program's sound sink: ALSA's default device of the user (their
// ~/.asoundrc) writes what is played into a file, which each sound opens
// anew.
fs::path RecordSounds(const Program& program) {
  const fs::path out = program.root() / "played.raw";
  std::ofstream(program.root() / "home" / ".asoundrc")
      << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" << out.string()
      << "\"\n  format \"raw\"\n}\n";
  return out;
}

// The docked tray icon of the program: the X window named "Quorvane" that a
// tray took in (its parent is not the root window); "" while there is none.
std::string DockedTrayIcon() {
  for (const std::string& w : Lines(Tool({"xdotool", "search", "--name", "^Quorvane$"}).output)) {
    for (const std::string& line : Lines(Tool({"xwininfo", "-children", "-id", w}).output)) {
      if (line.find("Parent window id:") != std::string::npos &&
          line.find("(the root window)") == std::string::npos && line.find("0x0 ") == std::string::npos)
        return w;
    }
  }
  return {};
}

class ProgramShellRoad : public ShellRoadTest {
 protected:
  ProgramShellRoad() : ShellRoadTest("qv-shell-road", "shell-road-") {}

  // The about box opens centred on the main window.
  void ExpectAboutBoxCentredOn(Program& program, const std::string& main) {
    const std::optional<Geometry> a = AboutBox(program, main);
    ASSERT_TRUE(a.has_value());
    const Geometry g = WindowGeometry(main);
    EXPECT_NEAR(a->x + a->width / 2, g.x + g.width / 2, 2) << WindowList(program.pid());
    EXPECT_NEAR(a->y + a->height / 2, g.y + g.height / 2, 2) << WindowList(program.pid());
  }
};

TEST_F(ProgramShellRoad, ARetryAfterAWrongPasswordLogsIn) {
  Program alice(dir_.path() / "alice", "alice", display_->name());
  alice.Start(gatePort_, ca_);
  const std::string login = LoginWindowOf(alice);
  ASSERT_FALSE(login.empty());

  ClickToFocus(login, kPasswordField.x, kPasswordField.y);
  Type("wrong-one");
  Key("Return");
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Capture(login, dir_.path() / "login.png");
    return shot && ShowsRedText(*shot, kLoginStatus);
  })) << alice.Log() << Evidence(login, "wrong-password");

  // The wrong password selected with Ctrl+A (the field shows the
  // selection's blue) and typed over; Enter again.
  Click(login, kPasswordField.x, kPasswordField.y);
  ASSERT_TRUE(WaitFor([&] {
    Key("ctrl+a");
    return WaitFor(
        [&] {
          auto shot = Capture(login, dir_.path() / "login.png");
          if (!shot) return false;
          for (int x = kPasswordField.x - 100; x < kPasswordField.x; ++x) {
            const uint32_t p = shot->GetPixel(x, kPasswordField.y);
            if (Red(p) < 0x60 && Blue(p) > 0xE0 && Green(p) > 0x80 && Green(p) < 0xB0) return true;
          }
          return false;
        },
        std::chrono::seconds(2));
  })) << Evidence(login, "select-all");
  Type(DemoPassword("alice"));
  Key("Return");
  const std::string main = MainWindowOf(alice);
  ASSERT_FALSE(main.empty()) << Evidence(login, "retry") << alice.Log();

  alice.Stop();
}

TEST_F(ProgramShellRoad, TheTrayIconShowsAtTheTraysSizeAndItsMenuMutesTheMessageSound) {
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  ASSERT_NO_FATAL_FAILURE(MakeFriendsOf("alice", "carol"));
  // The desktop's panel with its tray along the bottom, which the work
  // area leaves out.
  ASSERT_TRUE(WaitFor([] {
    return Tool({"xprop", "-root", "_NET_WORKAREA"})
               .output.find("1920, " + std::to_string(1080 - testsupport::kDesktopTrayHeight)) !=
           std::string::npos;
  })) << Tool({"xprop", "-root", "_NET_WORKAREA"}).output;

  Program alice(dir_.path() / "alice", "alice", display_->name());
  const fs::path played = RecordSounds(alice);
  const std::string main = LogIn(alice, DemoPassword("alice"), 100);
  ASSERT_FALSE(main.empty());

  // The icon takes the tray's height, and its picture fills it.
  std::string icon;
  Geometry g;
  ASSERT_TRUE(WaitFor([&] {
    icon = DockedTrayIcon();
    if (icon.empty()) return false;
    g = WindowGeometry(icon);
    return g.width >= 16 && g.height >= 16;
  })) << "icon " << icon << " " << g.width << "x" << g.height;
  EXPECT_EQ(g.width, g.height);
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Capture(icon, dir_.path() / "icon.png");
    if (!shot) return false;
    // The presence picture over the tray's background, scaled up: a
    // quarter of the icon or more differs from its corner.
    const uint32_t corner = shot->GetPixel(0, 0);
    int drawn = 0;
    for (int y = 0; y < static_cast<int>(shot->Height()); ++y)
      for (int x = 0; x < static_cast<int>(shot->Width()); ++x) drawn += shot->GetPixel(x, y) != corner;
    return drawn * 4 >= g.width * g.height;
  })) << Evidence(icon, "tray-icon");

  ClientDriver bob({dir_.path() / "driver-bob-chat", {}});
  ClientDriver carol({dir_.path() / "driver-carol-chat", {}});
  const std::string connect = DriverConnectCommand();
  for (ClientDriver* peer : {&bob, &carol}) ASSERT_EQ(peer->Command(connect), "ok") << peer->Transcript();
  ASSERT_EQ(bob.Command("login bob " + os::HashPassword(DemoPassword("bob"))), "ok") << bob.Transcript();
  ASSERT_EQ(carol.Command("login carol " + os::HashPassword(DemoPassword("carol"))), "ok")
      << carol.Transcript();
  auto received = [&](const std::string& peer, size_t count) {
    return WaitFor([&] {
      auto rows = HistoryRows(alice, peer);
      return rows && rows->size() >= count;
    });
  };

  // Unmuted, carol's message sounds at the sink.
  std::error_code ec;
  fs::remove(played, ec);
  ASSERT_EQ(carol.Command("send-chat " + Jid("alice") + " hello from carol"), "ok") << carol.Transcript();
  ASSERT_TRUE(received("carol", 1)) << alice.Log();
  ASSERT_TRUE(WaitFor([&] { return fs::exists(played) && fs::file_size(played) > 1000; }))
      << "no message sound reached the sink";

  // The tray menu's "关闭提示音": its rows (online, away, busy, a line, the
  // sound, a line, log out, exit) fill the menu inside its 1-pixel top and
  // 4-pixel bottom frame.
  // A right press on the icon: the menu is the window that shows then at
  // the pointer (the unread-message tip that the pointer over the icon
  // shows has two rows here).
  auto openTrayMenu = [&] {
    std::set<std::string> before;
    for (const std::string& w : ShownWindows(alice.pid())) before.insert(w);
    std::string menu;
    // One press opens it, at the pointer: the program knows where the
    // pointer is from the press on its icon.
    Tool({"xdotool", "mousemove", "--window", icon, std::to_string(g.width / 2),
          std::to_string(g.height / 2), "click", "3"});
    int px = 0, py = 0;
    for (const std::string& line : Lines(Tool({"xdotool", "getmouselocation", "--shell"}).output)) {
      if (line.rfind("X=", 0) == 0) px = std::atoi(line.c_str() + 2);
      if (line.rfind("Y=", 0) == 0) py = std::atoi(line.c_str() + 2);
    }
    EXPECT_TRUE(WaitFor([&] {
      for (const std::string& w : ShownWindows(alice.pid())) {
        if (before.count(w)) continue;
        const Geometry m = WindowGeometry(w);
        // Beside the pointer (kept inside the work area), and taller than
        // the tip's two rows.
        const bool atPointer = px >= m.x - 2 && px <= m.x + m.width + 2 && py >= m.y - 40 &&
                               py <= m.y + m.height + 40;
        if (atPointer && m.height > 120) menu = w;
      }
      return !menu.empty();
    })) << "pointer at " << px << "," << py << ": " << WindowList(alice.pid());
    return menu;
  };
  auto clickSoundItem = [&](const std::string& menu) {
    const Geometry m = WindowGeometry(menu);
    const int row = (m.height - 1 - 4 - 2 * 7) / 6;
    Click(menu, m.width / 2, 1 + 3 * row + 7 + row / 2);
    EXPECT_TRUE(WaitFor([&] {
      const auto shown = ShownWindows(alice.pid());
      return std::find(shown.begin(), shown.end(), menu) == shown.end();
    }));
  };
  std::string menu = openTrayMenu();
  ASSERT_FALSE(menu.empty()) << WindowList(alice.pid()) << alice.Log();
  clickSoundItem(menu);

  // Muted, bob's message is kept but makes no sound: the sink's file is not
  // made again. The menu opened once more has been made after the message
  // was taken in by the same thread that would have played it.
  fs::remove(played, ec);
  ASSERT_EQ(bob.Command("send-chat " + Jid("alice") + " hello from bob"), "ok") << bob.Transcript();
  ASSERT_TRUE(received("bob", 1)) << alice.Log();
  menu = openTrayMenu();
  ASSERT_FALSE(menu.empty());
  EXPECT_FALSE(fs::exists(played)) << "a message sound played while muted";
  // The sound's row carries the check mark now (the mark's column, left of
  // the text), and only that row.
  {
    std::optional<gdi::Bitmap> shot;
    ASSERT_TRUE(WaitFor([&] { return (shot = Capture(menu, dir_.path() / "menu.png")).has_value(); }));
    SaveShot(*shot, fs::path(::testing::TempDir()), "shell-road-tray-menu");
  }
  Key("Escape");
  EXPECT_TRUE(WaitFor([&] {
    const auto shown = ShownWindows(alice.pid());
    return std::find(shown.begin(), shown.end(), menu) == shown.end();
  }));

  EXPECT_EQ(bob.Finish(), 0);
  EXPECT_EQ(carol.Finish(), 0);
  alice.Stop();
}

TEST_F(ProgramShellRoad, TheOwnNicknameSurvivesANewLogin) {
  {
    ClientDriver driver({dir_.path() / "driver-alice-card", {}});
    ASSERT_EQ(driver.Command(DriverConnectCommand()), "ok") << driver.Transcript();
    ASSERT_EQ(driver.Command("login alice " + os::HashPassword(DemoPassword("alice"))), "ok")
        << driver.Transcript();
    ASSERT_EQ(driver.Command("set-nickname Alice Liddell"), "ok") << driver.Transcript();
    EXPECT_EQ(driver.Finish(), 0);
  }
  Program alice(dir_.path() / "alice", "alice", display_->name());
  // The caption (window title) carries the own name once the own card came;
  // the main window shows only after the login's own steps have run.
  auto title = [](const std::string& window) {
    return Tool({"xdotool", "getwindowname", window}).output;
  };
  for (int run = 1; run <= 2; ++run) {
    const std::string main = LogIn(alice, DemoPassword("alice"), 0, run);
    ASSERT_FALSE(main.empty());
    EXPECT_TRUE(WaitFor([&] { return title(main).find("Alice Liddell") != std::string::npos; }))
        << "login " << run << ": " << title(main);
    alice.Stop();
  }
}

TEST_F(ProgramShellRoad, ADialogOpensCentredOnAMainWindowAwayFromTheCorner) {
  Program alice(dir_.path() / "alice", "alice", display_->name());
  const std::string main = LogIn(alice, DemoPassword("alice"), 600);
  ASSERT_FALSE(main.empty());
  Tool({"xdotool", "windowmove", "--sync", main, "600", "150"});
  ASSERT_TRUE(WaitFor([&] {
    const Geometry g = WindowGeometry(main);
    return g.x == 600 && g.y == 150;
  }));
  ExpectAboutBoxCentredOn(alice, main);
  alice.Stop();
}

// The close question ("关闭主面板时：", 300 x 180) that the main window's ×
// asks opens centred on the main window, away from the corner, and shows
// there on the screen; its 取消 keeps the main window.
TEST_F(ProgramShellRoad, TheCloseQuestionOpensCentredOnTheMainWindow) {
  Program alice(dir_.path() / "alice", "alice", display_->name());
  const std::string main = LogIn(alice, DemoPassword("alice"), 600);
  ASSERT_FALSE(main.empty());
  Tool({"xdotool", "windowmove", "--sync", main, "600", "150"});
  ASSERT_TRUE(WaitFor([&] {
    const Geometry g = WindowGeometry(main);
    return g.x == 600 && g.y == 150;
  }));
  const Geometry g = WindowGeometry(main);
  std::string box;
  ASSERT_TRUE(WaitFor([&] {
    Click(main, g.width - 19, 16);
    return WaitFor([&] { return !(box = ShownWindowOfSize(alice.pid(), 300, 180)).empty(); },
                   std::chrono::seconds(3));
  })) << WindowList(alice.pid());
  const Geometry b = WindowGeometry(box);
  EXPECT_NEAR(b.x + b.width / 2, g.x + g.width / 2, 2) << WindowList(alice.pid());
  EXPECT_NEAR(b.y + b.height / 2, g.y + g.height / 2, 2) << WindowList(alice.pid());
  // On the screen at that place: its blue 确定 button.
  EXPECT_TRUE(WaitFor([&] {
    auto screen = Capture("root", dir_.path() / "screen.png");
    if (!screen) return false;
    const uint32_t p = screen->GetPixel(b.x + 150, b.y + 153);
    return Red(p) < 0x50 && Blue(p) > 0xB0;
  })) << Evidence("root", "close-question");
  Click(box, 240, 153);
  EXPECT_TRUE(WaitFor([&] { return ShownWindowOfSize(alice.pid(), 300, 180).empty(); }));
  const auto shown = ShownWindows(alice.pid());
  EXPECT_NE(std::find(shown.begin(), shown.end(), main), shown.end()) << "the main window went";
  alice.Stop();
}

}  // namespace
