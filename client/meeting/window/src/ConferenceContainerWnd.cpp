// The meeting window: construction, the panes and their switching, full
// screen, the information text, the spokesman predicates and controlled mode.
#include "meetingwindow/ConferenceContainerWnd.h"

#include <cstdio>

#include "chat/ContactMgr.h"
#include "im/ManagerBase.h"
#include "meetingwindow/MeetingAccounts.h"
#include "mfc/WinThread.h"
#include "shell/PumpMessages.h"
#include "ui/Message.h"
#include "ui/Window.h"
#include "widgets/MsgBox.h"

namespace {

constexpr WPARAM kScRestore = 0xF120;  // WM_SYSCOMMAND: restore a minimised window

// The frame is captured as a raw pointer, so it must outlive every call of selfAccount. Without a
// frame the function stays empty, and whoever calls it has to test for that first.
ChatContext MeetingChatContext(const MeetingWindowServices& services) {
  ChatContext context;
  context.contacts = services.contacts;
  context.now = services.now;
  IMainFrame* frame = services.frame;
  if (frame != nullptr) context.selfAccount = [frame] { return frame->GetSelfAccount(); };
  return context;
}

gdi::Font TitleFont() {
  gdi::LOGFONT lf;
  lf.lfHeight = 13;
  lf.lfFaceName = "宋体";
  return gdi::Font(lf);
}

// The desktop client's terminal; peers send it with or without a colon and
// a version behind it.
bool IsDesktopTerminal(const std::string& terminal) {
  // With a start position of 0, rfind can match only at the very beginning, which makes it a
  // prefix test. "windows" and "windows:7" pass, while "windowsphone" does not.
  return terminal == "windows" || terminal.rfind("windows:", 0) == 0;
}

// The getter is a pointer to a member function, so one template serves both the meeting manager
// and the arranger. The call runs synchronously between GetInstance and Release, and the manager
// pointer should not be kept after it returns. If the root or the manager is null, the call is
// skipped without any report.
template <typename Manager>
void WithRoot(Manager* (im::ManagerBase::*getter)(), const std::function<void(Manager*)>& call) {
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  if (root == nullptr) return;
  Manager* manager = (root->*getter)();
  if (manager != nullptr) call(manager);
  root->Release();
}

}  // namespace

// The initialisers read services_ and not the parameter, because the parameter has already been
// moved from. Members are initialised in the order of their declaration, so services_ has to be
// declared before m_whiteboardPane and m_chatWnd.
CUIConferenceContainerWnd::CUIConferenceContainerWnd(MeetingWindowServices services)
    : services_(std::move(services)),
      m_videoList(MakeMeetingVideoGrid()),
      m_whiteboardPane(services_.makeBoardPane ? services_.makeBoardPane(*this)
                                                : MakeMeetingBoardPane()),
      m_chatWnd(MeetingChatContext(services_)),
      m_paneTabs(this),
      m_waitBox("quorvane.gif", AfxGetMainWnd(), false),
      m_titleFont(TitleFont()) {
  m_videoBackground = LibUIDK::LoadSkinPicture("p2p_video_bg.bmp");
  // A caller that supplies no accessor gets one that goes through the global root object. After
  // this block services_.withManager can be called, which is why WithManager does not test it for
  // being empty.
  if (!services_.withManager) {
    services_.withManager = [](const std::function<void(meeting::MeetingManager*)>& call) {
      WithRoot(&im::ManagerBase::GetMeetingManager, call);
    };
  }
  if (!services_.withArrange) {
    services_.withArrange = [](const std::function<void(meeting::MeetingArrange*)>& call) {
      WithRoot(&im::ManagerBase::GetMeetingArrange, call);
    };
  }
}

CUIConferenceContainerWnd::~CUIConferenceContainerWnd() {
  m_videoBackground.reset();
  // Raised before the first wait, since that wait lasts as long as the speed worker is marked as
  // running and a flag set afterwards could not shorten it.
  m_stopSpeedJob = true;
  // The workers use the window; the UI keeps serving meanwhile.
  PumpMessagesWhile(&m_speedJob.running);
  PumpMessagesWhile(&m_leaveJob.running);
  PumpMessagesWhile(&m_endJob.running);
  m_speedJob.End();
  m_leaveJob.End();
  m_endJob.End();
  // The handle goes last because the workers, and the messages pumped during the waits above, may
  // still need the window.
  if (m_hWnd) DestroyWindow();
}

