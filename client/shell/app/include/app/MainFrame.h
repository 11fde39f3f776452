// The main window of one login: the own-user panel, the contacts pane, the
// tab host of the chat and meeting windows, the tray icon, the service
// notices and the reconnect banner; and its side of the login: connect, log
// in, report the result to the login window, follow the account events and
// log out.
//
// Threads: the window belongs to the UI thread; its timers, commands and the
// UI queue's listeners run there. ConnectAndLogin and Logout run on the UI
// thread's login and logout workers (and the banner's reconnect worker) and
// are serialised by the process-wide login lock. The account and
// system-message callbacks run on IM library threads: they only record the
// event, queue a notice card or start one of the window's timers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/NotifyIcon.h"
#include "app/UIMessageQueue.h"
#include "im/ManagerBase.h"
#include "im/Services.h"
#include "properties/SavedLogins.h"
#include "shell/MainFrameParts.h"
#include "shell/SoundPlayer.h"
#include "skin/UIWnd.h"
#include "widgets/UserState.h"

class ClientConfig;
class CUIContainerWnd;
class CUIMainUser;
class CUIDisconnect;
class CUISystemMessage;
class CTreatMentDlg;
class CMsgTipWnd;

// What the main window needs of the program around it.
class MainFrameHost {
 public:
  // The IM root object (waits until the library has started); null when the
  // library is not running.
  virtual im::ManagerBase* GetManager() = 0;
  // The login window, to which results are posted.
  virtual HWND LoginWindow() = 0;
  // The login pane's current request.
  virtual LoginRecord CurrentLoginRequest() = 0;
  // The XMPP server and the control service to ask for it (empty host: none).
  virtual void ServerAddresses(std::string& xmppHost, int& xmppPort, std::string& controlHost,
                               int& controlPort) = 0;
  // Ends this login (the UI thread logs out and ends). userLogout: the user
  // asked for it, and the login window comes back with its form refilled.
  virtual void EndLogin(bool userLogout) = 0;
  // Ends this login and then the program.
  virtual void ExitProgram() = 0;
  // The program's settings (the account's own once logged in); null in tests
  // that run without them. Read and written on the UI thread.
  virtual ClientConfig* Config() = 0;
  // The operator's purchase and home pages (settings).
  virtual std::string PurchasePage() = 0;
  virtual std::string HomePage() = 0;
  // The folder of the program (the updater lies there).
  virtual std::string ProgramFolder() = 0;

 protected:
  ~MainFrameHost() = default;
};

// What the menus ask for that other windows build (the dialogs), and the
// programs and pages they open. The main window raises these; the program
// installs a handler. Called on the UI thread.
enum class MainFrameCommand {
  kPersonalInfo,    // "个人信息"
  kChangePassword,  // "修改密码"
  kDeviceSettings,  // "音视频设置"
  kSystemSettings,  // "系统设置"
  kAbout,           // "关于"
};

