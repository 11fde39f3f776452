// The create/edit, invitation and join dialogs of chat groups.
#include "chat/GroupDialogs.h"

#include "PaneManagers.h"
#include "chat/GroupTexts.h"
#include "im/Groups.h"
#include "shell/TextConvert.h"
#include "skin/SkinFile.h"
#include "mfc/WinThread.h"
#include "widgets/MsgBox.h"

namespace {

std::string TrimmedText(const LibUIDK::CUIWnd& dialog, int id) {
  CWnd* control = dialog.GetSkinControl(id);
  return control ? TrimBlanks(control->GetWindowText()) : std::string();
}

void SetText(const LibUIDK::CUIWnd& dialog, int id, const std::string& text) {
  if (CWnd* control = dialog.GetSkinControl(id)) control->SetWindowText(text);
}

void Show(const LibUIDK::CUIWnd& dialog, int id, bool show) {
  if (CWnd* control = dialog.GetSkinControl(id)) control->ShowWindow(show ? ui::SW_SHOW : ui::SW_HIDE);
}

im::GID GroupIdOf(const std::string& text) {
  int64_t id = 0;
  return im::GID(ParseGroupId(text, &id) ? id : 0);
}

bool IsEscape(const MSG* msg) { return msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_ESCAPE; }

}  // namespace

void LimitEditInGbkBytes(LibUIDK::CUIWnd& dialog, int controlId, size_t bytes) {
  if (auto* edit = dialog.GetSkinControl<LibUIDK::CSkinEdit>(controlId)) {
    edit->SetLimitInGbkBytes(true);
    edit->SendMessage(mfc::EM_LIMITTEXT, bytes);
  }
}

// How long a request waits for the user's own card.
constexpr int kOwnCardWaitMs = 5000;

std::u16string OwnCardNickname(im::ManagerBase* root) {
  ManagerUse<im::AccountManager> account(root, &im::ManagerBase::GetAccountManager);
  im::WideVCard card;
  if (!account || account->GetOwnVCard(&card, kOwnCardWaitMs) != 0) return {};
  return card.nickname();
}

// ---- CUICreateGroup

CUICreateGroup::CUICreateGroup(HWND parent, im::ManagerBase* root, CContactMgr& contacts)
    : CUIModalBaseWnd(parent), root_(root), contacts_(contacts), request_(this, "正在创建群组...") {
  showText = [this](const std::string& text) { ShowProgramMessageBox(text, mfc::MB_OK, m_hWnd); };
}

int CUICreateGroup::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIModalBaseWnd::OnCreate(cs) == -1) return -1;
  LimitEditInGbkBytes(*this, kName, kGroupNameLimit);
  LimitEditInGbkBytes(*this, kSummary, kGroupSummaryLimit);
  LimitEditInGbkBytes(*this, kAnnouncement, kGroupAnnouncementLimit);
  // Centred on the window the pane lies in, not on the narrow pane itself.
  CenterWindow(parent_ ? ui::GetAncestorRoot(parent_) : nullptr);
  request_.CreatePopup();
  if (Creating()) {
    if (CWnd* edit = GetSkinControl(kName)) edit->SetFocus();
    return 0;
  }
  if (readOnly) {
    for (int id : {kName, kSummary, kAnnouncement})
      if (CWnd* edit = GetSkinControl(id)) edit->SendMessage(mfc::EM_SETREADONLY, 1);
    Show(*this, kConfirm, false);
    SetText(*this, kCancel, "关  闭");
    SetText(*this, kTitle, "查看群组信息");
  } else {
    SetText(*this, kTitle, "查看/修改群组信息");
    request_.SetProgressText("正在修改群组信息...");
  }
  const GroupInfo group = contacts_.GetGroup(groupId);
  Show(*this, kCreateOnly, false);
  Show(*this, kNumberCaption, true);
  Show(*this, kNumber, true);
  SetText(*this, kNumber, DoubleAmpersands(group.id.empty() ? groupId : group.id));
  SetText(*this, kName, group.name);
  SetText(*this, kSummary, group.summary);
  SetText(*this, kAnnouncement, group.announcement);
  return 0;
}

bool CUICreateGroup::OnCommand(WPARAM wParam, LPARAM) {
  switch (static_cast<int>(ui::LOWORD(wParam))) {
    case kConfirm:
      if (!readOnly) OnConfirm();
      return true;
    case kCancel:
    case kClose:
      EndDialog(2);
      return true;
    default:
      return false;
  }
}

void CUICreateGroup::OnConfirm() {
  if (request_.IsRunning()) return;
  name = TrimmedText(*this, kName);
  if (name.empty()) {
    showText("群组名字不能为空.");
    return;
  }
  summary = TrimmedText(*this, kSummary);
  announcement = TrimmedText(*this, kAnnouncement);
  answer_.clear();
  if (!request_.Start([this] { return SendRequest(); })) {
    EnableWindow(false);
    showText("创建群组失败.");
    EndDialog(2);
  }
}

int CUICreateGroup::SendRequest() {
  ManagerUse<im::GroupManager> manager(root_, &im::ManagerBase::GetGroupManager);
  if (!manager) return -1;
  if (Creating()) {
    const im::Group group(im::GID(0), AnsiToWide(name), AnsiToWide(summary), AnsiToWide(announcement), u"");
    const int result = manager->CreateGroup(group, answer_, 10000);
    if (result == 0) NameSelfInNewGroup();
    return result;
  }
  im::Group group(GroupIdOf(groupId));
  if (manager->GetGroup(group) != 0) return -1;  // not cached by the library: nothing is sent
  group.SetName(AnsiToWide(name));
  group.SetSummary(AnsiToWide(summary));
  group.SetAnnouncement(AnsiToWide(announcement));
  return manager->UpdateGroup(group, 5000);
}

