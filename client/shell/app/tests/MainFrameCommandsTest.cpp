// The main window's commands: the close action, logout and exit through
// their timers, the meeting question, the menus and the tray icon's menu.
#include "MainFrameTestSupport.h"
#include "app/Disconnect.h"
#include "app/MainUser.h"
#include "mfc/WinThread.h"
#include "shell/PictureHelpers.h"
#include "skin/SkinFile.h"
#include "ui/Tray.h"

namespace {

using apptest::PumpAll;

// Drives the frame by posted commands and a clock the test moves with Advance. Menus never open on
// screen: the tracker records each one in menus and picks the next id from answers.
class MainFrameCommandsTest : public apptest::ClockedFrameFixture {
 public:
  void OpenShown() {
    OpenLoggedIn();
    ASSERT_TRUE(ui::IsWindowEnabled(frame->m_hWnd));
    // Takes one answer per menu, in order. With none left it returns 0, the id separators have, so
    // the menu closes without a command.
    frame->SetMenuTracker([this](int menu, const std::vector<CUIMainFrame::MenuItemInfo>& items) {
      menus.push_back({menu, items});
      return answers.empty() ? 0 : [&] {
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
      }();
    });
  }
  void Command(int id) {
    // Only the posted message is handled here. Work that a command leaves to a timer, such as
    // logout and exit, needs an Advance afterwards.
    ui::PostMessage(frame->m_hWnd, ui::WM_COMMAND, static_cast<WPARAM>(id), 0);
    PumpAll();
  }
  // The ids of the last menu's items (0 a separator) and their check marks.
  std::vector<int> LastMenuIds() const {
    std::vector<int> ids;
    // Needs at least one recorded menu, since back() on an empty vector is undefined.
    for (const auto& item : menus.back().second) ids.push_back(item.id);
    return ids;
  }

