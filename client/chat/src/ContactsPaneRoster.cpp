// The contacts pane's roster: building the friends tree from a snapshot,
// presence, names and pictures of a contact across the three trees, and
// the requests to the contact manager.
#include <chrono>
#include <thread>

#include "PaneManagers.h"
#include "chat/MainMemberListPane.h"
#include "chat/RosterGroups.h"
#include "shell/PictureHelpers.h"
#include "shell/TextConvert.h"

// The strangers name is tested first because it has its own shown text; an empty name becomes
// kMyFriendsGroup. Two roster groups can therefore share one shown name, so callers look a node up
// before they insert it.
std::string ShownRosterGroupName(const std::u16string& name) {
  if (name == im::kStrangersGroup) return kStrangersGroupName;
  // Contacts without a named group stand in the default group.
  if (name.empty()) return kMyFriendsGroup;
  return WideToAnsi(name);
}

// The lists point at the roster's own items, so a caller finishes with the map before it releases
// the roster.
std::map<std::u16string, std::list<im::WideRosterItem*>> ShownRosterGroups(im::WideRoster* roster) {
  std::map<std::u16string, std::list<im::WideRosterItem*>> groups;
  roster->GetGroups(groups);
  // The subscript inserts an empty list when the roster has no strangers group and leaves an
  // existing one alone, so the strangers node is built either way.
  groups[im::kStrangersGroup];
  // An empty unnamed list would otherwise put an empty default group beside the named ones.
  if (auto unnamed = groups.find(std::u16string()); unnamed != groups.end() && unnamed->second.empty())
    groups.erase(unnamed);
  return groups;
}

namespace {

using Hold = SimpleMutexLock;

constexpr auto kRosterRetry = std::chrono::milliseconds(5);

}  // namespace

Picture CUIMainMemberListPane::LoadAvatar(const std::string& path) { return pictures_.Get(path); }

// Blocks its caller: a null roster is asked for again every 5 ms until it arrives, stopping_ is
// set or kRosterWaitSeconds have passed. Giving up leaves rosterLoaded_ false, so the chats in
// pendingChats_ go on waiting.
void CUIMainMemberListPane::LoadRoster() {
  ManagerUse<im::ContactManager> manager(host_.GetManagerRoot(), &im::ManagerBase::GetContactManager);
  if (!manager) return;
  im::WideRoster* roster = manager->GetRoster();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRosterWaitSeconds);
  while (!roster && !stopping_) {
    if (std::chrono::steady_clock::now() > deadline) return;
    std::this_thread::sleep_for(kRosterRetry);
    roster = manager->GetRoster();
  }
  if (!roster) return;
  BuildFriendTree(roster);
  // Released only after the build, which reads names and accounts straight from the roster's
  // items.
  manager->ReleaseRoster(roster);
}

