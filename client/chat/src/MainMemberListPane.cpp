// The contacts pane's window: creation of the trees and children, the
// registration with the IM managers, tabs, layout, the search box, timers,
// and the stop sequence.
#include "chat/MainMemberListPane.h"

#include <algorithm>

#include "PaneManagers.h"
#include "shell/PumpMessages.h"

namespace {

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

constexpr gdi::COLORREF kHintColour = 0xBCBCBC;
constexpr gdi::COLORREF kTypedColour = 0;

}  // namespace

CUIMainMemberListPane::CUIMainMemberListPane(IContactsPaneHost& host)
    : host_(host), contacts_(*this), search_(contacts_) {
  // The refresh and the listening start with the object and not with its window; the destructor
  // undoes both.
  contacts_.StartRefresh();
  contacts_.AddListener(this);
}

CUIMainMemberListPane::~CUIMainMemberListPane() {
  // The flag is set before the wake-up, so that a worker roused from the job queue already finds
  // it set.
  stopping_ = true;
  jobs_.Wake();
  // The workers use the trees and the cache: they end before anything goes.
  contactWorker_.End();
  rosterReload_.End();
  requestWorker_.End();
  // Destroyed here and not left to a base destructor, because OnDestroy of this class can run only
  // while the object is still of this type.
  if (m_hWnd) DestroyWindow();
  contacts_.RemoveListener(this);
  contacts_.StopRefresh();
  jobs_.Clear();
  // Takes back the registrations made in OnCreate. The managers were given plain pointers to this
  // pane and would otherwise call an object that is gone. Each block ends the use of one manager
  // before the next is taken.
  if (im::ManagerBase* root = host_.GetManagerRoot()) {
    {
      ManagerUse<im::GroupManager> groups(root, &im::ManagerBase::GetGroupManager);
      if (groups) {
        groups->RemoveHandler(this);
        groups->RemoveGroupListHandler(this);
      }
    }
    {
      ManagerUse<im::ContactManager> contacts(root, &im::ManagerBase::GetContactManager);
      if (contacts) {
        contacts->RemoveCallback(this);
        contacts->RemoveAvatarCallback(this);
      }
    }
    ManagerUse<im::AccountManager> account(root, &im::ManagerBase::GetAccountManager);
    if (account) account->RemoveCallBack(this);
  }
}

bool CUIMainMemberListPane::Create(HWND parent, const gdi::RECT& rect, UINT id) {
  parent_ = parent;
  if (!CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, rect, parent,
                id)) {
    return false;
  }
  // The skin gives the pane its own size; the host's place wins.
  if (!rect.IsEmpty()) MoveWindow(rect);
  return true;
}

// Hides the search drop-down on a click outside both it and the search box. The point is in screen
// coordinates, as are the rectangles it is compared with.
void CUIMainMemberListPane::OnClickAnywhere(gdi::POINT screen) {
  if (!search_.GetSafeHwnd() || !search_.IsWindowVisible()) return;
  gdi::RECT box{};
  if (HWND edit = GetDlgItem(kSearchBox)) ui::GetWindowRect(edit, &box);
  if (!box.Contains(screen) && !search_.GetWindowRect().Contains(screen)) search_.ShowWindow(ui::SW_HIDE);
}

