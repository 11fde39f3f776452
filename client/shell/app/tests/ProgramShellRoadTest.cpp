// The program's shell as a person meets it: the running Quorvane on the
// test's own X server, logged in to the development server stack through
// its login window and driven only from outside (xdotool's pointer and key
// events, ImageMagick's pictures of its windows, the X tools' view of its
// windows): a second try after a wrong password, the tray icon in a real
// tray (trayer), its menu, the notification sounds as the program's sound
// sink receives them, where dialogs open, and the main window's own name
// across a new login.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Golden.h"
#include "gdi/Codec.h"
#include "testsupport/ProgramRoad.h"
#include "testsupport/TempDir.h"

namespace {

using namespace testsupport::road;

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

class ProgramShellRoad : public ProgramRoadTest {
 protected:
  ProgramShellRoad() : ProgramRoadTest("qv-shell-road") {}

  void SetUp() override {
    display_.emplace(1920, 1080);
    display_->UseInThisProcess();
    std::signal(SIGPIPE, SIG_IGN);
    ASSERT_NO_FATAL_FAILURE(StartStack());
  }

  // The program's login window once it shows.
  std::string LoginWindowOf(Program& program) {
    std::string login;
    EXPECT_TRUE(WaitFor([&] {
      login = ShownWindowOfSize(program.pid(), kLoginWidth, kLoginHeight);
      return !login.empty() || !program.running();
    }));
    EXPECT_FALSE(login.empty()) << program.Log();
    return login;
  }

  std::string MainWindowOf(Program& program) {
    std::string main;
    EXPECT_TRUE(WaitFor([&] {
      main = ShownWindowOfSize(program.pid(), kMainWidth, kMainHeight);
      return !main.empty() || !program.running();
    })) << program.Log();
    return main;
  }

  // A picture of the window kept for a failure message.
  std::string Evidence(const std::string& window, const std::string& name) {
    const fs::path file = fs::path(::testing::TempDir()) / ("shell-road-" + name + ".png");
    return Capture(window, file) ? "; the window is in " + file.string() : std::string();
  }
};

TEST_F(ProgramShellRoad, ARetryAfterAWrongPasswordLogsIn) {
  Program alice(dir_.path() / "alice", "alice", display_->name());
  alice.Start(gatePort_, ca_);
  const std::string login = LoginWindowOf(alice);
  ASSERT_FALSE(login.empty());

  Focus(login);
  Click(login, kPasswordField.x, kPasswordField.y);
  Type("wrong-one");
  Key("Return");
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Capture(login, dir_.path() / "login.png");
    return shot && ShowsRedText(*shot, kLoginStatus);
  })) << alice.Log() << Evidence(login, "wrong-password");

  // The wrong password selected with Ctrl+A and typed over; Enter again.
  Click(login, kPasswordField.x, kPasswordField.y);
  Key("ctrl+a");
  Type(DemoPassword("alice"));
  Key("Return");
  const std::string main = MainWindowOf(alice);
  ASSERT_FALSE(main.empty()) << Evidence(login, "retry") << alice.Log();

  alice.Stop();
}

}  // namespace
