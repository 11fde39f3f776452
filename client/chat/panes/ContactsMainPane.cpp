/*
 * Connects the contacts pane to the main window, the chat host, the meeting pane and the group and
 * search windows, mostly by forwarding calls to whichever of them exists at that moment. Notices
 * follow a longer path: raising one stores it in a locked list and shows it in the message tip,
 * and a click on its row hands it to the pane and then drops it. The tray flash follows that list,
 * starting when it stops being empty and ending when it empties. CreatePane has to run first,
 * because until then the pane is null and calls that need it do nothing or return an empty result.
 */
#include "ContactsMainPane.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "chat/ChatWnd.h"
#include "chat/GroupDialogs.h"
#include "im/ManagerBase.h"
#include "skin/SkinFile.h"
#include "ui/Flash.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

constexpr ui::UINT kMsgNoticeText = ui::WM_USER + 3001;  // the main window's text box

// The main window's contacts pane is this one, in every program that links
// this library.
const bool registered =
    (RegisterMainPaneMaker(MainPaneKind::kContacts,
                           [](IMainFrame& frame) -> std::unique_ptr<IMainFramePane> {
                             return std::make_unique<ContactsMainPane>(frame);
                           }),
     true);

}  // namespace

// The constant's initialiser does the registering; the cast to void only marks it as used, since
// its value is needed nowhere.
ContactsMainPane::ContactsMainPane(IMainFrame& frame) : frame_(frame) { (void)registered; }

// The order matters. The tip lets go of its listener first, so no click arrives during teardown.
// The search window holds a reference to the pane and the group notices point at its contacts, so
// both go before it, and the pane's workers are stopped before it is destroyed.
ContactsMainPane::~ContactsMainPane() {
  if (CMsgTipWnd* tip = frame_.MsgTip()) tip->RemoveListener(this);
  search_.reset();
  groupNotices_.reset();
  if (pane_) pane_->StopWorkers();
  pane_.reset();
}

// Blocks for at most kLibraryStartWaitMs, 10 seconds, and then makes the pane whether or not the
// library is running. If the window can't be made it returns false before the tip listener and the
// group notices are set up.
bool ContactsMainPane::CreatePane(ui::HWND parent, const gdi::RECT& rect, int id) {
  // The pane registers with the library's managers when its window is made:
  // wait (dispatching messages) for the start worker to finish Run.
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  // A steady clock keeps the limit right even if the system time is changed during the wait.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kLibraryStartWaitMs);
  while (!root->IsRunning() && std::chrono::steady_clock::now() < deadline) {
    ui::MSG m;
    while (ui::PeekMessage(&m)) {
      ui::TranslateMessage(&m);
      ui::DispatchMessage(&m);
    }
    ui::WaitMessageFor(std::chrono::milliseconds(5));
  }
  pane_ = std::make_unique<CUIMainMemberListPane>(*this);
  if (!pane_->Create(parent, rect, static_cast<UINT>(id))) return false;
  if (CMsgTipWnd* tip = frame_.MsgTip()) tip->AddListener(this);
  GroupNoticeContext context;
  context.root = GetManagerRoot();
  context.contacts = &pane_->Contacts();
  context.self = frame_.GetSelfAccount();
  // Made after the pane's window because it takes that window's handle and a pointer to the pane's
  // contacts.
  groupNotices_ = std::make_unique<GroupNoticeWindows>(pane_->GetSafeHwnd(), std::move(context));
  return true;
}

ui::HWND ContactsMainPane::PaneWindow() const { return pane_ ? pane_->GetSafeHwnd() : nullptr; }

void ContactsMainPane::StopWorkers() {
  if (pane_) pane_->StopWorkers();
}

void ContactsMainPane::RestartWorkers() {
  if (pane_) pane_->StartRosterReload();
}

void ContactsMainPane::OnClickAnywhere(gdi::POINT screen) {
  if (pane_) pane_->OnClickAnywhere(screen);
}

