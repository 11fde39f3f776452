/*
 * Keeps a tree of text items and shows the rows whose ancestors are expanded, scrolled by a pixel
 * offset. Handles are raw TreeNode pointers, so a passed handle is looked up in live_ under lock_
 * before it is followed. Row positions are not stored: VisitShownLocked works them out on each
 * walk, for hit testing, clamping and painting alike. A change is typically made under lock_ and
 * followed by InvalidateAll, which asks for a repaint or, inside a BeginDeferUpdates batch, notes
 * one for EndDeferUpdates. The lock must be re-entrant, as OnPaint holds it while calling methods
 * that take it again.
 */
#include "skin/SkinTreeCtrl.h"

#include <algorithm>
#include <mutex>

#include "gdi/Bitmap.h"
#include "skin/UIWnd.h"

namespace LibUIDK {

// One item, owned by its parent's children list, or by roots_ when parent is null. Sorting or
// growing a list moves the unique_ptrs and not the nodes, so handles stay valid.
struct TreeNode {
  std::string text;
  LPARAM data = 0;
  TreeNode* parent = nullptr;
  std::vector<std::unique_ptr<TreeNode>> children;
  bool expanded = false;
  // Height in units of itemHeight_, at least 1: with 3 and an item height of 20 the row is 60
  // pixels tall.
  int integral = 1;
  // True while the children are known to be in sorted order, which lets ResortItemCB move one item
  // instead of sorting the list.
  bool childrenSorted = false;
};

namespace {

using Hold = os::CriticalSectionLock;

constexpr int kWheelStepRows = 3;  // rows scrolled per wheel notch

}  // namespace

CSkinTreeCtrl::CSkinTreeCtrl() = default;

CSkinTreeCtrl::~CSkinTreeCtrl() {
  if (m_hWnd) DestroyWindow();
}

bool CSkinTreeCtrl::Create(ui::DWORD style, const gdi::RECT& rect, HWND parent, UINT id) {
  return CreateEx(0, RegisterWndClass(ui::CS_DBLCLKS, ui::LoadCursor(ui::IDC_ARROW), std::nullopt), "",
                  style, rect, parent, id);
}

bool CSkinTreeCtrl::IsItemLocked(HTREEITEM item) const { return item && live_.count(item) != 0; }

bool CSkinTreeCtrl::IsItem(HTREEITEM item) const {
  Hold hold(lock_);
  return IsItemLocked(item);
}

std::vector<std::unique_ptr<TreeNode>>& CSkinTreeCtrl::SiblingsLocked(TreeNode* parent) {
  return parent ? parent->children : roots_;
}

const std::vector<std::unique_ptr<TreeNode>>& CSkinTreeCtrl::SiblingsLocked(TreeNode* parent) const {
  return parent ? parent->children : roots_;
}

bool& CSkinTreeCtrl::SortedLocked(TreeNode* parent) {
  return parent ? parent->childrenSorted : rootsSorted_;
}

HTREEITEM CSkinTreeCtrl::InsertItem(const std::string& text, HTREEITEM parent, LPARAM data) {
  TreeNode* node = nullptr;
  {
    Hold hold(lock_);
    if (parent && !IsItemLocked(parent)) return nullptr;
    auto owned = std::make_unique<TreeNode>();
    owned->text = text;
    owned->data = data;
    owned->parent = parent;
    node = owned.get();
    auto& siblings = SiblingsLocked(parent);
    siblings.push_back(std::move(owned));
    // Appending may break the order, so the list counts as sorted just when the new item is alone
    // in it.
    SortedLocked(parent) = siblings.size() == 1;
    live_.insert(node);
  }
  InvalidateAll();
  return node;
}

// Takes the subtree's handles out of live_ and clears a selection inside it. The memory goes
// later, when the caller erases the owning unique_ptr, so this must run before that erase.
void CSkinTreeCtrl::FreeSubtreeLocked(TreeNode* node) {
  for (auto& child : node->children) FreeSubtreeLocked(child.get());
  if (selected_ == node) selected_ = nullptr;
  live_.erase(node);
}

bool CSkinTreeCtrl::DeleteItem(HTREEITEM item) {
  {
    Hold hold(lock_);
    if (!IsItemLocked(item)) return false;
    FreeSubtreeLocked(item);
    auto& siblings = SiblingsLocked(item->parent);
    siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                                [item](const auto& n) { return n.get() == item; }));
    scroll_ = ClampScrollLocked(scroll_);
  }
  InvalidateAll();
  return true;
}

