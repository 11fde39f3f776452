// The main window's menu dialogs against the real IM library and Prosody:
// a password change that the server takes.
#include <filesystem>
#include <fstream>

#include "AppLoginFixture.h"
#include "app/ShellDialogs.h"
#include "crypto/Encoding.h"
#include "gdi/Codec.h"
#include "mfc/FileDialog.h"
#include "os/PasswordDigest.h"
#include "properties/ClientConfig.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/FileService.h"
#include "testsupport/TempDir.h"
#include "ui/Display.h"
#include "widgets/DeviceSettingDlg.h"
#include "widgets/ModifyAvatarDlg.h"

namespace {

using apptest::AppLoginTest;
using apptest::kAccount;
using apptest::kPassword;

// The dialog of type T that the UI thread shows now, or null.
template <class T>
T* OpenDialog() {
  // Asks the window system afresh on each call and returns the first match, so callers can poll it
  // inside Pump until the dialog appears. The cast is null for a window of another type or one
  // with no CWnd behind it, and a window that exists but is hidden is passed over, so a non-null
  // result can be used as shown.
  for (HWND h : ui::GetTopLevelWindows())
    if (auto* d = dynamic_cast<T*>(CWnd::FromHandle(h)); d && ui::IsWindowVisible(h)) return d;
  return nullptr;
}

// Each helper sends its command and then pumps until the effect can be seen. Their ASSERT macros
// return only from the helper itself, so a caller goes on after a failure unless it wraps the call
// in ASSERT_NO_FATAL_FAILURE.
class ShellDialogsTest : public AppLoginTest {
 protected:
  // Waits for the main window to exist and to be visible, since the tests post menu commands to it
  // straight afterwards. If that does not happen, the login pane's status text is printed as the
  // reason.
  void LogIn(const std::string& password) {
    TypeLogin(kAccount, password);
    ASSERT_TRUE(Pump([&] { return MainWindow() && ui::IsWindowVisible(MainWindow()); }))
        << Pane()->StatusText();
  }
  // A plain picture of one colour as a PNG file; its path.
  static std::string WritePicture(const std::filesystem::path& file, uint32_t colour, int width,
                                  int height) {
    // The colour is 0xAARRGGBB: 0xFFE02020 is opaque with red 0xE0 and green and blue 0x20.
    gdi::Bitmap bitmap(width, height);
    bitmap.Fill(colour);
    std::vector<uint8_t> png;
    EXPECT_EQ(gdi::EncodeImage(bitmap, gdi::ImageFormat::Png, 90, png), gdi::CodecError::None);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the path is handed to anyone who opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return file.string();
  }
  // The personal information from the menu, and the avatar editor from it.
  void OpenAvatarEditor(HWND* infoWindow, CUIModifyAvatar** editor) {
    // Commands are posted, not sent: the call returns at once and the test thread stays free to
    // look for the dialog that the UI thread opens.
    ui::PostMessage(MainWindow(), ui::WM_COMMAND, CUIMainFrame::kCmdPersonalInfo, 0);
    CUIUpdateUserInfoDlg* info = nullptr;
    ASSERT_TRUE(Pump([&] { return (info = OpenDialog<CUIUpdateUserInfoDlg>()) != nullptr; }));
    *infoWindow = info->m_hWnd;
    ui::PostMessage(*infoWindow, ui::WM_COMMAND, CUIUpdateUserInfoDlg::kChangeAvatar, 0);
    ASSERT_TRUE(Pump([&] { return (*editor = OpenDialog<CUIModifyAvatar>()) != nullptr; }));
  }
  // Logging out ends the UI thread, and the wait covers that end, so a following login starts from
  // the login window with no old main window left.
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
  // The handle is kept because ui::IsWindow can be asked about it after the dialog has closed,
  // without touching the dialog object.
  HWND d = dialog->m_hWnd;
  auto item = [&](int id) { return ui::GetDlgItem(d, id); };
  // Both tries run in the same open dialog, the refused one first, which also shows that a wrong
  // old password leaves the form usable.
  const std::pair<const char*, const char*> tries[] = {
      {"wrong-old", "旧密码错误!"},   // refused before any request
      {kPassword, "修改密码成功!"}};  // the server's answer
  for (auto [oldPassword, status] : tries) {
    ui::SetWindowText(item(CUIPasswordChange::kOld), oldPassword);
    ui::SetWindowText(item(CUIPasswordChange::kNew), "newpass99");
    ui::SetWindowText(item(CUIPasswordChange::kConfirm), "newpass99");
    ui::PostMessage(d, ui::WM_COMMAND, CUIPasswordChange::kSubmit, 0);
    // The status text alone is not enough: the next round posts the submit command again, so the
    // button has to be enabled before the loop goes on.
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

  // The old password must now be refused. A successful login with the new one would not by itself
  // prove that the server had replaced the old one.
  TypeLogin(kAccount, kPassword);
  ASSERT_TRUE(Pump([&] { return !Pane()->IsLoggingIn() && !app->IsUIThreadRunning(); }));
  EXPECT_EQ(Pane()->StatusText(), "登录失败：用户名或密码错误.");
  LogIn("newpass99");
  // The exit happens while the user is still logged in, and it must still return 0.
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
    // Tests the first character: "" starts with the terminating zero and takes the reading branch.
    if (*step.nickname) {
      ui::SetWindowText(item(Dlg::kNickname), step.nickname);
      ui::SetWindowText(item(Dlg::kProvince), step.province);
      ui::PostMessage(d, ui::WM_COMMAND, Dlg::kOk, 0);
      // The dialog closes by itself after a successful save. If it stays open its window still
      // exists, so its status text can be printed with the failure.
      ASSERT_TRUE(Pump([&] { return !ui::IsWindow(d); })) << ui::GetWindowText(item(Dlg::kStatus));
      // The main window shows the new nickname.
      EXPECT_TRUE(Pump([&] { return ui::GetWindowText(main).rfind("新的昵称", 0) == 0; }))
          << ui::GetWindowText(main);
    } else {
      EXPECT_EQ(ui::GetWindowText(item(Dlg::kNickname)), "新的昵称");
      EXPECT_EQ(ui::GetWindowText(item(Dlg::kProvince)), "海南省");
      // The first round set a province but no city, so the city has to come back empty and not
      // filled in with some default.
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
  // The controls sit on pages that are windows of their own, so each is looked up in its page and
  // not in the settings dialog d.
  const std::pair<LibUIDK::CUIWnd*, int> clicks[] = {
      {&dialog->Hotkey(), CUISettingHotkey::kCtrlEnter},
      {&dialog->Voice(), CUISettingVoice::kMute}};
  for (auto [page, id] : clicks) {
    HWND control = ui::GetDlgItem(page->m_hWnd, id);
    ASSERT_NE(control, nullptr) << id;
    // A press and a release at the same point inside the control make one click, handled on the UI
    // thread like a user's. Both are queued ahead of the OK command below, so the choices are made
    // before they are stored.
    ui::PostMessage(control, ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(2, 2));
    ui::PostMessage(control, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(2, 2));
  }
  ui::PostMessage(d, ui::WM_COMMAND, CUISettingWnd::kOk, 0);
  ASSERT_TRUE(Pump([&] { return !ui::IsWindow(d); }));
  // Copied while the user is logged in, because the fresh configuration below needs the account
  // name after the logout and exit.
  const std::string account = app->Config()->m_account;
  EXPECT_EQ(account, "alice");
  // Without this wait the fresh configuration could read the settings before they were completely
  // written.
  app->Config()->WaitForSaves();
  LogOut();
  EXPECT_EQ(app->ExitInstance(), 0);

  // What the next start of the program reads for the account.
  ClientConfig next;
  // LoadUser takes no argument and finds the user's settings by m_account, so the account is set
  // first.
  next.m_account = account;
  ASSERT_TRUE(next.LoadUser());
  // The value 1 is the Ctrl+Enter choice clicked above, and the mute flag comes from the second
  // click.
  EXPECT_EQ(next.m_sendMsgType, 1);
  EXPECT_TRUE(next.m_notifySoundMute);
}

TEST_F(ShellDialogsTest, LogoutClosesAnOpenDialog) {
  ASSERT_TRUE(app->InitInstance());
  struct Case {
    int command;
    std::function<HWND()> open;
  };
  // OpenDialog needs the dialog's type at compile time, so each case wraps its own call in a
  // function that returns just the handle, or null while nothing is open.
  const Case cases[] = {{CUIMainFrame::kCmdChangePassword,
                         [] {
                           auto* d = OpenDialog<CUIPasswordChange>();
                           return d ? d->m_hWnd : nullptr;
                         }},
                        {CUIMainFrame::kCmdDeviceSettings, [] {
                           auto* d = OpenDialog<CUIDeviceSettingDlg>();
                           return d ? d->m_hWnd : nullptr;
                         }}};
  for (const Case& k : cases) {
    LogIn(kPassword);
    HWND main = MainWindow();
    ui::PostMessage(main, ui::WM_COMMAND, static_cast<WPARAM>(k.command), 0);
    HWND d = nullptr;
    ASSERT_TRUE(Pump([&] { return (d = k.open()) != nullptr; })) << k.command;
    // The dialog is left open on purpose: the logout itself has to destroy it and still let the UI
    // thread end. The login window must then be visible, as the next case logs in from there.
    ui::PostMessage(main, ui::WM_COMMAND, CUIMainFrame::kCmdLogout, 0);
    ASSERT_TRUE(Pump([&] { return !ui::IsWindow(d) && !app->IsUIThreadRunning(); }));
    EXPECT_TRUE(ui::IsWindowVisible(app->LoginWindow()));
  }
  EXPECT_EQ(app->ExitInstance(), 0);
}

// "选择图片" in the avatar editor opens the file dialog over the editor; the
// picture chosen there is loaded.
TEST_F(ShellDialogsTest, TheAvatarEditorChoosesAPictureThroughTheFileDialog) {
  testsupport::TempDir dir{"quorvane-avatar-choose"};
  const std::string picture = WritePicture(dir.path() / "green.png", 0xFF20E020, 160, 120);
  ASSERT_TRUE(app->InitInstance());
  LogIn(kPassword);
  HWND infoWindow = nullptr;
  CUIModifyAvatar* editor = nullptr;
  // OpenAvatarEditor's asserts leave only that function, and without this wrapper a failure there
  // would lead to a null editor being used on the next line.
  ASSERT_NO_FATAL_FAILURE(OpenAvatarEditor(&infoWindow, &editor));
  HWND d = editor->m_hWnd;
  ui::PostMessage(d, ui::WM_COMMAND, CUIModifyAvatar::kChoose, 0);
  CFileDialog* chooser = nullptr;
  ASSERT_TRUE(Pump([&] { return (chooser = OpenDialog<CFileDialog>()) != nullptr; }));
  HWND c = chooser->m_hWnd;
  EXPECT_FALSE(ui::IsWindowEnabled(d));  // the editor waits for the choice
  // The path is typed byte by byte. The cast keeps bytes from 0x80 up positive: where char is
  // signed, 0xE9 is -23 and would widen to a huge WPARAM. Posted messages keep their order, so
  // Return arrives after the last character.
  for (char ch : picture) ui::PostMessage(c, ui::WM_CHAR, static_cast<unsigned char>(ch), 0);
  ui::PostMessage(c, ui::WM_KEYDOWN, ui::VK_RETURN, 0);
  ASSERT_TRUE(Pump([&] {
    bool loaded = false;
    // The editor belongs to the UI thread, so its state is read there. The lambda writes to a
    // local variable, which relies on the call returning only after the lambda has run.
    ui::RunOnOwnerThread(d, [&] { loaded = editor->HasPicture(); });
    return loaded;
  }));
  EXPECT_FALSE(ui::IsWindow(c));
  EXPECT_TRUE(ui::IsWindowEnabled(d));
  ui::PostMessage(d, ui::WM_COMMAND, CUIModifyAvatar::kClose, 0);
  ASSERT_TRUE(Pump([&] { return !ui::IsWindow(d); }));
  ui::PostMessage(infoWindow, ui::WM_COMMAND, CUIUpdateUserInfoDlg::kCloseTwo, 0);
  ASSERT_TRUE(Pump([&] { return !ui::IsWindow(infoWindow); }));
  EXPECT_EQ(app->ExitInstance(), 0);
}

// Avatars go to the operator's file service; a second client fetches them.
class AvatarDialogTest : public ShellDialogsTest {
 protected:
  AvatarDialogTest() {
    testsupport::FileService::Options files;
    files.data_dir = dir.path() / "files";
    fileService = std::make_unique<testsupport::FileService>(files);
    extraModules = {"quorvane_contact"};
    extraConfig = {
        "quorvane_avatar_servers = { \"127.0.0.1:" + std::to_string(fileService->port()) + "\" }"};
  }
  // Declared before fileService, so it is destroyed after it: the service keeps its files in this
  // directory and must be gone before the directory is.
  testsupport::TempDir dir{"quorvane-avatar-road"};
  std::unique_ptr<testsupport::FileService> fileService;
};

TEST_F(AvatarDialogTest, ANewAvatarFromThePersonalInformationIsWhatASecondClientFetches) {
  ASSERT_TRUE(app->InitInstance());
  LogIn(kPassword);
  // A plain red picture, dropped on the editor.
  const std::string picture = WritePicture(dir.path() / "red.png", 0xFFE02020, 320, 240);
  HWND infoWindow = nullptr;
  CUIModifyAvatar* editor = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenAvatarEditor(&infoWindow, &editor));
  HWND d = editor->m_hWnd;
  gdi::RECT r{};
  ui::GetWindowRect(d, &r);
  // The rectangle is in screen coordinates, so the drop lands 100 pixels right of and below the
  // editor's top left corner.
  ui::InjectDropFiles(gdi::POINT{r.left + 100, r.top + 100}, {picture});
  ASSERT_TRUE(Pump([&] {
    bool loaded = false;
    ui::RunOnOwnerThread(d, [&] { loaded = editor->HasPicture(); });
    return loaded;
  }));
  ui::PostMessage(d, ui::WM_COMMAND, CUIModifyAvatar::kSave, 0);
  // The editor closing is taken as the end of the save, and only after it does the second client
  // ask for the picture.
  ASSERT_TRUE(Pump([&] { return !ui::IsWindow(d); }));
  ui::PostMessage(infoWindow, ui::WM_COMMAND, CUIUpdateUserInfoDlg::kCloseTwo, 0);
  ASSERT_TRUE(Pump([&] { return !ui::IsWindow(infoWindow); }));

  // The account's password is the digest and not the typed text, and bob logs in below with the
  // same digest.
  server->CreateAccount("bob", os::HashPassword("bob12345"));
  testsupport::ClientDriver bob({dir.path() / "bob", {}});
  ASSERT_EQ(bob.Command("connect 127.0.0.1 " + std::to_string(gate->port()) + " " +
                        server->domain() + " " + server->ca_cert_path().string()),
            "ok")
      << bob.Transcript();
  ASSERT_EQ(bob.Command("login bob " + os::HashPassword("bob12345")), "ok") << bob.Transcript();
  ASSERT_EQ(bob.Command("avatar-download alice"), "ok") << bob.Transcript();
  const std::string event = bob.Command("expect-event avatar alice@" + server->domain());
  ASSERT_EQ(event.rfind("ok avatar ", 0), 0u) << bob.Transcript();
  // The picture is the last field of the event, in hex: from a line ending in " ffd8" the text
  // after the last space is "ffd8", which decodes to two bytes. Text that is not hex gives no
  // value.
  const std::optional<std::string> bytes = crypto::HexDecode(event.substr(event.rfind(' ') + 1));
  ASSERT_TRUE(bytes.has_value());
  gdi::DecodedImage fetched;
  ASSERT_EQ(gdi::DecodeImage(
                std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), fetched),
            gdi::CodecError::None);
  // A 320 x 240 PNG went in and a 200 x 200 JPEG comes out, so the picture was scaled and encoded
  // again on its way.
  EXPECT_EQ(fetched.format, gdi::ImageFormat::Jpeg);
  const gdi::Bitmap& seen = fetched.frames[0].bitmap;
  ASSERT_EQ(seen.Width(), 200);
  ASSERT_EQ(seen.Height(), 200);
  // JPEG is lossy, so the colour is checked against limits: red was 0xE0 and must stay above 0xC0,
  // green was 0x20 and must stay below 0x50.
  const uint32_t centre = seen.GetPixel(100, 100);
  EXPECT_GT((centre >> 16) & 0xFF, 0xC0u) << std::hex << centre;  // red
  EXPECT_LT((centre >> 8) & 0xFF, 0x50u) << std::hex << centre;
  EXPECT_EQ(bob.Finish(), 0);
  EXPECT_EQ(app->ExitInstance(), 0);
}

}  // namespace
