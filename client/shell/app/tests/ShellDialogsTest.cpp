// The main window's menu dialogs against the real IM library and Prosody:
// a password change that the server takes.
#include "AppLoginFixture.h"
#include "app/ShellDialogs.h"
#include "properties/ClientConfig.h"

namespace {

using apptest::AppLoginTest;
using apptest::kAccount;
using apptest::kPassword;

// The dialog of type T that the UI thread shows now, or null.
template <class T>
T* OpenDialog() {
  for (HWND h : ui::GetTopLevelWindows())
    if (auto* d = dynamic_cast<T*>(CWnd::FromHandle(h)); d && ui::IsWindowVisible(h)) return d;
  return nullptr;
}

class ShellDialogsTest : public AppLoginTest {
 protected:
  void LogIn(const std::string& password) {
    TypeLogin(kAccount, password);
    ASSERT_TRUE(Pump([&] { return MainWindow() && ui::IsWindowVisible(MainWindow()); }))
        << Pane()->StatusText();
  }
  void LogOut() {
    ui::PostMessage(MainWindow(), ui::WM_COMMAND, CUIMainFrame::kCmdLogout, 0);
    ASSERT_TRUE(Pump([&] { return !app->IsUIThreadRunning(); }));
  }
};

TEST_F(ShellDialogsTest, PasswordChangeReachesTheServerAndTheNextLoginUsesIt) {
  ASSERT_TRUE(app->InitInstance());
  LogIn(kPassword);
  ui::PostMessage(MainWindow(), ui::WM_COMMAND, CUIMainFrame::kCmdChangePassword, 0);
  CUIPasswordChange* dialog = nullptr;
  ASSERT_TRUE(Pump([&] { return (dialog = OpenDialog<CUIPasswordChange>()) != nullptr; }));
  HWND d = dialog->m_hWnd;
  auto item = [&](int id) { return ui::GetDlgItem(d, id); };
  const std::pair<const char*, const char*> tries[] = {
      {"wrong-old", "旧密码错误!"},   // refused before any request
      {kPassword, "修改密码成功!"}};  // the server's answer
  for (auto [oldPassword, status] : tries) {
    ui::SetWindowText(item(CUIPasswordChange::kOld), oldPassword);
    ui::SetWindowText(item(CUIPasswordChange::kNew), "newpass99");
    ui::SetWindowText(item(CUIPasswordChange::kConfirm), "newpass99");
    ui::PostMessage(d, ui::WM_COMMAND, CUIPasswordChange::kSubmit, 0);
    ASSERT_TRUE(Pump([&] {
      return ui::GetWindowText(item(CUIPasswordChange::kStatus)) == status &&
             ui::IsWindowEnabled(item(CUIPasswordChange::kSubmit));
    })) << ui::GetWindowText(item(CUIPasswordChange::kStatus));
  }
  ui::PostMessage(d, ui::WM_COMMAND, CUIPasswordChange::kCloseOne, 0);
  ASSERT_TRUE(Pump([&] { return !ui::IsWindow(d); }));
  // The login saved no password, and the change does not add one.
  EXPECT_EQ(LoadLoginRecords().count(kAccount), 0u);
  LogOut();

  TypeLogin(kAccount, kPassword);
  ASSERT_TRUE(Pump([&] { return !Pane()->IsLoggingIn() && !app->IsUIThreadRunning(); }));
  EXPECT_EQ(Pane()->StatusText(), "登录失败：用户名或密码错误.");
  LogIn("newpass99");
  EXPECT_EQ(app->ExitInstance(), 0);
}

TEST_F(ShellDialogsTest, PersonalInformationIsStoredOnTheServer) {
  ASSERT_TRUE(app->InitInstance());
  LogIn(kPassword);
  using Dlg = CUIUpdateUserInfoDlg;
  struct Step {
    const char* nickname;
    const char* province;
  };
  // The second opening reads back what the first one stored.
  const Step steps[] = {{"新的昵称", "海南省"}, {"", ""}};
  HWND main = MainWindow();
  for (const Step& step : steps) {
    ui::PostMessage(main, ui::WM_COMMAND, CUIMainFrame::kCmdPersonalInfo, 0);
    Dlg* dialog = nullptr;
    ASSERT_TRUE(Pump([&] { return (dialog = OpenDialog<Dlg>()) != nullptr; }));
    HWND d = dialog->m_hWnd;
    auto item = [&](int id) { return ui::GetDlgItem(d, id); };
    if (*step.nickname) {
      ui::SetWindowText(item(Dlg::kNickname), step.nickname);
      ui::SetWindowText(item(Dlg::kProvince), step.province);
      ui::PostMessage(d, ui::WM_COMMAND, Dlg::kOk, 0);
      ASSERT_TRUE(Pump([&] { return !ui::IsWindow(d); })) << ui::GetWindowText(item(Dlg::kStatus));
      // The main window shows the new nickname.
      EXPECT_TRUE(Pump([&] { return ui::GetWindowText(main).rfind("新的昵称", 0) == 0; }))
          << ui::GetWindowText(main);
    } else {
      EXPECT_EQ(ui::GetWindowText(item(Dlg::kNickname)), "新的昵称");
      EXPECT_EQ(ui::GetWindowText(item(Dlg::kProvince)), "海南省");
      EXPECT_EQ(ui::GetWindowText(item(Dlg::kCity)), "");
      ui::PostMessage(d, ui::WM_COMMAND, Dlg::kCloseTwo, 0);
      ASSERT_TRUE(Pump([&] { return !ui::IsWindow(d); }));
    }
  }
  EXPECT_EQ(app->ExitInstance(), 0);
}

TEST_F(ShellDialogsTest, SystemSettingsAreKeptForTheNextStart) {
  ASSERT_TRUE(app->InitInstance());
  LogIn(kPassword);
  ui::PostMessage(MainWindow(), ui::WM_COMMAND, CUIMainFrame::kCmdSystemSettings, 0);
  CUISettingWnd* dialog = nullptr;
  ASSERT_TRUE(Pump([&] { return (dialog = OpenDialog<CUISettingWnd>()) != nullptr; }));
  HWND d = dialog->m_hWnd;
  const std::pair<LibUIDK::CUIWnd*, int> clicks[] = {
      {&dialog->Hotkey(), CUISettingHotkey::kCtrlEnter},
      {&dialog->Voice(), CUISettingVoice::kMute}};
  for (auto [page, id] : clicks) {
    HWND control = ui::GetDlgItem(page->m_hWnd, id);
    ASSERT_NE(control, nullptr) << id;
    ui::PostMessage(control, ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(2, 2));
    ui::PostMessage(control, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(2, 2));
  }
  ui::PostMessage(d, ui::WM_COMMAND, CUISettingWnd::kOk, 0);
  ASSERT_TRUE(Pump([&] { return !ui::IsWindow(d); }));
  const std::string account = app->Config()->m_account;
  EXPECT_EQ(account, "alice");
  app->Config()->WaitForSaves();
  LogOut();
  EXPECT_EQ(app->ExitInstance(), 0);

  // What the next start of the program reads for the account.
  ClientConfig next;
  next.m_account = account;
  ASSERT_TRUE(next.LoadUser());
  EXPECT_EQ(next.m_sendMsgType, 1);
  EXPECT_TRUE(next.m_notifySoundMute);
}

TEST_F(ShellDialogsTest, LogoutClosesAnOpenDialog) {
  ASSERT_TRUE(app->InitInstance());
  LogIn(kPassword);
  HWND main = MainWindow();
  ui::PostMessage(main, ui::WM_COMMAND, CUIMainFrame::kCmdChangePassword, 0);
  CUIPasswordChange* dialog = nullptr;
  ASSERT_TRUE(Pump([&] { return (dialog = OpenDialog<CUIPasswordChange>()) != nullptr; }));
  HWND d = dialog->m_hWnd;
  ui::PostMessage(main, ui::WM_COMMAND, CUIMainFrame::kCmdLogout, 0);
  ASSERT_TRUE(Pump([&] { return !ui::IsWindow(d) && !app->IsUIThreadRunning(); }));
  EXPECT_TRUE(ui::IsWindowVisible(app->LoginWindow()));
  EXPECT_EQ(app->ExitInstance(), 0);
}

}  // namespace
