// CUIAddUserTemplate: the contact picker that the group invitation and the
// meeting dialogs derive from. Three member trees: the roster by roster
// group, the chat groups with their members (rows "group|account"), both
// with check boxes, and the selection of ticked people. Ticking a person in
// one source tree ticks every row of that person in the other; a search box
// finds a listed entry through the local search drop-down. Confirming hands
// the selection to Commit, which the derived dialog supplies and which runs
// on a worker behind a progress pop-up.
//
//   CUIAddUserToGroup dialog(parent, root, contacts, self);
//   dialog.targetId = "1001";
//   dialog.excludedIds = {...current members...};
//   dialog.DoModal();  // 1 done, 2 cancelled or failed
//
// Threads: built, run and destroyed on the UI thread; Commit runs on the
// dialog's worker and reads only the target id and the selection, which do
// not change while it runs. Its result is shown and the dialog ended on the
// UI thread.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include "chat/ContactMgr.h"
#include "chat/MemberTree.h"
#include "chat/SearchLocalContactResultWnd.h"
#include "chat/DialogRequest.h"
#include "widgets/ModalBaseWnd.h"

namespace im {
class ManagerBase;
}

class CUIAddUserTemplate : public CUIModalBaseWnd,
                           public IMemberTreeEventListener,
                           public IUISearchLocalContactResultCallBack {
 public:
  enum : int {
    kTitle = 1082,
    kSourcePlace = 1464,
    kSelectionPlace = 1465,
    kSearchBox = 1466,
    kViewSelector = 1241,
    kConfirm = 1172,
    kCancel = 1169,
    kClose = 1016,
    kContactsTreeId = 1111,
    kSelectionTreeId = 1112,
    kGroupsTreeId = 1113,
  };
  static constexpr UINT kWorkerDone = DialogRequest::kDone;
  static constexpr char kSearchHint[] = "搜索联系人和群组";

  CUIAddUserTemplate(HWND parent, im::ManagerBase* root, CContactMgr& contacts, std::string selfAccount,
                     std::string title, std::string progressText);
  ~CUIAddUserTemplate() override;
  UINT WindowID() override { return 1462; }

  // Set by the creator before the dialog is shown.
  std::string targetId;
  std::set<std::string> excludedIds;

  // Shows a text to the user (a message box unless replaced). UI thread.
  std::function<void(const std::string&)> showText;

  // Account id -> display name, made from the selection tree on confirm.
  const std::map<std::string, std::string>& Selection() const { return selection_; }

  CMemberTree& ContactsTree() { return contacts_tree_; }
  CMemberTree& GroupsTree() { return groups_tree_; }
  CMemberTree& SelectionTree() { return selection_tree_; }
  CUISearchLocalContactResultWnd& SearchDropDown() { return search_; }

  // IMemberTreeEventListener
  void OnItemCheckChanged(CMemberTree* tree, MemberTreeItem* record) override;
  // IUISearchLocalContactResultCallBack
  bool IsContactWanted(const std::string& account) override;
  bool IsGroupMemberWanted(const std::string& groupId, const std::string& account) override;
  void OnSearchResultSelected(const std::string& id) override;

 protected:
  // Creates and fills the three trees; once, while the window is created.
  virtual void BuildTrees();
  // Acts on the selection, on the worker. Returns 1 (done) or 2 (failed);
  // a text to show before the dialog ends goes to *text. The template does
  // nothing and fails.
  virtual int Commit(std::string* text);

  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;

  im::ManagerBase* Root() const { return root_; }
  const std::string& SelfAccount() const { return self_; }
  CContactMgr& Contacts() { return contacts_; }

 private:
  bool CreateTree(CMemberTree& tree, int id, int placeholder, gdi::COLORREF background, bool checkBoxes);
  void FillContactsTree();
  void FillGroupsTree();
  void OnConfirm();
  void OnSearchChanged();
  void OnSearchFocus(bool gained);
  void ShowView(int index);
  void OnWorkerDone();

  im::ManagerBase* root_;
  CContactMgr& contacts_;
  std::string self_;
  std::string title_;
  CMemberTree contacts_tree_;
  CMemberTree selection_tree_;
  CMemberTree groups_tree_;
  std::map<std::string, std::string> selection_;
  CUISearchLocalContactResultWnd search_;
  std::string resultText_;  // written by the worker before its result is posted
  DialogRequest request_;   // last: its worker ends before the members it uses
};
