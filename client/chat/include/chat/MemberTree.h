// CMemberTree: the owner-drawn tree of people and groups used wherever the
// main program lists them (the contacts pane's trees, the local search
// drop-down, the meeting windows' member lists). It keeps one record per
// item (MemberTreeItem) indexed by the item's id text, counts members and
// online members per parent, sorts siblings by a fixed rule, makes unread
// items jiggle, and reports mouse actions to IMemberTreeEventListener. It
// knows nothing of the IM library: owners translate contacts and members
// into items.
//
//   CMemberTree tree;
//   tree.Create(kTreeStyle, rect, parent, 1111);
//   tree.AddListener(this);
//   MemberTreeItem* group = tree.InsertMember(nullptr, true, "friends", "friends", "", nullptr, 6, "", 0);
//   tree.InsertMember(group->item, false, "bob@localhost", "Bob", "", avatar, 1, "windows", 26);
//   tree.SortChildren(group->item);
//
// Threads: the window paints and raises listener events on the thread that
// created it. Item operations may be called on any thread: they change the
// records under the tree's one lock and only queue repaints, so a caller
// never waits for the window's thread. Pointers returned by InsertMember and
// FindMember stay valid until the item is deleted; read or write a record's
// fields under TreeLock() while other threads may change the tree, or use
// GetMemberCopy. Listeners get a copy of the record, on the window's thread,
// with no lock held.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gdi/Font.h"
#include "gdi/Plus.h"
#include "os/ListenerList.h"
#include "skin/SkinTreeCtrl.h"

using LibUIDK::HTREEITEM;
using Picture = std::shared_ptr<gdi::plus::Image>;

// Marks placeholder items: sorted first, never painted, never selectable.
inline constexpr char kPlaceholderItemId[] = "<<@@>>/\\<<**>>";
// The contacts pane's built-in meeting entry; sorted right after placeholders.
inline constexpr char kMeetingEntryItemId[] = "{AA3F61C1-2E88-4dfe-AAF6-FDF196E53F2F}";
// Roster group names with a fixed place among the groups.
inline constexpr char kMyFriendsGroup[] = "我的好友";
inline constexpr char kStrangersGroupName[] = "陌生人";

// The window style the owners create trees with.
inline constexpr ui::DWORD kMemberTreeStyle = 0x56001001;

// A record's id is its key in the tree: only CMemberTree::RenameItem
// changes it.
struct MemberTreeItem {
  HTREEITEM item = nullptr;
  int32_t indent = 0;
  // Shared with the copies handed to listeners, so a copy never outlives
  // its picture.
  Picture avatar;
  std::string id;
  std::string name;
  std::string signature;
  int32_t status = 6;  // 0 and 6 offline; 1 online, 3 away, 4 busy
  std::string resource;
  bool isGroup = false;
  uint32_t childCount = 0;
  uint32_t onlineChildCount = 0;
  std::vector<int32_t> buttons;
  bool expanded = false;
  std::map<int32_t, gdi::RECT> buttonRects;
  gdi::RECT avatarRect{};
  gdi::RECT jiggle{};  // insets of the avatar square: left, top, right, bottom
  bool blink = false;
  int32_t jigglePhase = 0;
  bool jiggleTick = false;
  bool checked = false;
  gdi::RECT checkRect{};
  uint32_t checkedChildCount = 0;
  bool noEnlarge = false;
  bool admin = false;
  int32_t voiceLevel = -1;
  int32_t videoWindow = 0;
  bool video = false;
  bool audio = false;
  bool speaker = false;
  MemberTreeItem* parent = nullptr;
};

inline bool IsOfflineStatus(int32_t status) { return status == 0 || status == 6; }

class CMemberTree;