void CUIMainMemberListPane::SetupTree(CMemberTree& tree, UINT id, const std::string& s) {
  // The tree is recognised by its address, and the groups tree is set up differently from the
  // other two.
  const bool friends = &tree == &friends_;
  const bool groups = &tree == &groups_;
  tree.m_squareAvatar = true;
  tree.m_enlargeCurrent = !groups;
  tree.m_singleHeightMembers = true;
  tree.m_groupToggleOnAnyClick = !groups;
  tree.m_checkBoxes = false;
  tree.m_baseItemHeight = 26;
  tree.m_maxGroupNameWidth = 140;
  // On failure the tree has no window handle, which is what OnCreate tests afterwards.
  if (!tree.Create(kMemberTreeStyle, gdi::RECT{}, m_hWnd, id)) return;
  tree.AddListener(this);
  tree.EnableSkinScrollBar(true);
  if (LibUIDK::CSkinScrollBar* bar = tree.GetSkinScrollBar()) {
    bar->SetBitmapFiles({s + "/VScrollBar_N.bmp", s + "/VScrollBar_H.bmp", s + "/VScrollBar_S.bmp",
                         s + "/VScrollBar_D.bmp"},
                        {s + "/VScrollBarThumb_N.bmp", s + "/VScrollBarThumb_H.bmp",
                         s + "/VScrollBarThumb_S.bmp", s + "/VScrollBarThumb_D.bmp"});
    bar->SetButtonSizes(19, 19);
    bar->SetGrooveOffsets(0, 0);
    bar->SetThumbOffsets(0, 0);
  }
  tree.SetItemHeight(26);
  tree.SetBkColor(0xD2D2D2);
  tree.SetDarkText();
  tree.SetStandardPictures(s);
  tree.SetAdminIcon(s + "/user_admin.png");
  tree.SetPCDeviceIcon(s + "/tool/PCOnline.png");
  tree.SetPhoneDeviceIcon(s + "/tool/PhoneOnline.png");
  tree.SetPadDeviceIcon(s + "/tool/PadOnline.png");
  if (groups) {
    // A button index has no common meaning across the trees: 0 is video and 1 is phone here, while
    // in the other trees 0 is audio and 1 is video. Code that reacts to a button must know which
    // tree it came from.
    tree.SetButtonImage(0, s + "/tool/video.png");
    tree.SetButtonImage(1, s + "/tool/phone.png");
    tree.SetButtonImage(2, s + "/tool/mail.png");
    tree.SetStateImage(0, s + "/state_offline.png");
  } else {
    tree.SetButtonImage(0, s + "/tool/audio.png");
    tree.SetButtonImage(1, s + "/tool/video.png");
    tree.SetVideoIcon(s + "/tool/conf_user_icon_video.png");
    tree.SetAudioIcon(s + "/tool/conf_user_icon_audio.png");
    tree.SetSpeakerIcon(s + "/tool/speaker.png");
  }
  (void)friends;
}

int CUIMainMemberListPane::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  toolBar_.Create(m_hWnd);
  if (toolTip_.Create(m_hWnd)) {
    toolTip_.showDelay = kToolTipDelayMs;
    toolTip_.maxTextWidth = kToolTipWidth;
  }
  const std::string skin = host_.GetSkinFolder();
  if (GetDlgItem(kTreesPlace)) {
    SetupTree(friends_, kFriendsTreeId, skin);
    SetupTree(groups_, kGroupsTreeId, skin);
    SetupTree(meeting_, kMeetingTreeId, skin);
    // The window itself stays, as the result is 0, but without the search list, the manager
    // registrations and created_.
    if (!friends_.GetSafeHwnd() || !groups_.GetSafeHwnd() || !meeting_.GetSafeHwnd()) return 0;
  }
  ShowFriendsTab();
  search_.SetCallback(this);
  search_.Create(m_hWnd, skin);
  // Treats the box as having lost the focus, which puts the hint into it while it is empty.
  OnSearchFocus(false);
  // Registered only after the trees and the search list are made, so that a callback arriving at
  // once finds them in place.
  if (im::ManagerBase* root = host_.GetManagerRoot()) {
    {
      ManagerUse<im::ContactManager> contacts(root, &im::ManagerBase::GetContactManager);
      if (contacts) {
        contacts->AddCallback(this);
        contacts->AddAvatarCallback(this);
      }
    }
    {
      ManagerUse<im::AccountManager> account(root, &im::ManagerBase::GetAccountManager);
      if (account) account->AddCallBack(this);
    }
    ManagerUse<im::GroupManager> groups(root, &im::ManagerBase::GetGroupManager);
    if (groups) {
      groups->AddHandler(this);
      groups->AddGroupListHandler(this);
    }
  }
  created_ = true;
  gdi::RECT r = GetClientRect();
  // The trees were created with an empty rectangle, so the layout is run once by hand.
  OnSize(0, r.Width(), r.Height());
  return 0;
}