bool CUIConferenceContainerWnd::Create(HWND parent, const gdi::RECT& rect) {
  return CreateEx(0, LibUIDK::kUIWndClass, "Conference",
                  ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, rect, parent, 0);
}

void CUIConferenceContainerWnd::Post(UINT message, WPARAM wParam, LPARAM lParam) const {
  if (services_.frame != nullptr) services_.frame->PostUIMessage(m_hWnd, message, wParam, lParam);
}

// A supplied accessor may hand over null; filtering it here lets the lambdas use the manager
// without a test of their own. A missing manager means the call silently does not happen, so a
// caller that must know presets a result, as SetSpokesmanProc does.
void CUIConferenceContainerWnd::WithManager(
    const std::function<void(meeting::MeetingManager*)>& call) const {
  services_.withManager([&](meeting::MeetingManager* manager) {
    if (manager != nullptr) call(manager);
  });
}

std::string CUIConferenceContainerWnd::SelfAccount() const {
  return services_.frame != nullptr ? services_.frame->GetSelfAccount() : std::string();
}

void CUIConferenceContainerWnd::Inform(const std::string& text) const {
  if (services_.inform) services_.inform(text);
}

void CUIConferenceContainerWnd::SetConference(const std::string& meetingId,
                                              const std::string& ownerAccount,
                                              const std::string& subject) {
  // The plain member is for the window's own code, and the copy under the lock is what
  // CurrentMeetingId returns to the event handlers on the library's threads. Both must change
  // together, or events would be compared with the id of the previous meeting.
  m_meetingId = meetingId;
  {
    os::PlainMutexLock hold(m_meetingIdLock);
    m_meetingIdCopy = meetingId;
  }
  m_ownerAccount = ownerAccount;
  m_subject = subject;
  m_chatClosed = false;
  m_whiteboardClosed = false;
  {
    os::PlainMutexLock hold(m_videoMembersLock);
    m_videoMembers.clear();
  }
  SetTimer(kTakeUpTimer, 100);
}

// A missing key reads as an empty string, and the fields react differently to it: without "type"
// the type becomes 0, without "mode" the mode becomes 1, and without "maxmember" or "wbpage" the
// earlier limit stays. Text with no leading number, such as "abc", makes atoi store 0.
void CUIConferenceContainerWnd::SetMeetingAttributes(
    const std::map<std::string, std::string>& values) {
  auto get = [&](const char* key) {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  };
  m_meetingType = get("type") == "vip" ? 1 : 0;
  m_meetingMode = get("mode") == "p2p" ? 0 : 1;
  if (const std::string max = get("maxmember"); !max.empty()) m_maxMembers = std::atoi(max.c_str());
  if (const std::string pages = get("wbpage"); !pages.empty())
    m_whiteboardPageLimit = std::atoi(pages.c_str());
}

// As long as the tab strip has no window its tabs are not asked and the answer is "video". The
// whiteboard tab is tested first, so it wins if both tabs are checked.
std::string CUIConferenceContainerWnd::GetCurrentPaneName() const {
  if (m_paneTabs.m_hWnd && m_paneTabs.IsWhiteboardTabChecked()) return "eboard";
  if (m_paneTabs.m_hWnd && m_paneTabs.IsChatTabChecked()) return "chat";
  return "video";
}

void CUIConferenceContainerWnd::SwitchLayout(meeting::MeetingLayout layout,
                                             meeting::MeetingServiceType content) const {
  const meeting::MID mid(m_meetingId);
  WithManager([&](meeting::MeetingManager* m) { m->SwitchLayout(mid, layout, content, 0); });
}

