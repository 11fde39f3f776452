// The member tree's mouse and keyboard handling and its listener notices.
#include "chat/MemberTree.h"

namespace {

using Hold = os::CriticalSectionLock;

// The coordinates are signed, so a point left of or above the client area comes out negative.
gdi::POINT PointOf(LPARAM l) { return gdi::POINT{ui::GET_X_LPARAM(l), ui::GET_Y_LPARAM(l)}; }

// Windows virtual-key codes: Page Up, Page Down, Up and Down.
constexpr int kVkPrior = 0x21, kVkNext = 0x22, kVkUp = 0x26, kVkDown = 0x28;

}  // namespace

// Calls fn for every listener with a copy of the item's record. The record is copied under the
// lock and the listeners run after it is released, so one may call back into the tree or delete
// the item. A null or stale handle gives no notice, which lets callers send several in a row
// without checking again. What a listener writes to its copy does not reach the tree.
template <class Fn>
void CMemberTree::Notify(HTREEITEM item, Fn&& fn) {
  MemberTreeItem copy;
  bool have = false;
  {
    Hold hold(TreeLock());
    if (MemberTreeItem* r = RecordLocked(item)) {
      copy = *r;
      have = true;
    }
  }
  if (!have) return;
  // A fresh copy for every listener: one may change what it was given.
  listeners_.Notify([&](IMemberTreeEventListener* l) {
    MemberTreeItem mine = copy;
    fn(l, &mine);
  });
}

void CMemberTree::NotifyItemClick(HTREEITEM item) {
  Notify(item, [this](IMemberTreeEventListener* l, MemberTreeItem* r) { l->OnItemClick(this, r); });
}
void CMemberTree::NotifyItemDblClick(HTREEITEM item) {
  Notify(item, [this](IMemberTreeEventListener* l, MemberTreeItem* r) { l->OnItemDblClick(this, r); });
}
void CMemberTree::NotifyItemRClick(HTREEITEM item) {
  // Null is reported as a right click on no item, whereas a stale handle is silently dropped by
  // Notify.
  if (!item) {
    listeners_.Notify([this](IMemberTreeEventListener* l) { l->OnItemRClick(this, nullptr); });
    return;
  }
  Notify(item, [this](IMemberTreeEventListener* l, MemberTreeItem* r) { l->OnItemRClick(this, r); });
}
void CMemberTree::NotifyItemHover(HTREEITEM item) {
  Notify(item, [this](IMemberTreeEventListener* l, MemberTreeItem* r) { l->OnItemHover(this, r); });
}
void CMemberTree::NotifyItemLeave(HTREEITEM item) {
  Notify(item, [this](IMemberTreeEventListener* l, MemberTreeItem* r) { l->OnItemLeave(this, r); });
}
void CMemberTree::NotifyButtonHover(HTREEITEM item, int32_t button) {
  Notify(item, [this, button](IMemberTreeEventListener* l, MemberTreeItem* r) {
    l->OnButtonHover(this, button, r);
  });
}
void CMemberTree::NotifyButtonLeave(HTREEITEM item, int32_t button) {
  Notify(item, [this, button](IMemberTreeEventListener* l, MemberTreeItem* r) {
    l->OnButtonLeave(this, button, r);
  });
}
void CMemberTree::NotifyButtonClick(HTREEITEM item, int32_t button) {
  Notify(item, [this, button](IMemberTreeEventListener* l, MemberTreeItem* r) {
    l->OnButtonClick(this, button, r);
  });
}
void CMemberTree::NotifyAvatarHover(HTREEITEM item) {
  Notify(item, [this](IMemberTreeEventListener* l, MemberTreeItem* r) { l->OnAvatarHover(this, r); });
}
void CMemberTree::NotifyAvatarLeave(HTREEITEM item) {
  Notify(item, [this](IMemberTreeEventListener* l, MemberTreeItem* r) { l->OnAvatarLeave(this, r); });
}
void CMemberTree::NotifyAvatarClick(HTREEITEM item) {
  Notify(item, [this](IMemberTreeEventListener* l, MemberTreeItem* r) { l->OnAvatarClick(this, r); });
}
void CMemberTree::NotifyCheckHover(HTREEITEM item) {
  Notify(item, [this](IMemberTreeEventListener* l, MemberTreeItem* r) { l->OnCheckHover(this, r); });
}
void CMemberTree::NotifyCheckLeave(HTREEITEM item) {
  Notify(item, [this](IMemberTreeEventListener* l, MemberTreeItem* r) { l->OnCheckLeave(this, r); });
}