// Places the trees by the skin's placeholder control. Its left, top and right are used, but the
// bottom comes from the pane itself less the height of the add button: with the pane ending at 600
// and a button of 30, the trees end at 570. This is reckoned in screen coordinates and converted
// to client ones once at the end.
void CUIMainMemberListPane::OnSize(UINT type, int cx, int cy) {
  CUIWnd::OnSize(type, cx, cy);
  HWND place = GetDlgItem(kTreesPlace);
  if (!friends_.GetSafeHwnd() || !place) return;
  gdi::RECT area{};
  ui::GetWindowRect(place, &area);
  gdi::RECT mine = GetWindowRect();
  area.bottom = mine.bottom;
  if (HWND add = GetDlgItem(kAddContact)) {
    gdi::RECT b{};
    ui::GetWindowRect(add, &b);
    area.bottom -= b.Height();
  }
  ScreenToClient(&area);
  int barHeight = toolBar_.GetSafeHwnd() ? toolBar_.Layout().height : 0;
  friends_.MoveWindow(area);
  meeting_.MoveWindow(area);
  gdi::RECT below = area;
  // The groups tree starts below the tool bar. The minimum keeps its top from passing its bottom:
  // an area from 100 to 120 with a bar of 30 gives a top of 120 and no height, not a negative one.
  below.top = std::min(area.bottom, area.top + barHeight);
  groups_.MoveWindow(below);
  if (toolBar_.GetSafeHwnd())
    toolBar_.SetWindowPos(ui::HWND_TOP, area.left, area.top, area.Width(), barHeight, ui::SWP_NOACTIVATE);
}

namespace {

void SetCheck(LibUIDK::CUIWnd& pane, int id, bool on) {
  if (auto* b = pane.GetSkinControl<LibUIDK::CSkinButton>(id)) b->SetCheck(on ? 1 : 0);
}

}  // namespace

// The three trees share one place, so showing a tab means hiding the others; the tool bar goes
// with the groups tab alone. The handles are tested because OnCreate calls this even when the skin
// had no place for the trees.
void CUIMainMemberListPane::ShowFriendsTab() {
  SetCheck(*this, kFriendsTab, true);
  SetCheck(*this, kGroupsTab, false);
  SetCheck(*this, kMeetingTab, false);
  if (toolBar_.GetSafeHwnd()) toolBar_.ShowWindow(ui::SW_HIDE);
  if (groups_.GetSafeHwnd()) groups_.ShowWindow(ui::SW_HIDE);
  if (meeting_.GetSafeHwnd()) meeting_.ShowWindow(ui::SW_HIDE);
  if (friends_.GetSafeHwnd()) friends_.ShowWindow(ui::SW_SHOW);
}

void CUIMainMemberListPane::ShowGroupsTab() {
  SetCheck(*this, kFriendsTab, false);
  SetCheck(*this, kGroupsTab, true);
  SetCheck(*this, kMeetingTab, false);
  if (HWND title = toolBar_.GetDlgItem(CUIGroupToolBar::kTitle)) ui::SetWindowText(title, "群组列表");
  if (friends_.GetSafeHwnd()) friends_.ShowWindow(ui::SW_HIDE);
  if (meeting_.GetSafeHwnd()) meeting_.ShowWindow(ui::SW_HIDE);
  if (toolBar_.GetSafeHwnd()) toolBar_.ShowWindow(ui::SW_SHOW);
  if (groups_.GetSafeHwnd()) groups_.ShowWindow(ui::SW_SHOW);
}

void CUIMainMemberListPane::ShowMeetingTab() {
  SetCheck(*this, kFriendsTab, false);
  SetCheck(*this, kGroupsTab, false);
  SetCheck(*this, kMeetingTab, true);
  if (toolBar_.GetSafeHwnd()) toolBar_.ShowWindow(ui::SW_HIDE);
  if (friends_.GetSafeHwnd()) friends_.ShowWindow(ui::SW_HIDE);
  if (groups_.GetSafeHwnd()) groups_.ShowWindow(ui::SW_HIDE);
  if (meeting_.GetSafeHwnd()) meeting_.ShowWindow(ui::SW_SHOW);
}

