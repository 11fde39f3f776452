// The skin kit's tree control: items appended under a parent, opened and
// closed, one selection, items of one or more rows' height, children sorted
// by a comparison the owner gives, and a paint loop that hands every visible
// item to the virtual item painter on a double-buffered surface.
//
//   class CMyTree : public LibUIDK::CSkinTreeCtrl {
//     void DrawItem(gdi::DC& dc, HTREEITEM item) override { ... GetItemRect ... }
//   };
//   tree.Create(ui::WS_CHILD | ui::WS_VISIBLE, rect, parent, 1111);
//   HTREEITEM group = tree.InsertItem("friends", nullptr, 0);
//   tree.InsertItem("bob", group, reinterpret_cast<LPARAM>(record));
//
// Threads: the window and its paint loop belong to the thread that created
// it; the item operations may be called on any thread. The item model is
// guarded by the tree's one lock (TreeLock), which the paint loop also holds
// while it calls DrawItem, so a derived tree may keep its own per-item data
// under the same lock. Item operations only queue repaints; they never wait
// for the window's thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "gdi/DC.h"
#include "mfc/Wnd.h"
#include "os/Sync.h"
#include "skin/SkinScrollBar.h"

namespace LibUIDK {

struct TreeNode;
using HTREEITEM = TreeNode*;

enum : ui::DWORD {
  TVS_HASBUTTONS = 0x0001,
  TVS_NOTOOLTIPS = 0x0080,
  TVS_FULLROWSELECT = 0x1000,
  TVS_NOHSCROLL = 0x8000,
};
enum : UINT { TVE_COLLAPSE = 1, TVE_EXPAND = 2, TVE_TOGGLE = 3 };

class CSkinTreeCtrl : public CWnd {
 public:
  // Negative: a before b. Called with the tree's lock held.
  using CompareFunc = std::function<int(LPARAM a, LPARAM b)>;

  CSkinTreeCtrl();
  ~CSkinTreeCtrl() override;

  bool Create(ui::DWORD style, const gdi::RECT& rect, HWND parent, UINT id);

  // Appends an item as the last child of parent (top level when null); null
  // when parent is not an item of this tree.
  HTREEITEM InsertItem(const std::string& text, HTREEITEM parent, LPARAM data);
  // Deletes the item and everything under it; false for an unknown item.
  bool DeleteItem(HTREEITEM item);
  void DeleteAllItems();
  bool IsItem(HTREEITEM item) const;

  HTREEITEM GetRootItem() const;  // the first top-level item
  HTREEITEM GetChildItem(HTREEITEM item) const;  // null: the first top-level item
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
  HTREEITEM GetParentItem(HTREEITEM item) const;
  // The children of item (top level when null), in order.
  std::vector<HTREEITEM> GetChildren(HTREEITEM item) const;
  size_t GetCount() const;

  LPARAM GetItemData(HTREEITEM item) const;
  std::string GetItemText(HTREEITEM item) const;

  bool Expand(HTREEITEM item, UINT code);
  bool IsExpanded(HTREEITEM item) const;
  // Height of the item in rows of the base item height (1 or more).
  void SetItemIntegral(HTREEITEM item, int rows);
  int GetItemIntegral(HTREEITEM item) const;

  HTREEITEM GetSelectedItem() const;
  bool SelectItem(HTREEITEM item);  // null clears the selection
  // Scrolls so that the whole item shows (its ancestors are opened).
  void EnsureVisible(HTREEITEM item);

  // Sorts the children of parent (top level when null) by compare, keeping
  // the order of items that compare equal; not recursive.
  bool SortChildrenCB(HTREEITEM parent, const CompareFunc& compare);
  // The same order SortChildrenCB(item's parent) gives after item's own sort
  // key changed, found by a binary search instead of a whole sort when the
  // siblings were sorted by compare and have not changed since but for
  // item; otherwise a whole sort.
  bool ResortItemCB(HTREEITEM item, const CompareFunc& compare);
  // For owners: the sort keys of parent's children (top level when null)
  // changed without a sort, so the next ResortItemCB sorts them whole.
  void MarkChildrenUnsorted(HTREEITEM parent);