// Works in two passes, group nodes first and contacts second. It can run again on a filled tree:
// existing groups are found by name and AddContactItem skips accounts that already have an item. A
// return caused by stopping_ does not count as a load.
void CUIMainMemberListPane::BuildFriendTree(im::WideRoster* roster) {
  if (!roster || stopping_) return;
  // Numbers the groups in map order, giving the cache the keys "1", "2" and so on.
  int counter = 1;
  const CContactMgr::AvatarStampBatch stamps(contacts_);
  // The tree repaints once the build is done, not once per contact (each
  // repaint would wait for the tree's lock against the build).
  struct DeferredUpdates {
    // Ending the deferral in the destructor covers the early returns too. The lock below lives in
    // an inner scope, so it is released before EndDeferUpdates runs.
    explicit DeferredUpdates(CMemberTree& t) : tree(t) { tree.BeginDeferUpdates(); }
    ~DeferredUpdates() { tree.EndDeferUpdates(); }
    CMemberTree& tree;
  } deferred(friends_);
  {
    // SetContactStatus takes the same lock, so a presence change cannot slip in between reading a
    // contact's record and inserting its item with that presence.
    Hold hold(contactLock_);
    const auto groups = ShownRosterGroups(roster);
    for (const auto& [wide, items] : groups) {
      if (stopping_) return;
      const std::string shown = ShownRosterGroupName(wide);
      if (!friends_.FindMember(shown))
        friends_.InsertMember(nullptr, true, shown, shown, "", nullptr, 6, "", 0);
    }
    // Counts the groups other than strangers. If the roster has the strangers group alone, it
    // stays 0, strangers gets key "1" and the default group is added below with key "2".
    int ordinary = 0;
    for (const auto& [wide, items] : groups) {
      if (stopping_) return;
      const std::string shown = ShownRosterGroupName(wide);
      if (shown != kStrangersGroupName) ++ordinary;
      contacts_.SetRosterGroupName(std::to_string(counter++), shown);
      HTREEITEM group = friends_.FindItem(shown);
      // A node that is not there from the first pass gets a second attempt before its contacts are
      // added.
      if (!group) {
        MemberTreeItem* r = friends_.InsertMember(nullptr, true, shown, shown, "", nullptr, 6, "", 0);
        group = r ? r->item : nullptr;
      }
      for (im::WideRosterItem* item : items) {
        if (stopping_) return;
        const std::string account = item->jid();
        const std::string rosterName = WideToAnsi(item->name());
        // An empty roster name must not overwrite the name the cache already holds.
        if (!rosterName.empty()) contacts_.SetContactName(account, rosterName);
        AddContactItem(account, group, rosterName);
      }
      if (group) friends_.SortChildren(group);
    }
    if (ordinary == 0 && !friends_.FindMember(kMyFriendsGroup)) {
      friends_.InsertMember(nullptr, true, kMyFriendsGroup, kMyFriendsGroup, "", nullptr, 6, "", 0);
      contacts_.SetRosterGroupName(std::to_string(counter++), kMyFriendsGroup);
    }
  }
  friends_.SortChildren(nullptr);
  ++rosterLoads_;
  // exchange returns the former value, so only the first completed load hands the waiting chats
  // over.
  if (!rosterLoaded_.exchange(true)) {
    // Chat messages that came before the first load can name their
    // contact now.
    std::vector<std::string> waiting;
    {
      os::PlainMutexLock hold(pendingLock_);
      // Swapping the list out keeps pendingLock_ short: Queue is called after it has been
      // released.
      waiting.swap(pendingChats_);
    }
    for (std::string& account : waiting) {
      ContactJob job;
      job.kind = JobChatMessage;
      job.id = std::move(account);
      Queue(std::move(job));
    }
  }
}

// Returns false when the account already has an item, so a contact listed in two roster groups
// stands only in the one that comes first in map order. Without a roster name the item shows the
// cached nickname.
bool CUIMainMemberListPane::AddContactItem(const std::string& account, HTREEITEM parent,
                                           const std::string& rosterName) {
  if (stopping_ || friends_.FindItem(account)) return false;
  ContactInfo record = contacts_.GetContactOrAdd(account);
  const std::string shown = rosterName.empty() ? record.nickname : rosterName;
  MemberTreeItem* r = friends_.InsertMember(parent, false, account, shown, "", LoadAvatar(record.avatarPath),
                                            record.presence, record.resource, friends_.m_baseItemHeight);
  if (!r) return false;
  friends_.SetItemButtons(account, {0, 1});
  // A card applied between the read above and the insertion found no item
  // to rename: the item takes the cache's name now.
  if (rosterName.empty()) {
    const ContactInfo now = contacts_.GetContactOrAdd(account);
    if (now.nickname != shown) friends_.SetItemNick(account, now.nickname);
  }
  return true;
}

// Returns the handle of a top-level group, which is created and given a new cache key if missing.
// The handle is looked up again at the end and is null if the insertion failed.
HTREEITEM CUIMainMemberListPane::EnsureFriendGroup(const std::string& group) {
  if (!friends_.FindItem(group)) {
    friends_.InsertMember(nullptr, true, group, group, "", nullptr, 0, "", 0);
    contacts_.SetRosterGroupName(NextRosterGroupKey(), group);
  }
  return friends_.FindItem(group);
}

