// The main window's commands: caption buttons, the close action, the three
// menu buttons, logout and exit through their progress dialog, and the tray
// icon's mouse events with the tray menu.
#include "app/ContainerWnd.h"
#include "app/Disconnect.h"
#include "app/MainFrame.h"
#include "app/MainUser.h"
#include "mfc/Menu.h"
#include "mfc/WinThread.h"
#include "properties/ClientConfig.h"
#include "skin/SkinFile.h"
#include "widgets/MenuEx.h"
#include "widgets/MsgBox.h"
#include "widgets/MsgTipWnd.h"
#include "widgets/SmallWidgets.h"
#include "widgets/TreatMentDlg.h"

namespace {

// Turns caption buttons, menu picks and tray events into actions on the main window. Picks from
// the user and settings menus are posted back as WM_COMMAND and run through OnCommand, while main
// menu and tray picks are handled right where their menu was shown. Button, presence and tray
// menus share TrackMenu, which blocks until something is picked. Logout and exit only ask, show
// progress and start a timer, and CommonCommandCleanup is given the timer to stop.
constexpr int kTrayShow = 5;
constexpr int kTrayOnline = 1;
constexpr int kTrayBusy = 3;
constexpr int kTraySoundOn = 6;
constexpr int kTraySoundOff = 7;
constexpr int kTrayLogout = 8;
constexpr int kTrayExit = 9;
// Id 0 marks a separator in an item list, so no real entry may use it. It is also what a dismissed
// menu returns.
constexpr int kSeparator = 0;

// These ids overlap the tray ids (5 is both kMainAbout and kTrayShow). That works because each set
// is read only in the switch of its own menu.
constexpr int kMainCheckUpdate = 2;
constexpr int kMainHomePage = 3;
constexpr int kMainPurchase = 4;
constexpr int kMainAbout = 5;

}  // namespace

bool CUIMainFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Only the low word holds the control or menu id; the high word carries the notification code
  // and is ignored here.
  switch (static_cast<int>(ui::LOWORD(wParam))) {
    case kMinimize:
    case kMinimizeSimple:
      SendMessage(ui::WM_SYSCOMMAND, kScMinimize, 0);
      return true;
    case kMaximize:
      ToggleMaximize();
      return true;
    case kClose:
    case kCloseSimple:
      CloseCommand();
      return true;
    case kUserMenu:
    case kSettingsMenu:
    case kMainMenu:
      ShowButtonMenu(static_cast<int>(ui::LOWORD(wParam)));
      return true;
    case kSimpleCheck:
      // The check box has already toggled itself: follow it.
      if (m_bSimpleMode) {
        LeaveSimpleMode();
      } else {
        EnterSimpleMode();
      }
      return true;
    case kEnterSimple:
      EnterSimpleMode();
      return true;
    case kLeaveSimple:
      LeaveSimpleMode();
      return true;
    case kCmdPersonalInfo:
      RunCommand(MainFrameCommand::kPersonalInfo);
      return true;
    case kCmdChangePassword:
      RunCommand(MainFrameCommand::kChangePassword);
      return true;
    case kCmdDeviceSettings:
      RunCommand(MainFrameCommand::kDeviceSettings);
      return true;
    case kCmdSystemSettings:
      RunCommand(MainFrameCommand::kSystemSettings);
      return true;
    case kCmdLogout:
      LogoutCommand();
      return true;
    case kCmdExit:
      ExitCommand();
      return true;
    case kCmdNothing:
      return true;
    default:
      return CUIWnd::OnCommand(wParam, lParam);
  }
}

void CUIMainFrame::RunCommand(MainFrameCommand command) {
  // With no handler set the command is dropped, yet OnCommand still reports it as handled.
  if (m_commandHandler) m_commandHandler(command);
}