// The service names a group's maker by the account; the members are to see
// the user's own nickname, as they do for members who joined. Not waited
// for: the service tells every member, the user too, of the new nickname,
// and the group is made whatever becomes of it.
void CUICreateGroup::NameSelfInNewGroup() {
  const auto id = answer_.find("groupid");
  if (id == answer_.end() || selfAccount.empty()) return;
  const std::u16string nickname = OwnCardNickname(root_);
  if (nickname.empty()) return;
  im::GroupMember self(GroupIdOf(id->second), im::UID(selfAccount));
  self.SetNick(nickname);
  ManagerUse<im::GroupManager> manager(root_, &im::ManagerBase::GetGroupManager);
  if (manager) manager->ModifyMember(self, 0);
}

void CUICreateGroup::OnDone() {
  const int result = request_.Finish();
  EnableWindow(false);
  if (result == 0) {
    EndDialog(1);
    return;
  }
  showText(Creating() ? CreateGroupFailureText(result, answer_) : "修改群组信息失败.");
  EndDialog(2);
}

LRESULT CUICreateGroup::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == DialogRequest::kDone) {
    OnDone();
    return 0;
  }
  return CUIModalBaseWnd::WindowProc(msg, wParam, lParam);
}

bool CUICreateGroup::PreTranslateMessage(MSG* msg) {
  if (IsEscape(msg)) {
    EndDialog(2);
    return true;
  }
  return CUIModalBaseWnd::PreTranslateMessage(msg);
}

// ---- CUIAddUserToGroup

CUIAddUserToGroup::CUIAddUserToGroup(HWND parent, im::ManagerBase* root, CContactMgr& contacts,
                                     std::string selfAccount)
    : CUIAddUserTemplate(parent, root, contacts, std::move(selfAccount), "邀请好友加入群组",
                         "正在邀请群组成员...") {}

int CUIAddUserToGroup::Commit(std::string* text) {
  const im::GID gid = GroupIdOf(targetId);
  std::string failed;
  {
    ManagerUse<im::GroupManager> manager(Root(), &im::ManagerBase::GetGroupManager);
    for (const auto& [account, shown] : Selection()) {
      im::GroupInviteData invitation;
      invitation.gid = gid;
      invitation.inviter = im::UID(SelfAccount());
      invitation.invitee = im::UID(account);
      if (!manager || manager->Invite(invitation) != 0) failed += shown + "\r\n";
    }
  }
  if (failed.empty()) return 1;
  *text = InviteFailureText(failed);
  return 2;
}

// ---- CUIJoinGroup

CUIJoinGroup::CUIJoinGroup(HWND parent, im::ManagerBase* root, CContactMgr& contacts, std::string selfAccount)
    : CUIAddContactTemplate(parent),
      root_(root),
      contacts_(contacts),
      self_(std::move(selfAccount)),
      request_(this, "正在申请入群...") {
  showText = [this](const std::string& text) { ShowProgramMessageBox(text, mfc::MB_OK, m_hWnd); };
}

int CUIJoinGroup::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIAddContactTemplate::OnCreate(cs) == -1) return -1;
  CenterWindow(parent_);
  LimitEditInGbkBytes(*this, kReason, kJoinReasonLimit);
  GroupInfo group = contacts_.GetGroup(groupId);
  if (group.id.empty()) group.id = groupId;
  SetText(*this, kCard, GroupCardLabel(group));
  request_.CreatePopup();
  SetPictureAtControl(LibUIDK::CUIMgr::GetUIResourcePath() + "group_icon.png", kPicture);
  return 0;
}

bool CUIJoinGroup::OnCommand(WPARAM wParam, LPARAM) {
  switch (static_cast<int>(ui::LOWORD(wParam))) {
    case kConfirm:
      OnConfirm();
      return true;
    case kCancel:
    case kClose:
      EndDialog(2);
      return true;
    default:
      return false;
  }
}

void CUIJoinGroup::OnConfirm() {
  if (request_.IsRunning()) return;
  reason = TrimmedText(*this, kReason);
  im::GroupApplyData application;
  application.gid = GroupIdOf(groupId);
  application.applicant = im::UID(self_);
  // The cached record only: the UI thread never waits for a vCard.
  application.nick = AnsiToWide(GetContactDisplayName(contacts_.GetContactOrAdd(self_), ""));
  application.answer = AnsiToWide(reason);
  im::ManagerBase* root = root_;
  if (!request_.Start([root, application] {
        ManagerUse<im::GroupManager> manager(root, &im::ManagerBase::GetGroupManager);
        return manager ? manager->ApplyToJoin(application) : -1;
      })) {
    EnableWindow(false);
    showText("申请入群失败.");
    EndDialog(2);
  }
}

void CUIJoinGroup::OnDone() {
  const int result = request_.Finish();
  EnableWindow(false);
  showText(result == 0 ? "您的请求已经发送，请等待群主确认." : "您的请求发送失败，请稍后重试.");
  EndDialog(result == 0 ? 1 : 2);
}

LRESULT CUIJoinGroup::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == DialogRequest::kDone) {
    OnDone();
    return 0;
  }
  return CUIAddContactTemplate::WindowProc(msg, wParam, lParam);
}

bool CUIJoinGroup::PreTranslateMessage(MSG* msg) {
  if (IsEscape(msg)) {
    EndDialog(2);
    return true;
  }
  return CUIAddContactTemplate::PreTranslateMessage(msg);
}
