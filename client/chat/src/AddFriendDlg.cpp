#include "chat/AddFriendDlg.h"

#include "chat/FriendRequests.h"
#include "chat/MemberTree.h"
#include "mfc/WinThread.h"
#include "shell/CoolingThread.h"
#include "widgets/MsgBox.h"
#include "widgets/SmallWidgets.h"

namespace {

enum : int {
  kInfo = 1437,
  kRemark = 1439,
  kNote = 1440,
  kGroups = 1241,
  kNewGroup = 1436,
  kSend = 1172,
  kCancel = 1169,
  kClose = 1016,
};
constexpr int kRemarkLimit = 18;
constexpr int kNoteLimit = 400;
constexpr int kGroupNameLimit = 10;

std::string TrimmedText(const CWnd* control) {
  if (!control) return {};
  const std::string text = control->GetWindowText();
  const char* blanks = " \t\r\n";
  const size_t b = text.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  return text.substr(b, text.find_last_not_of(blanks) - b + 1);
}

}  // namespace

CUIAddFriend::CUIAddFriend(HWND parent, im::ManagerBase* root, CContactMgr& contacts)
    : CUIModalBaseWnd(parent),
      root_(root),
      contacts_(contacts),
      busy_("quorvane.gif", this, false) {
  showText = [this](const std::string& text) { ShowProgramMessageBox(text, mfc::MB_OK, m_hWnd); };
  askGroupName = [](std::string* name) {
    CUIInputBox box(nullptr);
    box.prompt = "请输入分组名称";
    box.maxLength = kGroupNameLimit;
    if (box.DoModal() != ui::IDOK) return false;
    *name = box.value;
    return true;
  };
}

CUIAddFriend::~CUIAddFriend() { worker_.End(); }

int CUIAddFriend::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIModalBaseWnd::OnCreate(cs) == -1) return -1;
  busy_.Create();
  busy_.SetTitle("正在发送邀请...");
  if (CWnd* e = GetSkinControl(kNote)) e->SendMessage(mfc::EM_LIMITTEXT, kNoteLimit);
  if (CWnd* e = GetSkinControl(kRemark)) e->SendMessage(mfc::EM_LIMITTEXT, kRemarkLimit);
  const ContactInfo record = contacts_.GetContact(account);
  if (CWnd* info = GetSkinControl(kInfo)) info->SetWindowText(FriendInfoText(record, fallbackName));
  std::map<std::string, std::string> rosterGroups;
  contacts_.GetRosterGroups(rosterGroups);
  if (auto* combo = GetSkinControl<LibUIDK::CSkinCombo>(kGroups)) {
    for (const std::string& name : FriendGroupChoices(rosterGroups)) combo->AddString(name);
    if (combo->GetCount() > 0) combo->SetCurSel(0);
  }
  return 0;
}

bool CUIAddFriend::OnCommand(WPARAM wParam, LPARAM) {
  switch (static_cast<int>(ui::LOWORD(wParam))) {
    case kSend:
      OnSend();
      return true;
    case kNewGroup:
      OnNewGroup();
      return true;
    case kCancel:
    case kClose:
      EndDialog(2);
      return true;
    default:
      return false;
  }
}

void CUIAddFriend::OnSend() {
  note = TrimmedText(GetSkinControl(kNote));
  remark = TrimmedText(GetSkinControl(kRemark));
  if (auto* combo = GetSkinControl<LibUIDK::CSkinCombo>(kGroups))
    group = combo->GetText(combo->GetCurSel());
  busy_.ShowDialog(true);
  if (!worker_.Begin(&CUIAddFriend::SendRequestProc, this)) {
    busy_.ShowDialog(false);
    EnableWindow(false);
    showText("添加好友失败.");
    EndDialog(2);
  }
}

unsigned CUIAddFriend::SendRequestProc(void* parameter) {
  auto* self = static_cast<CUIAddFriend*>(parameter);
  self->worker_.running = 1;
  self->result_ = SendFriendRequest(
      self->root_, FriendRequest{self->account, self->remark, self->group, self->note});
  self->PostMessage(kWorkerDone);
  self->worker_.running = 0;
  return 0;
}

void CUIAddFriend::OnWorkerDone() {
  const int result = result_.load();
  busy_.ShowDialog(false);
  EnableWindow(false);
  showText(FriendRequestResultText(result));
  if (group.empty()) group = kMyFriendsGroup;
  EndDialog(result == 0 ? 1 : 2);
}

void CUIAddFriend::OnNewGroup() {
  std::string name;
  if (!askGroupName(&name)) return;
  const std::string problem = CheckDialogGroupName(name);
  if (!problem.empty()) {
    showText(problem);
    return;
  }
  auto* combo = GetSkinControl<LibUIDK::CSkinCombo>(kGroups);
  if (!combo) return;
  int index = -1;
  for (int i = 0; i < combo->GetCount() && index < 0; ++i)
    if (combo->GetText(i) == name) index = i;
  if (index < 0) index = combo->AddString(name);
  combo->SetCurSel(index);
}

LRESULT CUIAddFriend::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kWorkerDone) {
    OnWorkerDone();
    return 0;
  }
  return CUIModalBaseWnd::WindowProc(msg, wParam, lParam);
}

bool CUIAddFriend::PreTranslateMessage(MSG* msg) {
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_ESCAPE) {
    EndDialog(2);
    return true;
  }
  return CUIModalBaseWnd::PreTranslateMessage(msg);
}
