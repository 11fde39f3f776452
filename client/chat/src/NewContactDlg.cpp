// The contact and group search pop-up.
#include "chat/NewContactDlg.h"

#include "PaneManagers.h"
#include "chat/AddFriendDlg.h"
#include "chat/GroupDialogs.h"
#include "chat/GroupTexts.h"
#include "chat/MainMemberListPane.h"
#include "im/Contacts.h"
#include "im/Groups.h"
#include "mfc/WinThread.h"
#include "shell/TextConvert.h"
#include "widgets/MsgBox.h"

namespace {

constexpr int kTextLimit = 64;
// The time limit handed to each manager call of a search.
constexpr int kSearchMs = 10000;
constexpr int kDropped = -2;  // the search was closed or replaced

// The captions follow the order in which SearchContacts and SearchGroups fill a row's columns;
// change both together.
const char* const kContactCaptions[] = {"账号", "昵称", "性别", "所在地"};
const char* const kGroupCaptions[] = {"号码", "名称", "创建者", "简介"};

}  // namespace

CUINewContactDlg::CUINewContactDlg(CUIMainMemberListPane& pane, im::ManagerBase* root, std::string selfAccount)
    : LibUIDK::CUIWnd(pane.GetSafeHwnd()),
      pane_(pane),
      root_(root),
      self_(std::move(selfAccount)),
      list_(this),
      request_(this, "正在查找...") {
  // The message box and the two modal dialogs are called through these members, so a caller can
  // put others in their place.
  showText = [this](const std::string& text) { ShowProgramMessageBox(text, mfc::MB_OK, m_hWnd); };
  runAddFriend = [](CUIAddFriend& dialog) { return dialog.DoModal(); };
  runJoinGroup = [](CUIJoinGroup& dialog) { return dialog.DoModal(); };
}

CUINewContactDlg::~CUINewContactDlg() {
  // A search still running then ends as kDropped.
  ++generation_;
  if (m_hWnd) DestroyWindow();
}

bool CUINewContactDlg::Create() {
  // Created without WS_VISIBLE and with an empty rectangle; Open shows it after Reset has put the
  // controls in their first state.
  return CreateEx(ui::WS_EX_TOOLWINDOW, LibUIDK::kUIWndClass, "", ui::WS_POPUP, gdi::RECT{}, parent_, 0);
}

int CUINewContactDlg::OnCreate(ui::CREATESTRUCT* cs) {
  // The base class goes first, and its failure ends the creation before the controls are used.
  if (LibUIDK::CUIWnd::OnCreate(cs) == -1) return -1;
  CenterWindow(parent_);
  request_.CreatePopup();
  if (CWnd* edit = GetSkinControl(kText)) edit->SendMessage(mfc::EM_LIMITTEXT, kTextLimit);
  if (CWnd* frame = GetSkinControl(kFrame)) {
    gdi::RECT r = frame->GetWindowRect();
    // The frame's rectangle comes in screen coordinates, while the list is placed inside this
    // window.
    ScreenToClient(&r);
    r.left += 1;
    r.right -= 1;
    r.bottom -= 1;
    r.top += 27;  // the captions' band
    // One page from the server is one page of the list, which is why ShowResults shows page 1 of
    // the list for whichever page was fetched.
    list_.rowsPerPage = kPageSize;
    list_.rowHeight = 21;
    list_.textIndent = 2;
    list_.hoverFill = 0xFAE1B9;
    list_.selectedFill = 0xCDF0FA;
    if (list_.Create(r, m_hWnd, 0)) {
      // The columns get no titles, as the captions are separate controls above the list.
      for (int width : {100, 108, 96, 144}) list_.AddColumn("", width);
    }
  }
  Reset();
  return 0;
}

void CUINewContactDlg::Show(int id, bool show) {
  if (CWnd* c = GetSkinControl(id)) c->ShowWindow(show ? ui::SW_SHOW : ui::SW_HIDE);
}

void CUINewContactDlg::Enable(int id, bool enable) {
  if (CWnd* c = GetSkinControl(id)) c->EnableWindow(enable);
}