// The chat and the board exclude each other, so the checks on the strip and on the board's own tab
// change together with the visible window. The manager is told of the switch only if this user is
// the spokesman.
void CUIConferenceContainerWnd::ShowChatPane() {
  if (m_paneTabs.m_hWnd) {
    m_whiteboardPane->CheckChat(true);
    m_whiteboardPane->CheckBoard(false);
    m_paneTabs.SetChatTabChecked(true);
    m_paneTabs.GiveChatTabPictures();
    m_paneTabs.SetWhiteboardTabChecked(false);
    m_paneTabs.ShowWindow(ui::SW_SHOW);
  }
  if (m_chatWnd.m_hWnd) m_chatWnd.ShowWindow(ui::SW_SHOW);
  if (HWND board = m_whiteboardPane->Window()) ui::ShowWindow(board, ui::SW_HIDE);
  PostRefresh();
  if (IsSelfSpokesman()) SwitchLayout(meeting::MeetingLayoutDefault, meeting::MeetingServiceChat);
}

void CUIConferenceContainerWnd::ShowWhiteboardPane() {
  HWND board = m_whiteboardPane->Window();
  if (board != nullptr) {
    // A board that is already visible ends the method here, without a refresh or a layout switch.
    // When there is no board window at all, only the window work is skipped and both of those
    // still happen.
    if (ui::IsWindowVisible(board)) return;
    if (m_paneTabs.m_hWnd) {
      m_paneTabs.SetChatTabChecked(false);
      m_paneTabs.SetWhiteboardTabChecked(true);
    }
    m_whiteboardPane->CheckChat(false);
    m_whiteboardPane->CheckBoard(true);
    ui::ShowWindow(board, ui::SW_SHOW);
    if (m_chatWnd.m_hWnd) m_chatWnd.ShowWindow(ui::SW_HIDE);
    // The tab strip stays: the board's window draws no chat switch of its
    // own, so the strip's chat tab is the user's only way back to the chat.
    if (m_paneTabs.m_hWnd) m_paneTabs.ShowWindow(ui::SW_SHOW);
    if (m_whiteboardPane->IsReadingHistory()) {
      m_whiteboardPane->ShowWaitText("正在读取白板历史记录...");
    } else if (m_whiteboardPane->IsSyncingHistory()) {
      m_whiteboardPane->ShowWaitText("正在同步白板历史记录...");
    }
  }
  PostRefresh();
  if (IsSelfSpokesman())
    SwitchLayout(meeting::MeetingLayoutDefault, meeting::MeetingServiceWhiteBoard);
}

// The default layout is sent first, and the full-screen layout follows while the frame is visible.
// With the chat tab checked in full screen, the manager gets Default with Chat and then FullScreen
// with Chat. The "video" pane sends nothing.
void CUIConferenceContainerWnd::PublishLayout() {
  if (!IsSelfSpokesman()) return;
  const std::string pane = GetCurrentPaneName();
  meeting::MeetingServiceType content;
  if (pane == "chat") {
    content = meeting::MeetingServiceChat;
  } else if (pane == "eboard") {
    content = meeting::MeetingServiceWhiteBoard;
  } else {
    return;
  }
  SwitchLayout(meeting::MeetingLayoutDefault, content);
  if (FullScreenVisible()) SwitchLayout(meeting::MeetingLayoutFullScreen, content);
}

bool CUIConferenceContainerWnd::FullScreenVisible() const {
  return services_.fullScreen != nullptr && services_.fullScreen->IsVisible();
}

void CUIConferenceContainerWnd::ExitFullScreenIfVisible() {
  if (FullScreenVisible()) services_.fullScreen->ExitFullScreen(1);
}

void CUIConferenceContainerWnd::ShowFullScreen(bool controlled, bool videoOnly) {
  IMeetingFullScreen* frame = services_.fullScreen;
  if (frame == nullptr) return;
  // Registration and the layout switch happen only on entry. For a frame that is already visible,
  // just the controlled state and the tool buttons below are updated, so the method can be called
  // again to change control alone.
  if (!frame->IsVisible()) {
    const bool board = m_paneTabs.m_hWnd && m_paneTabs.IsWhiteboardTabChecked();
    std::string name = board ? "switch_eboard" : "switch_chat";
    meeting::MeetingServiceType content =
        board ? meeting::MeetingServiceWhiteBoard : meeting::MeetingServiceChat;
    // Keeps the tab's own pane even when videoOnly puts the grid in front, because
    // OnWindowRestored uses it to choose whether the chat or the board becomes visible again.
    m_fullScreenPane = name;
    frame->RegisterPane("switch_eboard", m_whiteboardPane->Window());
    frame->RegisterPane("switch_chat", m_chatWnd.m_hWnd);
    if (!m_videoFloated) frame->RegisterPane("switch_video", m_videoList->Window());
    frame->SetCallback(this);
    if (videoOnly) {
      name = "switch_video";
      content = meeting::MeetingServiceVideo;
    }
    frame->ShowPane(name);
    if (IsSelfSpokesman()) SwitchLayout(meeting::MeetingLayoutFullScreen, content);
  }
  frame->SetControlled(controlled);
  m_videoList->EnableToolButtons(!controlled);
}

