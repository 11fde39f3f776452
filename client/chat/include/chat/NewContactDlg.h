// CUINewContactDlg: the pop-up in which the user finds people (by account,
// e-mail, phone or nickname) and chat groups (by number or name) on the
// server, nine to a page, and starts a friend request or a group
// application for the chosen row. The contacts pane's add button opens it;
// closing only hides it, and each new opening resets it.
//
// Threads: the window lives on the UI thread. A search runs on the dialog's
// worker, which asks the IM library and the contact cache and hands the rows
// back; rows of a search that was closed or replaced are dropped.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chat/DialogRequest.h"
#include "chat/FriendRequests.h"
#include "skin/UIWnd.h"
#include "widgets/QvListCtrl.h"

class CUIMainMemberListPane;
class CUIAddFriend;
class CUIJoinGroup;

namespace im {
class ManagerBase;
}

class CUINewContactDlg : public LibUIDK::CUIWnd {
 public:
  enum : int {
    kTitle = 1082, kByNumber = 1336, kByName = 1337, kByNumberLabel = 1338, kByNameLabel = 1339,
    kContactMode = 1340, kGroupMode = 1341, kMessage = 1342, kText = 1348, kSearch = 1334, kAdd = 1335,
    kFrame = 1333, kCaption1 = 1343, kCaption2 = 1344, kCaption3 = 1345, kCaption4 = 1346,
    kPageLabel = 1209, kPagesLabel = 1210, kPrev = 1211, kNext = 1212, kClose = 1016,
  };
  static constexpr int kPageSize = 9;

  CUINewContactDlg(CUIMainMemberListPane& pane, im::ManagerBase* root, std::string selfAccount);
  ~CUINewContactDlg() override;
  UINT WindowID() override { return 1332; }

  // Creates the hidden pop-up over the pane.
  bool Create();
  // Contacts mode, by account, an empty text, no rows.
  void Reset();
  // Shows it (reset first when it was hidden).
  void Open();

  bool GroupsMode() const;
  int Page() const { return page_; }
  int PageCount() const { return pageCount_; }
  bool IsSearching() const { return request_.IsRunning(); }
  CUIQvListCtrl& List() { return list_; }

  // Shows a text in a message box (replaceable by tests). UI thread.
  std::function<void(const std::string&)> showText;
  // Run the friend request and join dialogs (DoModal unless replaced).
  std::function<int(CUIAddFriend&)> runAddFriend;
  std::function<int(CUIJoinGroup&)> runJoinGroup;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;
  void OnClose() override;
  LRESULT OnNcHitTest(gdi::POINT screen) override;

 private:
  struct Row {
    std::string key;
    std::array<std::string, 4> columns;
  };
  void SetMode(bool groups);
  void SetSearchBy(bool byNumber);
  void OnSearch();
  void StartPage(int page);
  void ShowMessage(const std::string& text);
  void ShowResults();
  void OnAdd();
  void HideResults();
  void Show(int id, bool show);
  void Enable(int id, bool enable);
  std::string Text() const;
  // On the worker.
  int SearchContacts(const std::string& text, bool byNumber, int page);
  int SearchGroups(const std::string& text, bool byNumber, int page);

  CUIMainMemberListPane& pane_;
  im::ManagerBase* root_;
  std::string self_;
  CUIQvListCtrl list_;
  int page_ = 1;
  int pageCount_ = 1;
  int total_ = 0;
  std::string searched_;  // the text and criterion of the search the pages belong to
  bool searchedByNumber_ = true;
  // Rows the worker found, handed over with its result.
  std::mutex foundLock_;
  std::vector<Row> found_;
  int foundTotal_ = 0;
  std::atomic<unsigned> generation_{0};
  unsigned searchGeneration_ = 0;
  DialogRequest request_;  // last
};
