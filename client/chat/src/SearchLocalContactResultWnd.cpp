/*
 * Filters locally held contacts and group members by typed text and lists the matches in a tree
 * inside a pop-up window. Create leads to OnCreate, which builds the tree and registers this
 * window as its listener. Search then refills the tree, asking callback_ which sources and which
 * entries are wanted. A click on an entry hides the window and hands the entry's id back through
 * callback_. Without a callback a search does nothing.
 */
#include "chat/SearchLocalContactResultWnd.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "chat/ContactMgr.h"
#include "chat/PinyinInitials.h"
#include "shell/PictureHelpers.h"

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// non-ASCII bytes give where char is signed.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

std::string Initials(const std::string& text) {
  std::string out;
  GetPinyinInitials(text, out);
  return out;
}

// The typed text, its lower-case and its upper-case form: a field matches
// when one of them occurs in it as typed.
struct Needle {
  std::string typed, lower, upper;
  // The field itself is not folded: typed "ab" finds "xab" and "xAB", but not "xAb". An empty
  // field is no match.
  bool In(const std::string& field) const {
    return !field.empty() && (field.find(typed) != std::string::npos ||
                              field.find(lower) != std::string::npos ||
                              field.find(upper) != std::string::npos);
  }
  // Initials are computed for the nickname and the remark only; trying both cases of the typed
  // text makes their letter case irrelevant.
  bool Contact(const ContactInfo& r) const {
    return In(r.userId) || In(r.nickname) || In(r.remark) || In(Initials(r.nickname)) ||
           In(Initials(r.remark));
  }
};

// Null stands for no picture, whether the path is empty or the file fails to load; Search inserts
// the entry all the same.
Picture LoadPicture(const std::string& path) {
  if (path.empty()) return nullptr;
  std::unique_ptr<gdi::plus::Image> image = LoadImageFromFile(path);
  if (!image || image->GetLastStatus() != gdi::plus::Ok) return nullptr;
  return Picture(std::move(image));
}

constexpr int kEntryIndent = 10;

}  // namespace

CUISearchLocalContactResultWnd::CUISearchLocalContactResultWnd(CContactMgr& contacts)
    : contacts_(contacts) {}

CUISearchLocalContactResultWnd::~CUISearchLocalContactResultWnd() {
  // The tree must drop its pointer to this listener before the object goes away.
  tree_.RemoveListener(this);
  if (m_hWnd) DestroyWindow();
}

bool CUISearchLocalContactResultWnd::Create(HWND parent, const std::string& skinFolder) {
  // Stored before CreateEx, since OnCreate reads it to build the image paths while the window is
  // being created.
  skinFolder_ = skinFolder;
  std::string cls = RegisterWndClass(ui::CS_CLASSDC, ui::LoadCursor(ui::IDC_ARROW), 0xE1E1E1);
  return CreateEx(ui::WS_EX_TOOLWINDOW, cls, "SearchLocal", ui::WS_POPUP | ui::WS_BORDER,
                  gdi::RECT{0, 0, kWidth, kHeight}, parent, 0);
}

int CUISearchLocalContactResultWnd::OnCreate(ui::CREATESTRUCT* cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  tree_.m_singleHeightMembers = true;
  tree_.m_enlargeCurrent = false;
  tree_.m_squareAvatar = true;
  tree_.m_checkBoxes = false;
  tree_.m_baseItemHeight = 24;
  tree_.m_checkMargins = gdi::RECT{2, 2, 2, 2};
  // The 1 by 1 rectangle is a placeholder; OnSize gives the tree its real size.
  if (tree_.Create(ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPSIBLINGS | ui::WS_CLIPCHILDREN |
                       LibUIDK::TVS_FULLROWSELECT | LibUIDK::TVS_HASBUTTONS,
                   gdi::RECT{0, 0, 1, 1}, m_hWnd, 1111)) {
    tree_.SetItemHeight(24);
    tree_.SetBkColor(0xFFFFFF);
    tree_.SetDarkText();
    const std::string& s = skinFolder_;
    tree_.SetExpandImage(s + "/tool/expand_collapse.png");
    tree_.SetStateImage(1, s + "/state_online.png");
    tree_.SetStateImage(3, s + "/state_leave.png");
    tree_.SetStateImage(4, s + "/state_busy.png");
    tree_.SetStateImage(6, s + "/state_offline.png");
    // State 0 shares the offline picture with state 6.
    tree_.SetStateImage(0, s + "/state_offline.png");
    tree_.AddListener(this);
  }
  return 0;
}

void CUISearchLocalContactResultWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // A size message can come before the tree exists. The tree keeps a one-pixel margin, and max
  // stops the rectangle from inverting: cx 0 gives a right edge of 1, not -1.
  if (tree_.GetSafeHwnd()) tree_.MoveWindow(gdi::RECT{1, 1, std::max(1, cx - 1), std::max(1, cy - 1)});
}

void CUISearchLocalContactResultWnd::Search(const std::string& text) {
  // An empty text would be found in every non-empty field, so it is turned away here, and the
  // previous results stay in the tree.
  if (!callback_ || text.empty()) return;
  const Needle needle{text, Lower(text), Upper(text)};
  tree_.RemoveAll();
  if (callback_->IsSearchContacts()) {
    for (const auto& [account, record] : contacts_.GetAllContacts()) {
      if (!callback_->IsContactWanted(account) || !needle.Contact(record)) continue;
      if (tree_.FindItem(account)) continue;
      tree_.InsertMember(nullptr, false, account, GetContactDisplayName(record, ""), "",
                         LoadPicture(record.avatarPath), record.presence, record.resource, kEntryIndent);
    }
  }
  if (callback_->IsSearchGroupMembers()) {
    std::map<std::string, GroupInfo> groups;
    contacts_.GetGroups(groups);
    for (const auto& [gid, group] : groups) {
      for (const auto& [account, nick] : group.memberNicks) {
        if (!callback_->IsGroupMemberWanted(gid, account)) continue;
        // Only what the cache holds: a search never waits for the server.
        ContactInfo record = contacts_.GetContactOrAdd(account);
        // The nickname used in this group counts as well, though without its initials.
        if (!needle.Contact(record) && !needle.In(nick)) continue;
        // The group id keeps entries apart: account a in groups g1 and g2 gives "g1|a" and "g2|a",
        // and neither collides with the plain contact entry "a". OnSearchResultSelected receives
        // ids in both forms.
        std::string id = gid + "|" + account;
        if (tree_.FindItem(id)) continue;
        std::string name = GetContactDisplayName(record, gid) + "(群组：" + group.name + ")";
        tree_.InsertMember(nullptr, false, id, name, "", LoadPicture(record.avatarPath), record.presence,
                           record.resource, kEntryIndent);
      }
    }
  }
}

void CUISearchLocalContactResultWnd::OnItemClick(CMemberTree*, MemberTreeItem* record) {
  ShowWindow(ui::SW_HIDE);
  if (record && callback_) callback_->OnSearchResultSelected(record->id);
}
