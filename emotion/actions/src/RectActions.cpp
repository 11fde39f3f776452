/*
 * Keeps item rectangles relative to one shared origin and adds that origin only when an item is
 * drawn or hit, so moving a matrix changes no item. AddCell fills a row from left to right and
 * StartRow drops below it. The margins reach the insertion point through ResetPlacement or
 * StartRow, so set them before.
 */
#include "actions/RectActions.h"

#include <algorithm>

namespace actions {

void CRectActions::AddItem(const gdi::RECT& rect, std::string_view text,
                           const gdi::Bitmap* picture) {
  items_.push_back({rect, std::string(text.substr(0, kMaxTextBytes)), picture});
}

gdi::RECT CRectActions::Placed(const ActionItem& item) const {
  return {item.rect.left + origin_.x, item.rect.top + origin_.y, item.rect.right + origin_.x,
          item.rect.bottom + origin_.y};
}

const std::string* CRectActions::HitTest(gdi::POINT p) const {
  for (const auto& item : items_) {
    gdi::RECT r = Placed(item);
    // Right and bottom edges are excluded, so cells that touch never share a point.
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return &item.text;
  }
  return nullptr;
}

int CRectActions::MaxRight() const {
  int m = 0;
  for (const auto& item : items_) m = std::max(m, item.rect.right);
  return m;
}

int CRectActions::MaxBottom() const {
  int m = 0;
  for (const auto& item : items_) m = std::max(m, item.rect.bottom);
  return m;
}

gdi::RECT CMatrixActions::AddCell(int width, std::string_view text, const gdi::Bitmap* picture) {
  const gdi::RECT rect{insertion_.x, insertion_.y, insertion_.x + width, insertion_.y + itemHeight};
  insertion_.x += width + columnGap;
  AddItem(rect, text, picture);
  // With margin 5, gap 2 and two cells 20 wide, the second ends at 47 and the bounds are 52 wide.
  bounds_.right = bounds_.left + MaxRight() + horizontalMargin;
  bounds_.bottom = bounds_.top + MaxBottom() + verticalMargin;
  return rect;
}

void CMatrixActions::StartRow() {
  insertion_ = {horizontalMargin, insertion_.y + itemHeight + rowGap};
  ++rows_;
}

void CMatrixActions::MoveTo(gdi::POINT point) {
  const int w = bounds_.right - bounds_.left, h = bounds_.bottom - bounds_.top;
  bounds_ = {point.x, point.y, point.x + w, point.y + h};
  origin_ = point;
}

// Items that stay still count in the bounds of the next AddCell; call Clear as well for a fresh
// layout.
void CMatrixActions::ResetPlacement() {
  rows_ = 1;
  bounds_ = {};
  insertion_ = {horizontalMargin, verticalMargin};
}

}  // namespace actions