// Mouse actions on a tree, on the tree window's thread. `record` is a copy
// that lives only during the call.
class IMemberTreeEventListener {
 public:
  virtual void OnItemClick(CMemberTree*, MemberTreeItem*) {}
  virtual void OnItemDblClick(CMemberTree*, MemberTreeItem*) {}
  // record is null for a right click outside every item.
  virtual void OnItemRClick(CMemberTree*, MemberTreeItem*) {}
  virtual void OnItemHover(CMemberTree*, MemberTreeItem*) {}
  virtual void OnItemLeave(CMemberTree*, MemberTreeItem*) {}
  virtual void OnButtonHover(CMemberTree*, int32_t, MemberTreeItem*) {}
  virtual void OnButtonLeave(CMemberTree*, int32_t, MemberTreeItem*) {}
  virtual void OnButtonClick(CMemberTree*, int32_t, MemberTreeItem*) {}
  virtual void OnAvatarHover(CMemberTree*, MemberTreeItem*) {}
  virtual void OnAvatarLeave(CMemberTree*, MemberTreeItem*) {}
  virtual void OnAvatarClick(CMemberTree*, MemberTreeItem*) {}
  virtual void OnItemCheckChanged(CMemberTree*, MemberTreeItem*) {}
  virtual void OnCheckHover(CMemberTree*, MemberTreeItem*) {}
  virtual void OnCheckLeave(CMemberTree*, MemberTreeItem*) {}

 protected:
  ~IMemberTreeEventListener() = default;
};

class CMemberTree : public LibUIDK::CSkinTreeCtrl {
 public:
  static constexpr UINT_PTR kJiggleTimer = 1;
  static constexpr UINT kJiggleMs = 300;
  static constexpr UINT_PTR kLevelTimer = 2;
  static constexpr UINT kLevelMs = 50;

  CMemberTree();
  ~CMemberTree() override;

  // ---- settings, written by the owner right after creating the window
  bool m_squareAvatar = true;
  bool m_enlargeCurrent = false;
  bool m_singleHeightMembers = true;
  bool m_groupToggleOnAnyClick = true;
  bool m_checkBoxes = false;
  int m_baseItemHeight = 25;
  gdi::RECT m_checkMargins{5, 5, 5, 5};
  int m_maxGroupNameWidth = 0;  // pixels; 0 no limit

  void AddListener(IMemberTreeEventListener* listener);
  void RemoveListener(IMemberTreeEventListener* listener);

  // ---- items
  // Appends an item (not sorted); null when the window does not exist or
  // the id is already in the tree. The tree takes the avatar.
  MemberTreeItem* InsertMember(HTREEITEM parent, bool isGroup, const std::string& id,
                               const std::string& name, const std::string& signature, Picture avatar,
                               int32_t status, const std::string& resource, int32_t indent,
                               bool noEnlarge = false, bool admin = false);
  MemberTreeItem* InsertMemberUnder(const std::string& parentId, const std::string& id,
                                    const std::string& name, const std::string& signature,
                                    Picture avatar, int32_t status, const std::string& resource,
                                    int32_t indent, bool noEnlarge = false, bool admin = false);
  // status < 0 keeps the status.
  void UpdateMember(const std::string& id, const std::string& name, const std::string& signature,
                    int32_t status);
  void SetItemNick(const std::string& id, const std::string& text);
  void SetItemSignature(const std::string& id, const std::string& text);
  void SetItemStatus(const std::string& id, int32_t status, const std::string& resource);
  enum Flag { kVideoFlag, kAudioFlag, kSpeakerFlag };
  void SetItemFlag(const std::string& id, Flag flag, bool value);
  void SetAdminFlag(const std::string& id);
  void SetItemBlink(const std::string& id, bool on);
  // Replaces the item's avatar (null clears it) and repaints.
  void SetItemAvatar(const std::string& id, Picture avatar);
  void SetItemButtons(const std::string& id, std::vector<int32_t> buttons);
  void SetVoiceLevel(const std::string& id, int32_t level);
  // False when the window does not exist, the id is unknown, or the item
  // has children and keepIfChildren is set.
  bool DeleteMember(const std::string& id, bool keepIfChildren);
  void RemoveAll();
  void SetCurrentItem(HTREEITEM item);
  HTREEITEM GetCurrentItem() const;
  bool SortChildren(HTREEITEM parent);