// Before login the own account is empty, so there is no contact to set and the presence is
// dropped.
void ContactsMainPane::OnOwnPresence(int presence) {
  const std::string self = frame_.GetSelfAccount();
  if (pane_ && !self.empty()) pane_->SetContactStatus(self, presence, "windows");
}

im::ManagerBase* ContactsMainPane::GetManagerRoot() {
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  return root->IsRunning() ? root : nullptr;
}

std::string ContactsMainPane::GetSkinFolder() {
  // Only the last path element goes: skin/ui gives skin, while skin/ui/ loses just the closing
  // separator.
  return std::filesystem::path(LibUIDK::CUIMgr::GetUIPath()).parent_path().string();
}

int64_t ContactsMainPane::GetCorrectedTime() { return frame_.CorrectedTime(); }

void ContactsMainPane::RaiseNotice(const ContactNotice& notice) {
  bool first;
  {
    // The test and the insert share one lock, so when two threads raise notices into an empty list
    // just one of them sees it as first. The lock ends before the tip and tray are called, as the
    // mutex is not recursive.
    std::lock_guard<std::mutex> hold(noticesLock_);
    first = notices_.empty();
    notices_.push_back(notice);
  }
  // The message tip takes rows from any thread; a sender's rows add up.
  if (CMsgTipWnd* tip = frame_.MsgTip()) tip->PushNotice(notice.kind, notice.id, notice.name, 0, 0);
  // The first notice of a quiet period starts the tray's flashing. Every
  // notice (a friend's or a group's too, not only messages) draws the
  // user's attention to the main window while it is behind others.
  if (first) SetNoticesWaiting(true);
  FlashMainWindow();
}

void ContactsMainPane::RemoveNoticeSender(const std::string& id) {
  bool none;
  {
    std::lock_guard<std::mutex> hold(noticesLock_);
    notices_.erase(std::remove_if(notices_.begin(), notices_.end(),
                                  [&](const ContactNotice& n) { return n.id == id; }),
                   notices_.end());
    none = notices_.empty();
  }
  if (CMsgTipWnd* tip = frame_.MsgTip())
    ui::PostToOwnerThread(tip->m_hWnd, [tip, id] { tip->RemoveSender(id); });
  if (none) SetNoticesWaiting(false);
}

void ContactsMainPane::DismissLastNotice() {
  // Called while the notice being handled is still counted: it was the
  // last when no other waits.
  bool last;
  {
    std::lock_guard<std::mutex> hold(noticesLock_);
    // With a, a and b waiting while a is handled, b makes this false; with only a and a it is
    // true. An empty list counts as true. Nothing is erased here: the click handler does that
    // afterwards.
    last = std::all_of(notices_.begin(), notices_.end(),
                       [&](const ContactNotice& n) { return n.id == handling_; });
  }
  if (last) SetNoticesWaiting(false);
}

void ContactsMainPane::SetNoticesWaiting(bool waiting) {
  const ui::HWND main = frame_.MainWindow();
  IMainFrame* frame = &frame_;
  // Captures the frame and the window handle instead of this, so a posted run does not touch the
  // pane object. Without a main window it runs at once on the calling thread.
  auto apply = [frame, main, waiting] {
    if (!waiting) {
      if (CMsgTipWnd* tip = frame->MsgTip(); tip && tip->m_hWnd) tip->ShowWindow(ui::SW_HIDE);
      // Nothing is left to draw the user to.
      if (main) ui::FlashWindow(main, 0);
    }
    frame->SetTrayFlash(waiting);
  };
  if (!main || ui::GetWindowThreadId(main) == ui::GetCurrentThreadId())
    apply();
  else
    ui::PostToOwnerThread(main, apply);
}

void ContactsMainPane::FlashMainWindow() {
  if (const ui::HWND main = frame_.MainWindow()) ui::FlashWindow(main, 1);
}