// Moves a contact by deleting its item and inserting a new one, since AddContactItem refuses an
// account that is still in the tree. The old item is copied first because its name may be needed:
// with an empty remark an item named "Desk" stays "Desk", while an account new to the tree falls
// back to its nickname.
void CUIMainMemberListPane::AddFriendToGroup(const std::string& account, const std::string& group,
                                             const std::string& remark) {
  if (stopping_ || account.empty() || group.empty()) return;
  MemberTreeItem old;
  const bool had = friends_.GetMemberCopy(account, &old);
  if (had) friends_.DeleteMember(account, false);
  AddContactItem(account, EnsureFriendGroup(group), remark.empty() && had ? old.name : remark);
  friends_.SortChildren(nullptr);
}

// The cache changes before the trees, all under contactLock_. An item of the groups tree is
// addressed as group key, bar, account: group "g7" and account "a1" give "g7|a1".
void CUIMainMemberListPane::SetContactStatus(const std::string& account, int presence,
                                             const std::string& resource) {
  if (stopping_) return;
  {
    Hold hold(contactLock_);
    contacts_.SetContactStatus(account, presence, resource);
    friends_.SetItemStatus(account, presence, resource);
    std::map<std::string, GroupInfo> groups;
    contacts_.GetGroups(groups);
    for (const auto& entry : groups) {
      if (stopping_) break;
      groups_.SetItemStatus(entry.first + "|" + account, presence, resource);
    }
  }
  // The top levels are sorted once, a moment after the last of a burst.
  if (m_hWnd) {
    KillTimer(kSortTimer);
    SetTimer(kSortTimer, kSortAfterPresenceMs);
  }
}

// With hasRemark the given name is used in every group. Without it each group works out its own
// display name, because a contact can be called differently from group to group.
void CUIMainMemberListPane::UpdateContactDisplay(const std::string& name, const std::string& account,
                                                 bool hasRemark) {
  if (stopping_) return;
  meeting_.SetItemNick(std::string(kMeetingEntryItemId) + "|" + account, name);
  friends_.SetItemNick(account, name);
  std::map<std::string, GroupInfo> groups;
  contacts_.GetGroups(groups);
  ContactInfo record = contacts_.GetContactOrAdd(account);
  for (const auto& entry : groups) {
    if (stopping_) break;
    groups_.SetItemNick(entry.first + "|" + account,
                        hasRemark ? name : GetContactDisplayName(record, entry.first));
  }
  if (m_hWnd) {
    // The chat host lives on the window thread.
    ui::PostToOwnerThread(m_hWnd, [this, account, name] { host_.RetitleChat(account, name); });
  }
}

void CUIMainMemberListPane::UpdateContactAvatar(const std::string& account, const std::string& path) {
  if (stopping_) return;
  // Loaded once, so the three trees show the same picture.
  const Picture picture = LoadAvatar(path);
  meeting_.SetItemAvatar(std::string(kMeetingEntryItemId) + "|" + account, picture);
  friends_.SetItemAvatar(account, picture);
  std::map<std::string, GroupInfo> groups;
  contacts_.GetGroups(groups);
  ContactInfo record = contacts_.GetContactOrAdd(account);
  for (const auto& entry : groups)
    if (record.groupNicks.count(entry.first)) groups_.SetItemAvatar(entry.first + "|" + account, picture);
}

// A contact in the strangers group is no friend. The answer comes from the current roster without
// waiting, so it is also false while no roster is available. The loops break instead of returning,
// so that ReleaseRoster is reached.
bool CUIMainMemberListPane::IsFriend(const std::string& account) {
  ManagerUse<im::ContactManager> manager(host_.GetManagerRoot(), &im::ManagerBase::GetContactManager);
  if (!manager) return false;
  im::WideRoster* roster = manager->GetRoster();
  if (!roster) return false;
  std::map<std::u16string, std::list<im::WideRosterItem*>> groups;
  roster->GetGroups(groups);
  bool found = false;
  for (const auto& [wide, items] : groups) {
    if (found || stopping_) break;
    if (ShownRosterGroupName(wide) == kStrangersGroupName) continue;
    for (im::WideRosterItem* item : items)
      if (item->jid() == account) {
        found = true;
        break;
      }
  }
  manager->ReleaseRoster(roster);
  return found;
}

// Reads the group from the item's parent in the friends tree, not from the roster; an account
// without such a parent gives an empty string.
std::string CUIMainMemberListPane::RosterGroupOf(const std::string& account) {
  MemberTreeItem group;
  if (!friends_.GetMemberCopy(friends_.GetParentId(account), &group)) return "";
  return group.name;
}