std::string CUINewContactDlg::Text() const {
  CWnd* edit = GetSkinControl(kText);
  // Trimmed, so a text of blanks counts as empty wherever the search button or Enter is checked.
  return edit ? TrimBlanks(edit->GetWindowText()) : std::string();
}

bool CUINewContactDlg::GroupsMode() const {
  auto* b = GetSkinControl<LibUIDK::CSkinButton>(kGroupMode);
  // Without the control the window counts as searching contacts.
  return b && b->GetCheck();
}

void CUINewContactDlg::HideResults() {
  for (int id : {kFrame, kCaption1, kCaption2, kCaption3, kCaption4, kMessage, kPrev, kNext, kPageLabel, kPagesLabel})
    Show(id, false);
  // The list is emptied as well as hidden, so OnAdd cannot pick a row from an earlier search. It
  // may not exist if the skin has no frame or its creation failed.
  if (list_.GetSafeHwnd()) {
    list_.RemoveAll();
    list_.ShowWindow(ui::SW_HIDE);
  }
}

void CUINewContactDlg::Reset() {
  // A search started before the reset must not fill the fresh window.
  ++generation_;
  // The group button is checked first on purpose: SetMode returns early when the other mode is
  // unchecked, and this makes it set all texts and captions again.
  if (auto* b = GetSkinControl<LibUIDK::CSkinButton>(kGroupMode)) b->SetCheck(1);
  SetMode(false);
  HideResults();
  Enable(kSearch, false);
  Enable(kAdd, false);
  if (CWnd* edit = GetSkinControl(kText)) edit->SetWindowText("");
  page_ = 1;
  pageCount_ = 1;
  total_ = 0;
}

void CUINewContactDlg::Open() {
  if (!m_hWnd && !Create()) return;
  // A window already on screen keeps its text and results; one that was hidden starts afresh.
  if (!IsWindowVisible()) {
    Reset();
    ShowWindow(ui::SW_SHOW);
  }
}

void CUINewContactDlg::SetMode(bool groups) {
  auto* mine = GetSkinControl<LibUIDK::CSkinButton>(groups ? kGroupMode : kContactMode);
  auto* other = GetSkinControl<LibUIDK::CSkinButton>(groups ? kContactMode : kGroupMode);
  // Read before the buttons are changed below. If the other button was already off, the mode does
  // not change, and the results on show are kept.
  const bool already = other && !other->GetCheck();
  if (mine) mine->SetCheck(1);
  if (other) other->SetCheck(0);
  if (already) return;
  // Each change of mode goes back to searching by number or account.
  SetSearchBy(true);
  auto set = [&](int id, const char* text) {
    if (CWnd* c = GetSkinControl(id)) c->SetWindowText(text);
  };
  set(kTitle, groups ? "添加群组" : "添加联系人");
  set(kByNumberLabel, groups ? "按号码查找" : "按账号查找");
  set(kByNameLabel, groups ? "按名称查找" : "按昵称查找");
  set(kMessage, groups ? "没有找到您要查找的群组." : "没有找到您要查找的联系人.");
  set(kAdd, groups ? "加入该群组" : "添加联系人");
  const char* const* captions = groups ? kGroupCaptions : kContactCaptions;
  int i = 0;
  for (int id : {kCaption1, kCaption2, kCaption3, kCaption4}) set(id, captions[i++]);
  HideResults();
  Enable(kAdd, false);
}

void CUINewContactDlg::SetSearchBy(bool byNumber) {
  if (auto* b = GetSkinControl<LibUIDK::CSkinButton>(kByNumber)) b->SetCheck(byNumber ? 1 : 0);
  if (auto* b = GetSkinControl<LibUIDK::CSkinButton>(kByName)) b->SetCheck(byNumber ? 0 : 1);
  // The rows on show came from the earlier choice, so paging stays off until a new search has
  // finished.
  Enable(kPrev, false);
  Enable(kNext, false);
}