// Call this after the item's checked flag has been flipped and with the lock released. It reports
// the item, carries the new state down to a group's children or up to a member's parent under the
// lock, then reports those changes outside it.
void CMemberTree::NotifyCheckChanged(HTREEITEM item) {
  Notify(item, [this](IMemberTreeEventListener* l, MemberTreeItem* r) {
    l->OnItemCheckChanged(this, r);
  });
  std::vector<HTREEITEM> descendants;
  HTREEITEM parentToReport = nullptr;
  {
    Hold hold(TreeLock());
    MemberTreeItem* r = RecordLocked(item);
    if (!r) return;
    if (r->isGroup) {
      // A group hands its state to every child, each reported in turn.
      for (HTREEITEM child : GetChildren(item))
        if (MemberTreeItem* c = RecordLocked(child); c && c->checked != r->checked) {
          // Only children that differ are changed and reported: ticking a group with three
          // unticked children takes its count from 0 to 3 and sends three notices.
          c->checked = r->checked;
          r->checkedChildCount += r->checked ? 1 : 0;
          descendants.push_back(child);
        }
      if (!r->checked) r->checkedChildCount = 0;
    } else if (MemberTreeItem* p = r->parent) {
      bool before = p->checked;
      if (r->checked) ++p->checkedChildCount;
      else if (p->checkedChildCount > 0) --p->checkedChildCount;
      // A group counts as ticked while at least one child is. The first tick takes the count from
      // 0 to 1 and reports the parent; a second makes it 2 and leaves the parent unreported.
      p->checked = p->checkedChildCount > 0;
      if (p->checked != before) {
        RedrawItem(p->item);
        parentToReport = p->item;
      }
    }
  }
  for (HTREEITEM child : descendants) {
    RedrawItem(child);
    Notify(child, [this](IMemberTreeEventListener* l, MemberTreeItem* c) {
      l->OnItemCheckChanged(this, c);
    });
    Hold hold(TreeLock());
    // Looked up again, because a listener may have deleted the child during the notice just sent.
    if (MemberTreeItem* c = RecordLocked(child); c && c->isGroup) {
      // Nested groups pass it further down.
      for (HTREEITEM grand : GetChildren(child))
        if (MemberTreeItem* g = RecordLocked(grand)) g->checked = c->checked;
    }
  }
  if (parentToReport)
    Notify(parentToReport, [this](IMemberTreeEventListener* l, MemberTreeItem* p) {
      l->OnItemCheckChanged(this, p);
    });
}

bool CMemberTree::IsPlaceholder(HTREEITEM item) const {
  Hold hold(TreeLock());
  MemberTreeItem* r = RecordLocked(item);
  return r && r->id == kPlaceholderItemId;
}

// The box is a square at the left end of the text area, as wide as that area is high, less the
// margins. With text from (10,0) to (200,24) and margins of 4, it runs from (14,4) to (30,20).
gdi::RECT CMemberTree::CheckSquare(const gdi::RECT& text) const {
  gdi::RECT box{text.left, text.top, text.left + text.Height(), text.bottom};
  box.left += m_checkMargins.left;
  box.top += m_checkMargins.top;
  box.right -= m_checkMargins.right;
  box.bottom -= m_checkMargins.bottom;
  return box;
}

void CMemberTree::OnLButtonDown(UINT, gdi::POINT pt) {
  HTREEITEM item = HitTest(pt);
  if (!item) return;
  if (IsPlaceholder(item)) {
    // The placeholder cannot be chosen, so the selection is put back on the current item.
    SelectItem(GetCurrentItem());
    return;
  }
  bool checkChanged = false;
  {
    Hold hold(TreeLock());
    MemberTreeItem* r = RecordLocked(item);
    if (!r) return;
    // Must run before current_ changes below, or the old row would stay enlarged.
    if (item != current_) MoveEnlarge(current_, item);
    // With check boxes on, a click anywhere in a member's row toggles it, but a group needs a
    // click in the box itself, as the rest of its row serves to open and close it.
    if (m_checkBoxes && (r->checkRect.Contains(pt) || !r->isGroup)) {
      r->checked = !r->checked;
      checkChanged = true;
    }
    current_ = item;
    if (r->isGroup) {
      gdi::RECT row{};
      GetItemRect(item, &row);
      int h = row.Height();
      // The arrow's area is a square as wide as the row is high, after the indent: an indent of 8
      // and a height of 24 cover x from 8 to 32, measured from the row's left edge.
      gdi::RECT arrow{row.left + r->indent, row.top, row.left + r->indent + h, row.bottom};
      if (m_groupToggleOnAnyClick || arrow.Contains(pt)) {
        Expand(item, LibUIDK::TVE_TOGGLE);
        r->expanded = !r->expanded;
        // Sorted on opening, since changes such as UpdateMember only mark the children as
        // unsorted.
        if (IsExpanded(item)) SortChildren(item);
      }
    }
    SelectItem(item);
    pressed_ = true;
    RedrawItem(item);
  }
  // Sent after the lock is released, because listeners must not run under it.
  if (checkChanged) NotifyCheckChanged(item);
  ui::SetFocus(m_hWnd);
}