void CSkinTreeCtrl::DeleteAllItems() {
  {
    Hold hold(lock_);
    roots_.clear();
    live_.clear();
    selected_ = nullptr;
    scroll_ = 0;
  }
  InvalidateAll();
}

HTREEITEM CSkinTreeCtrl::GetRootItem() const { return GetChildItem(nullptr); }

HTREEITEM CSkinTreeCtrl::GetChildItem(HTREEITEM item) const {
  Hold hold(lock_);
  if (item && !IsItemLocked(item)) return nullptr;
  const auto& list = SiblingsLocked(item);
  return list.empty() ? nullptr : list.front().get();
}

HTREEITEM CSkinTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
  Hold hold(lock_);
  if (!IsItemLocked(item)) return nullptr;
  const auto& list = SiblingsLocked(item->parent);
  for (size_t i = 0; i + 1 < list.size(); ++i)
    if (list[i].get() == item) return list[i + 1].get();
  return nullptr;
}

HTREEITEM CSkinTreeCtrl::GetParentItem(HTREEITEM item) const {
  Hold hold(lock_);
  return IsItemLocked(item) ? item->parent : nullptr;
}

std::vector<HTREEITEM> CSkinTreeCtrl::GetChildren(HTREEITEM item) const {
  Hold hold(lock_);
  std::vector<HTREEITEM> out;
  if (item && !IsItemLocked(item)) return out;
  for (const auto& n : SiblingsLocked(item)) out.push_back(n.get());
  return out;
}

size_t CSkinTreeCtrl::GetCount() const {
  Hold hold(lock_);
  return live_.size();
}

LPARAM CSkinTreeCtrl::GetItemData(HTREEITEM item) const {
  Hold hold(lock_);
  return IsItemLocked(item) ? item->data : 0;
}

std::string CSkinTreeCtrl::GetItemText(HTREEITEM item) const {
  Hold hold(lock_);
  return IsItemLocked(item) ? item->text : std::string();
}

bool CSkinTreeCtrl::Expand(HTREEITEM item, UINT code) {
  {
    Hold hold(lock_);
    if (!IsItemLocked(item)) return false;
    bool open = code == TVE_EXPAND || (code == TVE_TOGGLE && !item->expanded);
    if (code != TVE_EXPAND && code != TVE_COLLAPSE && code != TVE_TOGGLE) return false;
    item->expanded = open;
    scroll_ = ClampScrollLocked(scroll_);
  }
  InvalidateAll();
  return true;
}

bool CSkinTreeCtrl::IsExpanded(HTREEITEM item) const {
  Hold hold(lock_);
  return IsItemLocked(item) && item->expanded;
}

void CSkinTreeCtrl::SetItemIntegral(HTREEITEM item, int rows) {
  {
    Hold hold(lock_);
    if (!IsItemLocked(item) || rows < 1) return;
    item->integral = rows;
  }
  InvalidateAll();
}

int CSkinTreeCtrl::GetItemIntegral(HTREEITEM item) const {
  Hold hold(lock_);
  return IsItemLocked(item) ? item->integral : 0;
}

HTREEITEM CSkinTreeCtrl::GetSelectedItem() const {
  Hold hold(lock_);
  return selected_;
}

bool CSkinTreeCtrl::SelectItem(HTREEITEM item) {
  {
    Hold hold(lock_);
    if (item && !IsItemLocked(item)) return false;
    selected_ = item;
  }
  InvalidateAll();
  return true;
}

// Walks the shown rows from top to bottom, a parent before its children, passing the row's top in
// client coordinates and its height. A false from visit ends the whole walk, nested levels
// included. With scroll_ 30, itemHeight_ 20 and two roots of integral 1 and 2, visit gets top -30,
// height 20 and then top -10, height 40. The caller must hold lock_, and visit must not change the
// lists.
void CSkinTreeCtrl::VisitShownLocked(
    const std::function<bool(HTREEITEM, int top, int height)>& visit) const {
  int y = -scroll_;
  std::function<bool(const std::vector<std::unique_ptr<TreeNode>>&)> walk =
      [&](const std::vector<std::unique_ptr<TreeNode>>& list) {
        for (const auto& n : list) {
          int h = itemHeight_ * n->integral;
          if (!visit(n.get(), y, h)) return false;
          y += h;
          if (n->expanded && !walk(n->children)) return false;
        }
        return true;
      };
  walk(roots_);
}

int CSkinTreeCtrl::ContentHeightLocked() const {
  int bottom = -scroll_;
  VisitShownLocked([&](HTREEITEM, int top, int h) {
    bottom = top + h;
    return true;
  });
  return bottom + scroll_;
}