void CUINewContactDlg::ShowMessage(const std::string& text) {
  // Must come first, since HideResults hides the message control too.
  HideResults();
  Show(kMessage, true);
  if (CWnd* c = GetSkinControl(kMessage)) c->SetWindowText(text);
}

bool CUINewContactDlg::OnCommand(WPARAM wParam, LPARAM) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  const UINT code = static_cast<UINT>(ui::HIWORD(wParam));
  switch (id) {
    case kContactMode:
    case kGroupMode:
      SetMode(id == kGroupMode);
      return true;
    case kByNumber:
    // A click on a label does the same as a click on the button beside it.
    case kByNumberLabel:
    case kByName:
    case kByNameLabel:
      SetSearchBy(id == kByNumber || id == kByNumberLabel);
      return true;
    case kText:
      // Leaving the field checks the text as well, but just a real change turns paging off.
      if (code == mfc::EN_CHANGE || code == mfc::EN_KILLFOCUS) Enable(kSearch, !Text().empty());
      if (code == mfc::EN_CHANGE) {
        Enable(kPrev, false);
        Enable(kNext, false);
      }
      return true;
    case kSearch:
      OnSearch();
      return true;
    case kAdd:
      OnAdd();
      return true;
    case kPrev:
      // The page is checked here too, so a command that comes while the button is disabled cannot
      // go below page 1.
      if (page_ > 1) StartPage(page_ - 1);
      return true;
    case kNext:
      if (total_ <= 0) {
        page_ = 1;
      } else if (page_ < pageCount_) {
        StartPage(page_ + 1);
      }
      return true;
    case kClose:
      OnClose();
      return true;
    default:
      return false;
  }
}

void CUINewContactDlg::OnSearch() {
  // One search at a time: Enter does not look at the disabled button.
  if (request_.IsRunning()) return;
  const std::string text = Text();
  if (text.empty()) return;
  auto* byNumber = GetSkinControl<LibUIDK::CSkinButton>(kByNumber);
  const bool number = byNumber && byNumber->GetCheck();
  // Checked before anything is sent; a text that does not fit the chosen kind shows its message in
  // place of the results.
  const SearchQuery query = ClassifySearchText(text, GroupsMode(), number);
  if (!query.valid) {
    ShowMessage(query.message);
    return;
  }
  // Paging repeats this text and kind, not what the controls hold by then.
  searched_ = text;
  searchedByNumber_ = number;
  StartPage(1);
}

// Fetches one page of the search kept in searched_. The work leaves its rows in found_, and the
// kDone message then has ShowResults display them.
void CUINewContactDlg::StartPage(int page) {
  if (request_.IsRunning()) return;
  HideResults();
  Enable(kSearch, false);
  Enable(kAdd, false);
  page_ = page;
  // Each start takes a new number. Closing or resetting the window raises generation_ again, and
  // the work sees that its own number is out of date.
  const unsigned generation = searchGeneration_ = ++generation_;
  // The controls are read here and the values copied into the work, so it never has to touch a
  // window.
  const bool groups = GroupsMode();
  const std::string text = searched_;
  const bool byNumber = searchedByNumber_;
  if (!request_.Start([this, generation, groups, text, byNumber, page] {
        const int result = groups ? SearchGroups(text, byNumber, page) : SearchContacts(text, byNumber, page);
        return generation == generation_.load() ? result : kDropped;
      })) {
    // No kDone follows a failed start, so the button is given back here.
    showText("查找失败.");
    Enable(kSearch, true);
  }
}