void CUIConferenceContainerWnd::LeaveFullScreen() {
  if (services_.fullScreen != nullptr) services_.fullScreen->ExitFullScreen(0);
}

// Mode 0 leaves full screen and mode 1 enters it; any other value toggles according to whether the
// frame is visible.
void CUIConferenceContainerWnd::OnWhiteboardFullScreen(int mode) {
  if (services_.fullScreen == nullptr) return;
  if (mode == 0) {
    LeaveFullScreen();
  } else if (mode == 1) {
    ShowFullScreen(false, false);
  } else if (FullScreenVisible()) {
    LeaveFullScreen();
  } else {
    ShowFullScreen(false, false);
  }
}

void CUIConferenceContainerWnd::OnEnterFullScreen() {
  m_whiteboardPane->ShowRightButtons(false);
  m_whiteboardPane->ShowCanvasToolbar(false);
  if (!m_videoFloated) m_videoList->SetFullScreenLayout(true);
}

void CUIConferenceContainerWnd::OnFullScreenShown() {
  CWnd* main = AfxGetMainWnd();
  if (main == nullptr) return;
  // Restored before being hidden, because hiding does not end the minimised state and a later
  // SW_SHOW would bring the window back still minimised.
  if (ui::IsIconic(main->m_hWnd)) main->SendMessage(ui::WM_SYSCOMMAND, kScRestore, 0);
  main->ShowWindow(ui::SW_HIDE);
}

// Only reason 0 can be refused, and it is refused while the user has to follow the spokesman. The
// owner of the whiteboard is the exception: control is paused for them and the exit goes ahead. On
// refusal the board's buttons and toolbar stay hidden, as OnEnterFullScreen left them.
bool CUIConferenceContainerWnd::CanExitFullScreen(int reason) {
  bool allowed = true;
  if (reason == 0) {
    const std::string self = SelfAccount();
    if (SameAccount(m_whiteboardPane->OwnerAccount(), self) && !m_spokesman.empty() &&
        !IsSelfSpokesman() && CanFollowSpokesman()) {
      SetControlledMode(true);  // the owner leaves control
    } else if (ShouldFollowSpokesman()) {
      allowed = false;
    }
  }
  if (allowed) {
    m_whiteboardPane->ShowRightButtons(true);
    m_whiteboardPane->ShowCanvasToolbar(true);
  }
  return allowed;
}

// Of the restored windows, the grid and the pane recorded on entry are shown and the rest are
// hidden, so the chat and the board do not both appear. Nothing is done before a first entry, when
// no pane has been recorded.
void CUIConferenceContainerWnd::OnWindowRestored(const std::string& name, HWND window) {
  if (m_fullScreenPane.empty() || window == nullptr) return;
  ui::ShowWindow(window,
                 name == m_fullScreenPane || name == "switch_video" ? ui::SW_SHOW : ui::SW_HIDE);
}

// Focus follows whichever window is shown, but the notice bar moves only for the board. Its top is
// the screen height less its own height, which sets it on the bottom edge of the primary screen.
void CUIConferenceContainerWnd::OnWindowSwitched(const std::string&, HWND window, bool shown) {
  if (shown && window != nullptr) ui::SetFocus(window);
  if (window == nullptr || window != m_whiteboardPane->Window()) return;
  if (shown) {
    const int w = ui::GetSystemMetrics(ui::SM_CXSCREEN);
    const int h = ui::GetSystemMetrics(ui::SM_CYSCREEN);
    m_disconnectNotice.SetPosition(ui::HWND_TOPMOST, 0, h - CSessionDisconnectNotifyWnd::kHeight, w,
                                   ui::SWP_NOACTIVATE);
  } else {
    PlaceNoticeBarAtBottom(false);
  }
}

