// The application object against a real Prosody behind the connection
// gateway: a typed login opens the main window on the UI thread, a logout
// brings the login window back, failures come back as texts, and shutdown
// leaves no thread behind.
#include "AppLoginFixture.h"

namespace {

using apptest::AppLoginTest;
using apptest::SettledThreadCount;
using apptest::ThreadCount;
using apptest::ThreadNames;
using apptest::kAccount;
using apptest::kPassword;

TEST_F(AppLoginTest, TypedLoginShowsTheMainWindowAndLogoutReturnsToTheLoginWindow) {
  ASSERT_TRUE(app->InitInstance());
  HWND login = app->LoginWindow();
  ASSERT_TRUE(ui::IsWindowVisible(login));
  EXPECT_EQ(ui::GetWindowText(login), "Quorvane - 登录");

  TypeLogin(kAccount, kPassword);
  ASSERT_TRUE(Pump([&] { return MainWindow() && ui::IsWindowVisible(MainWindow()); }))
      << Pane()->StatusText();
  EXPECT_TRUE(Pump([&] { return !ui::IsWindowVisible(login); }));
  EXPECT_TRUE(Pane()->IsLoggedIn());
  EXPECT_EQ(LoadLoginRecords().count(kAccount), 0u);  // remember account was off

  // The user menu's logout: the UI thread logs out and ends, the form comes
  // back.
  HWND main = MainWindow();
  ui::PostMessage(main, ui::WM_COMMAND, CUIMainFrame::kCmdLogout, 0);
  ASSERT_TRUE(Pump([&] { return !app->IsUIThreadRunning() && ui::IsWindowVisible(login); }));
  EXPECT_FALSE(ui::IsWindow(main));
  EXPECT_FALSE(Pane()->IsLoggingIn());
  EXPECT_TRUE(ui::IsWindowVisible(Pane()->m_hWnd));

  // A second login runs on a new UI thread.
  TypeLogin(kAccount, kPassword);
  ASSERT_TRUE(Pump([&] { return MainWindow() && ui::IsWindowVisible(MainWindow()); }));

  EXPECT_EQ(app->ExitInstance(), 0);
  app.reset();
  EXPECT_EQ(SettledThreadCount(threadsBefore), threadsBefore) << ThreadNames();
}

TEST_F(AppLoginTest, AWrongPasswordComesBackAsAFailureText) {
  ASSERT_TRUE(app->InitInstance());
  TypeLogin(kAccount, "wrong-password");
  ASSERT_TRUE(Pump([&] { return !Pane()->IsLoggingIn() && !app->IsUIThreadRunning(); }));
  EXPECT_EQ(Pane()->StatusText(), "登录失败：用户名或密码错误.");
  EXPECT_EQ(MainWindow(), nullptr);
  EXPECT_TRUE(ui::IsWindowVisible(app->LoginWindow()));
  app->ExitInstance();
}

TEST_F(AppLoginTest, TheRightPasswordAfterAWrongOneLogsIn) {
  ASSERT_TRUE(app->InitInstance());
  TypeLogin(kAccount, "wrong-password");
  ASSERT_TRUE(Pump([&] { return !Pane()->IsLoggingIn(); }));
  EXPECT_EQ(Pane()->StatusText(), "登录失败：用户名或密码错误.");
  // Typed again at once, while the failed login's thread may still be ending.
  TypeLogin(kAccount, kPassword);
  // The main window may show a moment before the pane records the login.
  ASSERT_TRUE(Pump([&] { return MainWindow() && ui::IsWindowVisible(MainWindow()) && Pane()->IsLoggedIn(); }))
      << Pane()->StatusText();
  app->ExitInstance();
}

TEST_F(AppLoginTest, CancelDuringALoginKeepsTheProgramAtTheForm) {
  ASSERT_TRUE(app->InitInstance());
  TypeLogin(kAccount, kPassword);
  Pane()->CancelRunningLogin();
  ASSERT_TRUE(Pump([&] { return !app->IsUIThreadRunning(); }));
  EXPECT_FALSE(Pane()->IsLoggingIn());
  EXPECT_TRUE(ui::IsWindowVisible(app->LoginWindow()));
  EXPECT_EQ(MainWindow(), nullptr);
  app->ExitInstance();
  app.reset();
  EXPECT_EQ(SettledThreadCount(threadsBefore), threadsBefore) << ThreadNames();
}

TEST_F(AppLoginTest, AnUnreachableServerIsReportedAsAConnectFailure) {
  // A port that nobody listens on.
  StartOptions start = app->Options();
  testsupport::RefusingTcpPort nobody;
  start.server = "127.0.0.1:" + std::to_string(nobody.port());
  app.reset();
  app = std::make_unique<CQuorvaneApp>(start);
  ASSERT_TRUE(app->InitInstance());
  TypeLogin(kAccount, kPassword);
  ASSERT_TRUE(Pump([&] { return !Pane()->IsLoggingIn() && !app->IsUIThreadRunning(); }));
  EXPECT_EQ(Pane()->StatusText(), "连接服务器失败.");
  app->ExitInstance();
}

}  // namespace