  std::vector<std::pair<int, std::vector<CUIMainFrame::MenuItemInfo>>> menus;
  std::vector<int> answers;
};

TEST_F(MainFrameCommandsTest, TheCloseButtonFollowsTheCloseAction) {
  struct Case {
    int action;        // the setting
    int choiceResult;  // the box: 1 OK, else cancelled
    int choice;        // 0 exit, 1 hide
    bool remember;
    int exits;
    bool visible;
    int storedAction;
  };
  const Case cases[] = {
      {1, 0, 0, false, 0, false, 1},   // hide to the tray without a question
      {0, 0, 0, false, 1, false, 0},   // exit without a question
      {-1, 2, 0, false, 0, true, -1},  // asked, cancelled: nothing changes
      {-1, 1, 1, true, 0, false, 1},   // asked, hide, remembered
      {-1, 1, 0, false, 1, false, -1}, // asked, exit, not remembered
  };
  for (const Case& k : cases) {
    // Each row gets a new frame, but the host lives on, so its close action and exit count are set
    // again for every row.
    OpenShown();
    host.config.m_closeAction = k.action;
    host.exits = 0;
    int asked = 0;
    // The callback refers to this row's locals. The frame that holds it is reset before the row
    // ends, so it cannot outlive them.
    frame->SetCloseChoice([&](int& action, bool& remember) {
      ++asked;
      action = k.choice;
      remember = k.remember;
      return k.choiceResult;
    });
    Command(CUIMainFrame::kClose);
    // An exit runs from a timer, so the clock has to pass the delay before host.exits can be
    // checked.
    Advance(CUIMainFrame::kCommandDelayMs);
    EXPECT_EQ(asked, k.action == -1 ? 1 : 0) << k.action;
    EXPECT_EQ(host.exits, k.exits) << k.action << "/" << k.choice;
    EXPECT_EQ(frame->IsWindowVisible(), k.visible) << k.action << "/" << k.choice;
    // The box's choice is stored only with the remember mark: the fourth row turns -1 into 1,
    // while the fifth exits and leaves -1.
    EXPECT_EQ(host.config.m_closeAction, k.storedAction);
    frame.reset();
    PumpAll();
  }
}

TEST_F(MainFrameCommandsTest, LogoutAndExitAskDuringAMeetingAndCancelStartsNothing) {
  OpenShown();
  frame->SetMeetingState(true);
  std::vector<std::string> questions;
  bool answer = false;
  // The callback reads answer by reference, so setting it to true further down changes the reply
  // without a new callback.
  frame->SetQuestion([&](const std::string& text) {
    questions.push_back(text);
    return answer;
  });
  Command(CUIMainFrame::kCmdLogout);
  Command(CUIMainFrame::kCmdExit);
  // Ten times the delay, so a timer started in spite of the refusal would have fired by now.
  Advance(10 * CUIMainFrame::kCommandDelayMs);
  EXPECT_EQ(questions, (std::vector<std::string>{"正在进行会议，确定离开并注销吗？",
                                                  "正在进行会议，确定离开并退出程序吗？"}));
  EXPECT_TRUE(host.endLogins.empty());
  EXPECT_EQ(host.exits, 0);
  EXPECT_TRUE(frame->IsWindowVisible());

  answer = true;
  // The meeting is still on, so the question comes again and is now answered with yes.
  Command(CUIMainFrame::kCmdLogout);
  EXPECT_TRUE(frame->IsWindowVisible());  // the progress dialog first; the timer does the rest
  Advance(CUIMainFrame::kCommandDelayMs);
  EXPECT_FALSE(frame->IsWindowVisible());
  EXPECT_EQ(host.endLogins, std::vector<bool>{true});
}

TEST_F(MainFrameCommandsTest, TheCloseButtonExitsAtOnceWhileTheReconnectBannerShows) {
  OpenShown();
  host.config.m_closeAction = 1;  // would hide
  frame->OnDisconnect(false, 1);
  // The banner is not expected right after OnDisconnect; the clock has to move first.
  Advance(1);
  ASSERT_NE(frame->Banner(), nullptr);
  ASSERT_TRUE(frame->Banner()->IsWindowVisible());
  // Takes the system command instead of the button. With close action 1 this would hide the
  // window, so the exit counted below shows that the banner overrides the setting.
  frame->SendMessage(ui::WM_SYSCOMMAND, CUIMainFrame::kScClose, 0);
  Advance(CUIMainFrame::kCommandDelayMs);
  EXPECT_EQ(host.exits, 1);
  EXPECT_FALSE(frame->Banner()->IsWindowVisible());
}

TEST_F(MainFrameCommandsTest, MaximiseWorksOnlyInTheNormalLayout) {
  OpenShown();
  // In simple mode the command is ignored. After leaving it, the same command works as a switch:
  // the first one maximises, the second restores.
  frame->EnterSimpleMode();
  Command(CUIMainFrame::kMaximize);
  EXPECT_FALSE(ui::IsZoomed(frame->m_hWnd));
  frame->LeaveSimpleMode();
  Command(CUIMainFrame::kMaximize);
  EXPECT_TRUE(ui::IsZoomed(frame->m_hWnd));
  Command(CUIMainFrame::kMaximize);
  EXPECT_FALSE(ui::IsZoomed(frame->m_hWnd));
}

TEST_F(MainFrameCommandsTest, MenusRaiseTheirCommandsAndDialogsAreLeftToTheirHandler) {
  OpenShown();
  std::vector<MainFrameCommand> raised;
  frame->SetCommandHandler([&](MainFrameCommand c) {
    raised.push_back(c);
    return 1;
  });
  std::vector<std::string> pages;
  frame->SetPageOpener([&](const std::string& address) { pages.push_back(address); });
  std::vector<std::string> started;
  frame->SetProgramStarter([&](const std::string& path) {
    started.push_back(path);
    return true;
  });
  // Answers and buttons pair up by position: two for the user menu, two for the settings menu and
  // four for the main menu.
  answers = {CUIMainFrame::kCmdPersonalInfo, CUIMainFrame::kCmdChangePassword,
             CUIMainFrame::kCmdSystemSettings, CUIMainFrame::kCmdDeviceSettings, 5, 3, 4, 2};
  for (int button : {CUIMainFrame::kUserMenu, CUIMainFrame::kUserMenu, CUIMainFrame::kSettingsMenu,
                     CUIMainFrame::kSettingsMenu, CUIMainFrame::kMainMenu, CUIMainFrame::kMainMenu,
                     CUIMainFrame::kMainMenu, CUIMainFrame::kMainMenu}) {
    Command(button);
  }
  // The main menu's four answers split up: one raises kAbout, two open pages and one starts a
  // program. Only kAbout joins the four commands of the other menus here.
  EXPECT_EQ(raised, (std::vector<MainFrameCommand>{
                        MainFrameCommand::kPersonalInfo, MainFrameCommand::kChangePassword,
                        MainFrameCommand::kSystemSettings, MainFrameCommand::kDeviceSettings,
                        MainFrameCommand::kAbout}));
  EXPECT_EQ(pages, (std::vector<std::string>{"https://www.example/", "https://shop.example/buy.html"}));
  // Stops the test before started[0] is read from an empty list.
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (host.dir.path() / "Updater").string());
  EXPECT_EQ(menus[0].first, CUIMainFrame::kMenuUser);
  EXPECT_EQ(LastMenuIds(), (std::vector<int>{2, 0, 3, 4, 0, 5}));
}