bool ContactsMainPane::OnMsgTipClicked(int, int, const std::string& key, const std::string&, int, int) {
  ContactNotice notice;
  {
    std::lock_guard<std::mutex> hold(noticesLock_);
    auto it = std::find_if(notices_.begin(), notices_.end(), [&](const ContactNotice& n) { return n.id == key; });
    if (it == notices_.end()) return false;
    // Copied because the list may change once the lock is released. The pane's handler runs
    // unlocked, since DismissLastNotice and RemoveNoticeSender take the same mutex.
    notice = *it;
  }
  handling_ = key;
  const bool handled = pane_ && pane_->OnMsgTip(notice, false);
  handling_.clear();
  // An unhandled click leaves the notices waiting. A handled one removes all with that key: three
  // from one sender go together, though only the oldest was passed to the pane.
  if (!handled) return false;
  bool none;
  {
    std::lock_guard<std::mutex> hold(noticesLock_);
    notices_.erase(std::remove_if(notices_.begin(), notices_.end(), [&](const ContactNotice& n) { return n.id == key; }),
                   notices_.end());
    none = notices_.empty();
  }
  if (none) SetNoticesWaiting(false);
  return true;
}

std::vector<ContactNotice> ContactsMainPane::PendingNotices() {
  std::lock_guard<std::mutex> hold(noticesLock_);
  return notices_;
}

bool ContactsMainPane::IsMainWindowForeground() {
  return ui::GetForegroundWindow() == frame_.MainWindow();
}

void ContactsMainPane::ShowMainWindowText(const std::string& text, bool once) {
  // The main window shows the text in its box and frees it.
  auto* heap = new std::string(text);
  // A successful post hands the string over to the receiver; after a failed one nobody else has
  // the pointer, so it is deleted here.
  if (!ui::PostMessage(frame_.MainWindow(), kMsgNoticeText, once ? 1 : 0,
                       reinterpret_cast<ui::LPARAM>(heap)))
    delete heap;
}

void ContactsMainPane::ShowNoticeWindow(const NoticeWindowRequest& request) {
  if (groupNotices_) {
    // Refreshed before each show, because the library or the account may not have been there when
    // the windows object was made.
    groupNotices_->SetSession(GetManagerRoot(), frame_.GetSelfAccount());
    if (groupNotices_->Show(request)) return;
  }
  std::string text = request.text;
  if (text.empty()) {
    // Parts a and b become "a b"; the separator is left out while the text is still empty.
    for (const std::string& part : request.data) text += (text.empty() ? "" : " ") + part;
  }
  ShowMainWindowText(request.title + "\n" + text, false);
}

void ContactsMainPane::OpenContactSearch() {
  if (!pane_) return;
  if (!search_) {
    search_ = std::make_unique<CUINewContactDlg>(*pane_, GetManagerRoot(), frame_.GetSelfAccount());
    if (!search_->Create()) {
      // Dropping the failed window lets the next call try again.
      search_.reset();
      return;
    }
  }
  search_->Open();
}

// Runs the dialog modally and returns its result, or 2 without opening one when there is no pane.
int ContactsMainPane::OpenGroupDialog(const GroupDialogRequest& request) {
  if (!pane_) return 2;
  const ui::HWND parent = pane_->GetSafeHwnd();
  if (request.kind == GroupDialogKind::kInvite) {
    CUIAddUserToGroup dialog(parent, GetManagerRoot(), pane_->Contacts(), frame_.GetSelfAccount());
    dialog.targetId = request.groupId;
    dialog.excludedIds = request.members;
    return dialog.DoModal();
  }
  CUICreateGroup dialog(parent, GetManagerRoot(), pane_->Contacts());
  // Creating passes an empty group id. Viewing passes the real id with the dialog read-only, and
  // other kinds pass it editable.
  dialog.groupId = request.kind == GroupDialogKind::kCreate ? "" : request.groupId;
  dialog.readOnly = request.kind == GroupDialogKind::kView;
  dialog.selfAccount = frame_.GetSelfAccount();
  return dialog.DoModal();
}

