// The main window after a real login against Prosody behind the connection
// gateway: the tray icon and the panel, the reconnect banner when the
// server stops and its recovery when it is back, and the conflict path when
// the same account logs in elsewhere.
#include "AppLoginFixture.h"
#include "app/Disconnect.h"
#include "app/MainUser.h"
#include "properties/ClientConfig.h"
#include "testsupport/ClientDriver.h"
#include "ui/Tray.h"

namespace {

using apptest::AppLoginTest;
using apptest::kAccount;
using apptest::kPassword;

class AppMainWindowTest : public AppLoginTest {
 public:
  // Runs fn with the main window on its UI thread.
  template <class Fn>
  auto OnFrame(HWND main, Fn fn) {
    decltype(fn(static_cast<CUIMainFrame*>(nullptr))) result{};
    ui::RunOnOwnerThread(main, [&] {
      if (auto* frame = dynamic_cast<CUIMainFrame*>(CWnd::FromHandle(main))) result = fn(frame);
    });
    return result;
  }
  std::string BannerText(HWND main) {
    return OnFrame(main, [](CUIMainFrame* f) {
      return f->Banner() && f->Banner()->IsWindowVisible() ? f->Banner()->Text() : std::string();
    });
  }
  HWND LogIn() {
    TypeLogin(kAccount, kPassword);
    if (!Pump([&] { return MainWindow() && ui::IsWindowVisible(MainWindow()); })) return nullptr;
    HWND main = MainWindow();
    // The fade-in ends with the window enabled.
    if (!Pump([&] { return ui::IsWindowEnabled(main) != 0; })) return nullptr;
    return main;
  }
};

TEST_F(AppMainWindowTest, AfterLoginThePanelAndTheTrayShowTheUserAndTheBannerBridgesAServerRestart) {
  ASSERT_TRUE(app->InitInstance());
  HWND main = LogIn();
  ASSERT_NE(main, nullptr) << Pane()->StatusText();
  EXPECT_EQ(OnFrame(main, [](CUIMainFrame* f) { return f->UserPanel()->ShownName(); }), "alice");
  EXPECT_EQ(OnFrame(main, [](CUIMainFrame* f) { return f->GetSelfAccount(); }),
            "alice@" + server->domain());
  bool inTray = false;
  for (const ui::TrayIcon& icon : ui::GetTrayIcons()) {
    if (icon.id == CNotifyIcon::kIconId && icon.tip == "Quorvane\n(alice) [在线]") inTray = true;
  }
  EXPECT_TRUE(inTray);

  // The server stops: the banner counts down over the disabled window.
  server->Stop();
  ASSERT_TRUE(Pump([&] { return BannerText(main) == "10秒后自动重连..." ||
                                BannerText(main) == "9秒后自动重连..."; }));
  EXPECT_FALSE(ui::IsWindowEnabled(main));
  EXPECT_FALSE(OnFrame(main, [](CUIMainFrame* f) { return f->IsLoggedIn(); }));

  // Reconnecting at once while it is still down fails and doubles the wait.
  OnFrame(main, [](CUIMainFrame* f) {
    f->Banner()->OnReconnectNow();
    return 0;
  });
  ASSERT_TRUE(Pump([&] { return BannerText(main).find("20秒后自动重连") == 0 ||
                                BannerText(main).find("19秒后自动重连") == 0; }))
      << BannerText(main);

  // Back again: the next attempt logs in and the window is usable.
  server->Restart();
  OnFrame(main, [](CUIMainFrame* f) {
    f->Banner()->OnReconnectNow();
    return 0;
  });
  ASSERT_TRUE(Pump([&] { return OnFrame(main, [](CUIMainFrame* f) { return f->IsLoggedIn(); }) &&
                                ui::IsWindowEnabled(main) && BannerText(main).empty(); }));
  EXPECT_TRUE(ui::IsWindowVisible(main));

  EXPECT_EQ(app->ExitInstance(), 0);
  app.reset();
}

TEST_F(AppMainWindowTest, TheSameAccountLoggingInElsewhereEndsThisLoginOnce) {
  ASSERT_TRUE(app->InitInstance());
  HWND main = LogIn();
  ASSERT_NE(main, nullptr) << Pane()->StatusText();

  testsupport::TempDir dir("quorvane-conflict");
  testsupport::ClientDriver other({dir.path() / "other", {}});
  ASSERT_EQ(other.Command("connect 127.0.0.1 " + std::to_string(gate->port()) + " " +
                          server->domain() + " " + server->ca_cert_path().string()),
            "ok")
      << other.Transcript();
  ASSERT_EQ(other.Command("login alice " + os::HashPassword(kPassword) + " windows"), "ok")
      << other.Transcript();

  // The UI thread ends and the login window comes back (told on its own
  // thread, after the end).
  ASSERT_TRUE(Pump([&] {
    return !app->IsUIThreadRunning() && ui::IsWindowVisible(app->LoginWindow());
  }));
  EXPECT_FALSE(ui::IsWindow(main));
  EXPECT_EQ(other.Finish(), 0);
  EXPECT_EQ(app->ExitInstance(), 0);
  app.reset();
}

// The server knows alice as a paid user with her meeting limits.
class AppAccountSetupTest : public AppMainWindowTest {
 public:
  AppAccountSetupTest() {
    extraModules = {"quorvane_services"};
    extraConfig = {
        "quorvane_user_info = { [\"alice\"] = { role = \"vip1\", vip_expire = 2000030400, "
        "max_meeting_user = 50, max_free_meeting_user = 8 } }"};
  }
};

TEST_F(AppAccountSetupTest, AfterLoginTheAccountIsSetUpAndItsServiceDataFetched) {
  ASSERT_TRUE(app->InitInstance());
  HWND main = LogIn();
  ASSERT_NE(main, nullptr) << Pane()->StatusText();

  // The set-up ran on the UI thread before the login went on: the account
  // is the last active user and its own settings are loaded.
  EXPECT_TRUE(OnFrame(main, [](CUIMainFrame* f) { return f->IsSetupDone(); }));
  EXPECT_EQ(OnFrame(main, [&](CUIMainFrame*) { return app->Config()->m_account; }), "alice");
  EXPECT_EQ(OnFrame(main, [&](CUIMainFrame*) { return app->Config()->m_lastActiveUser; }),
            "alice");

  // The account-info worker brings the server's figures.
  ASSERT_TRUE(Pump([&] { return OnFrame(main, [](CUIMainFrame* f) { return f->Role(); }) == 4; }));
  EXPECT_EQ(OnFrame(main, [](CUIMainFrame* f) { return f->LargestMeeting(); }), 50);
  EXPECT_EQ(OnFrame(main, [](CUIMainFrame* f) { return f->LargestFreeMeeting(); }), 8);
  EXPECT_EQ(OnFrame(main, [](CUIMainFrame* f) { return f->Expiry(); }), 2000030400);

  EXPECT_EQ(app->ExitInstance(), 0);
  app.reset();
}

// The server never answers alice's account-info request: the worker waits
// for it (up to 40 s) while the user logs out.
class AppAccountInfoUnansweredTest : public AppMainWindowTest {
 public:
  AppAccountInfoUnansweredTest() {
    extraModules = {"quorvane_services"};
    extraConfig = {"quorvane_user_info_unanswered = { [\"alice\"] = true }"};
  }
};

TEST_F(AppAccountInfoUnansweredTest,
       ALogoutWhileTheAccountInfoWorkerWaitsEndsItAndLeavesTheRoleAlone) {
  ASSERT_TRUE(app->InitInstance());
  HWND main = LogIn();
  ASSERT_NE(main, nullptr) << Pane()->StatusText();
  EXPECT_EQ(OnFrame(main, [](CUIMainFrame* f) { return f->Role(); }), 2);

  ui::PostMessage(main, ui::WM_COMMAND, CUIMainFrame::kCmdLogout, 0);
  // Bounded below the request's 40 s: a logout that waited for the worker
  // before ending the session hangs for all of it.
  ASSERT_TRUE(apptest::PumpUntil(
      [&] { return !app->IsUIThreadRunning() && ui::IsWindowVisible(app->LoginWindow()); },
      std::chrono::seconds(30), [this] { app->OnIdle(0); }));
  EXPECT_FALSE(ui::IsWindow(main));

  // The next login starts a worker of its own and ends the same way.
  main = LogIn();
  ASSERT_NE(main, nullptr) << Pane()->StatusText();
  EXPECT_EQ(app->ExitInstance(), 0);
  app.reset();
}

}  // namespace
