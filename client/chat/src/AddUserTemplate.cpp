// The contact picker: its trees, tick mirroring, local search and the
// confirm that runs the derived dialog's commit on a worker.
#include "chat/AddUserTemplate.h"

#include "PaneManagers.h"
#include "chat/GroupTexts.h"
#include "chat/RosterGroups.h"
#include "im/Contacts.h"
#include "meetingui/MemberTick.h"
#include "shell/PictureHelpers.h"
#include "shell/TextConvert.h"
#include "skin/SkinFile.h"
#include "mfc/WinThread.h"
#include "widgets/MsgBox.h"

namespace {

constexpr gdi::COLORREF kHintColour = 0xbcbcbc;
constexpr gdi::COLORREF kTypedColour = 0x000000;
constexpr int kRowHeight = 24;

// An empty path and a failed load both give null, which leaves the row without a picture of its
// own.
Picture LoadPicture(const std::string& path) {
  if (path.empty()) return nullptr;
  std::unique_ptr<gdi::plus::Image> image = LoadImageFromFile(path);
  return image ? Picture(std::move(image)) : nullptr;
}

void SortEveryGroup(CMemberTree& tree) {
  // The empty id stands for the root, so this loop sorts the rows inside each top-level group; the
  // call after it sorts the groups themselves.
  for (const std::string& group : tree.GetChildIds("")) tree.SortChildren(tree.FindItem(group));
  tree.SortChildren(nullptr);
}

}  // namespace

CUIAddUserTemplate::CUIAddUserTemplate(HWND parent, im::ManagerBase* root, CContactMgr& contacts,
                                       std::string selfAccount, std::string title, std::string progressText)
    : CUIModalBaseWnd(parent),
      root_(root),
      contacts_(contacts),
      self_(std::move(selfAccount)),
      title_(std::move(title)),
      search_(contacts),
      request_(this, std::move(progressText)) {
  showText = [this](const std::string& text) { ShowProgramMessageBox(text, mfc::MB_OK, m_hWnd); };
}

CUIAddUserTemplate::~CUIAddUserTemplate() {
  // The popup holds this object as its callback, so its window goes before the members it could
  // call into.
  if (search_.GetSafeHwnd()) search_.DestroyWindow();
}

int CUIAddUserTemplate::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIModalBaseWnd::OnCreate(cs) == -1) return -1;
  request_.CreatePopup();
  if (CWnd* title = GetSkinControl(kTitle)) title->SetWindowText(title_);
  // Takes the focus-lost path to put the grey hint into the still empty search box.
  OnSearchFocus(false);
  search_.SetCallback(this);
  search_.Create(m_hWnd, LibUIDK::CUIMgr::GetUIResourcePath());
  BuildTrees();
  if (auto* combo = GetSkinControl<LibUIDK::CSkinCombo>(kViewSelector)) {
    combo->AddString("联系人");
    combo->AddString("群组");
    combo->SetCurSel(0);
  }
  ShowView(0);
  return 0;
}

// The placeholder control only marks a position: it is hidden and the tree takes over its
// rectangle. The contacts and groups trees use the same placeholder and so lie on top of each
// other, which is why ShowView has to pick one.
bool CUIAddUserTemplate::CreateTree(CMemberTree& tree, int id, int placeholder, gdi::COLORREF background,
                                    bool checkBoxes) {
  CWnd* place = GetSkinControl(placeholder);
  if (!place) return false;
  place->ShowWindow(ui::SW_HIDE);
  gdi::RECT r = place->GetWindowRect();
  ScreenToClient(&r);
  tree.m_checkBoxes = checkBoxes;
  tree.m_singleHeightMembers = true;
  tree.m_baseItemHeight = kRowHeight;
  if (!tree.Create(kMemberTreeStyle, r, m_hWnd, static_cast<UINT>(id))) return false;
  tree.AddListener(this);
  tree.SetItemHeight(kRowHeight);
  tree.SetBkColor(background);
  tree.SetDarkText();
  const std::string s = LibUIDK::CUIMgr::GetUIResourcePath();
  tree.SetStandardPictures(s);
  tree.SetStateImage(0, s + "/state_offline.png");
  return true;
}

