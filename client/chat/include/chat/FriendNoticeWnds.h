// The windows of the friend-request handshake on the receiving side:
//   CUIAddFriendNotify          an incoming request: accept and add the
//                               requester back, accept, or refuse
//   CUIAgreeToAddFriend         completes an acceptance (asks for the
//                               remark and group when adding back)
//   CUIRefuseToAddFriendNotify  one of the user's requests was refused
// The notices are modeless pop-ups the contacts pane keeps; the acceptance
// dialog is modal over its notice. Requests run on the dialogs' workers; the
// results are shown on the UI thread.
//
// Threads: UI thread; the requests on the workers.
#pragma once

#include <functional>
#include <string>

#include "chat/AddContactTemplate.h"
#include "chat/ContactMgr.h"
#include "chat/DialogRequest.h"

namespace im {
class ManagerBase;
}

// What the friend windows need of the contacts pane. Called on the UI
// thread.
struct FriendNoticeContext {
  im::ManagerBase* root = nullptr;
  CContactMgr* contacts = nullptr;
  // The requester was added back under group with remark.
  std::function<void(const std::string& account, const std::string& group, const std::string& remark)> addedBack;
  // A plain acceptance went through: the requester stands among strangers.
  std::function<void(const std::string& account)> accepted;
  std::function<void(const std::string&)> showText;
};

class CUIAgreeToAddFriend : public CUIAddContactTemplate {
 public:
  enum : int { kInfo = 1437, kRemark = 1439, kGroups = 1241, kNewGroup = 1436, kPicture = 1300,
               kConfirm = 1172, kCancel = 1169, kClose = 1016 };
  CUIAgreeToAddFriend(HWND parent, FriendNoticeContext context, ContactInfo requester, bool addBack);
  UINT WindowID() override { return 1455; }

  // Read from the dialog on confirm.
  std::string group;
  std::string remark;
  // Asks for a new group's name (the input box unless replaced).
  std::function<bool(std::string*)> askGroupName;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;

 private:
  void Tell(const std::string& text);
  void StartAcceptance();

  FriendNoticeContext context_;
  ContactInfo requester_;
  bool addBack_;
  std::string failure_;  // written by the worker before its result is posted
  DialogRequest request_;  // last
};

// The requester's record may be only what is known locally when the
// request arrives: the dialog hears the cache and shows the nickname and
// picture once the profile has come.
class CUIAddFriendNotify : public CUINoticeDialog, public IContactMgr {
 public:
  enum : int { kInfo = 1437, kNote = 1442, kHeadline = 1166, kAddBack = 1446, kAccept = 1447, kRefuse = 1448,
               kReasonLabel = 1449, kReason = 1450, kPicture = 1300, kConfirm = 1172, kCancel = 1169,
               kClose = 1016 };
  CUIAddFriendNotify(HWND parent, FriendNoticeContext context);
  ~CUIAddFriendNotify() override;
  UINT WindowID() override { return 1441; }

  std::string account;  // the requester
  std::string note;     // the request's note

  // Runs the acceptance dialog (DoModal unless replaced).
  std::function<int(CUIAgreeToAddFriend&)> runAgree;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void SelectOption(int option);
  void OnConfirm();
  // The requester's name and picture from the record as the cache has it.
  void ShowRequester();
  // The cache's thread: a changed requester record is shown on the dialog's.
  void OnContactInfoChanged(ContactInfo* record) override;
  void StopListening();

  static constexpr UINT kRequesterChanged = ui::WM_USER + 3003;
  FriendNoticeContext context_;
  ContactInfo requester_;
  bool listening_ = false;
  DialogRequest request_;  // last
};

class CUIRefuseToAddFriendNotify : public CUINoticeDialog {
 public:
  enum : int { kInfo = 1437, kText = 1440, kHeadline = 1166, kTitle = 1461, kPicture = 1300, kOk = 1169,
               kSend = 1172, kClose = 1016 };
  CUIRefuseToAddFriendNotify(HWND parent, FriendNoticeContext context);
  UINT WindowID() override { return 1460; }

  std::string account;  // who refused
  std::string text;     // what came with the refusal

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  FriendNoticeContext context_;
};

// The new-group button of the request and acceptance dialogs: asks for a
// name, refuses a reserved or empty one with a text, and adds it to the
// group combo box once and selects it.
void PickNewFriendGroup(LibUIDK::CUIWnd& dialog, int comboId, const std::function<bool(std::string*)>& ask,
                        const std::function<void(const std::string&)>& tell);
// The group list of the request and acceptance dialogs from the cache.
void FillFriendGroups(LibUIDK::CUIWnd& dialog, int comboId, CContactMgr& contacts);
// Asks for a group name in the input box (at most 10 characters).
bool AskFriendGroupName(std::string* name);
