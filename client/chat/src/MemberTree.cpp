/*
 * Keeps the records behind a skinned tree of chat members and groups in step with the control's
 * items. items_ owns the records and is keyed by views of their own id strings, while a tree item
 * carries a raw pointer to its record; FindLocked starts from an id, RecordLocked from a handle.
 * Setters take the tree's lock, change the record, then redraw and, where a sort key moved,
 * re-sort or mark the siblings unsorted. Two timers, started with the window, repaint blinking and
 * voice-level rows. The lock has to be re-entrant, since methods holding it call others that take
 * it again.
 */
#include "chat/MemberTree.h"

#include <algorithm>

#include "shell/PictureHelpers.h"

namespace {

using Hold = os::CriticalSectionLock;

}  // namespace

CMemberTree::CMemberTree() = default;

CMemberTree::~CMemberTree() {
  // The window goes while this class's members still exist, because OnDestroy works on items_ and
  // the id sets.
  if (m_hWnd) DestroyWindow();
  listeners_.Clear();
}

void CMemberTree::AddListener(IMemberTreeEventListener* listener) { listeners_.Add(listener); }
void CMemberTree::RemoveListener(IMemberTreeEventListener* listener) { listeners_.Remove(listener); }

int CMemberTree::OnCreate(ui::CREATESTRUCT* cs) {
  ModifyStyle(0, LibUIDK::TVS_NOHSCROLL | LibUIDK::TVS_NOTOOLTIPS);
  SetTimer(kJiggleTimer, kJiggleMs);
  SetTimer(kLevelTimer, kLevelMs);
  CSkinTreeCtrl::SetItemHeight(m_baseItemHeight);
  return CSkinTreeCtrl::OnCreate(cs);
}

void CMemberTree::OnDestroy() {
  KillTimer(kJiggleTimer);
  KillTimer(kLevelTimer);
  // The items go before the base tears down, as their data point into records that RemoveAll
  // frees.
  RemoveAll();
  CSkinTreeCtrl::OnDestroy();
}

// ---- records

MemberTreeItem* CMemberTree::FindLocked(const std::string& id) const {
  // The caller holds the tree's lock, and the pointer returned stays owned by items_; it is good
  // only until the record is deleted.
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second.get();
}

// The handle is checked before its data is read, so a handle kept across a deletion gives null
// instead of a pointer to a freed record.
MemberTreeItem* CMemberTree::RecordLocked(HTREEITEM item) const {
  if (!item || !IsItemLocked(item)) return nullptr;
  return reinterpret_cast<MemberTreeItem*>(GetItemData(item));
}

// Returns null when there is no window, the parent handle is unknown, the id is already taken or
// the control refuses the item. The caller gets a pointer to a record that items_ owns.
MemberTreeItem* CMemberTree::InsertMember(HTREEITEM parent, bool isGroup, const std::string& id,
                                          const std::string& name, const std::string& signature,
                                          Picture avatar, int32_t status, const std::string& resource,
                                          int32_t indent, bool noEnlarge, bool admin) {
  if (!m_hWnd) return nullptr;
  Hold hold(TreeLock());
  MemberTreeItem* p = parent ? RecordLocked(parent) : nullptr;
  if (parent && !p) return nullptr;
  if (items_.count(id)) return nullptr;
  auto record = std::make_unique<MemberTreeItem>();
  MemberTreeItem* r = record.get();
  r->indent = indent;
  r->avatar = std::move(avatar);
  r->id = id;
  r->name = name;
  r->signature = signature;
  r->status = status;
  r->resource = resource;
  r->isGroup = isGroup;
  r->noEnlarge = noEnlarge;
  r->admin = admin;
  r->item = InsertItem(id, parent, reinterpret_cast<LPARAM>(r));
  // The record is still held by the local unique_ptr here, so a failed insert frees it and leaves
  // items_ untouched.
  if (!r->item) return nullptr;
  ResetJiggle(*r);
  // Members take two row units and groups one; with m_singleHeightMembers members stay at one and
  // grow only through MoveEnlarge.
  if (!isGroup && !m_singleHeightMembers) SetItemIntegral(r->item, 2);
  // The key views the id inside the heap record, which stays put when the unique_ptr moves.
  // Changing r->id while the entry is in the map would corrupt the lookup; RenameItem shows the
  // way round it.
  items_.emplace(std::string_view(r->id), std::move(record));
  if (p) {
    ++p->childCount;
    if (!IsOfflineStatus(status)) ++p->onlineChildCount;
    r->parent = p;  // the insert has repainted the whole tree
  }
  return r;
}