// Fills exactly one of nickname, account, email and phone, and leaves the others empty. Without a
// manager there are no rows but the result is still 0, so the user sees the not-found message.
int CUINewContactDlg::SearchContacts(const std::string& text, bool byNumber, int page) {
  std::string account, email, phone;
  std::u16string nick;
  if (!byNumber) {
    nick = AnsiToWide(text);
  } else {
    switch (ClassifySearchText(text, false, true).by) {
      case SearchBy::kEmail:
        email = text;
        break;
      case SearchBy::kPhone:
        phone = text;
        break;
      default:
        account = text;
    }
  }
  std::list<im::SearchResultItem> items;
  int total = 0;
  {
    // The block ends the use of the manager, and so calls the root's Release, before the contact
    // lookups below.
    ManagerUse<im::ContactManager> manager(root_, &im::ManagerBase::GetContactManager);
    if (manager) items = manager->SearchContact(account, nick, email, phone, &total, kPageSize, page, kSearchMs);
  }
  std::vector<Row> rows;
  for (const im::SearchResultItem& item : items) {
    const std::string key = item.uid.ToString();
    if (key.empty()) continue;
    ContactInfo record = pane_.Contacts().GetContact(key);
    // A contact without a stored record gets the part of its key before the '@': "anna@x" gives
    // "anna". A key without '@' is taken whole.
    if (record.userId.empty()) record.userId = key.substr(0, key.find('@'));
    std::string place = record.country + " " + record.locality;
    rows.push_back({key, {key, GetContactDisplayName(record, ""), record.sex, place}});
  }
  // The rows are built first and moved in under the lock, so it is held just for the hand-over to
  // ShowResults.
  std::lock_guard<std::mutex> hold(foundLock_);
  found_ = std::move(rows);
  foundTotal_ = total;
  return 0;
}

// A number names one group, which is fetched directly and makes a total of 1. A name asks the
// manager for the given page and takes the total from its answer.
int CUINewContactDlg::SearchGroups(const std::string& text, bool byNumber, int page) {
  std::vector<im::GID> ids;
  int total = 0;
  {
    ManagerUse<im::GroupManager> manager(root_, &im::ManagerBase::GetGroupManager);
    if (manager && byNumber) {
      int64_t number = 0;
      // Text that is no group number becomes 0, and the check below then skips the request.
      im::Group group(im::GID(ParseGroupId(text, &number) ? number : 0));
      if (number != 0 && manager->FetchGroup(group, true, kSearchMs) == 0) {
        ids.push_back(group.GetId());
        total = 1;
      }
    } else if (manager) {
      im::GroupSearchResult result;
      im::GroupSearchCriteria criteria;
      criteria.kind = 1;
      criteria.text = AnsiToWide(text);
      criteria.pageIndex = page;
      criteria.pageSize = kPageSize;
      if (manager->SearchGroup(result, criteria, kSearchMs) == 0) {
        ids.assign(result.groups.begin(), result.groups.end());
        total = result.record;
      }
    }
  }
  std::vector<Row> rows;
  for (const im::GID& gid : ids) {
    const std::string key = gid.ToString();
    const GroupInfo group = pane_.Contacts().GetGroup(key);
    std::string creator;
    if (!group.owner.empty()) creator = GetContactDisplayName(pane_.Contacts().GetContactOrAdd(group.owner), "");
    rows.push_back({key, {key, group.name, creator, group.summary}});
  }
  std::lock_guard<std::mutex> hold(foundLock_);
  found_ = std::move(rows);
  foundTotal_ = total;
  return 0;
}

void CUINewContactDlg::ShowResults() {
  std::vector<Row> rows;
  {
    std::lock_guard<std::mutex> hold(foundLock_);
    // The swap takes the rows out and leaves found_ empty, so the same rows cannot be shown twice.
    rows.swap(found_);
    total_ = foundTotal_;
  }
  Enable(kSearch, true);
  if (rows.empty()) {
    ShowMessage(GroupsMode() ? "没有找到您要查找的群组." : "没有找到您要查找的联系人.");
    return;
  }
  // Worked out from the total of all matches, not from the rows of this page.
  pageCount_ = SearchPageCount(total_, kPageSize);
  list_.RemoveAll();
  std::set<std::string> keys;
  int index = 0;
  for (const Row& row : rows) {
    if (!keys.insert(row.key).second) continue;  // a row listed twice is dropped
    auto* record = new CUIQvListRecord;
    record->fieldCount = 4;
    for (size_t i = 0; i < row.columns.size(); ++i) record->fields[i] = CleanNoticeText(row.columns[i]);
    // Counted after duplicates are dropped, so the keys run from 0 without gaps.
    record->key = index++;
    list_.Records()->push_back(record);
  }
  Show(kMessage, false);
  for (int id : {kFrame, kCaption1, kCaption2, kCaption3, kCaption4, kPrev, kNext, kPageLabel, kPagesLabel})
    Show(id, true);
  if (CWnd* c = GetSkinControl(kPageLabel)) c->SetWindowText("第 " + std::to_string(page_) + " 页");
  if (CWnd* c = GetSkinControl(kPagesLabel)) c->SetWindowText("共 " + std::to_string(pageCount_) + " 页");
  list_.ShowWindow(ui::SW_SHOW);
  list_.ShowPage(1, true);
  list_.SelectRow(0);
  Enable(kAdd, true);
  Enable(kPrev, page_ != 1);
  Enable(kNext, page_ < pageCount_);
}

