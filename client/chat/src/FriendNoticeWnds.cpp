// The friend request notice, the acceptance dialog and the refusal notice.
#include "chat/FriendNoticeWnds.h"

#include "chat/FriendRequests.h"
#include "chat/GroupTexts.h"
#include "chat/MemberTree.h"
#include "mfc/WinThread.h"
#include "widgets/MsgBox.h"
#include "widgets/SmallWidgets.h"

namespace {

constexpr int kRemarkLimit = 18;
constexpr int kRefusalLimit = 100;
constexpr int kFriendGroupNameLimit = 10;

std::string TrimmedText(const LibUIDK::CUIWnd& dialog, int id) {
  CWnd* control = dialog.GetSkinControl(id);
  return control ? TrimBlanks(control->GetWindowText()) : std::string();
}

ContactInfo RecordOf(CContactMgr* contacts, const std::string& account) {
  // The cached record only: the UI thread never waits for a vCard.
  ContactInfo record = contacts ? contacts->GetContactOrAdd(account) : ContactInfo{};
  if (record.key.empty()) record.key = account;
  if (record.userId.empty()) record.userId = account.substr(0, account.find('@'));
  return record;
}

std::string Headline(const char* pattern, const ContactInfo& record) {
  return DoubleAmpersands(FormatText(pattern, {CleanNoticeText(GetContactDisplayName(record, ""))}));
}

}  // namespace

bool AskFriendGroupName(std::string* name) {
  CUIInputBox box(nullptr);
  box.prompt = "请输入分组名称";
  box.maxLength = kFriendGroupNameLimit;
  if (box.DoModal() != ui::IDOK) return false;
  *name = box.value;
  return true;
}

void FillFriendGroups(LibUIDK::CUIWnd& dialog, int comboId, CContactMgr& contacts) {
  std::map<std::string, std::string> rosterGroups;
  contacts.GetRosterGroups(rosterGroups);
  if (auto* combo = dialog.GetSkinControl<LibUIDK::CSkinCombo>(comboId)) {
    for (const std::string& name : FriendGroupChoices(rosterGroups)) combo->AddString(name);
    if (combo->GetCount() > 0) combo->SetCurSel(0);
  }
}

void PickNewFriendGroup(LibUIDK::CUIWnd& dialog, int comboId, const std::function<bool(std::string*)>& ask,
                        const std::function<void(const std::string&)>& tell) {
  std::string name;
  if (!ask || !ask(&name)) return;
  const std::string problem = CheckDialogGroupName(name);
  if (!problem.empty()) {
    if (tell) tell(problem);
    return;
  }
  auto* combo = dialog.GetSkinControl<LibUIDK::CSkinCombo>(comboId);
  if (!combo) return;
  int index = -1;
  for (int i = 0; i < combo->GetCount() && index < 0; ++i)
    if (combo->GetText(i) == name) index = i;
  if (index < 0) index = combo->AddString(name);
  combo->SetCurSel(index);
}

// ---- the acceptance

CUIAgreeToAddFriend::CUIAgreeToAddFriend(HWND parent, FriendNoticeContext context, ContactInfo requester,
                                         bool addBack)
    : CUIAddContactTemplate(parent),
      context_(std::move(context)),
      requester_(std::move(requester)),
      addBack_(addBack),
      request_(this, "正在发送同意信息...") {
  askGroupName = &AskFriendGroupName;
}

void CUIAgreeToAddFriend::Tell(const std::string& text) {
  if (context_.showText) context_.showText(text);
  else ShowProgramMessageBox(text, mfc::MB_OK, m_hWnd);
}

int CUIAgreeToAddFriend::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIAddContactTemplate::OnCreate(cs) == -1) return -1;
  CenterWindow(parent_);
  if (CWnd* e = GetSkinControl(kRemark)) e->SendMessage(mfc::EM_LIMITTEXT, kRemarkLimit);
  if (CWnd* info = GetSkinControl(kInfo)) info->SetWindowText(FriendInfoText(requester_));
  if (context_.contacts) FillFriendGroups(*this, kGroups, *context_.contacts);
  request_.CreatePopup();
  SetPictureAtControl(requester_.avatarPath, kPicture);
  // A plain acceptance needs nothing more of the user.
  if (!addBack_) {
    EnableWindow(false);
    StartAcceptance();
  }
  return 0;
}