MemberTreeItem* CMemberTree::InsertMemberUnder(const std::string& parentId, const std::string& id,
                                               const std::string& name, const std::string& signature,
                                               Picture avatar, int32_t status,
                                               const std::string& resource, int32_t indent,
                                               bool noEnlarge, bool admin) {
  // Held over both the lookup and the insert, so the parent cannot be deleted between the two.
  Hold hold(TreeLock());
  MemberTreeItem* parent = FindLocked(parentId);
  if (!parent) return nullptr;
  return InsertMember(parent->item, false, id, name, signature, std::move(avatar), status, resource,
                      indent, noEnlarge, admin);
}

// Keeps the parent's online count right when one child's status changes. Going from offline to
// online adds one and the reverse takes one off, never below zero; a move between two online
// statuses leaves the count alone but still redraws the parent.
void CMemberTree::AdjustOnlineCount(MemberTreeItem* r, int32_t oldStatus, int32_t newStatus) {
  if (!r->parent || oldStatus == newStatus) return;
  if (IsOfflineStatus(oldStatus) && !IsOfflineStatus(newStatus)) ++r->parent->onlineChildCount;
  else if (!IsOfflineStatus(oldStatus) && IsOfflineStatus(newStatus) && r->parent->onlineChildCount > 0)
    --r->parent->onlineChildCount;
  RedrawItem(r->parent->item);
}

void CMemberTree::UpdateMember(const std::string& id, const std::string& name,
                               const std::string& signature, int32_t status) {
  Hold hold(TreeLock());
  MemberTreeItem* r = FindLocked(id);
  if (!r) return;
  r->name = name;
  r->signature = signature;
  // A negative status means "leave it as it is", so a caller can change only the name and
  // signature.
  if (status >= 0 && status != r->status) {
    AdjustOnlineCount(r, r->status, status);
    r->status = status;
  }
  // The new status may rank differently, but the item is not moved here as SetItemStatus does; the
  // sibling list is only marked. A null parent stands for the top level.
  MarkChildrenUnsorted(r->parent ? r->parent->item : nullptr);
  RedrawItem(r->item);
}

void CMemberTree::SetItemNick(const std::string& id, const std::string& text) {
  Hold hold(TreeLock());
  if (MemberTreeItem* r = FindLocked(id)) {
    r->name = text;
    // CompareItems looks at names only to rank groups, so a member's new nick cannot change its
    // place.
    if (r->isGroup) MarkChildrenUnsorted(r->parent ? r->parent->item : nullptr);
    RedrawItem(r->item);
  }
}

void CMemberTree::SetItemSignature(const std::string& id, const std::string& text) {
  Hold hold(TreeLock());
  if (MemberTreeItem* r = FindLocked(id)) {
    r->signature = text;
    RedrawItem(r->item);
  }
}

void CMemberTree::SetItemStatus(const std::string& id, int32_t status, const std::string& resource) {
  Hold hold(TreeLock());
  MemberTreeItem* r = FindLocked(id);
  if (!r) return;
  // Must come before the assignment below, since the old status is read from the record.
  AdjustOnlineCount(r, r->status, status);
  r->status = status;
  r->resource = resource;
  RedrawItem(r->item);
  // Presence is a sort key, so the item may have to move among its siblings; the new value has to
  // be in the record by now.
  ResortItem(r);
}

// A flag that is neither video nor audio sets the speaker mark.
void CMemberTree::SetItemFlag(const std::string& id, Flag flag, bool value) {
  Hold hold(TreeLock());
  MemberTreeItem* r = FindLocked(id);
  if (!r) return;
  (flag == kVideoFlag ? r->video : flag == kAudioFlag ? r->audio : r->speaker) = value;
  RedrawItem(r->item);
}

void CMemberTree::SetAdminFlag(const std::string& id) {
  Hold hold(TreeLock());
  if (MemberTreeItem* r = FindLocked(id)) {
    r->admin = true;
    // An admin who is online sorts ahead of ordinary members, so the order may no longer hold.
    MarkChildrenUnsorted(r->parent ? r->parent->item : nullptr);
    RedrawItem(r->item);
  }
}