void CUIAddUserTemplate::BuildTrees() {
  // A tree that cannot be created ends the build, leaving the later ones without a window; the
  // GetSafeHwnd checks in other methods cover that case.
  if (!CreateTree(contacts_tree_, kContactsTreeId, kSourcePlace, 0xf0f0f0, true)) return;
  {
    ManagerUse<im::ContactManager> manager(root_, &im::ManagerBase::GetContactManager);
    im::WideRoster* roster = manager ? manager->GetRoster() : nullptr;
    if (!roster) return;
    const auto groups = ShownRosterGroups(roster);
    // The first pass creates the group nodes, the second fills them. Two roster groups that map to
    // the same shown name share one node, as FindItem already finds it the second time.
    for (const auto& [wide, items] : groups) {
      const std::string shown = ShownRosterGroupName(wide);
      if (!contacts_tree_.FindItem(shown))
        contacts_tree_.InsertMember(nullptr, true, shown, shown, "", nullptr, 6, "", 0);
    }
    contacts_tree_.SortChildren(nullptr);
    for (const auto& [wide, items] : groups) {
      HTREEITEM node = contacts_tree_.FindItem(ShownRosterGroupName(wide));
      if (!node) continue;
      for (im::WideRosterItem* item : items) {
        const std::string account = item->jid();
        // excludedIds is applied only while the trees are filled, so it must be set before the
        // window is created.
        if (account.empty() || excludedIds.count(account)) continue;
        const ContactInfo record = contacts_.GetContactOrAdd(account);
        contacts_tree_.InsertMember(node, false, account, GetContactDisplayName(record, ""), "",
                                    LoadPicture(record.avatarPath), record.presence, record.resource,
                                    kRowHeight);
      }
    }
    // The items come from the roster, so it is released only after the last row has been built.
    manager->ReleaseRoster(roster);
  }
  SortEveryGroup(contacts_tree_);

  if (!CreateTree(groups_tree_, kGroupsTreeId, kSourcePlace, 0xf5f5f5, true)) return;
  FillGroupsTree();
  if (!CreateTree(selection_tree_, kSelectionTreeId, kSelectionPlace, 0xf0f0f0, false)) return;
}

void CUIAddUserTemplate::FillGroupsTree() {
  std::map<std::string, GroupInfo> groups;
  contacts_.GetGroups(groups);
  for (const auto& [id, group] : groups)
    groups_tree_.InsertMember(nullptr, true, id, GroupShownName(group), "", nullptr, 6, "", 0);
  groups_tree_.SortChildren(nullptr);
  for (const auto& [id, group] : groups) {
    HTREEITEM node = groups_tree_.FindItem(id);
    if (!node) {
      MemberTreeItem* r = groups_tree_.InsertMember(nullptr, true, id, GroupShownName(group), "", nullptr, 6, "", 0);
      node = r ? r->item : nullptr;
    }
    if (!node) continue;
    for (const auto& [account, nick] : group.memberNicks) {
      // The user's own account is left out here, as it appears among the members of a group.
      if (account.empty() || account == self_ || excludedIds.count(account)) continue;
      const ContactInfo record = contacts_.GetContactOrAdd(account);
      // The group id goes in front because one account can be in several groups: account u7 in g1
      // and g2 gets the rows "g1|u7" and "g2|u7". In the contacts tree the row id is the plain
      // account.
      groups_tree_.InsertMember(node, false, id + "|" + account, GetContactDisplayName(record, id), "",
                                LoadPicture(record.avatarPath), record.presence, record.resource, kRowHeight);
    }
  }
  SortEveryGroup(groups_tree_);
}

// Index 0 is the contacts tree and 1 the groups tree, in the order OnCreate adds them to the
// selector. A negative index, as a combo without a selection reports, keeps the current view.
void CUIAddUserTemplate::ShowView(int index) {
  if (index < 0) return;
  if (contacts_tree_.GetSafeHwnd()) contacts_tree_.ShowWindow(index == 0 ? ui::SW_SHOW : ui::SW_HIDE);
  if (groups_tree_.GetSafeHwnd()) groups_tree_.ShowWindow(index == 1 ? ui::SW_SHOW : ui::SW_HIDE);
}

