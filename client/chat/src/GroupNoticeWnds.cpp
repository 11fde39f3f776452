// The windows of chat-group notices and their answers.
#include "chat/GroupNoticeWnds.h"

#include "PaneManagers.h"
#include "chat/GroupDialogs.h"
#include "chat/GroupTexts.h"
#include "im/Groups.h"
#include "shell/TextConvert.h"
#include "skin/SkinFile.h"
#include "mfc/WinThread.h"
#include "widgets/MsgBox.h"

namespace {

// The file name is appended directly, so this relies on the resource path ending in a separator.
std::string GroupIcon() { return LibUIDK::CUIMgr::GetUIResourcePath() + "group_icon.png"; }

// Gives id 0 for text that ParseGroupId rejects, not the leading digits: "12a" becomes 0, not 12.
im::GID GroupIdOf(const std::string& text) {
  int64_t id = 0;
  return im::GID(ParseGroupId(text, &id) ? id : 0);
}

// Tolerates a null contact manager and a group the cache does not know. The id is filled in either
// way, so that GroupShownName can fall back to the number when there is no name.
GroupInfo CachedGroup(CContactMgr* contacts, const std::string& id) {
  GroupInfo group = contacts ? contacts->GetGroup(id) : GroupInfo{};
  if (group.id.empty()) group.id = id;
  return group;
}

// Without a user id in the record, the part of the account before '@' stands in: "anna@host" gives
// "anna", and an account with no '@' is taken whole. Ampersands are not doubled here; callers do
// that once on the finished line.
std::string ShownName(CContactMgr* contacts, const std::string& account, const std::string& groupId) {
  ContactInfo record = contacts ? contacts->GetContactOrAdd(account) : ContactInfo{};
  if (record.userId.empty()) record.userId = account.substr(0, account.find('@'));
  return CleanNoticeText(GetContactDisplayName(record, groupId));
}

}  // namespace

// ---- the common base

CUIGroupNoticeBase::CUIGroupNoticeBase(HWND parent, GroupNoticeContext context)
    : CUINoticeDialog(parent), context_(std::move(context)) {
  // An unset value in the context leaves showText as it already is.
  if (context_.showText) showText = context_.showText;
}

// ---- answering windows

CUIGroupAnswerBase::CUIGroupAnswerBase(HWND parent, GroupNoticeContext context)
    : CUIGroupNoticeBase(parent, std::move(context)), request_(this, "正在发送处理信息...") {}

// The derived windows call this first and fill in their own texts only if it did not return -1.
// Accept is the initial choice, which also leaves the refusal edit disabled until the user picks
// refuse.
int CUIGroupAnswerBase::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIGroupNoticeBase::OnCreate(cs) == -1) return -1;
  CenterWindow();
  request_.CreatePopup();
  SelectOption(true);
  return 0;
}

// Sets both buttons explicitly so that exactly one is checked, and ties the refusal edit to the
// refuse choice. Controls the skin lacks are skipped.
void CUIGroupAnswerBase::SelectOption(bool accept) {
  if (auto* b = GetSkinControl<LibUIDK::CSkinButton>(kAcceptOption)) b->SetCheck(accept ? 1 : 0);
  if (auto* b = GetSkinControl<LibUIDK::CSkinButton>(kRefuseOption)) b->SetCheck(accept ? 0 : 1);
  if (CWnd* edit = GetSkinControl(kRefusalEdit)) edit->EnableWindow(!accept);
}

// A skin without the accept button counts as a refusal.
bool CUIGroupAnswerBase::Accepting() const {
  auto* b = GetSkinControl<LibUIDK::CSkinButton>(kAcceptOption);
  return b && b->GetCheck() != 0;
}

bool CUIGroupAnswerBase::OnCommand(WPARAM wParam, LPARAM) {
  switch (static_cast<int>(ui::LOWORD(wParam))) {
    case kAcceptOption:
      SelectOption(true);
      return true;
    case kRefuseOption:
      SelectOption(false);
      return true;
    case kSend:
      // A second click while the answer is under way is swallowed, so one window never has two
      // requests running.
      if (request_.IsRunning()) return true;
      // MakeAnswer reads the controls here on the UI thread and returns a function that works on
      // copies. After a successful start the window stays open until kDone reaches WindowProc; a
      // failed start is reported and closes it at once.
      if (!request_.Start(MakeAnswer())) {
        Tell("操作失败.");
        PostMessage(ui::WM_CLOSE);
      }
      return true;
    case kCancel:
    case kClose:
      PostMessage(ui::WM_CLOSE);
      return true;
    default:
      return false;
  }
}