void CMemberTree::SetItemBlink(const std::string& id, bool on) {
  Hold hold(TreeLock());
  MemberTreeItem* r = FindLocked(id);
  if (!r) return;
  r->blink = on;
  if (on) {
    // The set holds ids, not pointers, so JiggleTick looks each record up afresh and skips one it
    // cannot find.
    blinking_.insert(id);
  } else {
    blinking_.erase(id);
    ResetJiggle(*r);
  }
  RedrawItem(r->item);
  // Blinking items sort ahead of others, so both switching it on and switching it off can move the
  // row.
  ResortItem(r);
}

void CMemberTree::SetItemAvatar(const std::string& id, Picture avatar) {
  Hold hold(TreeLock());
  if (MemberTreeItem* r = FindLocked(id)) {
    r->avatar = std::move(avatar);
    RedrawItem(r->item);
  }
}

void CMemberTree::SetItemButtons(const std::string& id, std::vector<int32_t> buttons) {
  Hold hold(TreeLock());
  if (MemberTreeItem* r = FindLocked(id)) {
    r->buttons = std::move(buttons);
    RedrawItem(r->item);
  }
}

void CMemberTree::SetVoiceLevel(const std::string& id, int32_t level) {
  Hold hold(TreeLock());
  if (MemberTreeItem* r = FindLocked(id)) {
    // Levels run from 0 to 9 and -1 means none: 12 is stored as 9, while -5 becomes -1 and takes
    // the id out of levelled_, so LevelTick stops repainting the row.
    r->voiceLevel = std::clamp(level, -1, 9);
    if (r->voiceLevel >= 0) levelled_.insert(id);
    else levelled_.erase(id);
    RedrawItem(r->item);
  }
}

// Removes an item with its whole subtree, children first, with the lock held by the caller. Each
// child's own call lowers the counts in r, so r must outlive the loop; its record is freed only by
// the last statement.
void CMemberTree::DeleteLocked(MemberTreeItem* r) {
  const std::string id = r->id;  // the record goes below
  for (HTREEITEM child : GetChildren(r->item))
    if (MemberTreeItem* c = RecordLocked(child)) DeleteLocked(c);
  MemberTreeItem* parent = r->parent;
  // This is the parent's last child, so the parent is collapsed while the child still exists and
  // its expanded flag is cleared to match. Deleting a group of three takes childCount from 3 to 0
  // and collapses it on the third call.
  if (parent && parent->childCount == 1) {
    Expand(parent->item, LibUIDK::TVE_COLLAPSE);
    parent->expanded = false;
  }
  // These handles outlive single calls, so they are dropped before the item they name is gone.
  if (current_ == r->item) current_ = nullptr;
  if (hotItem_ == r->item) hotItem_ = nullptr;
  if (lastClick_ == r->item) lastClick_ = nullptr;
  DeleteItem(r->item);
  // r is still alive here, as only its tree item was deleted, so its status and tick can be taken
  // out of the parent's counts.
  if (parent) {
    if (parent->childCount > 0) --parent->childCount;
    if (!IsOfflineStatus(r->status) && parent->onlineChildCount > 0) --parent->onlineChildCount;
    if (r->checked && parent->checkedChildCount > 0) --parent->checkedChildCount;
    RedrawItem(parent->item);
  }
  blinking_.erase(id);
  levelled_.erase(id);
  // Copies handed out share the avatar, so the record can go at once.
  items_.erase(id);
}

// Returns false, with nothing changed, for an unknown id or, when keepIfChildren is set, for an
// item that still has children.
bool CMemberTree::DeleteMember(const std::string& id, bool keepIfChildren) {
  if (!m_hWnd) return false;
  Hold hold(TreeLock());
  MemberTreeItem* r = FindLocked(id);
  if (!r) return false;
  if (keepIfChildren && !GetChildren(r->item).empty()) return false;
  DeleteLocked(r);
  return true;
}

void CMemberTree::RemoveAll() {
  // Everything goes at once (one item at a time costs a search of its
  // siblings each: a long list's logout).
  Hold hold(TreeLock());
  current_ = nullptr;
  hotItem_ = nullptr;
  lastClick_ = nullptr;
  blinking_.clear();
  levelled_.clear();
  // The items go before the records, because their item data are raw pointers into items_.
  DeleteAllItems();
  items_.clear();
}

// Visits descendants before their parent: a group G holding A and B gives A, B, then G, so a
// callback may delete what it gets. A null parent starts at the top level.
void CMemberTree::EnumPostOrder(HTREEITEM parent, void* context, EnumCallback callback) {
  // The children are listed before the first callback, which may delete the
  // item it gets; one that went meanwhile is passed over.
  for (HTREEITEM item : GetChildren(parent)) {
    if (!IsItemLocked(item)) continue;
    EnumPostOrder(item, context, callback);
    // Checked a second time, because a callback for one of its descendants may have removed this
    // item.
    if (IsItemLocked(item)) callback(this, item, context);
  }
}