// Lets the last row come up to the bottom of the view but no higher: content 500 and view 200
// allow offsets from 0 to 300. Content shorter than the view gives 0.
int CSkinTreeCtrl::ClampScrollLocked(int offset) const {
  int view = m_hWnd ? GetClientRect().Height() : 0;
  int most = std::max(0, ContentHeightLocked() - view);
  return std::clamp(offset, 0, most);
}

int CSkinTreeCtrl::ItemWidthLocked() const {
  if (!m_hWnd) return 0;
  gdi::RECT client = GetClientRect();
  // Same test as in SyncScrollBar, so rows give up width just when the bar is due to show.
  bool bar = barOn_ && ContentHeightLocked() > client.Height();
  return std::max(0, client.Width() - (bar ? barThickness_ : 0));
}

void CSkinTreeCtrl::EnableSkinScrollBar(bool on) {
  if (!m_hWnd) return;
  if (on && !bar_) {
    bar_ = std::make_unique<CSkinScrollBar>(true);
    if (!bar_->Create(gdi::RECT{}, m_hWnd, 0)) {
      bar_.reset();
      return;
    }
  }
  {
    Hold hold(lock_);
    barOn_ = on;
  }
  SyncScrollBar();
  InvalidateAll();
}

void CSkinTreeCtrl::SyncScrollBar() {
  if (!bar_ || !m_hWnd) return;
  gdi::RECT client = GetClientRect();
  int thickness = bar_->GetThickness();
  bool show = false;
  int content = 0, scroll = 0;
  {
    Hold hold(lock_);
    barThickness_ = thickness;
    content = ContentHeightLocked();
    scroll = scroll_;
    show = barOn_ && content > client.Height();
  }
  if (show) {
    gdi::RECT want{client.right - thickness, 0, client.right, client.Height()};
    if (!(want == barRect_) || !bar_->IsWindowVisible())
      bar_->SetWindowPos(nullptr, want.left, want.top, want.Width(), want.Height(),
                         ui::SWP_NOZORDER | ui::SWP_NOACTIVATE | ui::SWP_SHOWWINDOW);
    barRect_ = want;
    // The range is inclusive, hence content - 1: 500 pixels of content run from 0 to 499. During a
    // drag the bar is left alone, so that a repaint does not pull the thumb away from the pointer.
    if (!bar_->IsDragging()) bar_->SetScrollInfo(0, content - 1, client.Height(), scroll);
  } else if (bar_->IsWindowVisible()) {
    bar_->ShowWindow(ui::SW_HIDE);
  }
}

// Turns a scroll code into a pixel offset: a line is one itemHeight_, a page is the view height.
// The sums may overshoot either end because SetScrollOffset clamps them.
void CSkinTreeCtrl::OnScroll(UINT code) {
  int row = GetItemHeight();
  int view = m_hWnd ? GetClientRect().Height() : 0;
  int offset = GetScrollOffset();
  switch (code) {
    case mfc::SB_LINEUP: offset -= row; break;
    case mfc::SB_LINEDOWN: offset += row; break;
    case mfc::SB_PAGEUP: offset -= view; break;
    case mfc::SB_PAGEDOWN: offset += view; break;
    case mfc::SB_THUMBTRACK:
    case mfc::SB_THUMBPOSITION:
      if (!bar_) return;
      offset = bar_->GetTrackPos();
      break;
    default: return;
  }
  SetScrollOffset(offset);
}

void CSkinTreeCtrl::EnsureVisible(HTREEITEM item) {
  {
    Hold hold(lock_);
    if (!IsItemLocked(item)) return;
    // The ancestors are opened first, as the walk below does not reach an item under a collapsed
    // one. The item's own expanded state is left alone.
    for (TreeNode* p = item->parent; p; p = p->parent) p->expanded = true;
    int top = 0, height = 0;
    VisitShownLocked([&](HTREEITEM n, int t, int h) {
      if (n != item) return true;
      top = t + scroll_;
      height = h;
      return false;
    });
    int view = m_hWnd ? GetClientRect().Height() : 0;
    // Scrolls just far enough to bring the row in: with scroll_ 100, view 200, top 320 and height
    // 20, the bottom 340 is past 300, so scroll_ becomes 140.
    if (top < scroll_) scroll_ = top;
    else if (top + height > scroll_ + view) scroll_ = top + height - view;
    scroll_ = ClampScrollLocked(scroll_);
  }
  InvalidateAll();
}