// Keeps three trees in step. A tick in either source tree adds a row to the selection, an untick
// removes it, and the new state is then mirrored into the other source tree: ticking "u7" among
// the contacts also ticks "g1|u7" and "g2|u7". Events from group rows and from the selection tree
// are ignored.
void CUIAddUserTemplate::OnItemCheckChanged(CMemberTree* tree, MemberTreeItem* record) {
  if (!record || record->isGroup) return;
  if (tree != &contacts_tree_ && tree != &groups_tree_) return;
  const std::string member = MemberIdOf(record->id);
  if (record->checked) {
    // The same account can be ticked through more than one row, so an existing selection row is
    // kept and not added twice.
    if (selection_tree_.GetSafeHwnd() && !selection_tree_.FindItem(member))
      selection_tree_.InsertMember(nullptr, false, member, record->name, "", record->avatar, record->status,
                                   record->resource, kRowHeight);
  } else {
    selection_tree_.DeleteMember(member, false);
  }
  MemberTickContext tick{member, record->checked};
  CMemberTree& other = tree == &contacts_tree_ ? groups_tree_ : contacts_tree_;
  if (other.GetSafeHwnd()) other.EnumItems(&tick, &MirrorMemberTick);
}

// Answers by what the tree holds, so accounts skipped while filling it are not wanted in the
// search either.
bool CUIAddUserTemplate::IsContactWanted(const std::string& account) {
  return contacts_tree_.GetSafeHwnd() && contacts_tree_.FindItem(account) != nullptr;
}

bool CUIAddUserTemplate::IsGroupMemberWanted(const std::string& groupId, const std::string& account) {
  return groups_tree_.GetSafeHwnd() && groups_tree_.FindItem(groupId + "|" + account) != nullptr;
}

void CUIAddUserTemplate::OnSearchResultSelected(const std::string& id) {
  // Only group member ids contain a '|', so "g1|u7" leads to the groups tree and "u7" to the
  // contacts tree.
  const bool member = id.find('|') != std::string::npos;
  CMemberTree& tree = member ? groups_tree_ : contacts_tree_;
  if (!tree.GetSafeHwnd()) return;
  HTREEITEM item = tree.FindItem(id);
  if (!item) return;
  tree.SetCurrentItem(item);
  tree.SelectItem(item);
  // The selector is moved along with the tree, or it would name the view that has just been
  // hidden.
  if (auto* combo = GetSkinControl<LibUIDK::CSkinCombo>(kViewSelector)) combo->SetCurSel(member ? 1 : 0);
  ShowView(member ? 1 : 0);
}

bool CUIAddUserTemplate::OnCommand(WPARAM wParam, LPARAM) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  const UINT code = static_cast<UINT>(ui::HIWORD(wParam));
  switch (id) {
    case kConfirm:
      if (code == mfc::BN_CLICKED) OnConfirm();
      return true;
    case kCancel:
    case kClose:
      if (code == mfc::BN_CLICKED) EndDialog(2);
      return true;
    case kSearchBox:
      if (code == mfc::EN_CHANGE) OnSearchChanged();
      else if (code == mfc::EN_SETFOCUS) OnSearchFocus(true);
      else if (code == mfc::EN_KILLFOCUS) OnSearchFocus(false);
      return true;
    case kViewSelector:
      if (code == 1) {  // selection changed
        if (auto* combo = GetSkinControl<LibUIDK::CSkinCombo>(kViewSelector)) ShowView(combo->GetCurSel());
      }
      return true;
    default:
      return false;
  }
}