void CMemberTree::EnumItems(void* context, EnumCallback callback) {
  Hold hold(TreeLock());
  // The callback runs with the tree's lock held, so slow work in it keeps other threads waiting.
  EnumPostOrder(nullptr, context, callback);
}

void CMemberTree::EnumChildItems(HTREEITEM item, void* context, EnumCallback callback) {
  Hold hold(TreeLock());
  // Only the descendants are reported, not the item itself.
  if (item && IsItemLocked(item)) EnumPostOrder(item, context, callback);
}

// Moves the double height from the old current item to the new one, and does nothing outside
// enlarge mode. Callers run it before they overwrite current_, which supplies the old handle.
void CMemberTree::MoveEnlarge(HTREEITEM from, HTREEITEM to) {
  if (!EnlargeMode()) return;
  // Shrinks the old row first, so it goes back to one unit even when the new item is null, a group
  // or marked noEnlarge.
  if (from && IsItemLocked(from)) SetItemIntegral(from, 1);
  MemberTreeItem* r = RecordLocked(to);
  if (!r) return;
  if (r->parent) r->parent->expanded = true;
  if (!r->isGroup && !r->noEnlarge) SetItemIntegral(to, 2);
}

void CMemberTree::SetCurrentItem(HTREEITEM item) {
  Hold hold(TreeLock());
  // A stale handle is ignored, while null is accepted and clears the current item.
  if (item && !IsItemLocked(item)) return;
  if (item != current_) MoveEnlarge(current_, item);
  current_ = item;
  if (item) EnsureVisible(item);
}

HTREEITEM CMemberTree::GetCurrentItem() const {
  Hold hold(TreeLock());
  return current_;
}

// A negative result puts a first. The rules run in order: placeholder, meeting entry, online
// admins, blinking items, kind of group, presence. An offline admin gets no lead: against an
// online member who is not blinking, the admin rule ties and presence compares 3 with 0, so the
// admin goes after.
int CMemberTree::CompareItems(const MemberTreeItem* a, const MemberTreeItem* b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  // Each rule decides only when the two differ in it, so the order is
  // antisymmetric and a standard sort may use it.
  auto rule = [](bool inA, bool inB) { return inA == inB ? 0 : (inA ? -1 : 1); };
  static constexpr std::string_view kPlaceholder = kPlaceholderItemId;
  static constexpr std::string_view kMeetingEntry = kMeetingEntryItemId;
  if (int c = rule(a->id == kPlaceholder, b->id == kPlaceholder)) return c;
  if (int c = rule(a->id == kMeetingEntry, b->id == kMeetingEntry)) return c;
  if (int c = rule(a->admin && !IsOfflineStatus(a->status), b->admin && !IsOfflineStatus(b->status)))
    return c;
  if (int c = rule(a->blink, b->blink)) return c;
  // Groups come before plain members: the friends group first, then other groups, then strangers.
  auto groupRank = [](const MemberTreeItem* r) {
    if (!r->isGroup) return 3;
    if (r->name == kMyFriendsGroup) return 0;
    if (r->name == kStrangersGroupName) return 2;
    return 1;
  };
  if (int c = groupRank(a) - groupRank(b)) return c < 0 ? -1 : 1;
  auto presenceRank = [](int32_t s) {
    if (IsOfflineStatus(s)) return 3;
    if (s == 1) return 0;
    if (s == 3) return 1;
    if (s == 4) return 2;
    return 0;  // other online values rank with online
  };
  // Status 3 against 4 gives 1 - 2, so 3 goes first. Equal ranks return 0 whatever the names are,
  // so siblings are not ordered by name.
  int c = presenceRank(a->status) - presenceRank(b->status);
  return c == 0 ? 0 : (c < 0 ? -1 : 1);
}

bool CMemberTree::SortChildren(HTREEITEM parent) {
  Hold hold(TreeLock());
  // Null is allowed and sorts the top level; a stale handle fails.
  if (parent && !RecordLocked(parent)) return false;
  return SortChildrenCB(parent, [](LPARAM a, LPARAM b) {
    return CompareItems(reinterpret_cast<MemberTreeItem*>(a), reinterpret_cast<MemberTreeItem*>(b));
  });
}