  MemberTreeItem* FindMember(const std::string& id) const;
  HTREEITEM FindItem(const std::string& id) const;
  MemberTreeItem* GetItemRecord(HTREEITEM item) const;
  // A copy of the record; false when the id is unknown.
  bool GetMemberCopy(const std::string& id, MemberTreeItem* out) const;
  // Gives an item a new id (and name): false when the old id is unknown or
  // the new one taken.
  bool RenameItem(const std::string& oldId, const std::string& newId, const std::string& name);
  // The id of the item's parent; "" for a top-level or unknown item.
  std::string GetParentId(const std::string& id) const;
  // Ids of the children of parentId ("" the top level), in order.
  std::vector<std::string> GetChildIds(const std::string& parentId) const;

  using EnumCallback = void (*)(CMemberTree* tree, HTREEITEM item, void* context);
  // Post-order walks (children before their parent); the callback may
  // delete the item it gets.
  void EnumItems(void* context, EnumCallback callback);
  void EnumChildItems(HTREEITEM item, void* context, EnumCallback callback);

  void RedrawMember(HTREEITEM item) { RedrawItem(item); }
  int32_t HitTestButton(HTREEITEM item, gdi::POINT pt) const;

  // Negative: a sorts before b. An order: antisymmetric, 0 on ties.
  static int CompareItems(const MemberTreeItem* a, const MemberTreeItem* b);

  // ---- pictures and looks (paths; a picture that fails to load leaves its
  // slot empty)
  void SetStateImage(int32_t status, const std::string& path);
  void SetButtonImage(int32_t button, const std::string& path);
  void SetExpandImage(const std::string& path);
  void SetButtonHoverImage(const std::string& path);
  void SetCheckImages(const std::string& normal, const std::string& ticked, const std::string& hover,
                      const std::string& tickedHover);
  void SetAdminIcon(const std::string& path);
  void SetVideoIcon(const std::string& path);
  void SetAudioIcon(const std::string& path);
  void SetSpeakerIcon(const std::string& path);
  void SetPCDeviceIcon(const std::string& path);
  void SetPhoneDeviceIcon(const std::string& path);
  void SetPadDeviceIcon(const std::string& path);
  // The pictures every tree of the main program shows, from the skin
  // folder: the expander, the row highlight, the four check boxes and the
  // presence marks of 1, 3, 4 and 6.
  void SetStandardPictures(const std::string& skinFolder);
  void SetDarkText();
  void SetItemHeight(int height);

  // Colours (COLORREF), readable for tests and owners.
  gdi::COLORREF GroupNameColour() const { return groupNameColour_; }
  gdi::COLORREF MemberNameColour() const { return memberNameColour_; }
  gdi::COLORREF SecondaryColour() const { return secondaryColour_; }
  static constexpr gdi::COLORREF kHoverFill = 0xFAE1C3;
  static constexpr gdi::COLORREF kCurrentFill = 0xCDF0FA;
  static constexpr gdi::COLORREF kLevelGreen = 0x009B00;

  // The timer steps, callable directly by tests.
  void JiggleTick();
  void LevelTick();

 protected:
  void DrawItem(gdi::DC& dc, HTREEITEM item) override;
  void BeginPaintPass(gdi::DC& dc, const gdi::RECT& client) override;

  // Listener notices (window thread).
  virtual void NotifyItemClick(HTREEITEM item);
  virtual void NotifyItemDblClick(HTREEITEM item);
  virtual void NotifyItemRClick(HTREEITEM item);
  virtual void NotifyItemHover(HTREEITEM item);
  virtual void NotifyItemLeave(HTREEITEM item);
  virtual void NotifyButtonHover(HTREEITEM item, int32_t button);
  virtual void NotifyButtonLeave(HTREEITEM item, int32_t button);
  virtual void NotifyButtonClick(HTREEITEM item, int32_t button);
  virtual void NotifyAvatarHover(HTREEITEM item);
  virtual void NotifyAvatarLeave(HTREEITEM item);
  virtual void NotifyAvatarClick(HTREEITEM item);
  virtual void NotifyCheckChanged(HTREEITEM item);
  virtual void NotifyCheckHover(HTREEITEM item);
  virtual void NotifyCheckLeave(HTREEITEM item);