// Receives the end of the request. The result is what the function from MakeAnswer returned: 0 is
// success, and anything else, such as -1 for a missing group manager, shows the failure text. The
// window closes in both cases, so a failed answer cannot be sent again from it.
LRESULT CUIGroupAnswerBase::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == DialogRequest::kDone) {
    const int result = request_.Finish();
    // Disabled before the message and the posted close, so that no further click reaches the
    // window in between.
    EnableWindow(false);
    if (result != 0) Tell("操作失败.");
    PostMessage(ui::WM_CLOSE);
    return 0;
  }
  return CUIGroupNoticeBase::WindowProc(msg, wParam, lParam);
}

int CUIInviteGroupNotify::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIGroupAnswerBase::OnCreate(cs) == -1) return -1;
  // The key is the inviter and the text joined by a bar in GroupNoticeWindows::Show. Only the
  // first bar splits it, so "u1|a|b" gives the inviter "u1" and the text "a|b". Without a bar the
  // whole key is the inviter.
  const size_t bar = key.find('|');
  inviter = key.substr(0, bar);
  declineText = bar == std::string::npos ? "" : key.substr(bar + 1);
  const GroupInfo group = CachedGroup(context_.contacts, groupId);
  SetText(kCard, GroupCardLabel(group));
  // Ampersands are doubled after formatting, so that those in names are covered too and a label
  // does not take them for shortcut marks.
  SetText(kHeadline, DoubleAmpersands(FormatText("%s 邀请您加入群组 %s(%s)",
                                                 {ShownName(context_.contacts, inviter, groupId),
                                                  GroupShownName(group), CleanNoticeText(groupId)})));
  SetPictureAtControl(GroupIcon(), kPicture);
  return 0;
}

// Collects the user's choice on the UI thread and returns the work for the request. The function
// captures root and the answer by value and not the window, so it touches no control or member
// from the worker.
std::function<int()> CUIInviteGroupNotify::MakeAnswer() {
  const bool accepted = Accepting();
  // The decline text goes only with a decline.
  CWnd* edit = GetSkinControl(kRefusalEdit);
  declineText = accepted || !edit ? "" : TrimBlanks(edit->GetWindowText());
  im::GroupInviteResult answer;
  answer.gid = GroupIdOf(groupId);
  // The inviter is the first user and we are the second; in the answer to a join request we come
  // first and the applicant second.
  answer.firstUser = im::UID(inviter);
  answer.secondUser = im::UID(context_.self);
  answer.accepted = accepted;
  answer.text = AnsiToWide(declineText);
  im::ManagerBase* root = context_.root;
  return [root, answer]() mutable {
    // An accept names the nickname the group shows for us: our own card's
    // (the account's name when there is none). On the request's worker, not
    // the UI thread, as the card may have to be fetched.
    if (answer.accepted) answer.reason = OwnCardNickname(root);
    ManagerUse<im::GroupManager> manager(root, &im::ManagerBase::GetGroupManager);
    if (!manager) return -1;
    // The group list is fetched again only after an accept that succeeded, as a decline adds no
    // group.
    const int result = manager->ReplyInvitation(answer);
    if (result == 0 && answer.accepted) manager->RefreshGroupList();
    return result;
  };
}

int CUIJoinGroupNotify::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIGroupAnswerBase::OnCreate(cs) == -1) return -1;
  const GroupInfo group = CachedGroup(context_.contacts, groupId);
  // The whole record is needed for the card and the avatar, so the lookup and the account fallback
  // of ShownName are repeated here instead of calling it.
  ContactInfo record = context_.contacts ? context_.contacts->GetContactOrAdd(applicant) : ContactInfo{};
  if (record.userId.empty()) record.userId = applicant.substr(0, applicant.find('@'));
  SetText(kCard, ApplicantCardLabel(record, groupId));
  SetText(kHeadline, DoubleAmpersands(FormatText("%s 申请加入群 %s(%s)",
                                                 {CleanNoticeText(GetContactDisplayName(record, groupId)),
                                                  GroupShownName(group), CleanNoticeText(groupId)})));
  SetText(kReasonText, DoubleAmpersands(CleanNoticeText(reason)));
  if (CWnd* edit = GetSkinControl(kRefusalEdit)) edit->ShowWindow(ui::SW_SHOW);
  // The limit counts GBK bytes, in which a Chinese character takes two, so a Chinese text may hold
  // only half as many characters as the limit says.
  LimitEditInGbkBytes(*this, kRefusalEdit, kRefusalTextLimit);
  SetPictureAtControl(record.avatarPath, kPicture);
  return 0;
}