// The caller holds the lock and has already stored the new key in the record, since the comparison
// reads it from there.
void CMemberTree::ResortItem(MemberTreeItem* record) {
  // One item's key changed: its siblings are sorted again, by a binary
  // search when they were in order before (a presence burst at login would
  // sort each group once per contact otherwise).
  ResortItemCB(record->item, [](LPARAM a, LPARAM b) {
    return CompareItems(reinterpret_cast<MemberTreeItem*>(a), reinterpret_cast<MemberTreeItem*>(b));
  });
}

// The lock ends with the call, so the pointer is good only while nothing deletes the record;
// GetMemberCopy gives a snapshot instead.
MemberTreeItem* CMemberTree::FindMember(const std::string& id) const {
  Hold hold(TreeLock());
  return FindLocked(id);
}

HTREEITEM CMemberTree::FindItem(const std::string& id) const {
  Hold hold(TreeLock());
  MemberTreeItem* r = FindLocked(id);
  return r ? r->item : nullptr;
}

MemberTreeItem* CMemberTree::GetItemRecord(HTREEITEM item) const {
  if (!m_hWnd || !item) return nullptr;
  Hold hold(TreeLock());
  return RecordLocked(item);
}

// On an unknown id it returns false and leaves *out as it was.
bool CMemberTree::GetMemberCopy(const std::string& id, MemberTreeItem* out) const {
  Hold hold(TreeLock());
  MemberTreeItem* r = FindLocked(id);
  if (!r) return false;
  *out = *r;
  return true;
}

bool CMemberTree::RenameItem(const std::string& oldId, const std::string& newId, const std::string& name) {
  Hold hold(TreeLock());
  auto it = items_.find(oldId);
  // Fails when newId is already in use, and that includes newId equal to oldId, so this cannot
  // change the name alone.
  if (it == items_.end() || items_.count(newId)) return false;
  const std::string old = oldId;  // oldId may be the record's own id
  // Taken out of the map first, so that erasing the entry does not free the record.
  std::unique_ptr<MemberTreeItem> record = std::move(it->second);
  items_.erase(it);  // its key views the old id, which changes now
  record->id = newId;
  record->name = name;
  // Both the id and a group's name are sort keys, so the siblings' order may no longer hold.
  MarkChildrenUnsorted(record->parent ? record->parent->item : nullptr);
  if (blinking_.erase(old)) blinking_.insert(newId);
  if (levelled_.erase(old)) levelled_.insert(newId);
  // The record is out of items_ at this point, but the tree item still points to it, so
  // RecordLocked finds it while FindLocked would not. The lock keeps that gap from other threads.
  RedrawItem(record->item);
  const std::string_view key = record->id;
  items_.emplace(key, std::move(record));
  return true;
}

std::string CMemberTree::GetParentId(const std::string& id) const {
  Hold hold(TreeLock());
  MemberTreeItem* r = FindLocked(id);
  // An empty string comes back both for a top-level item and for an unknown id.
  return r && r->parent ? r->parent->id : std::string();
}

std::vector<std::string> CMemberTree::GetChildIds(const std::string& parentId) const {
  Hold hold(TreeLock());
  std::vector<std::string> out;
  HTREEITEM parent = nullptr;
  // An empty parentId asks for the top level; an unknown one gives an empty list.
  if (!parentId.empty()) {
    MemberTreeItem* p = FindLocked(parentId);
    if (!p) return out;
    parent = p->item;
  }
  for (HTREEITEM item : GetChildren(parent))
    if (MemberTreeItem* r = RecordLocked(item)) out.push_back(r->id);
  return out;
}

int32_t CMemberTree::HitTestButton(HTREEITEM item, gdi::POINT pt) const {
  Hold hold(TreeLock());
  MemberTreeItem* r = RecordLocked(item);
  if (!r) return -1;
  // The first rectangle that contains the point wins, and -1 means no button.
  for (const auto& [button, rect] : r->buttonRects)
    if (rect.Contains(pt)) return button;
  return -1;
}

// ---- pictures

Picture CMemberTree::Load(const std::string& path) const {
  std::unique_ptr<gdi::plus::Image> image = LoadImageFromFile(path);
  // GDI+ can hand back an image object whose loading failed, so its status is checked too. The
  // null returned then replaces the old picture in the setters.
  if (!image || image->GetLastStatus() != gdi::plus::Ok) return nullptr;
  return Picture(std::move(image));
}

