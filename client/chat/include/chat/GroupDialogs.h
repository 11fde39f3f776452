// The chat-group dialogs: CUICreateGroup (create a group, or view or change
// its name, summary and announcement), CUIAddUserToGroup (invite people
// picked in the contact picker) and CUIJoinGroup (apply to join a group a
// search found). Each sends its request through the group manager on a
// worker behind a progress pop-up and ends with 1 (done or sent) or 2
// (cancelled or failed); the result text is shown on the UI thread.
//
// Threads: built, run and destroyed on the UI thread.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "chat/AddContactTemplate.h"
#include "chat/AddUserTemplate.h"
#include "chat/ContactMgr.h"
#include "chat/DialogRequest.h"
#include "widgets/ModalBaseWnd.h"

namespace im {
class ManagerBase;
}

class CUICreateGroup : public CUIModalBaseWnd {
 public:
  enum : int {
    kTitle = 1082,
    kName = 1348,
    kSummary = 1232,
    kAnnouncement = 1474,
    kNumberCaption = 1475,
    kNumber = 1476,
    kCreateOnly = 1477,
    kConfirm = 1172,
    kCancel = 1169,
    kClose = 1016,
  };

  CUICreateGroup(HWND parent, im::ManagerBase* root, CContactMgr& contacts);
  UINT WindowID() override { return 1470; }

  // Set by the creator: empty to create a group, else the group's id; view
  // only.
  std::string groupId;
  bool readOnly = false;
  // Set by the creator: the user's account, under which a new group names
  // its maker by the user's own nickname.
  std::string selfAccount;
  // Read from the dialog on confirm.
  std::string name;
  std::string summary;
  std::string announcement;

  // Shows a text to the user (a message box unless replaced). UI thread.
  std::function<void(const std::string&)> showText;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;

 private:
  bool Creating() const { return groupId.empty(); }
  void OnConfirm();
  int SendRequest();
  void NameSelfInNewGroup();
  void OnDone();

  im::ManagerBase* root_;
  CContactMgr& contacts_;
  std::map<std::string, std::string> answer_;  // the service's answer to a create
  DialogRequest request_;  // last: its worker ends before the members it uses
};

class CUIAddUserToGroup : public CUIAddUserTemplate {
 public:
  CUIAddUserToGroup(HWND parent, im::ManagerBase* root, CContactMgr& contacts, std::string selfAccount);

 protected:
  int Commit(std::string* text) override;
};

class CUIJoinGroup : public CUIAddContactTemplate {
 public:
  enum : int { kCard = 1437, kReason = 1440, kPicture = 1300, kConfirm = 1172, kCancel = 1169, kClose = 1016 };

  CUIJoinGroup(HWND parent, im::ManagerBase* root, CContactMgr& contacts, std::string selfAccount);
  UINT WindowID() override { return 1459; }

  std::string groupId;  // set by the creator
  std::string reason;   // read from the dialog on confirm

  std::function<void(const std::string&)> showText;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;

 private:
  void OnConfirm();
  void OnDone();

  im::ManagerBase* root_;
  CContactMgr& contacts_;
  std::string self_;
  DialogRequest request_;  // last
};

// Limits an edit of a dialog to `bytes` bytes of its GBK text.
void LimitEditInGbkBytes(LibUIDK::CUIWnd& dialog, int controlId, size_t bytes);

// The nickname of the user's own card, the one a group shows for the user;
// empty when the card has none or is not had within a few seconds. Waits for
// the card: worker threads only.
std::u16string OwnCardNickname(im::ManagerBase* root);