void CUIConferenceContainerWnd::OnExitFullScreen() {
  PublishLayout();
  m_videoList->SetFullScreenLayout(false);
  if (HWND grid = m_videoList->Window()) ui::PostMessage(grid, ui::WM_SIZE, 0, 0);
  Relayout();
  if (CWnd* main = AfxGetMainWnd()) {
    if (ui::IsIconic(main->m_hWnd)) main->SendMessage(ui::WM_SYSCOMMAND, kScRestore, 0);
    main->ShowWindow(ui::SW_SHOW);
    ui::SetForegroundWindow(main->m_hWnd);
    main->Invalidate(false);
  }
  if (HWND board = m_whiteboardPane->Window()) ui::InvalidateRect(board, nullptr, false);
  if (HWND grid = m_videoList->Window()) ui::InvalidateRect(grid, nullptr, false);
  PlaceNoticeBarAtBottom(false);
}

void CUIConferenceContainerWnd::OnFloatFrameOpened() {
  // The panes take the strip's place while the grid stands apart.
  m_videoFloated = true;
  if (!FullScreenVisible()) Relayout();
}

void CUIConferenceContainerWnd::OnFloatFrameClosed() {
  m_videoFloated = false;
  for (int id : {kMembersButton, kTitleLabel})
    if (HWND c = GetDlgItem(id)) ui::ShowWindow(c, ui::SW_SHOW);
  if (!FullScreenVisible()) Relayout();
}

// An empty subject gives an empty text. The current number counts each entry of the member map,
// and the online number only those in state 1: states 1, 0 and 1 give 3 current and 2 online.
std::string CUIConferenceContainerWnd::GetConferenceInfoText() const {
  if (m_subject.empty()) return {};
  const std::map<std::string, int> members =
      services_.members ? services_.members() : std::map<std::string, int>();
  int online = 0;
  for (const auto& [account, state] : members)
    if (state == 1) ++online;
  std::string text = "会议主题：" + m_subject;
  text += "\n会议类型：" + std::string(m_meetingType == 1 ? "VIP" : "免费");
  text += "\n最大人数：" + std::to_string(m_maxMembers);
  text += "\n当前人数：" + std::to_string(members.size());
  text += "\n在线人数：" + std::to_string(online);
  return text;
}

unsigned SetSpokesmanProc(void* parameter) {
  auto* window = static_cast<CUIConferenceContainerWnd*>(parameter);
  window->m_spokesmanJob.running = 1;
  // The request's fields were written before the worker began and are not
  // touched while it runs.
  const meeting::MID mid(window->m_spokesmanRequestMeeting);
  const im::UID member(window->m_spokesmanRequest);
  // Starts as a failure, so that a manager that cannot be reached is reported like a refused
  // request. The message goes through OnUIThread because this function runs on the worker.
  int result = meeting::MeetingResultNoConnection;
  window->WithManager([&](meeting::MeetingManager* m) {
    result = m->SetSpokesman(mid, member, CUIConferenceContainerWnd::kSpokesmanWaitMs);
  });
  if (result != 0) window->OnUIThread([window] { window->Inform("设置主讲人失败."); });
  window->m_spokesmanJob.running = 0;
  return 0;
}

// Only one request may run at a time, since the worker reads the request fields without a lock.
// The meeting id is copied as well, so a later SetConference does not redirect a running request.
void CUIConferenceContainerWnd::SetSpokesman(const std::string& account) {
  if (m_spokesmanJob.running.load() != 0) {
    Inform("操作太频繁");
    return;
  }
  m_spokesmanRequest = account;
  m_spokesmanRequestMeeting = m_meetingId;
  if (!m_spokesmanJob.Begin(&SetSpokesmanProc, this)) Inform("设置主讲人失败.");
}

bool CUIConferenceContainerWnd::IsSelfSpokesman() const {
  return SameAccount(m_spokesman, SelfAccount());
}