// A negative result puts the first argument's item ahead, and equal items keep their order.
// compare runs with lock_ held and must be a consistent ordering, as std::stable_sort requires.
bool CSkinTreeCtrl::SortChildrenCB(HTREEITEM parent, const CompareFunc& compare) {
  {
    Hold hold(lock_);
    if (parent && !IsItemLocked(parent)) return false;
    auto& list = SiblingsLocked(parent);
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
      return compare(a->data, b->data) < 0;
    });
    SortedLocked(parent) = true;
  }
  InvalidateAll();
  return true;
}

// Puts one item back in order after its data changed. Inside a batch it notes the list for
// EndDeferUpdates; in a list marked sorted it moves the item by binary search; otherwise it sorts
// the whole list. The quick path relies on the other siblings being in the order of this same
// compare.
bool CSkinTreeCtrl::ResortItemCB(HTREEITEM item, const CompareFunc& compare) {
  HTREEITEM parent = nullptr;
  bool placed = false;
  {
    Hold hold(lock_);
    if (!IsItemLocked(item)) return false;
    parent = item->parent;
    if (deferDepth_ > 0) {
      SortedLocked(parent) = false;
      auto noted = std::find_if(deferredSorts_.begin(), deferredSorts_.end(),
                                [parent](const auto& entry) { return entry.first == parent; });
      // One entry per parent, the latest compare replacing the earlier one, so many resorts in a
      // batch cost one sort per list.
      if (noted == deferredSorts_.end()) deferredSorts_.emplace_back(parent, compare);
      else noted->second = compare;
      deferredRepaint_ = true;
      return true;
    }
    if (SortedLocked(parent)) {
      auto& list = SiblingsLocked(parent);
      auto at = std::find_if(list.begin(), list.end(), [item](const auto& n) { return n.get() == item; });
      const auto index = at - list.begin();
      std::unique_ptr<TreeNode> owned = std::move(*at);
      list.erase(at);
      // The others are in order: a stable sort puts the item after those
      // that come before it, before those that come after it, and among its
      // equals where it stood.
      auto before = [&](const auto& a, const auto& b) { return compare(a->data, b->data) < 0; };
      auto lower = std::lower_bound(list.begin(), list.end(), owned, before);
      auto upper = std::upper_bound(lower, list.end(), owned, before);
      // The clamp picks the valid slot nearest the old index. If the others hold 10, 20, 20, 30
      // and the item now holds 20, lower is at 1 and upper at 3: from old index 0 it goes to 1,
      // from 2 it stays at 2.
      list.insert(list.begin() + std::clamp(index, lower - list.begin(), upper - list.begin()),
                  std::move(owned));
      placed = true;
    }
  }
  if (!placed) return SortChildrenCB(parent, compare);
  InvalidateAll();
  return true;
}

// Makes the next ResortItemCB sort the whole list. Needed when the data of several children
// changed, since the binary search assumes that the rest are in order.
void CSkinTreeCtrl::MarkChildrenUnsorted(HTREEITEM parent) {
  Hold hold(lock_);
  if (parent && !IsItemLocked(parent)) return;
  SortedLocked(parent) = false;
}

// Batches nest: the noted work waits for the EndDeferUpdates that brings the depth back to 0.
void CSkinTreeCtrl::BeginDeferUpdates() {
  Hold hold(lock_);
  ++deferDepth_;
}

void CSkinTreeCtrl::EndDeferUpdates() {
  std::vector<std::pair<TreeNode*, CompareFunc>> sorts;
  bool repaint = false;
  {
    Hold hold(lock_);
    if (deferDepth_ == 0 || --deferDepth_ > 0) return;
    sorts.swap(deferredSorts_);
    repaint = deferredRepaint_;
    deferredRepaint_ = false;
    for (auto& entry : sorts) {
      TreeNode* parent = entry.first;
      const CompareFunc& compare = entry.second;
      // A list whose parent went meanwhile went with it.
      if (parent && !IsItemLocked(parent)) continue;
      auto& list = SiblingsLocked(parent);
      std::stable_sort(list.begin(), list.end(), [&compare](const auto& a, const auto& b) {
        return compare(a->data, b->data) < 0;
      });
      SortedLocked(parent) = true;
    }
  }
  if (repaint || !sorts.empty()) InvalidateAll();
}

HTREEITEM CSkinTreeCtrl::HitTest(gdi::POINT pt) const {
  Hold hold(lock_);
  HTREEITEM found = nullptr;
  VisitShownLocked([&](HTREEITEM n, int top, int h) {
    if (top > pt.y) return false;
    if (pt.y < top + h) {
      found = n;
      return false;
    }
    return true;
  });
  return found;
}