  // Painting steps, called with the tree's lock held.
  using Graphics = gdi::plus::Graphics;
  virtual void DrawItemBackground(gdi::DC& dc, Graphics& g, HTREEITEM item, MemberTreeItem& r,
                                  gdi::RECT& rc);
  virtual void DrawExpandArrow(gdi::DC& dc, Graphics& g, HTREEITEM item, MemberTreeItem& r,
                               gdi::RECT& rc);
  virtual void DrawAvatar(gdi::DC& dc, Graphics& g, HTREEITEM item, MemberTreeItem& r,
                          gdi::RECT& rc);
  virtual void DrawCheckBox(gdi::DC& dc, Graphics& g, HTREEITEM item, MemberTreeItem& r,
                            gdi::RECT& rc);
  virtual void DrawItemText(gdi::DC& dc, Graphics& g, HTREEITEM item, MemberTreeItem& r,
                            gdi::RECT& rc);
  virtual void DrawButtons(gdi::DC& dc, Graphics& g, HTREEITEM item, MemberTreeItem& r,
                           gdi::RECT& rc);
  virtual void DrawLevelMeter(gdi::DC& dc, Graphics& g, HTREEITEM item, MemberTreeItem& r,
                              gdi::RECT& rc);

  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnDestroy() override;
  void OnTimer(UINT_PTR id) override;
  void OnMouseMove(UINT flags, gdi::POINT pt) override;
  void OnLButtonDown(UINT flags, gdi::POINT pt) override;
  void OnLButtonUp(UINT flags, gdi::POINT pt) override;
  void OnMouseLeave() override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void ResortItem(MemberTreeItem* record);
  MemberTreeItem* FindLocked(const std::string& id) const;
  MemberTreeItem* RecordLocked(HTREEITEM item) const;
  bool IsPlaceholder(HTREEITEM item) const;
  void DeleteLocked(MemberTreeItem* record);
  void EnumPostOrder(HTREEITEM parent, void* context, EnumCallback callback);
  void AdjustOnlineCount(MemberTreeItem* record, int32_t oldStatus, int32_t newStatus);
  void PropagateCheck(HTREEITEM item);
  bool EnlargeMode() const { return m_singleHeightMembers && m_enlargeCurrent; }
  void MoveEnlarge(HTREEITEM from, HTREEITEM to);
  template <class Fn>
  void Notify(HTREEITEM item, Fn&& fn);
  Picture Load(const std::string& path) const;
  void ResetJiggle(MemberTreeItem& r) const;
  gdi::RECT CheckSquare(const gdi::RECT& text) const;
  void OnRButtonDown(gdi::POINT pt);
  void OnLButtonDblClk(gdi::POINT pt);
  void OnKeyDown(int key);

  // All records by id (looked up by id only, never walked in order:
  // hashed; the key is a view of the record's own id, which only
  // RenameItem changes); the blinking ones; those with a voice level, which
  // the level timer repaints (not every item of a long list). Under
  // TreeLock().
  std::unordered_map<std::string_view, std::unique_ptr<MemberTreeItem>> items_;
  std::set<std::string> blinking_;
  std::set<std::string> levelled_;

  std::map<int32_t, Picture> stateImages_;
  std::map<int32_t, Picture> buttonImages_;
  Picture expandImage_, buttonHoverImage_;
  Picture checkNormalPicture_, checkTickedPicture_, checkHoverPicture_, checkTickedHoverPicture_;
  Picture adminIcon_, videoIcon_, audioIcon_, speakerIcon_;
  Picture pcIcon_, phoneIcon_, padIcon_;

  gdi::Font groupFont_, memberFont_, secondaryFont_;
  gdi::COLORREF groupNameColour_ = 0xC8C8C8;
  gdi::COLORREF memberNameColour_ = 0xC8C8C8;
  gdi::COLORREF secondaryColour_ = 0x969696;

  // Mouse state (window thread only).
  HTREEITEM hotItem_ = nullptr;
  HTREEITEM current_ = nullptr;
  int32_t hotButton_ = -1;
  bool pressed_ = false;
  bool checkHover_ = false;
  bool avatarHover_ = false;
  bool tracking_ = false;
  HTREEITEM lastClick_ = nullptr;

  // Fires on the tree window's thread.
  os::ListenerList<IMemberTreeEventListener> listeners_;
};