void CUIMainFrame::CloseCommand() {
  // While the reconnect banner is up the main window is disabled, so closing means exit, whatever
  // close action is remembered.
  if (m_pBanner && m_pBanner->m_hWnd && m_pBanner->IsWindowVisible()) {
    ExitCommand();
    return;
  }
  ClientConfig* config = m_pHost->Config();
  // 0 exits and 1 hides to the tray. Any other value, including the -1 used without a config,
  // means the user has to be asked.
  int action = config ? config->m_closeAction : -1;
  if (action != 0 && action != 1) {
    bool remember = false;
    int choice = 0;
    if (m_closeChoice) {
      if (m_closeChoice(choice, remember) != 1) return;
    } else {
      // Over the main window it is about, not the screen's middle.
      CUIChoiseBox box(m_hWnd);
      if (box.DoModal() != 1) return;
      // The dialog numbers its options differently from the config: its 1 becomes action 0 (exit),
      // anything else becomes 1 (hide).
      choice = box.choice == 1 ? 0 : 1;
      remember = box.remember;
    }
    action = choice;
    if (remember && config) config->m_closeAction = action;
  }
  if (action == 1) {
    // Minimized before hiding, so the window stays iconic while hidden. The tray paths test
    // IsIconic and restore it before showing it.
    ShowWindow(ui::SW_MINIMIZE);
    ShowWindow(ui::SW_HIDE);
  } else {
    ExitCommand();
  }
}

namespace {

bool AskDefault(HWND owner, const std::string& text) {
  return CMsgBox(text, mfc::MB_OKCANCEL, owner).DoModal() == ui::IDOK;
}

}  // namespace

void CUIMainFrame::LogoutCommand() {
  if (m_bMeeting) {
    const std::string question = "正在进行会议，确定离开并注销吗？";
    // A refusal returns before anything has changed. m_question, when set, replaces the message
    // box.
    if (!(m_question ? m_question(question) : AskDefault(m_hWnd, question))) return;
  }
  if (m_pProgress && m_pProgress->m_hWnd) {
    m_pProgress->SetTitle("正在注销...");
    m_pProgress->ShowDialog(true);
  }
  // The logout is not done here: the call returns with the progress dialog up, and the work is
  // left to the timer.
  SetTimer(kTimerLogout, kCommandDelayMs);
}

void CUIMainFrame::ExitCommand() {
  if (m_bMeeting) {
    const std::string question = "正在进行会议，确定离开并退出程序吗？";
    if (!(m_question ? m_question(question) : AskDefault(m_hWnd, question))) return;
  }
  // Set only after the user has agreed, since OnLogout reads it to tell the login window whether
  // the program is exiting (1) or just logging out (0).
  m_bExiting = true;
  if (m_pProgress && m_pProgress->m_hWnd) {
    m_pProgress->SetTitle("正在关闭...");
    m_pProgress->ShowDialog(true);
  }
  SetTimer(kTimerExit, kCommandDelayMs);
}

void CUIMainFrame::CommonCommandCleanup(UINT_PTR timer) {
  // A window timer repeats until killed, so it is stopped first; otherwise it could fire again
  // during the cleanup.
  KillTimer(timer);
  if (m_pBanner && m_pBanner->m_hWnd && m_pBanner->IsWindowVisible()) {
    m_pBanner->ShowBanner(ui::SW_HIDE);
  }
  CloseAllDialogs();
  if (m_pProgress && m_pProgress->m_hWnd) m_pProgress->ShowDialog(false);
  KillTimer(kTimerFade);
  if (m_pContainer && m_pContainer->ConferenceState() == 1) m_pContainer->RestoreChatHost();
  ShowWindow(ui::SW_HIDE);
}

int CUIMainFrame::TrackMenu(int menu, const std::vector<MenuItemInfo>& items, int x, int y) {
  // The replacement tracker gets the menu's id and items but no position, and its result is used
  // as the chosen id.
  if (m_menuTracker) return m_menuTracker(menu, items);
  CMenuEx popup;
  popup.Attach(mfc::CreatePopupMenu());
  for (const MenuItemInfo& item : items) {
    if (item.id == kSeparator) {
      popup.AppendSeparator(popup.m_hMenu);
    } else {
      const UINT flags = item.checked ? UINT{mfc::MF_CHECKED} : UINT{0};
      if (item.icon.empty()) {
        popup.AppendOwnerDrawItem(popup.m_hMenu, flags, item.id, item.text, nullptr, -1);
      } else {
        popup.AppendImageItem(popup.m_hMenu, flags, item.id, item.text,
                              LibUIDK::CUIMgr::GetUIResourcePath() + item.icon, -1);
      }
    }
  }
  // TPM_RETURNCMD makes the call return the picked id instead of sending WM_COMMAND; 0 means the
  // menu was dismissed.
  const int chosen = popup.TrackPopup(popup.m_hMenu, mfc::TPM_RETURNCMD, x, y, m_hWnd);
  popup.DestroyMenu();
  return chosen;
}