bool CUIAgreeToAddFriend::OnCommand(WPARAM wParam, LPARAM) {
  switch (static_cast<int>(ui::LOWORD(wParam))) {
    case kConfirm:
      if (!addBack_ || request_.IsRunning()) return true;
      remark = TrimmedText(*this, kRemark);
      if (auto* combo = GetSkinControl<LibUIDK::CSkinCombo>(kGroups)) group = TrimBlanks(combo->GetText(combo->GetCurSel()));
      if (group.empty()) group = kMyFriendsGroup;
      StartAcceptance();
      return true;
    case kNewGroup:
      PickNewFriendGroup(*this, kGroups, askGroupName, [this](const std::string& t) { Tell(t); });
      return true;
    case kCancel:
    case kClose:
      EndDialog(2);
      return true;
    default:
      return false;
  }
}

void CUIAgreeToAddFriend::StartAcceptance() {
  const FriendRequest request{requester_.key, remark, group, ""};
  const bool addBack = addBack_;
  im::ManagerBase* root = context_.root;
  failure_.clear();
  const bool started = request_.Start([this, root, request, addBack] {
    if (AcceptFriendRequest(root, request, addBack) != 0) {
      failure_ = "发送同意信息失败.";
      return 2;
    }
    if (!addBack) return 2;  // the dialog ends with 2: nothing is filed under a chosen group
    if (SendFriendRequest(root, request) != 0) {
      failure_ = "添加好友失败.";
      return 2;
    }
    return 1;
  });
  if (!started) {
    EnableWindow(false);
    Tell("发送同意信息失败.");
    EndDialog(2);
  }
}

LRESULT CUIAgreeToAddFriend::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == DialogRequest::kDone) {
    const int result = request_.Finish();
    EnableWindow(false);
    if (!failure_.empty()) {
      Tell(failure_);
    } else if (!addBack_ && context_.accepted) {
      context_.accepted(requester_.key);
    }
    EndDialog(result == 1 ? 1 : 2);
    return 0;
  }
  return CUIAddContactTemplate::WindowProc(msg, wParam, lParam);
}

bool CUIAgreeToAddFriend::PreTranslateMessage(MSG* msg) {
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_ESCAPE) {
    // The plain acceptance's request is already on its way: it ends itself.
    if (!request_.IsRunning()) EndDialog(2);
    return true;
  }
  return CUIAddContactTemplate::PreTranslateMessage(msg);
}

// ---- the incoming request

CUIAddFriendNotify::CUIAddFriendNotify(HWND parent, FriendNoticeContext context)
    : CUINoticeDialog(parent), context_(std::move(context)), request_(this, "正在拒绝...") {
  if (context_.showText) showText = context_.showText;
  runAgree = [](CUIAgreeToAddFriend& dialog) { return dialog.DoModal(); };
}

int CUIAddFriendNotify::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUINoticeDialog::OnCreate(cs) == -1) return -1;
  CenterWindow(parent_);
  if (CWnd* e = GetSkinControl(kReason)) {
    e->SendMessage(mfc::EM_LIMITTEXT, kRefusalLimit);
    e->ShowWindow(ui::SW_HIDE);
  }
  if (CWnd* label = GetSkinControl(kReasonLabel)) label->ShowWindow(ui::SW_HIDE);
  if (context_.contacts) {
    context_.contacts->AddListener(this);
    listening_ = true;
  }
  SetText(kNote, DoubleAmpersands(CleanNoticeText(note)));
  ShowRequester();
  SelectOption(kAddBack);
  request_.CreatePopup();
  return 0;
}

CUIAddFriendNotify::~CUIAddFriendNotify() { StopListening(); }

void CUIAddFriendNotify::StopListening() {
  if (!listening_) return;
  context_.contacts->RemoveListener(this);
  listening_ = false;
}