void CMemberTree::SetStateImage(int32_t status, const std::string& path) {
  // The file is read before the lock is taken, so slow disk access does not block other users of
  // the tree.
  Picture p = Load(path);
  Hold hold(TreeLock());
  stateImages_[status] = std::move(p);
}

void CMemberTree::SetButtonImage(int32_t button, const std::string& path) {
  Picture p = Load(path);
  Hold hold(TreeLock());
  buttonImages_[button] = std::move(p);
}

// Each use defines one setter that loads outside the lock and stores under it.
#define QV_PICTURE_SETTER(Name, member)               \
  void CMemberTree::Name(const std::string& path) {   \
    Picture p = Load(path);                           \
    Hold hold(TreeLock());                            \
    member = std::move(p);                            \
  }
QV_PICTURE_SETTER(SetExpandImage, expandImage_)
QV_PICTURE_SETTER(SetButtonHoverImage, buttonHoverImage_)
QV_PICTURE_SETTER(SetAdminIcon, adminIcon_)
QV_PICTURE_SETTER(SetVideoIcon, videoIcon_)
QV_PICTURE_SETTER(SetAudioIcon, audioIcon_)
QV_PICTURE_SETTER(SetSpeakerIcon, speakerIcon_)
QV_PICTURE_SETTER(SetPCDeviceIcon, pcIcon_)
QV_PICTURE_SETTER(SetPhoneDeviceIcon, phoneIcon_)
QV_PICTURE_SETTER(SetPadDeviceIcon, padIcon_)
#undef QV_PICTURE_SETTER

void CMemberTree::SetCheckImages(const std::string& normal, const std::string& ticked,
                                 const std::string& hover, const std::string& tickedHover) {
  // The four load first and are swapped in under one lock, so no one holding the lock sees a mixed
  // set.
  Picture n = Load(normal), t = Load(ticked), h = Load(hover), th = Load(tickedHover);
  Hold hold(TreeLock());
  checkNormalPicture_ = std::move(n);
  checkTickedPicture_ = std::move(t);
  checkHoverPicture_ = std::move(h);
  checkTickedHoverPicture_ = std::move(th);
}

void CMemberTree::SetStandardPictures(const std::string& skinFolder) {
  const std::string& s = skinFolder;
  SetExpandImage(s + "/tool/expand_collapse.png");
  SetButtonHoverImage(s + "/tool/allbtn_over.png");
  SetCheckImages(s + "/tool/checkbox_normal.png", s + "/tool/checkbox_tick_normal.png",
                 s + "/tool/checkbox_hightlight.png", s + "/tool/checkbox_tick_highlight.png");
  // Only statuses 1, 3, 4 and 6 get a picture here; others need their own SetStateImage call.
  SetStateImage(1, s + "/state_online.png");
  SetStateImage(3, s + "/state_leave.png");
  SetStateImage(4, s + "/state_busy.png");
  SetStateImage(6, s + "/state_offline.png");
}

void CMemberTree::SetDarkText() {
  Hold hold(TreeLock());
  groupNameColour_ = 0x323232;
  memberNameColour_ = 0x323232;
  secondaryColour_ = 0x646464;
}

void CMemberTree::SetItemHeight(int height) {
  {
    Hold hold(TreeLock());
    // Kept as well as applied, because OnCreate passes it to the base again; a height set before
    // the window exists is not lost.
    m_baseItemHeight = height;
  }
  CSkinTreeCtrl::SetItemHeight(height);
}

// ---- timers

void CMemberTree::JiggleTick() {
  Hold hold(TreeLock());
  // Nothing in this loop may add to or remove from blinking_, as SetItemBlink and DeleteLocked do,
  // or the iteration would break.
  for (const std::string& id : blinking_)
    if (MemberTreeItem* r = FindLocked(id)) {
      r->jiggleTick = true;
      RedrawItem(r->item);
    }
}

void CMemberTree::LevelTick() {
  Hold hold(TreeLock());
  for (const std::string& id : levelled_)
    if (MemberTreeItem* r = FindLocked(id); r && !r->isGroup && r->voiceLevel >= 0) RedrawItem(r->item);
}

// Ids other than the two started in OnCreate belong to the base class and must reach it.
void CMemberTree::OnTimer(UINT_PTR id) {
  if (id == kJiggleTimer) JiggleTick();
  else if (id == kLevelTimer) LevelTick();
  else CSkinTreeCtrl::OnTimer(id);
}