void CUIMainFrame::ShowButtonMenu(int button) {
  gdi::RECT r{};
  // If the button does not exist the rectangle stays zero and the menu opens at the screen's top
  // left corner.
  if (HWND control = GetDlgItem(button)) ui::GetWindowRect(control, &r);
  std::vector<MenuItemInfo> items;
  switch (button) {
    case kUserMenu:
      items = {{kCmdPersonalInfo, "个人信息", false},
               {kCmdChangePassword, "修改密码", false},
               {kSeparator, "", false},
               {kCmdLogout, "注销系统", false},
               {kCmdExit, "退出系统", false}};
      break;
    case kSettingsMenu:
      items = {{kCmdDeviceSettings, "音视频设置", false}, {kCmdSystemSettings, "系统设置", false}};
      break;
    default:
      items = {{kMainCheckUpdate, "检查更新", false}, {kSeparator, "", false},
               {kMainHomePage, "产品主页", false},    {kMainPurchase, "产品购买", false},
               {kSeparator, "", false},               {kMainAbout, "关于", false}};
      break;
  }
  const int chosen = TrackMenu(button, items, r.left, r.bottom);
  if (chosen <= 0) return;
  // Posting lets this function return before the command runs. Picking kCmdLogout, for example,
  // reaches LogoutCommand through OnCommand only after the menu is gone.
  if (button != kMainMenu) {
    // The user and settings menus send their command to the window.
    PostMessage(ui::WM_COMMAND, static_cast<WPARAM>(chosen), 0);
    return;
  }
  switch (chosen) {
    case kMainCheckUpdate: {
      const std::string updater = m_pHost->ProgramFolder() + "/Updater";
      // Having no starter counts as a failed start, so the user still gets the message.
      const bool started = m_programStarter ? m_programStarter(updater) : false;
      if (!started) CMsgBox("运行更新程序失败.", 0, m_hWnd).DoModal();
      break;
    }
    case kMainHomePage:
      if (m_pageOpener) m_pageOpener(m_pHost->HomePage());
      break;
    case kMainPurchase:
      if (m_pageOpener) m_pageOpener(m_pHost->PurchasePage());
      break;
    case kMainAbout:
      RunCommand(MainFrameCommand::kAbout);
      break;
    default:
      break;
  }
}

// Only reports the pick, 0 if dismissed; applying the new state is left to the caller.
int CUIMainFrame::TrackPresenceMenu(const std::vector<CUIUserState::MenuItem>& items,
                                    gdi::POINT at) {
  std::vector<MenuItemInfo> entries;
  for (const CUIUserState::MenuItem& item : items) {
    entries.push_back({item.id, item.text, false, item.icon});
  }
  return TrackMenu(CUIMainUser::kStateButton, entries, at.x, at.y);
}

std::string CUIMainFrame::PurchasePage() const { return m_pHost->PurchasePage(); }

void CUIMainFrame::OnOwnAvatarUploaded(const std::vector<uint8_t>& picture) {
  if (!m_hWnd) return;
  // The picture is captured by value because the posted call can run after the caller's buffer is
  // gone. The panes are touched only on the window's own thread.
  ui::PostToOwnerThread(m_hWnd, [this, picture] {
    for (MainPaneKind kind :
         {MainPaneKind::kContacts, MainPaneKind::kChatHost, MainPaneKind::kMeetings}) {
      if (IMainFramePane* pane = Pane(kind)) pane->OnOwnAvatarUploaded(picture);
    }
  });
}