// Works as the invitation's MakeAnswer does, but the refusal text travels in answer.reason and the
// nickname in answer.text.
std::function<int()> CUIJoinGroupNotify::MakeAnswer() {
  const bool accepted = Accepting();
  CWnd* edit = GetSkinControl(kRefusalEdit);
  // The member held the applicant's reason for display until now; from here on it holds our
  // refusal text, empty for an accept.
  reason = accepted || !edit ? "" : TrimBlanks(edit->GetWindowText());
  im::GroupApplyResult answer;
  answer.gid = GroupIdOf(groupId);
  answer.firstUser = im::UID(context_.self);
  answer.secondUser = im::UID(applicant);
  answer.accepted = accepted;
  answer.reason = AnsiToWide(reason);
  answer.text = AnsiToWide(nickname);
  im::ManagerBase* root = context_.root;
  return [root, answer] {
    ManagerUse<im::GroupManager> manager(root, &im::ManagerBase::GetGroupManager);
    return manager ? manager->ReplyApplication(answer) : -1;
  };
}

// ---- refusal

int CUIRefuseToJoinGroupNotify::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIGroupNoticeBase::OnCreate(cs) == -1) return -1;
  CenterWindow();
  const GroupInfo group = CachedGroup(context_.contacts, groupId);
  SetText(kCard, GroupCardLabel(group));
  // Both patterns set by GroupNoticeWindows::Show take the same three arguments in this order:
  // person, group name, group number. A new pattern must keep to it.
  SetText(kHeadline, DoubleAmpersands(FormatText(format.c_str(), {ShownName(context_.contacts, account, groupId),
                                                                  GroupShownName(group), CleanNoticeText(groupId)})));
  SetText(kReasonText, DoubleAmpersands(CleanNoticeText(reason)));
  SetText(kCancel, "确 定");
  SetPictureAtControl(GroupIcon(), kPicture);
  return 0;
}

// There is nothing to answer here, so all three buttons merely close the window.
bool CUIRefuseToJoinGroupNotify::OnCommand(WPARAM wParam, LPARAM) {
  switch (static_cast<int>(ui::LOWORD(wParam))) {
    case kSend:
    case kCancel:
    case kClose:
      PostMessage(ui::WM_CLOSE);
      return true;
    default:
      return false;
  }
}

// ---- approval

CUIAgreeJoinGroupNotify::CUIAgreeJoinGroupNotify(HWND parent, im::ManagerBase* root)
    : LibUIDK::CUIWnd(parent), root_(root) {}

// The worker holds a plain pointer to this object and uses root_ and refreshed_, so it has to end
// before anything is taken down.
CUIAgreeJoinGroupNotify::~CUIAgreeJoinGroupNotify() {
  worker_.End();
  if (m_hWnd) DestroyWindow();
}

// The title and message must be set before this call, because OnCreate reads them while CreateEx
// is still running.
bool CUIAgreeJoinGroupNotify::Show() {
  return CreateEx(ui::WS_EX_TOOLWINDOW, LibUIDK::kUIWndClass, "", ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{},
                  parent_, 0);
}

int CUIAgreeJoinGroupNotify::OnCreate(ui::CREATESTRUCT* cs) {
  if (LibUIDK::CUIWnd::OnCreate(cs) == -1) return -1;
  CenterWindow();
  if (CWnd* c = GetSkinControl(kTitle)) c->SetWindowText(DoubleAmpersands(title));
  if (CWnd* c = GetSkinControl(kMessage)) c->SetWindowText(DoubleAmpersands(message));
  worker_.Begin(&CUIAgreeJoinGroupNotify::RefreshProc, this);
  return 0;
}