// Completes a click begun by OnLButtonDown. The click goes to the current item, not to whatever
// lies under the pointer at release; the point only decides whether the avatar or a button was
// hit.
void CMemberTree::OnLButtonUp(UINT, gdi::POINT pt) {
  HTREEITEM item = nullptr;
  {
    Hold hold(TreeLock());
    // Without a press there is no click; OnMouseLeave and a double click both clear the flag.
    if (!pressed_) return;
    pressed_ = false;
    item = current_;
  }
  if (!item || IsPlaceholder(item)) return;
  bool avatar = false;
  int32_t button = -1;
  bool buttonsLive = false;
  {
    Hold hold(TreeLock());
    MemberTreeItem* r = RecordLocked(item);
    if (!r) return;
    avatar = r->avatarRect.Contains(pt);
    button = HitTestButton(item, pt);
    // Double-height rows take button clicks at once. Single-height ones do so only in enlarge mode
    // and only on the item clicked last, so the first click picks the row and the next can press a
    // button. This has to be read before lastClick_ is updated.
    buttonsLive = !m_singleHeightMembers || (EnlargeMode() && lastClick_ == item);
    lastClick_ = item;
    RedrawItem(item);
  }
  // The row is reported first, then the avatar, then the button; if a listener deletes the item,
  // the later notices find no record and stop.
  NotifyItemClick(item);
  if (avatar) NotifyAvatarClick(item);
  if (button >= 0 && buttonsLive) NotifyButtonClick(item, button);
}

void CMemberTree::OnLButtonDblClk(gdi::POINT pt) {
  HTREEITEM item = nullptr;
  {
    Hold hold(TreeLock());
    // Windows sends another button-up after a double click, and clearing the flag keeps it from
    // counting as one more click.
    pressed_ = false;
    item = current_;
  }
  gdi::RECT row{};
  if (!item || !GetItemRect(item, &row) || !row.Contains(pt)) return;
  if (IsPlaceholder(item)) {
    SelectItem(GetCurrentItem());
    return;
  }
  NotifyItemDblClick(item);
}

// Makes the item current on the press, without touching its tick; listeners hear of it on release,
// in WindowProc.
void CMemberTree::OnRButtonDown(gdi::POINT pt) {
  HTREEITEM item = HitTest(pt);
  if (!item) return;
  if (IsPlaceholder(item)) {
    SelectItem(GetCurrentItem());
    return;
  }
  HTREEITEM old = nullptr;
  {
    Hold hold(TreeLock());
    old = current_;
    if (item != current_) MoveEnlarge(current_, item);
    current_ = item;
    SelectItem(item);
  }
  // The lock is released by now, so the old item may have gone and is checked before it is
  // redrawn.
  if (old && IsItem(old)) RedrawItem(old);
  RedrawItem(item);
}