// The rectangle is in client coordinates and may lie outside the view. Under a collapsed ancestor
// the result is false and the rectangle is left as it was.
bool CSkinTreeCtrl::GetItemRect(HTREEITEM item, gdi::RECT* rect) const {
  Hold hold(lock_);
  if (!IsItemLocked(item)) return false;
  bool shown = false;
  int width = ItemWidthLocked();
  VisitShownLocked([&](HTREEITEM n, int top, int h) {
    if (n != item) return true;
    *rect = gdi::RECT{0, top, width, top + h};
    shown = true;
    return false;
  });
  return shown;
}

std::vector<HTREEITEM> CSkinTreeCtrl::GetVisibleItems() const {
  Hold hold(lock_);
  std::vector<HTREEITEM> out;
  int view = m_hWnd ? GetClientRect().Height() : 0;
  VisitShownLocked([&](HTREEITEM n, int top, int h) {
    if (top >= view) return false;
    // A row cut by the top edge still counts: top -10 and height 20 leave 10 pixels in view.
    if (top + h > 0) out.push_back(n);
    return true;
  });
  return out;
}

void CSkinTreeCtrl::SetItemHeight(int height) {
  {
    Hold hold(lock_);
    if (height < 1) return;
    itemHeight_ = height;
  }
  InvalidateAll();
}

int CSkinTreeCtrl::GetItemHeight() const {
  Hold hold(lock_);
  return itemHeight_;
}

void CSkinTreeCtrl::SetBkColor(gdi::COLORREF colour) {
  {
    Hold hold(lock_);
    background_ = colour;
  }
  InvalidateAll();
}

gdi::COLORREF CSkinTreeCtrl::GetBkColor() const {
  Hold hold(lock_);
  return background_;
}

int CSkinTreeCtrl::GetScrollOffset() const {
  Hold hold(lock_);
  return scroll_;
}

void CSkinTreeCtrl::SetScrollOffset(int pixels) {
  {
    Hold hold(lock_);
    scroll_ = ClampScrollLocked(pixels);
  }
  InvalidateAll();
}

void CSkinTreeCtrl::RedrawItem(HTREEITEM item) {
  {
    Hold hold(lock_);
    if (deferDepth_ > 0) {
      // Finding the item's row walks the shown items: once, at the end.
      deferredRepaint_ = true;
      return;
    }
  }
  gdi::RECT r;
  if (m_hWnd && GetItemRect(item, &r)) ui::InvalidateRect(m_hWnd, &r, false);
}

void CSkinTreeCtrl::InvalidateAll() const {
  {
    Hold hold(lock_);
    if (deferDepth_ > 0) {
      deferredRepaint_ = true;
      return;
    }
  }
  if (m_hWnd) ui::InvalidateRect(m_hWnd, nullptr, false);
}

void CSkinTreeCtrl::BeginPaintPass(gdi::DC& dc, const gdi::RECT& client) {
  dc.FillSolidRect(client, background_);
}

void CSkinTreeCtrl::DrawItem(gdi::DC&, HTREEITEM) {}

void CSkinTreeCtrl::OnPaint() {
  // Every change of the items or the offset ends in a repaint, which brings
  // the bar up to date on the window's thread.
  SyncScrollBar();
  PaintBuffered(m_hWnd, [&](gdi::DC& dc, const gdi::RECT& client) {
    // Held for the whole pass, so that no other thread can delete an item between GetVisibleItems
    // and DrawItem.
    Hold hold(lock_);
    BeginPaintPass(dc, client);
    for (HTREEITEM item : GetVisibleItems()) DrawItem(dc, item);
  });
}

LRESULT CSkinTreeCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case ui::WM_MOUSEWHEEL: {
      // The delta is the signed high word, 120 per notch and positive away from the user, which
      // scrolls up. With a row of 20, a delta of 240 lowers the offset by 2 * 3 * 20 = 120 pixels.
      int notches = static_cast<int16_t>(ui::HIWORD(wParam)) / 120;
      SetScrollOffset(GetScrollOffset() - notches * kWheelStepRows * GetItemHeight());
      return 0;
    }
    case ui::WM_VSCROLL:
      if (bar_ && reinterpret_cast<HWND>(lParam) == bar_->m_hWnd) {
        OnScroll(ui::LOWORD(wParam));
        return 0;
      }
      break;
    case ui::WM_SIZE: {
      Hold hold(lock_);
      // A taller view lowers the limit: with content 500, growing from 200 to 350 cuts an offset
      // of 300 to 150.
      scroll_ = ClampScrollLocked(scroll_);
      InvalidateAll();
      break;
    }
    default:
      break;
  }
  return CWnd::WindowProc(msg, wParam, lParam);
}

}  // namespace LibUIDK