void CUIAddUserTemplate::OnSearchChanged() {
  CWnd* box = GetSkinControl(kSearchBox);
  // Text set during OnCreate can raise a change before the popup has a window.
  if (!box || !search_.GetSafeHwnd()) return;
  const std::string text = TrimBlanks(box->GetWindowText());
  if (text.empty()) {
    search_.ShowWindow(ui::SW_HIDE);
    return;
  }
  // The hint that OnSearchFocus writes into the box also counts as a change, but it is not a
  // query.
  if (text == kSearchHint) return;
  if (!search_.IsWindowVisible()) {
    const gdi::RECT r = box->GetWindowRect();
    // The popup opens in screen coordinates just below the box: with left 100 and bottom 50 it
    // lands at 97, 53. SWP_NOACTIVATE leaves the keyboard focus in the box, so typing can go on.
    search_.SetWindowPos(nullptr, r.left - 3, r.bottom + 3, 0, 0,
                         ui::SWP_NOSIZE | ui::SWP_NOACTIVATE | ui::SWP_SHOWWINDOW);
  }
  search_.Search(text);
}

// The hint is real text in the box, told from typed input by comparing it with kSearchHint.
// Gaining focus removes it and restores the typing colour; losing focus brings it back only when
// the box is blank.
void CUIAddUserTemplate::OnSearchFocus(bool gained) {
  auto* box = GetSkinControl<LibUIDK::CSkinEdit>(kSearchBox);
  if (!box) return;
  const std::string text = TrimBlanks(box->GetWindowText());
  if (gained) {
    if (text == kSearchHint) {
      box->SetTextColor(kTypedColour);
      box->SetWindowText("");
    }
  } else if (text.empty()) {
    box->SetTextColor(kHintColour);
    box->SetWindowText(kSearchHint);
  }
}

void CUIAddUserTemplate::OnConfirm() {
  // A second click while the worker is still busy is dropped, which also keeps selection_
  // unchanged under a running Commit.
  if (request_.IsRunning()) return;
  selection_.clear();
  if (selection_tree_.GetSafeHwnd()) {
    // The selection is rebuilt on every confirm from the rows now in the selection tree, as a map
    // from account to shown name.
    for (const std::string& id : selection_tree_.GetChildIds("")) {
      MemberTreeItem row;
      if (selection_tree_.GetMemberCopy(id, &row)) selection_[id] = row.name;
    }
  }
  if (selection_.empty()) {
    showText("请选择需要添加的好友.");
    return;
  }
  resultText_.clear();
  // Commit runs on the worker and writes resultText_, so both selection_ and resultText_ are
  // prepared before the start and left alone until OnWorkerDone.
  if (!request_.Start([this] { return Commit(&resultText_); })) {
    EnableWindow(false);
    showText("操作失败.");
    EndDialog(2);
  }
}

// A derived dialog overrides this and returns 1 for success; the default makes the dialog end with
// 2, like a cancel.
int CUIAddUserTemplate::Commit(std::string*) { return 2; }

void CUIAddUserTemplate::OnWorkerDone() {
  // Finish comes first: it yields the result of Commit, and only then is the text that the worker
  // wrote read.
  const int result = request_.Finish();
  EnableWindow(false);
  if (!resultText_.empty()) showText(resultText_);
  EndDialog(result == 1 ? 1 : 2);
}

LRESULT CUIAddUserTemplate::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kWorkerDone) {
    OnWorkerDone();
    return 0;
  }
  return CUIModalBaseWnd::WindowProc(msg, wParam, lParam);
}

bool CUIAddUserTemplate::PreTranslateMessage(MSG* msg) {
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_ESCAPE) {
    EndDialog(2);
    return true;
  }
  // Messages for child controls pass here before they are dispatched, so a click on any of them
  // can close the popup. The click itself is not swallowed and still reaches its target.
  if (msg->message == ui::WM_LBUTTONDOWN && search_.GetSafeHwnd() && search_.IsWindowVisible()) {
    gdi::POINT cursor{};
    ui::GetCursorPos(&cursor);
    gdi::RECT box{};
    if (CWnd* edit = GetSkinControl(kSearchBox)) box = edit->GetWindowRect();
    // Clicks in the search box or in the popup keep it open. If the box is missing its rectangle
    // stays empty and only the popup counts.
    if (!box.Contains(cursor) && !search_.GetWindowRect().Contains(cursor)) search_.ShowWindow(ui::SW_HIDE);
  }
  return CUIModalBaseWnd::PreTranslateMessage(msg);
}
