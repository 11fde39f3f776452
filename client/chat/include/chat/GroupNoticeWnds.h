// The windows of chat-group notices, opened when the user clicks a notice:
//   CUIInviteGroupNotify        an invitation into a group: accept or decline
//   CUIJoinGroupNotify          an application to a group the user manages:
//                               approve or refuse
//   CUIRefuseToJoinGroupNotify  the user's application, or an invitation the
//                               user sent, was refused
//   CUIAgreeJoinGroupNotify     the user's application was approved (the
//                               group list is refreshed)
// They are modeless pop-ups; the answering two send the answer through the
// group manager on a worker and close afterwards, whatever the result.
// GroupNoticeWindows makes the right one for a notice and keeps the open
// ones.
//
// Threads: UI thread; the answers and refreshes run on the windows' workers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chat/AddContactTemplate.h"
#include "chat/ContactMgr.h"
#include "chat/ContactsPaneHost.h"
#include "chat/DialogRequest.h"
#include "skin/UIWnd.h"

namespace im {
class ManagerBase;
}

// What every notice window needs.
struct GroupNoticeContext {
  im::ManagerBase* root = nullptr;
  CContactMgr* contacts = nullptr;
  std::string self;
  // Shows a text to the user (a message box when empty). UI thread.
  std::function<void(const std::string&)> showText;
};

// The base of the three dialog-like group notices.
class CUIGroupNoticeBase : public CUINoticeDialog {
 public:
  enum : int {
    kCard = 1437,
    kHeadline = 1166,
    kReasonText = 1440,
    kAcceptOption = 1447,
    kRefuseOption = 1448,
    kRefusalEdit = 1450,
    kPicture = 1300,
    kSend = 1172,
    kCancel = 1169,
    kClose = 1016,
  };
  explicit CUIGroupNoticeBase(HWND parent, GroupNoticeContext context);

 protected:
  GroupNoticeContext context_;
};

// Accept/decline (or approve/refuse) with the answer sent on a worker.
class CUIGroupAnswerBase : public CUIGroupNoticeBase {
 public:
  CUIGroupAnswerBase(HWND parent, GroupNoticeContext context);
  bool Accepting() const;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void SelectOption(bool accept);
  // Builds the answer on the UI thread; the function sends it on the worker.
  virtual std::function<int()> MakeAnswer() = 0;

  DialogRequest request_;
};

class CUIInviteGroupNotify : public CUIGroupAnswerBase {
 public:
  using CUIGroupAnswerBase::CUIGroupAnswerBase;
  UINT WindowID() override { return 1504; }

  std::string groupId;
  std::string key;      // the inviter's account, "|" and the notice's text
  std::string inviter;  // cut from the key when the window is created
  std::string declineText;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  std::function<int()> MakeAnswer() override;
};

class CUIJoinGroupNotify : public CUIGroupAnswerBase {
 public:
  using CUIGroupAnswerBase::CUIGroupAnswerBase;
  UINT WindowID() override { return 1451; }

  std::string groupId;
  std::string applicant;
  std::string nickname;  // the nickname the applicant asked for
  std::string reason;    // the applicant's; the refusal text once sent

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  std::function<int()> MakeAnswer() override;
};

class CUIRefuseToJoinGroupNotify : public CUIGroupNoticeBase {
 public:
  using CUIGroupNoticeBase::CUIGroupNoticeBase;
  UINT WindowID() override { return 1460; }

  std::string account;  // who refused
  std::string groupId;
  std::string reason;
  std::string format;  // "%s 拒绝您加入群组 %s(%s)" or "%s 拒绝加入您的群组 %s(%s)"

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
};

class CUIAgreeJoinGroupNotify : public LibUIDK::CUIWnd {
 public:
  enum : int { kTitle = 1082, kMessage = 1274, kOk = 1172, kClose = 1016 };
  CUIAgreeJoinGroupNotify(HWND parent, im::ManagerBase* root);
  ~CUIAgreeJoinGroupNotify() override;
  UINT WindowID() override { return 1467; }
  bool Show();

  std::string title;
  std::string message;
  // True once the group list refresh has been asked for (read after the
  // window closed or the refresh ended).
  bool RefreshAsked() const { return refreshed_.load(); }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnClose() override;

 private:
  static unsigned RefreshProc(void* self);
  im::ManagerBase* root_;
  std::atomic<bool> refreshed_{false};
  CoolingThread worker_;  // last
};

class GroupNoticeWindows {
 public:
  GroupNoticeWindows(HWND parent, GroupNoticeContext context);
  ~GroupNoticeWindows();
  // Opens the window of a group notice (invitation, application, refusal,
  // approval); false for other kinds.
  bool Show(const NoticeWindowRequest& request);
  // The library root and the own account of windows made from now on.
  void SetSession(im::ManagerBase* root, const std::string& self) {
    context_.root = root;
    context_.self = self;
  }
  // The open windows (closed ones are dropped on the next Show).
  const std::vector<std::unique_ptr<CWnd>>& Windows() const { return windows_; }
  void CloseAll();

 private:
  HWND parent_;
  GroupNoticeContext context_;
  std::vector<std::unique_ptr<CWnd>> windows_;
};