TEST_F(MainFrameCommandsTest, TheTrayMenuOffersShowOnlyForAHiddenWindowAndTogglesTheSounds) {
  OpenShown();
  const UINT id = CNotifyIcon::kIconId;
  HWND icon = frame->TrayIcon().m_hWnd;
  ASSERT_EQ(ui::GetTrayIcons().size(), 1u);

  auto rightClick = [&] {
    // The second press arrives before the queue is pumped, so the first one's menu cannot be open
    // yet.
    ui::InjectTrayMouse(icon, id, ui::WM_RBUTTONDOWN);
    ui::InjectTrayMouse(icon, id, ui::WM_RBUTTONDOWN);  // while the menu is prepared
    PumpAll();
    Advance(1);
  };
  rightClick();
  ASSERT_EQ(menus.size(), 1u);  // two presses, one menu
  EXPECT_EQ(LastMenuIds(), (std::vector<int>{1, 2, 3, 0, 7, 0, 8, 9}));
  // Index 4 is the sound item while the window is visible: three presences and a separator come
  // before it. The hidden window's menu has two more entries in front.
  EXPECT_FALSE(menus.back().second[4].checked);
  // The presence items show the skin's pictures of their states.
  const std::vector<std::string> icons = {"state_online.png", "state_leave.png", "state_busy.png"};
  for (size_t i = 0; i < icons.size(); ++i) {
    EXPECT_EQ(menus.back().second[i].icon, icons[i]);
    // Loads the named file from the skin folder, so a name without a readable picture behind it
    // fails as well.
    auto picture = LoadImageFromFile(LibUIDK::CUIMgr::GetUIResourcePath() + icons[i]);
    ASSERT_TRUE(picture && picture->GetLastStatus() == gdi::plus::Ok) << icons[i];
  }

  // A minimised window counts as hidden, so the menu now begins with item 5 and a separator.
  frame->ShowWindow(ui::SW_MINIMIZE);
  answers = {7};  // "关闭提示音": mute
  rightClick();
  EXPECT_EQ(LastMenuIds(), (std::vector<int>{5, 0, 1, 2, 3, 0, 7, 0, 8, 9}));
  EXPECT_TRUE(host.config.m_notifySoundMute);
  EXPECT_TRUE(frame->Sounds().IsMuted());
  // The menu brought the window back to the front: no "显示Quorvane" now.
  rightClick();
  EXPECT_EQ(LastMenuIds(), (std::vector<int>{1, 2, 3, 0, 6, 0, 8, 9}));
  EXPECT_TRUE(menus.back().second[4].checked);
}

TEST_F(MainFrameCommandsTest, APresenceTheServerRefusesChangesNeitherTheTrayNorThePanel) {
  OpenShown();  // no IM library: every presence request fails
  const std::string tip = frame->TrayIcon().Tip();
  answers = {3};
  ui::InjectTrayMouse(frame->TrayIcon().m_hWnd, CNotifyIcon::kIconId, ui::WM_RBUTTONDOWN);
  PumpAll();
  Advance(1);
  // Tray, panel and contacts may change only after the request has succeeded, so a refused one
  // leaves nothing to undo.
  EXPECT_EQ(frame->TrayIcon().Tip(), tip);
  EXPECT_EQ(frame->UserPanel()->GetState(), 1);
  EXPECT_TRUE(contacts->presences.empty());
  // The presence button of the panel: the same.
  answers = {2};
  // Sent directly, so the press, the menu and the refused request are over when the calls return,
  // and the clock need not move.
  frame->UserPanel()->StateButton().SendMessage(ui::WM_LBUTTONDOWN, 0, 0);
  frame->UserPanel()->StateButton().SendMessage(ui::WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(frame->UserPanel()->GetState(), 1);
  EXPECT_EQ(frame->TrayIcon().Tip(), tip);
}

}  // namespace