void CUINewContactDlg::OnAdd() {
  const bool groups = GroupsMode();
  CUIQvListRecord* record = list_.GetSafeHwnd() ? list_.GetSelectedItemData() : nullptr;
  if (!record) {
    showText(groups ? "请选中要加入的群组" : "请选中要添加的联系人");
    return;
  }
  // The first column holds the account or group number in both modes. It is copied, so it does not
  // depend on the record while the dialog runs.
  const std::string key = record->fields[0];
  if (!groups) {
    // Friends and the user's own account are turned away before the dialog opens; for groups, the
    // ones already joined.
    if (pane_.FriendsTree().FindItem(key)) {
      showText("您已经是该用户好友.");
      return;
    }
    if (key == self_) {
      showText("不能添加自己");
      return;
    }
    // Hidden while the modal dialog runs and shown again afterwards, whatever the user chose
    // there. The results are still in place for the next one.
    ShowWindow(ui::SW_HIDE);
    CUIAddFriend dialog(m_hWnd, root_, pane_.Contacts());
    dialog.account = key;
    dialog.fallbackName = key;
    runAddFriend(dialog);
    ShowWindow(ui::SW_SHOW);
    return;
  }
  if (pane_.GroupsTree().FindItem(key)) {
    showText("您已经是该群组成员.");
    return;
  }
  ShowWindow(ui::SW_HIDE);
  CUIJoinGroup dialog(m_hWnd, root_, pane_.Contacts(), self_);
  dialog.groupId = key;
  runJoinGroup(dialog);
  ShowWindow(ui::SW_SHOW);
}

LRESULT CUINewContactDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == DialogRequest::kDone) {
    const int result = request_.Finish();
    // The rows of a dropped search are left in found_, where the next search overwrites them. Just
    // the search button is set again, by the text now in the field.
    if (result != kDropped) ShowResults();
    else Enable(kSearch, !Text().empty());
    return 0;
  }
  return LibUIDK::CUIWnd::WindowProc(msg, wParam, lParam);
}

LRESULT CUINewContactDlg::OnNcHitTest(gdi::POINT screen) {
  // The whole window drags.
  gdi::POINT pt = screen;
  ScreenToClient(&pt);
  // Windows moves a window dragged by its caption, so calling the client area a caption is enough.
  if (GetClientRect().Contains(pt)) return mfc::HTCAPTION;
  return LibUIDK::CUIWnd::OnNcHitTest(screen);
}

bool CUINewContactDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_RETURN) {
    if (!Text().empty()) OnSearch();
    // Enter starts the search but is not used up, so the message still goes on its usual way.
    return false;
  }
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_ESCAPE) {
    OnClose();
    return true;
  }
  // Alt+F4 is swallowed, so it does not reach the window as a close command.
  if (msg->message == ui::WM_SYSKEYDOWN && msg->wParam == ui::VK_F4 && (ui::GetKeyState(ui::VK_MENU) & 0x8000))
    return true;
  return LibUIDK::CUIWnd::PreTranslateMessage(msg);
}

void CUINewContactDlg::OnClose() {
  // A running search's rows are dropped when they come.
  ++generation_;
  // Hidden, not destroyed: Open uses the same window again.
  ShowWindow(ui::SW_HIDE);
}