// Either source is enough: the contact's terminal is asked first, and the terminal map is searched
// only if that is missing or names something else.
bool CUIConferenceContainerWnd::IsSpokesmanOnDesktop() const {
  if (m_spokesman.empty()) return false;
  if (services_.contactTerminal && IsDesktopTerminal(services_.contactTerminal(m_spokesman)))
    return true;
  if (!services_.terminals) return false;
  const auto terminals = services_.terminals();
  auto it = FindAccount(terminals, m_spokesman);
  return it != terminals.end() && IsDesktopTerminal(it->second);
}

bool CUIConferenceContainerWnd::CanFollowSpokesman() const {
  if (m_spokesman.empty() || !services_.members) return false;
  const auto members = services_.members();
  auto it = FindAccount(members, m_spokesman);
  return it != members.end() && it->second == 1 && IsSpokesmanOnDesktop();
}

bool CUIConferenceContainerWnd::IsControlPaused() const {
  os::PlainMutexLock hold(m_layoutLock);
  return m_controlPaused;
}

// The user's own pause ends the following even if the spokesman could be followed. Being able to
// follow needs a spokesman who is a member in state 1 and on a desktop terminal.
bool CUIConferenceContainerWnd::ShouldFollowSpokesman() const {
  return !m_spokesman.empty() && !IsSelfSpokesman() && !IsControlPaused() && CanFollowSpokesman();
}

void CUIConferenceContainerWnd::SetControlledUI(bool controlled) {
  if (m_paneTabs.m_hWnd) m_paneTabs.EnableTabs(!controlled);
  m_whiteboardPane->EnableTab(!controlled);
  if (HWND b = GetDlgItem(kVideoButton)) ui::EnableWindow(b, !controlled);
  // The notices compare with the previous state, so repeating the same state shows nothing. That
  // is why m_controlled is updated last.
  if (controlled && !m_controlled) m_layerNotice.ShowText("进入受控模式");
  if (!controlled && m_controlled) m_layerNotice.ShowText("退出受控模式");
  m_controlled = controlled;
}

void CUIConferenceContainerWnd::SetControlButton(const std::string& text, bool enabled,
                                                 bool visible) {
  HWND b = GetDlgItem(kControlButton);
  if (b == nullptr) return;
  ui::SetWindowText(b, text);
  ui::EnableWindow(b, enabled);
  ui::ShowWindow(b, visible ? ui::SW_SHOW : ui::SW_HIDE);
}

// Resuming replays the last stored layout, because layouts that arrived during the pause were
// still recorded. The lock is held throughout, so OnLayoutChanged cannot alter the pair between
// setting the flag and posting the record.
void CUIConferenceContainerWnd::SetControlledMode(bool paused) {
  os::PlainMutexLock hold(m_layoutLock);
  m_controlPaused = paused;
  if (!paused) {
    SetControlledUI(true);
    SetControlButton("停止受控", true, true);
    Post(kLayoutRecord, static_cast<WPARAM>(m_meetingLayout), static_cast<LPARAM>(m_layoutContent));
    if (m_meetingLayout == meeting::MeetingLayoutFullScreen) {
      // The order is copied to the heap because the posted message is handled after this call has
      // returned.
      Post(kVideoLayoutRecord, static_cast<WPARAM>(m_videoLayout),
           reinterpret_cast<LPARAM>(new std::list<int>(m_videoOrder)));
    }
  } else {
    SetControlledUI(false);
    SetControlButton("继续受控", true, true);
  }
}

void CUIConferenceContainerWnd::PostRefresh() { Post(kRefreshRecord, 0, 0); }

void CUIConferenceContainerWnd::PostSubjectChanged(const std::string& subject) {
  Post(kSubjectRecord, 0, reinterpret_cast<LPARAM>(new std::string(subject)));
}

std::vector<ChatMessageItem> CUIConferenceContainerWnd::ChatHistory(
    const std::string& meetingId) const {
  // The result is a copy made under the lock, so the caller can walk through it while
  // OnChatMessage appends more.
  os::PlainMutexLock hold(m_chatHistoryLock);
  auto it = m_chatHistory.find(meetingId);
  return it == m_chatHistory.end() ? std::vector<ChatMessageItem>() : it->second;
}

std::map<std::string, std::string> CUIConferenceContainerWnd::VideoMembers() const {
  os::PlainMutexLock hold(m_videoMembersLock);
  return m_videoMembers;
}
