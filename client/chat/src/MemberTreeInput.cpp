// The member tree's mouse and keyboard handling and its listener notices.
#include "chat/MemberTree.h"

namespace {

class Hold {
 public:
  explicit Hold(os::CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~Hold() { cs_.Leave(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  os::CriticalSection& cs_;
};

gdi::POINT PointOf(LPARAM l) { return gdi::POINT{ui::GET_X_LPARAM(l), ui::GET_Y_LPARAM(l)}; }

constexpr int kVkPrior = 0x21, kVkNext = 0x22, kVkUp = 0x26, kVkDown = 0x28;

}  // namespace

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
          c->checked = r->checked;
          r->checkedChildCount += r->checked ? 1 : 0;
          descendants.push_back(child);
        }
      if (!r->checked) r->checkedChildCount = 0;
    } else if (MemberTreeItem* p = r->parent) {
      bool before = p->checked;
      if (r->checked) ++p->checkedChildCount;
      else if (p->checkedChildCount > 0) --p->checkedChildCount;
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
    SelectItem(current_);
    return;
  }
  bool checkChanged = false;
  {
    Hold hold(TreeLock());
    MemberTreeItem* r = RecordLocked(item);
    if (!r) return;
    if (item != current_) MoveEnlarge(current_, item);
    if (m_checkBoxes && (r->checkRect.Contains(pt) || !r->isGroup)) {
      r->checked = !r->checked;
      checkChanged = true;
    }
    current_ = item;
    if (r->isGroup) {
      gdi::RECT row{};
      GetItemRect(item, &row);
      int h = row.Height();
      gdi::RECT arrow{row.left + r->indent, row.top, row.left + r->indent + h, row.bottom};
      if (m_groupToggleOnAnyClick || arrow.Contains(pt)) {
        Expand(item, LibUIDK::TVE_TOGGLE);
        r->expanded = !r->expanded;
        if (IsExpanded(item)) SortChildren(item);
      }
    }
    SelectItem(item);
    pressed_ = true;
    RedrawItem(item);
  }
  if (checkChanged) NotifyCheckChanged(item);
  ui::SetFocus(m_hWnd);
}

void CMemberTree::OnLButtonUp(UINT, gdi::POINT pt) {
  if (!pressed_) return;
  pressed_ = false;
  HTREEITEM item = current_;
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
    buttonsLive = !m_singleHeightMembers || (EnlargeMode() && lastClick_ == item);
    RedrawItem(item);
  }
  lastClick_ = item;
  NotifyItemClick(item);
  if (avatar) NotifyAvatarClick(item);
  if (button >= 0 && buttonsLive) NotifyButtonClick(item, button);
}

void CMemberTree::OnLButtonDblClk(gdi::POINT pt) {
  pressed_ = false;
  HTREEITEM item = current_;
  gdi::RECT row{};
  if (!item || !GetItemRect(item, &row) || !row.Contains(pt)) return;
  if (IsPlaceholder(item)) {
    SelectItem(current_);
    return;
  }
  NotifyItemDblClick(item);
}

void CMemberTree::OnRButtonDown(gdi::POINT pt) {
  HTREEITEM item = HitTest(pt);
  if (!item) return;
  if (IsPlaceholder(item)) {
    SelectItem(current_);
    return;
  }
  HTREEITEM old = current_;
  {
    Hold hold(TreeLock());
    if (item != current_) MoveEnlarge(current_, item);
    current_ = item;
    SelectItem(item);
  }
  if (old) RedrawItem(old);
  RedrawItem(item);
}

void CMemberTree::OnMouseMove(UINT, gdi::POINT pt) {
  if (!tracking_) {
    ui::TRACKMOUSEEVENT tme;
    tme.dwFlags = ui::TME_LEAVE;
    tme.hwndTrack = m_hWnd;
    ui::TrackMouseEvent(&tme);
    tracking_ = true;
  }
  HTREEITEM item = HitTest(pt);
  if (item && IsPlaceholder(item)) item = nullptr;
  if (item != hotItem_) {
    HTREEITEM old = hotItem_;
    if (old) {
      NotifyItemLeave(old);
      if (checkHover_) NotifyCheckLeave(old);
      if (hotButton_ >= 0) NotifyButtonLeave(old, hotButton_);
      if (avatarHover_) NotifyAvatarLeave(old);
      Invalidate(false);
    }
    checkHover_ = avatarHover_ = false;
    hotButton_ = -1;
    hotItem_ = item;
    if (item) NotifyItemHover(item);
  }
  if (!item) return;
  bool inAvatar = false, inCheck = false;
  int32_t button = HitTestButton(item, pt);
  {
    Hold hold(TreeLock());
    MemberTreeItem* r = RecordLocked(item);
    if (!r) return;
    inAvatar = r->avatarRect.Contains(pt);
    inCheck = m_checkBoxes && r->checkRect.Contains(pt);
  }
  if (button != hotButton_) {
    if (hotButton_ >= 0) NotifyButtonLeave(item, hotButton_);
    hotButton_ = button;
    if (button >= 0) NotifyButtonHover(item, button);
    RedrawItem(item);
  }
  if (inAvatar != avatarHover_) {
    avatarHover_ = inAvatar;
    inAvatar ? NotifyAvatarHover(item) : NotifyAvatarLeave(item);
  }
  if (inCheck != checkHover_) {
    checkHover_ = inCheck;
    inCheck ? NotifyCheckHover(item) : NotifyCheckLeave(item);
    RedrawItem(item);
  }
}

void CMemberTree::OnMouseLeave() {
  tracking_ = false;
  if (hotItem_) NotifyItemLeave(hotItem_);
  hotItem_ = nullptr;
  hotButton_ = -1;
  checkHover_ = avatarHover_ = false;
  pressed_ = false;
  Invalidate(false);
}

void CMemberTree::OnKeyDown(int key) {
  if (key == kVkPrior || key == kVkNext) {
    SelectItem(current_);
    return;
  }
  if (key != kVkUp && key != kVkDown) return;
  std::vector<HTREEITEM> shown;
  {
    Hold hold(TreeLock());
    VisitShownLocked([&](HTREEITEM item, int, int) {
      shown.push_back(item);
      return true;
    });
  }
  auto at = std::find(shown.begin(), shown.end(), current_);
  HTREEITEM next = nullptr;
  if (at == shown.end()) {
    if (!shown.empty()) next = key == kVkDown ? shown.front() : shown.back();
  } else if (key == kVkDown && at + 1 != shown.end()) {
    next = *(at + 1);
  } else if (key == kVkUp && at != shown.begin()) {
    next = *(at - 1);
  }
  if (!next || IsPlaceholder(next)) {
    SelectItem(current_);
    return;
  }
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
      if (under && IsPlaceholder(under)) return 0;
      NotifyItemRClick(under || current_ ? current_ : nullptr);
      return 0;
    }
    case ui::WM_KEYDOWN:
      OnKeyDown(static_cast<int>(wParam));
      return 0;
    default:
      return CSkinTreeCtrl::WindowProc(msg, wParam, lParam);
  }
}