// True means only that the request was accepted; the card is delivered later to this object. The
// stamp is dropped before the request goes out, so a quick answer does not meet the old one.
bool CUIMainMemberListPane::RequestVCard(const std::string& account) {
  if (stopping_) return false;
  contacts_.ForgetAvatarStamp(account);
  ManagerUse<im::ContactManager> manager(host_.GetManagerRoot(), &im::ManagerBase::GetContactManager);
  return manager && manager->FetchVCard(im::UID(account), this) == 0;
}

bool CUIMainMemberListPane::DownloadAvatar(const std::string& account) {
  ManagerUse<im::ContactManager> manager(host_.GetManagerRoot(), &im::ManagerBase::GetContactManager);
  return manager && manager->DownloadAvatarAsync(account) == 0;
}

bool CUIMainMemberListPane::UploadAvatar(const uint8_t* bytes, int count) {
  if (!bytes || count <= 0) return false;
  std::unique_ptr<gdi::plus::Image> image = ImageFromMemory(static_cast<size_t>(count), bytes);
  // Bytes that do not decode are turned away here and never reach the contact manager.
  if (!image || image->GetLastStatus() != gdi::plus::Ok) return false;
  int type = 1;  // JPEG and every format without its own number
  // A PNG is sent as 2 and a GIF as 3, while a BMP keeps 1.
  if (image->GetRawFormat() == gdi::ImageFormat::Png) type = 2;
  else if (image->GetRawFormat() == gdi::ImageFormat::Gif) type = 3;
  ManagerUse<im::ContactManager> manager(host_.GetManagerRoot(), &im::ManagerBase::GetContactManager);
  return manager && manager->UploadAvatarAsync(type, bytes, count) == 0;
}

// After saving, the record is read back from the cache and sent through OnContactInfoChanged, so
// the trees get the path the cache now holds. A count of zero or less is passed on as an empty
// picture.
bool CUIMainMemberListPane::RefreshSelfInfo(const uint8_t* bytes, int count, int64_t stamp) {
  const std::string self = host_.GetSelfAccount();
  contacts_.SaveAvatar(self, bytes, count > 0 ? static_cast<size_t>(count) : 0, stamp);
  ContactInfo record = contacts_.GetContactOrAdd(self);
  OnContactInfoChanged(&record);
  return true;
}

// Changes that arrive before created_ is set are ignored. The name is derived from the record,
// hence hasRemark is false and each group resolves its own; a change to the user's own record also
// renames the account in the host.
void CUIMainMemberListPane::OnContactInfoChanged(ContactInfo* record) {
  if (!record || !created_) return;
  UpdateContactDisplay(GetContactDisplayName(*record, ""), record->key, false);
  UpdateContactAvatar(record->key, record->avatarPath);
  if (!stopping_ && record->key == host_.GetSelfAccount()) host_.SetAccountName(record->nickname);
}

// This and the two queries below return -1 without a manager, otherwise the manager's own result;
// ManagerUse spans the whole call.
int CUIMainMemberListPane::GetVCard(const im::UID& uid, im::WideVCard* vcard, int timeoutMs) {
  ManagerUse<im::ContactManager> manager(host_.GetManagerRoot(), &im::ManagerBase::GetContactManager);
  return manager ? manager->GetVCard(uid, vcard, timeoutMs) : -1;
}

int CUIMainMemberListPane::QueryAvatarInfo(const std::list<std::string>& uids,
                                           std::map<im::UID, int64_t>* stamps, int timeoutMs) {
  ManagerUse<im::ContactManager> manager(host_.GetManagerRoot(), &im::ManagerBase::GetContactManager);
  return manager ? manager->QueryAvatarInfo(uids, stamps, timeoutMs) : -1;
}

int CUIMainMemberListPane::GetGroupInfo(im::Group& group, int timeoutMs) {
  ManagerUse<im::GroupManager> manager(host_.GetManagerRoot(), &im::ManagerBase::GetGroupManager);
  return manager ? manager->GetGroupInfo(group, timeoutMs) : -1;
}
