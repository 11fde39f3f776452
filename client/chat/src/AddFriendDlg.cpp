/*
 * Collects remark, group and note for one account and sends the friend request from a worker, so
 * the dialog keeps handling messages meanwhile. OnSend copies the controls into members and starts
 * SendRequestProc, which stores result_ and posts kWorkerDone; WindowProc routes that to
 * OnWorkerDone on the window's thread. The dialog ends with 1 when the request returned 0, and
 * with 2 on cancel or failure. OnCreate reads account and fallbackName, so they must be set before
 * the window is created.
 */
#include "chat/AddFriendDlg.h"

#include "chat/FriendNoticeWnds.h"
#include "chat/FriendRequests.h"
#include "chat/GroupTexts.h"
#include "chat/MemberTree.h"
#include "mfc/WinThread.h"
#include "shell/CoolingThread.h"
#include "widgets/MsgBox.h"
#include "widgets/SmallWidgets.h"

namespace {

enum : int {
  kInfo = 1437,
  kAvatar = 1300,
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

std::string TrimmedText(const CWnd* control) { return control ? TrimBlanks(control->GetWindowText()) : ""; }

}  // namespace

CUIAddFriend::CUIAddFriend(HWND parent, im::ManagerBase* root, CContactMgr& contacts)
    : CUIAddContactTemplate(parent),
      root_(root),
      contacts_(contacts),
      busy_("quorvane.gif", this, false) {
  showText = [this](const std::string& text) { ShowProgramMessageBox(text, mfc::MB_OK, m_hWnd); };
  askGroupName = &AskFriendGroupName;
}

// Ends the worker while the members it reaches through its raw pointer still exist.
CUIAddFriend::~CUIAddFriend() { worker_.End(); }

int CUIAddFriend::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIAddContactTemplate::OnCreate(cs) == -1) return -1;
  busy_.Create();
  busy_.SetTitle("正在发送邀请...");
  // EM_LIMITTEXT caps what the user types or pastes; text set by code is not cut.
  if (CWnd* e = GetSkinControl(kNote)) e->SendMessage(mfc::EM_LIMITTEXT, kNoteLimit);
  if (CWnd* e = GetSkinControl(kRemark)) e->SendMessage(mfc::EM_LIMITTEXT, kRemarkLimit);
  const ContactInfo record = contacts_.GetContact(account);
  if (CWnd* info = GetSkinControl(kInfo)) info->SetWindowText(FriendInfoText(record, fallbackName));
  FillFriendGroups(*this, kGroups, contacts_);
  SetPictureAtControl(record.avatarPath, kAvatar);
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
  // The members are filled before the worker starts, because it reads them and must not touch the
  // controls.
  note = TrimmedText(GetSkinControl(kNote));
  remark = TrimmedText(GetSkinControl(kRemark));
  if (auto* combo = GetSkinControl<LibUIDK::CSkinCombo>(kGroups))
    group = combo->GetText(combo->GetCurSel());
  busy_.ShowDialog(true);
  // Without a worker no kWorkerDone will arrive, so the progress window and the dialog are closed
  // here.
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
  // The result is stored before the message is posted, so OnWorkerDone reads the finished value.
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
  // The request went out with the empty name; only the member that outlives the dialog gets the
  // default group.
  if (group.empty()) group = kMyFriendsGroup;
  EndDialog(result == 0 ? 1 : 2);
}

void CUIAddFriend::OnNewGroup() { PickNewFriendGroup(*this, kGroups, askGroupName, showText); }

LRESULT CUIAddFriend::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kWorkerDone) {
    OnWorkerDone();
    return 0;
  }
  return CUIAddContactTemplate::WindowProc(msg, wParam, lParam);
}

bool CUIAddFriend::PreTranslateMessage(MSG* msg) {
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_ESCAPE) {
    EndDialog(2);
    return true;
  }
  return CUIAddContactTemplate::PreTranslateMessage(msg);
}