bool CUIMainMemberListPane::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  const UINT code = static_cast<UINT>(ui::HIWORD(wParam));
  if (code == mfc::BN_CLICKED) {
    switch (id) {
      case kFriendsTab:
        ShowFriendsTab();
        return true;
      case kGroupsTab:
        ShowGroupsTab();
        return true;
      case kMeetingTab:
        ShowMeetingTab();
        return true;
      default:
        break;
    }
  }
  if (id == kAddContact && code == mfc::BN_CLICKED) {
    host_.OpenContactSearch();
    return true;
  }
  if (id == kCreateMeeting && code == mfc::BN_CLICKED) {
    // Disabled while its dialog runs, so a second click cannot open another.
    HWND button = GetDlgItem(kCreateMeeting);
    if (button != nullptr) ui::EnableWindow(button, false);
    host_.CreateConference(m_hWnd);
    // The pane can be destroyed while the dialog runs, so the handle is tested before it is used
    // again.
    if (button != nullptr && ui::IsWindow(button)) ui::EnableWindow(button, true);
    return true;
  }
  if (id == CUIGroupToolBar::kCreateGroup) {
    // Posted by the groups tab's tool bar.
    OnGroupCommand(kCmdCreateGroup, nullptr);
    return true;
  }
  if (id == kSearchBox) {
    if (code == mfc::EN_CHANGE) OnSearchTextChange();
    else if (code == mfc::EN_SETFOCUS) OnSearchFocus(true);
    else if (code == mfc::EN_KILLFOCUS) OnSearchFocus(false);
    // Other notifications of the search box count as handled and do not reach the base class.
    return true;
  }
  return CUIWnd::OnCommand(wParam, lParam);
}

void CUIMainMemberListPane::OnSearchTextChange() {
  HWND edit = GetDlgItem(kSearchBox);
  if (!edit || !search_.GetSafeHwnd()) return;
  const std::string text = Trim(ui::GetWindowText(edit));
  // Setting or clearing the hint in OnSearchFocus changes the text as well, so this runs for it
  // too; the hint must not be searched for, and a cleared box just hides the list.
  if (text == kSearchHint) return;
  if (text.empty()) {
    search_.ShowWindow(ui::SW_HIDE);
    return;
  }
  if (!search_.IsWindowVisible()) {
    gdi::RECT r{};
    ui::GetWindowRect(edit, &r);
    // The zero size is ignored because of SWP_NOSIZE. SWP_NOACTIVATE leaves the focus in the box,
    // so the user can go on typing when the list appears.
    search_.SetWindowPos(nullptr, r.left - 3, r.bottom + 3, 0, 0,
                         ui::SWP_NOSIZE | ui::SWP_NOACTIVATE | ui::SWP_SHOWWINDOW);
  }
  search_.Search(text);
}

void CUIMainMemberListPane::OnSearchFocus(bool focused) {
  HWND edit = GetDlgItem(kSearchBox);
  auto* box = GetSkinControl<LibUIDK::CSkinEdit>(kSearchBox);
  if (!edit || !box) return;
  const std::string text = Trim(ui::GetWindowText(edit));
  if (focused) {
    // Only the hint is removed on focus; a query typed earlier stays for editing. Text is
    // recognised as the hint by comparison alone, with no separate flag.
    if (text == kSearchHint) {
      box->SetTextColor(kTypedColour);
      ui::SetWindowText(edit, "");
    }
    return;
  }
  if (text.empty()) {
    box->SetTextColor(kHintColour);
    ui::SetWindowText(edit, kSearchHint);
  }
  // A click into the drop-down takes the focus from the box: keep it open.
  gdi::POINT cursor{};
  ui::GetCursorPos(&cursor);
  // The cursor position stands in for the click that took the focus. Leaving the box by keyboard
  // with the cursor elsewhere hides the list.
  if (search_.GetSafeHwnd() && !search_.GetWindowRect().Contains(cursor)) search_.ShowWindow(ui::SW_HIDE);
}

