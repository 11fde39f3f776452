// CUIAddFriend: the dialog that sends a friend request to one account with a
// note, the remark the contact will be listed under and the contact group it
// joins. The opener sets the account (and a name to show when the contact
// cache knows none), runs it modally and reads 1 when the request went out,
// 2 otherwise.
//
//   CUIAddFriend dialog(parent, root, contacts);
//   dialog.account = "10002@example.org";
//   if (dialog.DoModal() == 1) pane.AddFriendToGroup(dialog.account, dialog.group, dialog.remark);
//
// Threads: built, run and destroyed on the UI thread. The request runs on
// the dialog's worker, which only stores the manager's answer and posts it
// back; the result text is shown and the dialog ended on the UI thread.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "chat/AddContactTemplate.h"
#include "chat/ContactMgr.h"
#include "shell/CoolingThread.h"
#include "widgets/TreatMentDlg.h"

namespace im {
class ManagerBase;
}

class CUIAddFriend : public CUIAddContactTemplate {
 public:
  CUIAddFriend(HWND parent, im::ManagerBase* root, CContactMgr& contacts);
  ~CUIAddFriend() override;
  UINT WindowID() override { return 1432; }

  std::string account;
  std::string fallbackName;
  // Read from the dialog when the request is sent.
  std::string remark;
  std::string group;
  std::string note;

  // Shows a text to the user (a message box unless replaced). UI thread.
  std::function<void(const std::string&)> showText;
  // Asks for a new group's name (the input box unless replaced): false when
  // the user did not confirm. UI thread.
  std::function<bool(std::string*)> askGroupName;

  static constexpr UINT kWorkerDone = ui::WM_USER + 3002;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;

 private:
  void OnSend();
  void OnNewGroup();
  void OnWorkerDone();
  static unsigned SendRequestProc(void* self);

  im::ManagerBase* root_;
  CContactMgr& contacts_;
  CTreatMentDlg busy_;
  std::atomic<int> result_{-1};
  CoolingThread worker_;  // last: ended before the members its worker uses
};