void CMemberTree::OnMouseMove(UINT, gdi::POINT pt) {
  // Windows reports the mouse leaving once per request, so a new one is made on the first move
  // after OnMouseLeave clears tracking_.
  if (!tracking_) {
    ui::TRACKMOUSEEVENT tme;
    tme.dwFlags = ui::TME_LEAVE;
    tme.hwndTrack = m_hWnd;
    ui::TrackMouseEvent(&tme);
    tracking_ = true;
  }
  HTREEITEM item = HitTest(pt);
  if (item && IsPlaceholder(item)) item = nullptr;
  // The hover state is also cleared by deletions on other threads: it
  // changes under the tree's lock, the notices go out without it.
  HTREEITEM old = nullptr;
  int32_t oldButton = -1;
  bool oldCheck = false, oldAvatar = false, changed = false;
  {
    Hold hold(TreeLock());
    if (item != hotItem_) {
      changed = true;
      old = hotItem_;
      oldButton = hotButton_;
      oldCheck = checkHover_;
      oldAvatar = avatarHover_;
      // The new item starts with no button, check or avatar hovered, so the second half of this
      // method sees each as a fresh entry.
      checkHover_ = avatarHover_ = false;
      hotButton_ = -1;
      hotItem_ = item;
    }
  }
  if (changed) {
    if (old) {
      NotifyItemLeave(old);
      if (oldCheck) NotifyCheckLeave(old);
      if (oldButton >= 0) NotifyButtonLeave(old, oldButton);
      if (oldAvatar) NotifyAvatarLeave(old);
      Invalidate(false);
    }
    if (item) NotifyItemHover(item);
  }
  if (!item) return;
  bool inAvatar = false, inCheck = false, avatarChanged = false, checkChanged = false;
  int32_t button = HitTestButton(item, pt), previousButton = -1;
  bool buttonChanged = false;
  {
    Hold hold(TreeLock());
    MemberTreeItem* r = RecordLocked(item);
    // The notices above ran without the lock, so the item may have been deleted or the hover moved
    // on.
    if (!r || hotItem_ != item) return;
    inAvatar = r->avatarRect.Contains(pt);
    inCheck = m_checkBoxes && r->checkRect.Contains(pt);
    if (button != hotButton_) {
      buttonChanged = true;
      previousButton = hotButton_;
      hotButton_ = button;
    }
    avatarChanged = inAvatar != avatarHover_;
    avatarHover_ = inAvatar;
    checkChanged = inCheck != checkHover_;
    checkHover_ = inCheck;
  }
  if (buttonChanged) {
    // Leave comes before hover: going from button 1 to button 2 reports leaving 1, then entering
    // 2, and -1 on either side sends nothing for that side.
    if (previousButton >= 0) NotifyButtonLeave(item, previousButton);
    if (button >= 0) NotifyButtonHover(item, button);
    RedrawItem(item);
  }
  if (avatarChanged) inAvatar ? NotifyAvatarHover(item) : NotifyAvatarLeave(item);
  if (checkChanged) {
    inCheck ? NotifyCheckHover(item) : NotifyCheckLeave(item);
    RedrawItem(item);
  }
}

void CMemberTree::OnMouseLeave() {
  tracking_ = false;
  HTREEITEM old = nullptr;
  {
    Hold hold(TreeLock());
    old = hotItem_;
    hotItem_ = nullptr;
    hotButton_ = -1;
    checkHover_ = avatarHover_ = false;
    // A press that leaves the window is dropped, so a later release inside it makes no click.
    pressed_ = false;
  }
  if (old) NotifyItemLeave(old);
  Invalidate(false);
}

void CMemberTree::OnKeyDown(int key) {
  const HTREEITEM current = GetCurrentItem();
  // Page Up and Page Down do not move the current item; the selection is set back to it.
  if (key == kVkPrior || key == kVkNext) {
    SelectItem(current);
    return;
  }
  if (key != kVkUp && key != kVkDown) return;
  std::vector<HTREEITEM> shown;
  {
    Hold hold(TreeLock());
    // The rows are copied out under the lock, so the search below works on a fixed list.
    VisitShownLocked([&](HTREEITEM item, int, int) {
      shown.push_back(item);
      return true;
    });
  }
  auto at = std::find(shown.begin(), shown.end(), current);
  HTREEITEM next = nullptr;
  if (at == shown.end()) {
    // The current item is null or not among the shown rows, so Down starts at the first row and Up
    // at the last. At either end next stays null and the selection does not move.
    if (!shown.empty()) next = key == kVkDown ? shown.front() : shown.back();
  } else if (key == kVkDown && at + 1 != shown.end()) {
    next = *(at + 1);
  } else if (key == kVkUp && at != shown.begin()) {
    next = *(at - 1);
  }
  if (!next || IsPlaceholder(next)) {
    SelectItem(current);
    return;
  }
  // Both calls are needed: SetCurrentItem moves current_, the enlarged row and the scrolling,
  // while SelectItem sets the control's selection.
  SetCurrentItem(next);
  SelectItem(next);
}

LRESULT CMemberTree::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case ui::WM_LBUTTONDBLCLK:
      OnLButtonDblClk(PointOf(lParam));
      return 0;
    case ui::WM_RBUTTONDOWN:
      OnRButtonDown(PointOf(lParam));
      return 0;
    case ui::WM_RBUTTONUP: {
      HTREEITEM under = HitTest(PointOf(lParam));
      // A right click on the placeholder is swallowed, so no listener hears of it.
      if (under && IsPlaceholder(under)) return 0;
      const HTREEITEM current = GetCurrentItem();
      NotifyItemRClick(under || current ? current : nullptr);
      return 0;
    }
    case ui::WM_KEYDOWN:
      OnKeyDown(static_cast<int>(wParam));
      return 0;
    default:
      // Messages not handled above must reach the base class.
      return CSkinTreeCtrl::WindowProc(msg, wParam, lParam);
  }
}