void CUIMainMemberListPane::OnTimer(UINT_PTR id) {
  switch (id) {
    case kRosterTimer:
      // Returns without stopping the timer, so this is tried again at each tick until the login is
      // done and the roster has arrived. Then the timer is stopped and one reload is started,
      // unless one is already running.
      if (!host_.IsLoggedIn() || !rosterReceived_) return;
      KillTimer(kRosterTimer);
      if (!rosterReload_.IsRunning()) rosterReload_.Begin(&RosterReloadProc, this);
      return;
    case kSortTimer:
      // Windows timers repeat until they are killed, so this makes it fire once per SetTimer; the
      // card timer below does the same.
      KillTimer(kSortTimer);
      SortTopLevels();
      return;
    case kVCardTimer:
      KillTimer(kVCardTimer);
      if (!pendingVCardAccount_.empty()) {
        RequestVCard(pendingVCardAccount_);
        pendingVCardAccount_.clear();
      }
      return;
    default:
      CUIWnd::OnTimer(id);
  }
}

void CUIMainMemberListPane::SortTopLevels() {
  friends_.SortChildren(nullptr);
  meeting_.SortChildren(nullptr);
  groups_.SortChildren(nullptr);
}

// Takes down the notice windows, timers and child windows while this pane's handle still exists,
// then stops the contact worker before the base class finishes.
void CUIMainMemberListPane::OnDestroy() {
  for (auto& w : noticeWindows_)
    if (w->GetSafeHwnd()) w->DestroyWindow();
  noticeWindows_.clear();
  KillTimer(kRosterTimer);
  KillTimer(kSortTimer);
  KillTimer(kVCardTimer);
  if (search_.GetSafeHwnd()) search_.DestroyWindow();
  if (toolTip_.GetSafeHwnd()) toolTip_.DestroyWindow();
  if (meeting_.GetSafeHwnd()) meeting_.DestroyWindow();
  if (groups_.GetSafeHwnd()) groups_.DestroyWindow();
  if (friends_.GetSafeHwnd()) friends_.DestroyWindow();
  if (toolBar_.GetSafeHwnd()) toolBar_.DestroyWindow();
  // Set before the wake-up and the wait below, or the worker would have no reason to end and the
  // wait would not return.
  stopping_ = true;
  created_ = false;
  jobs_.Wake();
  // Messages are handled during the wait, so a worker that needs an answer from this thread can
  // still finish.
  PumpMessagesWhile(&contactWorker_.running);
  CUIWnd::OnDestroy();
}

void CUIMainMemberListPane::StopWorkers() {
  // The exchange makes a repeated stop return at once. OnLogin clears the flag again, so the next
  // stop takes effect.
  if (stopping_.exchange(true)) return;
  jobs_.Wake();
  contacts_.StopRefresh();
  PumpMessagesWhile(&contactWorker_.running);
  PumpMessagesWhile(&rosterReload_.running);
}

// Waits for a reload in progress and then starts a new one, so the caller gets a reload that began
// after its call. The roster timer, in contrast, is content with one that is already running.
void CUIMainMemberListPane::StartRosterReload() {
  PumpMessagesWhile(&rosterReload_.running);
  rosterReload_.Begin(&RosterReloadProc, this);
}

void CUIMainMemberListPane::OnLogin(const im::UID&, const std::string&, const std::string&,
                                    const std::string&) {
  // A worker that saw the last stop but has not ended yet goes on; only
  // when none is active is one started (Begin would wait for an old thread
  // that never sees a stop again).
  bool start = false;
  {
    // The stop flag and workerActive_ change together under the lock, so two logins in close
    // succession cannot both decide to start a worker.
    os::PlainMutexLock hold(workerLock_);
    stopping_ = false;
    start = !workerActive_;
    workerActive_ = true;
  }
  // Started after the lock is released: Begin may wait for the old thread, and waiting with the
  // lock held could block a thread that needs it.
  if (start) contactWorker_.Begin(&ContactHandleProc, this);
  if (m_hWnd) {
    // Starts the polling afresh for this login; the timer then runs until OnTimer finds the roster
    // received. With no window yet there is nothing to carry a timer.
    KillTimer(kRosterTimer);
    SetTimer(kRosterTimer, kRosterPollMs);
  }
}

// While the main window lives: also while the workers are stopped for a lost
// link, so that the messages a session could not deliver are marked in its
// history when it ends.
bool CUIMainMemberListPane::IsSessionAlive() { return host_.IsSessionAlive(); }