CUIChatContainerWnd* ContactsMainPane::ChatHost() {
  // Looked up on each call and never stored; a missing pane casts to null, so one test covers both
  // cases.
  auto* pane = dynamic_cast<IChatHostPane*>(frame_.Pane(MainPaneKind::kChatHost));
  return pane ? pane->ChatHost() : nullptr;
}

int ContactsMainPane::GetMediaState() {
  // A meeting takes precedence: 1 for a meeting, 2 for a call holding the media, 0 for neither.
  if (frame_.IsMeeting()) return 1;
  CUIChatContainerWnd* host = ChatHost();
  return host && host->Calls().HoldsMediaState() ? 2 : 0;
}

void ContactsMainPane::PlaceCall(const std::string& account, bool video) {
  CUIChatContainerWnd* host = ChatHost();
  CUIChatWnd* chat = host ? host->FindChat(account) : nullptr;
  // Opens no chat itself, so without an existing one for the account no call is placed.
  if (chat == nullptr) return;
  if (video)
    chat->OnVideoClick(account);
  else
    chat->OnVoiceClick(account);
}

bool ContactsMainPane::OpenChat(const OpenChatRequest& request) {
  CUIChatContainerWnd* host = ChatHost();
  return host && host->OpenChat(request.kind, request.key, request.displayName);
}

bool ContactsMainPane::IsChatVisible(const std::string& key) {
  CUIChatContainerWnd* host = ChatHost();
  // A chat in a minimised or hidden main window is open but not seen: what
  // arrives there is noticed as for a closed one.
  const ui::HWND main = frame_.MainWindow();
  // Windows still reports a minimised window as visible, hence the separate iconic test.
  return host && host->IsChatVisible(key) && main && ui::IsWindowVisible(main) &&
         !ui::IsIconic(main);
}

void ContactsMainPane::CloseChat(const std::string& key) {
  if (CUIChatContainerWnd* host = ChatHost()) host->CloseChat(key);
}

void ContactsMainPane::RetitleChat(const std::string& key, const std::string& title) {
  if (CUIChatContainerWnd* host = ChatHost()) host->SetTitle(key, title);
}

// The cache belongs to the pane, so the pointer is good only while the pane exists.
CContactMgr* ContactsMainPane::ChatContacts() { return pane_ ? &pane_->Contacts() : nullptr; }

std::map<std::string, std::string> ContactsMainPane::MeetingInvitees(const std::string& key, int kind) {
  return pane_ ? pane_->MeetingInvitees(key, kind) : std::map<std::string, std::string>();
}

bool ContactsMainPane::StartConference(const std::string& key, int kind) {
  IMainFramePane* meetings = frame_.Pane(MainPaneKind::kMeetingList);
  return meetings != nullptr && meetings->StartConference(key, kind);
}

bool ContactsMainPane::CreateConference(ui::HWND parent) {
  IMainFramePane* meetings = frame_.Pane(MainPaneKind::kMeetingList);
  return meetings != nullptr && meetings->CreateConference(parent);
}

void ContactsMainPane::ShowUserInfo(const std::string& account) {
  if (pane_) pane_->ShowUserInfo(account);
}

void ContactsMainPane::OnOwnAvatarUploaded(const std::vector<uint8_t>& picture) {
  if (pane_) pane_->OnOwnAvatarUploaded(picture);
}

void ContactsMainPane::OnOwnVCardStored(const im::WideVCard& vcard) {
  if (pane_) pane_->ApplyOwnVCard(vcard);
}

std::string ContactsMainPane::OwnAvatarFile() { return pane_ ? pane_->OwnAvatarFile() : ""; }

void ContactsMainPane::BringMainWindowToFront() {
  frame_.DockIfEnabled();
  frame_.BringToFront();
}

void ContactsMainPane::ShowMainWindowRestored() {
  const ui::HWND main = frame_.MainWindow();
  if (!main) return;
  if (!ui::IsWindowVisible(main)) ui::ShowWindow(main, ui::SW_SHOW);
  // Tested separately because showing a hidden window that is also minimised leaves it minimised.
  if (ui::IsIconic(main)) ui::ShowWindow(main, ui::SW_RESTORE);
}