void CUIMainFrame::ShowTrayMenu() {
  ClientConfig* config = m_pHost->Config();
  const bool muted = config && config->m_notifySoundMute;
  std::vector<MenuItemInfo> items;
  if (!IsWindowVisible() || ui::IsIconic(m_hWnd)) {
    items.push_back({kTrayShow, "显示Quorvane", false});
    items.push_back({kSeparator, "", false});
  }
  items.push_back({kTrayOnline, "在线", false, "state_online.png"});
  // Ids 1 to 3 double as user states: the pick goes unchanged to ChangePresence and SetState.
  items.push_back({2, "离开", false, "state_leave.png"});
  items.push_back({kTrayBusy, "忙碌", false, "state_busy.png"});
  items.push_back({kSeparator, "", false});
  // One entry in two forms: the text stays the same, while the check mark shows the current state
  // and the id says what a click will do.
  items.push_back(muted ? MenuItemInfo{kTraySoundOn, "关闭提示音", true}
                        : MenuItemInfo{kTraySoundOff, "关闭提示音", false});
  items.push_back({kSeparator, "", false});
  items.push_back({kTrayLogout, "注销", false});
  items.push_back({kTrayExit, "退出", false});

  gdi::POINT cursor{};
  ui::GetCursorPos(&cursor);
  // Windows closes a popup on an outside click only when its owner is in the foreground, so this
  // must come before the tracking.
  BringToFront();
  m_trayIcon.ShowTip(false);
  const int chosen = TrackMenu(kMenuTray, items, cursor.x, cursor.y);
  m_trayIcon.ShowTip(true);
  switch (chosen) {
    case kTrayLogout:
      LogoutCommand();
      break;
    case kTrayExit:
      ExitCommand();
      break;
    case kTraySoundOn:
    case kTraySoundOff:
      // When muted, the entry carries id 6, so the comparison with 7 gives false and the sound
      // returns. When not muted it carries 7 and the click mutes.
      m_soundPlayer.SetMute(chosen == kTraySoundOff);
      // Without a config the change still applies to the player but is not saved.
      if (config) {
        config->m_notifySoundMute = chosen == kTraySoundOff;
        config->SaveUser();
      }
      break;
    case kTrayShow:
      if (ui::IsIconic(m_hWnd)) ShowWindow(ui::SW_RESTORE);
      ShowWindow(ui::SW_SHOW);
      break;
    case kTrayOnline:
    case 2:
    case kTrayBusy:
      // ChangePresence has already updated the tray icon and the sound when it succeeds, leaving
      // just the panel. On failure the panel keeps its old state.
      if (ChangePresence(chosen) && m_pUserPanel) m_pUserPanel->SetState(chosen);
      break;
    default:
      break;
  }
}

void CUIMainFrame::OnNotifyIcon(UINT iconId, UINT mouseMessage) {
  if (iconId != CNotifyIcon::kIconId) return;
  switch (mouseMessage) {
    case ui::WM_LBUTTONDOWN:
      if (m_pMsgTip) {
        m_pMsgTip->OpenFirstRow();
        if (m_pMsgTip->GetState() == 0) m_pMsgTip->ShowWindow(ui::SW_HIDE);
      }
      break;
    case ui::WM_MOUSEMOVE:
      // A notice that came while the pointer was already over the icon
      // shows at its next move.
      if (!m_pMsgTip || m_pMsgTip->IsWindowVisible()) break;
      // Reached only when a tip exists and is hidden, so moving over the icon does not show a
      // visible tip again.
      [[fallthrough]];
    case ui::WM_MOUSEHOVER:
      if (m_pMsgTip) {
        gdi::RECT icon{};
        // When the icon's position cannot be found, the tip is given no rectangle rather than a
        // zero one.
        m_pMsgTip->SetIconRect(m_trayIcon.IconRect(&icon) ? std::optional<gdi::RECT>(icon)
                                                          : std::nullopt);
        m_pMsgTip->ShowTip(ui::SW_SHOW, false);
      }
      break;
    case ui::WM_MOUSELEAVE:
      if (m_pMsgTip) m_pMsgTip->ShowTip(ui::SW_HIDE, true);
      break;
    case ui::WM_LBUTTONDBLCLK:
      // The first press of a double-click has already arrived as WM_LBUTTONDOWN, so the tip's
      // first row, if there is a tip, was opened before this runs.
      if (ui::IsIconic(m_hWnd)) ShowWindow(ui::SW_RESTORE);
      ShowWindow(ui::SW_SHOW);
      BringToFront();
      break;
    case ui::WM_RBUTTONDOWN:
      // Restarted, so that presses while the menu is prepared give one menu.
      KillTimer(kTimerTrayMenu);
      SetTimer(kTimerTrayMenu, 1);
      break;
    default:
      break;
  }
}
