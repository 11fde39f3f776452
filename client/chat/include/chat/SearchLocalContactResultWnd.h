// CUISearchLocalContactResultWnd: the drop-down under a search box that
// lists the cached contacts and chat-group members whose account, nickname,
// remark, pinyin initials (or name in the group) contain the typed text. It
// searches the contact cache only; nothing goes to the server and nothing is
// fetched while the user types.
//
// Threads: the window thread only.
#pragma once

#include <string>

#include "chat/MemberTree.h"
#include "mfc/Wnd.h"

class CContactMgr;

// The owner's say over what is listed, and what was picked. Called on the
// window's thread.
class IUISearchLocalContactResultCallBack {
 public:
  virtual bool IsSearchContacts() { return true; }
  virtual bool IsContactWanted(const std::string&) { return true; }
  virtual bool IsSearchGroupMembers() { return true; }
  virtual bool IsGroupMemberWanted(const std::string&, const std::string&) { return true; }
  virtual void OnSearchResultSelected(const std::string&) {}

 protected:
  ~IUISearchLocalContactResultCallBack() = default;
};

class CUISearchLocalContactResultWnd : public CWnd, public IMemberTreeEventListener {
 public:
  static constexpr int kWidth = 193;
  static constexpr int kHeight = 220;

  explicit CUISearchLocalContactResultWnd(CContactMgr& contacts);
  ~CUISearchLocalContactResultWnd() override;

  void SetCallback(IUISearchLocalContactResultCallBack* callback) { callback_ = callback; }
  // The tool pop-up "SearchLocal" (hidden), owned by parent.
  bool Create(HWND parent, const std::string& skinFolder);
  // Lists the matches of text (nothing happens for an empty text or without
  // a callback).
  void Search(const std::string& text);

  CMemberTree& Tree() { return tree_; }

  void OnItemClick(CMemberTree* tree, MemberTreeItem* record) override;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  CContactMgr& contacts_;
  CMemberTree tree_;
  IUISearchLocalContactResultCallBack* callback_ = nullptr;
  std::string skinFolder_;
};