  // A run of many item changes (a presence burst): between BeginDeferUpdates
  // and the matching EndDeferUpdates, ResortItemCB only notes the item's
  // siblings and repaints are only noted; the last EndDeferUpdates sorts
  // each noted list of siblings whole, once, and repaints once. Without it
  // a burst of n changes to one list of n siblings costs n searches of that
  // list and n repaints. Readers meanwhile may see the changed items where
  // they stood, and repaints any thread asks for meanwhile wait for the
  // end: keep runs short. Any thread; calls nest.
  void BeginDeferUpdates();
  void EndDeferUpdates();

  // The item under a client point, or null.
  HTREEITEM HitTest(gdi::POINT pt) const;
  // The item's rectangle in client coordinates; false when it is not shown
  // (unknown, or under a closed parent).
  bool GetItemRect(HTREEITEM item, gdi::RECT* rect) const;
  // The items that meet the client area now, top to bottom.
  std::vector<HTREEITEM> GetVisibleItems() const;

  void SetItemHeight(int height);
  int GetItemHeight() const;
  void SetBkColor(gdi::COLORREF colour);
  gdi::COLORREF GetBkColor() const;

  // The scroll offset in pixels (0 shows the first item at the top).
  int GetScrollOffset() const;
  void SetScrollOffset(int pixels);
  // The skinned vertical scroll bar along the right edge (the window must
  // exist; call on the window's thread). Once on, the bar shows whenever the
  // shown items are taller than the client area, and the items then leave
  // its width free. Its pictures and sizes are set through GetSkinScrollBar.
  void EnableSkinScrollBar(bool on);
  // The bar, or null while it was never switched on.
  CSkinScrollBar* GetSkinScrollBar() { return bar_.get(); }
  // Repaints the item's row (without erasing); nothing for an item not shown.
  void RedrawItem(HTREEITEM item);

  // The tree's one lock; derived trees guard their per-item data with it.
  os::CriticalSection& TreeLock() const { return lock_; }

 protected:
  // Paints one visible item; called by the paint loop for each visible item
  // in order, with the tree's lock held, on the window's thread.
  virtual void DrawItem(gdi::DC& dc, HTREEITEM item);
  // Called once per paint pass before the first item, with the lock held.
  virtual void BeginPaintPass(gdi::DC& dc, const gdi::RECT& client);

  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  // The lock must be held by the caller.
  bool IsItemLocked(HTREEITEM item) const;
  int ContentHeightLocked() const;
  void VisitShownLocked(const std::function<bool(HTREEITEM, int top, int height)>& visit) const;
  int ClampScrollLocked(int offset) const;
  // Width the items take: the client width less a shown scroll bar.
  int ItemWidthLocked() const;

 private:
  void FreeSubtreeLocked(TreeNode* node);
  std::vector<std::unique_ptr<TreeNode>>& SiblingsLocked(TreeNode* parent);
  const std::vector<std::unique_ptr<TreeNode>>& SiblingsLocked(TreeNode* parent) const;
  // Whether parent's children are known to be in their sorted order.
  bool& SortedLocked(TreeNode* parent);
  void InvalidateAll() const;
  // Shows, places and fills the scroll bar from the tree's state (window
  // thread).
  void SyncScrollBar();
  void OnScroll(UINT code);

  mutable os::CriticalSection lock_;
  // Deferred updates (under lock_): how many runs are open, the sibling
  // lists to sort at their end with the comparison last given for each
  // (null: the top level), and whether a repaint is owed.
  int deferDepth_ = 0;
  std::vector<std::pair<TreeNode*, CompareFunc>> deferredSorts_;
  mutable bool deferredRepaint_ = false;
  std::vector<std::unique_ptr<TreeNode>> roots_;
  bool rootsSorted_ = false;
  std::unordered_set<const TreeNode*> live_;
  TreeNode* selected_ = nullptr;
  int itemHeight_ = 20;
  gdi::COLORREF background_ = 0xFFFFFF;
  int scroll_ = 0;
  bool barOn_ = false;
  int barThickness_ = 0;  // the bar's thickness, read under the lock
  std::unique_ptr<CSkinScrollBar> bar_;
  gdi::RECT barRect_{};  // used on the window's thread only
};

}  // namespace LibUIDK