// Refreshes the group list off the UI thread, so the window need not wait for it. The inner block
// ends the use of the manager before running is cleared, so whoever waits for that flag finds the
// manager released. refreshed_ is set even when there was no manager.
unsigned CUIAgreeJoinGroupNotify::RefreshProc(void* parameter) {
  auto* self = static_cast<CUIAgreeJoinGroupNotify*>(parameter);
  self->worker_.running = 1;
  {
    ManagerUse<im::GroupManager> manager(self->root_, &im::ManagerBase::GetGroupManager);
    if (manager) manager->RefreshGroupList();
  }
  self->refreshed_ = true;
  self->worker_.running = 0;
  return 0;
}

bool CUIAgreeJoinGroupNotify::OnCommand(WPARAM wParam, LPARAM) {
  switch (static_cast<int>(ui::LOWORD(wParam))) {
    case kOk:
    case kClose:
      PostMessage(ui::WM_CLOSE);
      return true;
    default:
      return false;
  }
}

// Destroys only the window. The object belongs to GroupNoticeWindows, which frees it at its next
// Show or in CloseAll.
void CUIAgreeJoinGroupNotify::OnClose() { DestroyWindow(); }

// ---- the open windows

GroupNoticeWindows::GroupNoticeWindows(HWND parent, GroupNoticeContext context)
    : parent_(parent), context_(std::move(context)) {}

GroupNoticeWindows::~GroupNoticeWindows() { CloseAll(); }

// The windows are destroyed while their objects are still whole, so the handlers of the derived
// classes still see the closing messages; only then are the objects freed.
void GroupNoticeWindows::CloseAll() {
  for (auto& w : windows_)
    if (w->GetSafeHwnd()) w->DestroyWindow();
  windows_.clear();
}

// The result tells whether the kind of notice belongs here, not whether a window appeared: a known
// kind whose window could not be created still returns true.
bool GroupNoticeWindows::Show(const NoticeWindowRequest& request) {
  // Objects of windows the user has closed are released here, at the next notice, and not at the
  // moment of closing.
  std::erase_if(windows_, [](const std::unique_ptr<CWnd>& w) { return !w->GetSafeHwnd(); });
  const std::vector<std::string>& d = request.data;
  // A field missing from the request reads as empty text, so short data does not run past the
  // vector.
  auto at = [&](size_t i) { return i < d.size() ? d[i] : std::string(); };
  std::unique_ptr<CWnd> made;
  bool shown = false;
  switch (request.kind) {
    case NoticeGroupInvitation: {
      auto w = std::make_unique<CUIInviteGroupNotify>(parent_, context_);
      // In each case the fields are filled in before Show, because OnCreate builds the texts from
      // them during the creation.
      w->groupId = at(0);
      w->key = at(1) + "|" + at(3);
      shown = w->Show();
      made = std::move(w);
      break;
    }
    case NoticeJoinRequest: {
      auto w = std::make_unique<CUIJoinGroupNotify>(parent_, context_);
      w->groupId = at(0);
      w->applicant = at(1);
      w->nickname = at(2);
      w->reason = at(3);
      shown = w->Show();
      made = std::move(w);
      break;
    }
    case NoticeJoinRefused:
    case NoticeInvitationRefused: {
      auto w = std::make_unique<CUIRefuseToJoinGroupNotify>(parent_, context_);
      const bool application = request.kind == NoticeJoinRefused;
      // The refusing person sits in a different field by kind: field 1 for a refused application,
      // field 2 for a refused invitation.
      w->account = application ? at(1) : at(2);
      w->groupId = at(0);
      w->reason = at(3);
      w->format = application ? "%s 拒绝您加入群组 %s(%s)" : "%s 拒绝加入您的群组 %s(%s)";
      shown = w->Show();
      made = std::move(w);
      break;
    }
    case NoticeJoinAccepted: {
      auto w = std::make_unique<CUIAgreeJoinGroupNotify>(parent_, context_.root);
      w->title = request.title.empty() ? "同意加入群组" : request.title;
      w->message = request.text;
      shown = w->Show();
      made = std::move(w);
      break;
    }
    default:
      return false;
  }
  // A window that could not be shown is not kept; made frees it on return.
  if (shown) windows_.push_back(std::move(made));
  return true;
}