void CUIAddFriendNotify::ShowRequester() {
  requester_ = RecordOf(context_.contacts, account);
  SetText(kInfo, FriendInfoText(requester_));
  SetText(kHeadline, Headline("%s 请求添加您为好友", requester_));
  SetPictureAtControl(requester_.avatarPath, kPicture);
}

void CUIAddFriendNotify::OnContactInfoChanged(ContactInfo* record) {
  // The window outlives the listening: it stops in WM_DESTROY.
  if (record != nullptr && record->key == account) ui::PostMessage(m_hWnd, kRequesterChanged, 0, 0);
}

void CUIAddFriendNotify::SelectOption(int option) {
  for (int id : {kAddBack, kAccept, kRefuse})
    if (auto* b = GetSkinControl<LibUIDK::CSkinButton>(id)) b->SetCheck(id == option ? 1 : 0);
  if (CWnd* e = GetSkinControl(kReason)) e->EnableWindow(option == kRefuse);
}

bool CUIAddFriendNotify::OnCommand(WPARAM wParam, LPARAM) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  switch (id) {
    case kAddBack:
    case kAccept:
    case kRefuse:
      SelectOption(id);
      return true;
    case kConfirm:
      OnConfirm();
      return true;
    case kCancel:
    case kClose:
      PostMessage(ui::WM_CLOSE);
      return true;
    default:
      return false;
  }
}

void CUIAddFriendNotify::OnConfirm() {
  if (request_.IsRunning()) return;
  auto* refuse = GetSkinControl<LibUIDK::CSkinButton>(kRefuse);
  if (refuse && refuse->GetCheck()) {
    // Only the requester's id goes out, whatever the hidden reason holds.
    im::ManagerBase* root = context_.root;
    const std::string requester = requester_.key;
    if (!request_.Start([root, requester] { return RefuseFriendRequest(root, requester); })) {
      Tell("拒绝失败.");
      PostMessage(ui::WM_CLOSE);
    }
    return;
  }
  auto* addBack = GetSkinControl<LibUIDK::CSkinButton>(kAddBack);
  ShowWindow(ui::SW_HIDE);
  CUIAgreeToAddFriend agree(m_hWnd, context_, requester_, addBack && addBack->GetCheck());
  if (runAgree(agree) == 1 && context_.addedBack) context_.addedBack(requester_.key, agree.group, agree.remark);
  PostMessage(ui::WM_CLOSE);
}

LRESULT CUIAddFriendNotify::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kRequesterChanged) {
    ShowRequester();
    return 0;
  }
  if (msg == ui::WM_DESTROY) StopListening();
  if (msg == DialogRequest::kDone) {
    if (request_.Finish() != 0) Tell("拒绝失败.");
    PostMessage(ui::WM_CLOSE);
    return 0;
  }
  return CUINoticeDialog::WindowProc(msg, wParam, lParam);
}

// ---- the refusal

CUIRefuseToAddFriendNotify::CUIRefuseToAddFriendNotify(HWND parent, FriendNoticeContext context)
    : CUINoticeDialog(parent), context_(std::move(context)) {}

int CUIRefuseToAddFriendNotify::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUINoticeDialog::OnCreate(cs) == -1) return -1;
  CenterWindow(parent_);
  const ContactInfo record = RecordOf(context_.contacts, account);
  SetText(kInfo, FriendInfoText(record));
  SetText(kText, DoubleAmpersands(CleanNoticeText(text)));
  SetText(kHeadline, Headline("%s 拒绝了您的好友请求", record));
  SetText(kTitle, "好友请求拒绝");
  SetText(kOk, "确 定");
  SetPictureAtControl(record.avatarPath, kPicture);
  return 0;
}

bool CUIRefuseToAddFriendNotify::OnCommand(WPARAM wParam, LPARAM) {
  switch (static_cast<int>(ui::LOWORD(wParam))) {
    case kOk:
    case kSend:
    case kClose:
      PostMessage(ui::WM_CLOSE);
      return true;
    default:
      return false;
  }
}