class CUIMainFrame : public LibUIDK::CUIWnd,
                     public im::AccountManagerCallBack,
                     public im::SystemMessageCallback,
                     public INotifyIcon,
                     public IUserMessage,
                     public IMainFrame {
 public:
  // Controls of the skin layout.
  enum : int {
    kCaption = 1001,
    kCloseSimple = 1016,
    kMinimizeSimple = 1178,
    kMinimize = 1183,
    kClose = 1184,
    kContactsPlace = 1186,
    kChatPlace = 1187,
    kUserMenu = 1188,
    kSimpleCheck = 1189,
    kSettingsMenu = 1190,
    kMaximize = 1191,
    kMainMenu = 1192,
    kEnterSimple = 1193,
    kLeaveSimple = 1194,
  };
  // Menu commands.
  enum : int {
    kCmdPersonalInfo = 1274,
    kCmdNothing = 1275,
    kCmdExit = 1276,
    kCmdDeviceSettings = 1277,
    kCmdChangePassword = 1278,
    kCmdSystemSettings = 1279,
    kCmdLogout = 2274,
  };
  // Child ids.
  enum : int { kContactsPaneId = 1102, kUserPanelId = 1410 };
  // Timers.
  enum : UINT_PTR {
    kTimerExit = 12,
    kTimerLogout = 13,
    kTimerLinkLost = 15,
    kTimerTrayMenu = 16,
    kTimerConflict = 17,
    kTimerFade = 18,
    kTimerSetup = 19,
    kTimerNotices = 20,
    kTimerQueue = 21,
  };
  static constexpr UINT kQueueTickMs = 30;
  static constexpr UINT kNoticeTickMs = 2000;
  static constexpr UINT kFadeTickMs = 20;
  static constexpr UINT kCommandDelayMs = 500;  // lets the progress dialog appear first
  // A left-button press anywhere on the UI thread (the window's hook of its
  // thread; lParam the press in screen coordinates).
  static constexpr UINT kMsgClickAnywhere = ui::WM_USER + 3003;
  // A notice text (lParam: a heap std::string the receiver frees; wParam 1:
  // at most one such box open).
  static constexpr UINT kMsgNoticeText = ui::WM_USER + 3001;
  // The account's service data changed: the panel shows it again (queued).
  static constexpr UINT kMsgRefreshAccount = ui::WM_USER + 3010;
  // wParam of kMsgRefreshAccount: the own card's nickname came.
  static constexpr ui::WPARAM kRefreshOwnName = 1;
  static constexpr int kNormalWidth = 980;
  static constexpr int kSimpleWidth = 249;
  static constexpr int kHeight = 730;
  // WM_SYSCOMMAND commands.
  enum : WPARAM { kScMinimize = 0xF020, kScMaximize = 0xF030, kScClose = 0xF060, kScRestore = 0xF120 };

  static constexpr int kConnectTimeoutMs = 40000;
  static constexpr int kLoginTimeoutMs = 40000;
  static constexpr int kControlTimeoutMs = 10000;
  static constexpr int kAccountInfoTimeoutMs = 40000;
  static constexpr int kOwnCardTimeoutMs = 5000;
  // How long the login callback waits for the account's set-up on the UI
  // thread before it lets the login go on without it.
  static constexpr int kSetupWaitMs = 5000;
  // The account text the operator keeps for itself; no login is made with it.
  static constexpr const char* kReservedAccount = "10000";

  explicit CUIMainFrame(MainFrameHost* host);
  ~CUIMainFrame() override;
  UINT WindowID() override { return 1182; }

  // Creates the window hidden, with its parts.
  bool Create();

  // The login's request id and credentials, set by the UI thread before
  // the first login.
  void SetLoginRequest(int requestId, const std::string& account, const std::string& digest);

  // Worker thread: connects and logs in; a first login posts its result
  // code to the login window. True when logged in.
  bool ConnectAndLogin(bool reconnect);
  // Worker thread, after a successful first login.
  void ApplyLoginStatus(int userState);
  // Worker thread: logs out; true when the account manager's logout gave 0.
  bool Logout();
  // After a failed first login and inside Logout (any thread; the panes are
  // told on the UI thread).
  void EndSession();

  bool IsLoggedIn() const { return m_bLoggedIn.load(); }
  int RequestId() const { return m_nRequestId; }
  std::string OwnJid() const;
  std::atomic<bool> m_bClosing{false};

  // ---- The window (UI thread)
  void ShowMainWindow(int showCommand);
  void FadeIn();
  void EnterSimpleMode();
  void LeaveSimpleMode();
  bool IsSimpleMode() const { return m_bSimpleMode; }
  bool IsMeeting() const override { return m_bMeeting; }
  bool IsCollapsed() const { return m_bCollapsed; }
  // Ctrl+Alt+X reaches this window (no other program holds it).
  bool HasCaptureHotKey() const { return m_bHotKey; }
  // The close command of the caption's close buttons.
  void CloseCommand();
  void LogoutCommand();
  void ExitCommand();
  void ToggleMaximize();
  void NotifyConnectionLost();
  // Shows the user's state in the tray and the saved login (1 online,
  // 2 away, 3 busy, else offline).
  void SetPresenceDisplay(int userState);
  // Asks the server for the presence of a user state; true when it agreed,
  // and then the displays follow.
  bool ChangePresence(int userState);
  // The presence button's menu at a screen point: the chosen state (1 to
  // 3), or 0.
  int TrackPresenceMenu(const std::vector<CUIUserState::MenuItem>& items, gdi::POINT at);
  // A new own avatar was uploaded (any thread): the panes hear of it on the
  // UI thread.
  void OnOwnAvatarUploaded(const std::vector<uint8_t>& picture);
  // The operator's purchase page, opened by the page opener.
  std::string PurchasePage() const;
  void OpenPage(const std::string& address) {
    if (m_pageOpener) m_pageOpener(address);
  }
  // The banner's reconnect succeeded (UI thread).
  void OnReconnected();
  // The banner gave up: this login ends and the login window comes back.
  void GiveUpReconnect();

  CUIContainerWnd* Container() const { return m_pContainer.get(); }
  CUIMainUser* UserPanel() const { return m_pUserPanel.get(); }
  CUIDisconnect* Banner() const { return m_pBanner.get(); }
  CNotifyIcon& TrayIcon() { return m_trayIcon; }
  CTreatMentDlg* ProgressDialog() const { return m_pProgress.get(); }
  UIMessageQueue& Queue() { return m_queue; }
  // Notice cards waiting and pop-ups shown (UI thread).
  size_t QueuedNotices() const;
  const std::vector<std::unique_ptr<CUISystemMessage>>& ShownNotices() const {
    return m_shownNotices;
  }
  // The account's service data (role, expiry, largest meeting).
  int Role() const override { return m_nRole.load(); }
  int64_t Expiry() const { return m_nExpiry.load(); }
  int LargestMeeting() const override { return m_nLargestMeeting.load(); }
  int LargestFreeMeeting() const override { return m_nLargestFreeMeeting.load(); }
  // The account's own settings and the parts that follow them, after a
  // first login (UI thread, timer 19): the account becomes the last active
  // user, its settings are loaded, the camera and the sound follow them.
  void SetupAccount();
  bool IsSetupDone() const;
  // The notification sounds (muted while away or busy, or by the setting).
  CSoundPlayer& Sounds() override { return m_soundPlayer; }
  int64_t CorrectedTime() const override;
  // Waits until the account-info worker has ended (any thread but that
  // worker).
  void WaitForAccountInfo();
  std::string DisplayName() const;
  // The presence text of a user state ("在线", "离开", "忙碌", "离线").
  static std::string UserStateText(int userState);

  // The handler of the commands whose dialogs other windows build; returns
  // the dialog's result.
  using CommandHandler = std::function<int(MainFrameCommand)>;
  void SetCommandHandler(CommandHandler handler) { m_commandHandler = std::move(handler); }
  // The account as typed at login and the digest the login (and every
  // reconnect) uses; a password change replaces the digest. Any thread.
  std::string LoginAccount() const;
  // The e-mail address the server gave for the logged-in account at login,
  // "" when it gave none. Any thread.
  std::string LoginEmail() const;
  std::string LoginDigest() const;
  void SetLoginDigest(const std::string& digest);
  // The choice box of the close command (tests replace it): returns 1 with
  // the choice (0 exit, 1 hide) and whether to remember it, else cancelled.
  using CloseChoice = std::function<int(int& action, bool& remember)>;
  void SetCloseChoice(CloseChoice choice) { m_closeChoice = std::move(choice); }
  // The meeting questions of the logout and exit commands (tests replace
  // them): true to go on.
  using Question = std::function<bool(const std::string& text)>;
  void SetQuestion(Question question) { m_question = std::move(question); }
  // Starts a program of the program's folder (the updater); tests replace it.
  using ProgramStarter = std::function<bool(const std::string& path)>;
  void SetProgramStarter(ProgramStarter starter) { m_programStarter = std::move(starter); }
  // Opens a web page (tests replace it).
  using PageOpener = std::function<void(const std::string& address)>;
  void SetPageOpener(PageOpener opener) { m_pageOpener = std::move(opener); }
  // The pop-up menus' choices (tests replace the tracking): given the menu
  // and its items, returns the chosen id or 0.
  struct MenuItemInfo {
    int id;
    std::string text;
    bool checked;
    std::string icon = {};  // a picture of the skin's resource folder, or none
  };
  using MenuTracker = std::function<int(int menu, const std::vector<MenuItemInfo>& items)>;
  void SetMenuTracker(MenuTracker tracker) { m_menuTracker = std::move(tracker); }
  // The main menu's and the tray menu's numbers for the tracker.
  enum : int { kMenuUser = 1188, kMenuSettings = 1190, kMenuMain = 1192, kMenuTray = 16 };

  // ---- IMainFrame
  HWND MainWindow() const override { return m_hWnd; }
  void PostUIMessage(const MSG& msg) override { m_queue.Post(msg); }
  void PostUIMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
    m_queue.Post(hwnd, message, wParam, lParam);
  }
  void AddUserMessageListener(HWND hwnd, IUserMessage* listener) override {
    m_queue.AddListener(hwnd, listener);
  }
  void RemoveUserMessageListener(HWND hwnd) override { m_queue.RemoveListener(hwnd); }
  void RegisterChildPane(IConnect* pane) override;
  void UnregisterChildPane(IConnect* pane) override;
  void AddHotKeyListener(IHotKey* listener) override;
  void RemoveHotKeyListener(IHotKey* listener) override;
  void AddDialog(IModalDialog* dialog) override;
  void RemoveDialog(IModalDialog* dialog) override;
  void CloseAllDialogs() override;
  std::string GetSelfAccount() const override;
  std::string GetUserDatabaseKey() const override;
  void SetAccountName(const std::string& name) override;
  ChatUserSettings ChatSettings() override;
  ClientConfig* Settings() override;
  void DockIfEnabled() override;
  void DockToWorkArea() override;
  int BringToFront() override;
  void LeaveSimpleModeIfSet() override;
  void SetMeetingState(bool inMeeting) override;
  HWND ConferenceHost() override;
  void ShowConferenceHost(bool show) override;
  IMainFramePane* Pane(MainPaneKind kind) const override;
  CMsgTipWnd* MsgTip() const override { return m_pMsgTip.get(); }
  void SetTrayFlash(bool on) override;
  void SetFullScreenHold(HWND holder, const gdi::RECT& rect) override;
  bool IsFullScreenHeld() const { return m_hHoldWindow != nullptr; }

  // ---- im::AccountManagerCallBack (IM library threads)
  void OnLogin(const im::UID& uid, const std::string& email, const std::string& unboundEmail,
               const std::string& phone) override;
  void OnLogout() override;
  void OnDisconnect(bool conflict, int reason) override;
  void OnPresenceChanged(im::OnlineStatus, const std::u16string&, const std::string&) override {}

  // ---- im::SystemMessageCallback (the XMPP parse thread)
  void OnSystemMessage(const std::u16string& text, const std::u16string& link) override;
  void OnPaidServiceNotice(int role, int expiry, int maxMeetingUser) override;
  void OnPaidServiceExpiring(int expiry) override;

  // ---- INotifyIcon (UI thread)
  void OnNotifyIcon(UINT iconId, UINT mouseMessage) override;

  // ---- IUserMessage (UI thread)
  bool OnUserMessage(MSG msg) override;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnDestroy() override;
  void OnClose() override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnTimer(UINT_PTR id) override;
  void OnSize(UINT type, int cx, int cy) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  // The sizes the layer asks for before maximising: the layout's smallest
  // size, and the full-screen hold's rectangle while it is on.
  void FillMinMaxInfo(ui::MINMAXINFO& info);
  bool PreTranslateMessage(MSG* msg) override;

 private:
  struct NoticeCard {
    std::string title;
    std::string content;
    std::string link;
    std::string button;
  };

  void PostToLoginWindow(unsigned message, long long lParam);
  void RegisterCallbacks();
  void UnregisterCallbacks();
  void ApplyLayout();
  void ApplySimpleLayout(bool simple);
  void ShowControl(int id, bool show);
  void SetCheck(int id, bool checked);
  void CommonCommandCleanup(UINT_PTR timer);
  void OnLinkLostTimer();
  void OnConflictTimer();
  void OnFadeTimer();
  void OnNoticeTimer();
  void ShowTrayMenu();
  void ShowButtonMenu(int button);
  int TrackMenu(int menu, const std::vector<MenuItemInfo>& items, int x, int y);
  void RunCommand(MainFrameCommand command);
  void QueueNotice(NoticeCard card);
  std::string NoticeName(bool escaped) const;
  std::string TrayTip(int userState) const;
  void ShowNoticeBox(WPARAM wParam, LPARAM lParam);
  void PlaceFromSettings();
  // After a login: the account becomes the last active user and the
  // settings turn to its own (once per account).
  void LoadAccountSettings();
  void CollapseIfAtTop();
  void Expand();
  void SaveSettings();
  int UserPanelState() const;
  void StartAccountInfo();
  // The logout began: the worker's answer is no longer stored or posted.
  void DropAccountInfo();
  void FetchAccountInfo();
  void WaitForSetup();
  void MarkSetupDone();
  // The sounds follow the presence: away and busy mute them; online
  // unmutes them unless the user muted them in the settings.
  void ApplySoundForPresence(int userState);
  // The state last shown, for the reconnect worker.
  int UserPanelStateForWorker() const;

  MainFrameHost* m_pHost;
  int m_nRequestId = 0;
  mutable std::mutex m_lock;  // guards the account texts below
  std::string m_strAccount;
  std::string m_strPasswordDigest;
  std::string m_strLoginText;  // the account as the user typed it
  std::string m_strOwnJid;
  std::string m_strEmail;
  std::string m_strDisplayName;
  std::string m_strOwnCardName;  // the own card's nickname (m_lock)
  std::atomic<bool> m_bLoggedIn{false};
  std::atomic<bool> m_bReconnecting{false};
  std::atomic<bool> m_bExiting{false};
  bool m_bAccountCallback = false;
  bool m_bSystemCallback = false;

  // The account's service data, written by the parse thread.
  std::atomic<int> m_nRole{2};
  std::atomic<int64_t> m_nExpiry{0};
  std::atomic<int> m_nLargestMeeting{4};
  std::atomic<int> m_nLargestFreeMeeting{4};

  // The account-info worker of the first login; joined by whoever waits
  // for it first.
  std::mutex m_accountInfoLock;  // guards m_accountInfoWorker
  std::thread m_accountInfoWorker;
  std::mutex m_accountInfoResultLock;  // guards m_bDropAccountInfo
  bool m_bDropAccountInfo = false;     // the logout began: the answer is not used

  // The set-up of timer 19, waited for by the login callback.
  mutable std::mutex m_setupLock;  // guards m_bSetupDone
  std::condition_variable m_setupChanged;
  bool m_bSetupDone = false;
  CSoundPlayer m_soundPlayer;
  std::atomic<int> m_nShownState{1};

  // Read on any thread (the chat input asks it before sending meeting chat).
  std::atomic<bool> m_bMeeting{false};
  // Layout state (UI thread).
  bool m_bSimpleMode = false;
  bool m_bCollapsed = false;
  gdi::RECT m_rcBeforeCollapse{};
  gdi::RECT m_rcNormal{};
  uint8_t m_fadeLevel = 0;
  bool m_bNoticeBoxOpen = false;

  UIMessageQueue m_queue;

  // Registries.
  std::mutex m_paneLock;  // guards m_childPanes
  std::vector<IConnect*> m_childPanes;
  std::mutex m_dialogLock;  // guards m_dialogs
  std::vector<IModalDialog*> m_dialogs;
  std::vector<IHotKey*> m_hotKeys;  // UI thread only

  // Service notices.
  mutable std::mutex m_noticeLock;  // guards m_notices
  std::deque<NoticeCard> m_notices;
  std::vector<std::unique_ptr<CUISystemMessage>> m_shownNotices;

  // Parts.
  CNotifyIcon m_trayIcon;
  std::unique_ptr<CTreatMentDlg> m_pProgress;
  std::unique_ptr<CMsgTipWnd> m_pMsgTip;
  std::unique_ptr<CUIContainerWnd> m_pContainer;
  std::unique_ptr<IMainFramePane> m_pContactsPane;
  std::unique_ptr<CWnd> m_pContactsHost;  // stands in while no pane is registered
  std::unique_ptr<CUIMainUser> m_pUserPanel;
  std::unique_ptr<CUIDisconnect> m_pBanner;
  UINT m_taskbarCreated = 0;
  ui::HHOOK m_clickHook = nullptr;
  bool m_bHotKey = false;  // Ctrl+Alt+X is registered
  // The full-screen hold (UI thread): the holding window and its rectangle.
  HWND m_hHoldWindow = nullptr;
  gdi::RECT m_rcHold{};

  CommandHandler m_commandHandler;
  CloseChoice m_closeChoice;
  Question m_question;
  ProgramStarter m_programStarter;
  PageOpener m_pageOpener;
  MenuTracker m_menuTracker;
};
