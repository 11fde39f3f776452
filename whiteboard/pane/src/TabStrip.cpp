/*
 * Lays out a row of tabs, scrolls it by whole tabs and turns clicks into requests to the owner.
 * Tab rectangles are in strip coordinates that start at 0; firstVisible_ names the tab at the left
 * edge, and its left side is the offset between strip and window positions. Visibility and hit
 * tests read the stored rectangles, so RecalcLayout has to follow a change of captions or tabs.
 * Page strips number their captions and wait for SelectTab, while canvas strips move their
 * selection on a click.
 */
#include "whiteboard/pane/TabStrip.h"

#include <algorithm>

namespace whiteboard::pane {

gdi::RECT CClosableTab::CloseBoxRect() const {
  if (!closable) return {};
  // Measured from the tab's right edge: with right 100, inset 6 and width 10 the box spans 84 to
  // 94.
  const int right = rect.right - closeBox.rightInset;
  return {right - closeBox.width, rect.top + closeBox.topInset, right,
          rect.top + closeBox.topInset + closeBox.height};
}

ClosableTabStrip::ClosableTabStrip(Kind kind, Measure measure, Notify notify,
                                   CloseBoxPlace closeBox)
    : kind_(kind), measure_(std::move(measure)), notify_(std::move(notify)), closeBox_(closeBox) {}

void ClosableTabStrip::SetClientSize(int width, int height) {
  width_ = width;
  height_ = height;
  RecalcLayout();
}

void ClosableTabStrip::RecalcLayout() {
  int x = 0;
  for (auto& tab : tabs_) {
    const int text = measure_ ? measure_(tab->caption) : 0;
    // With text widths of 40 the first tab spans 0 to 70 and the next starts at 69.
    tab->rect = {x, 0, x + text + 30, height_};
    // Neighbouring tabs overlap by one pixel.
    x += tab->rect.Width() - 1;
  }
}

int ClosableTabStrip::ScrollOffset() const {
  return InRange(firstVisible_) ? tabs_[static_cast<size_t>(firstVisible_)]->rect.left : 0;
}

bool ClosableTabStrip::IsTabVisible(int index) const {
  if (!InRange(index) || index < firstVisible_) return false;
  // The first tab counts as visible even when it is wider than the strip. Any other must fit
  // whole: at width 200 and offset 69 a right edge of 269 fits, 270 does not.
  if (index == firstVisible_) return true;
  return width_ >= tabs_[static_cast<size_t>(index)]->rect.right - ScrollOffset();
}

bool ClosableTabStrip::HasHiddenTabsRight() const {
  if (tabs_.empty() || !InRange(firstVisible_)) return false;
  return width_ < tabs_.back()->rect.right - ScrollOffset();
}

int ClosableTabStrip::HitTest(int x, int y) const {
  if (!InRange(firstVisible_) || x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
  const gdi::POINT p{x + ScrollOffset(), y};
  // Where two tabs overlap, the left one is found first. A tab cut off at the right edge is not
  // hit.
  for (int i = 0; i < Count(); ++i) {
    if (tabs_[static_cast<size_t>(i)]->rect.Contains(p) && IsTabVisible(i)) return i;
  }
  return -1;
}

int ClosableTabStrip::AddTab(const std::string& caption, bool closable) {
  auto tab = std::make_unique<CClosableTab>();
  tab->caption = caption;
  tab->closeBox = closeBox_;
  tab->closable = closable;
  tabs_.push_back(std::move(tab));
  RecalcLayout();
  if (tabs_.size() == 1) shown_ = true;
  return Count() - 1;
}

bool ClosableTabStrip::RemoveTab(int index) {
  if (!InRange(index)) return false;
  tabs_.erase(tabs_.begin() + index);
  // The left neighbour takes over: removing selected tab 3 selects 2, removing tab 0 keeps 0.
  if (index == selected_) selected_ = std::max(0, selected_ - 1);
  if (index == firstVisible_) firstVisible_ = std::max(0, std::min(firstVisible_, Count() - 1));
  if (kind_ == Kind::kPages) {
    if (selected_ < firstVisible_) {
      firstVisible_ = selected_;
    } else if (selected_ == firstVisible_ && firstVisible_ > 1) {
      // Brings one tab to the left of the selection into view.
      --firstVisible_;
    }
  }
  RecalcLayout();
  if (tabs_.empty()) {
    shown_ = false;
  } else if (kind_ == Kind::kPages) {
    RenumberTabs();
  }
  return true;
}

// Returns the selected index, or -1 if a is out of range, in which case nothing changes.
int ClosableTabStrip::SelectTab(int a) {
  if (!InRange(a)) return -1;
  if (a == selected_) return a;
  if (kind_ == Kind::kCanvases) {
    if (!IsTabVisible(a)) {
      firstVisible_ = a;
      RecalcLayout();
    }
    selected_ = a;
    return selected_;
  }
  // Pages keep a neighbour of the selected page in view.
  if (!IsTabVisible(a)) {
    selected_ = a;
    // Leaves up to two tabs before the selected one: for a = 5 the view starts at 3.
    firstVisible_ = std::max(0, a - 2);
    RecalcLayout();
  } else if (InRange(a - 1) && !IsTabVisible(a - 1) && firstVisible_ > 0) {
    selected_ = a;
    // The left neighbour of a visible tab is hidden only if that tab is the first one shown, so
    // one step is enough.
    --firstVisible_;
    RecalcLayout();
  } else if (InRange(a + 1) && !IsTabVisible(a + 1) && firstVisible_ + 1 < Count()) {
    selected_ = a;
    ++firstVisible_;
    RecalcLayout();
    // One step may not free enough room for a wide neighbour, so a second is tried, but no more.
    if (!IsTabVisible(a + 1)) {
      ++firstVisible_;
      RecalcLayout();
    }
  } else {
    selected_ = a;
  }
  return selected_;
}

void ClosableTabStrip::SelectPrevTab() {
  if (selected_ > 0 && notify_) notify_(kTabSelectRequest, selected_ - 1);
}

void ClosableTabStrip::SelectNextTab() {
  if (selected_ < Count() - 1 && notify_) notify_(kTabSelectRequest, selected_ + 1);
}

void ClosableTabStrip::Click(gdi::POINT point) {
  if (kind_ == Kind::kPages && Count() == 1) return;  // the only page stays
  const int index = HitTest(point.x, point.y);
  if (index < 0) return;
  if (index != selected_) {
    if (notify_) notify_(kTabSelectRequest, index);
    // The document strip moves its selection itself; the page strip waits
    // for its owner's SelectTab.
    if (kind_ == Kind::kCanvases) selected_ = index;
    return;
  }
  // Reached only for the tab already selected: the first click on another tab selects it, even on
  // its close box.
  const gdi::POINT inStrip{point.x + ScrollOffset(), point.y};
  if (tabs_[static_cast<size_t>(index)]->CloseBoxRect().Contains(inStrip) && notify_) {
    notify_(kTabCloseRequest, index);
  }
}

void ClosableTabStrip::RenumberTabs() {
  for (int i = 0; i < Count(); ++i)
    tabs_[static_cast<size_t>(i)]->caption = "第" + std::to_string(i + 1) + "页";
  RecalcLayout();
}

void ClosableTabStrip::SetCaption(int index, const std::string& caption) {
  if (!InRange(index)) return;
  tabs_[static_cast<size_t>(index)]->caption = caption;
  RecalcLayout();
}

void ClosableTabStrip::EnsureSelectedVisible() {
  if (IsTabVisible(selected_)) return;
  // Keeps one tab to the left in view: selected 4 starts the view at 3, but 1 starts it at 1.
  firstVisible_ = selected_ > 1 ? selected_ - 1 : selected_;
}

}  // namespace whiteboard::pane
