// Rows of rectangular items that are placed and hit-tested: the cells and
// group tabs of the emoticon picker, the buttons, colour cells and pen-width
// dots of the capture tool bars. Drawing and the meaning of an item belong to
// the subclasses. Used on one window's thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gdi/Bitmap.h"
#include "gdi/Types.h"

namespace actions {

struct ActionItem {
  gdi::RECT rect{};                      // relative to the origin
  std::string text;                      // at most 255 bytes
  const gdi::Bitmap* picture = nullptr;  // not owned
};

class CRectActions {
 public:
  static constexpr std::size_t kMaxTextBytes = 255;

  virtual ~CRectActions() = default;

  void AddItem(const gdi::RECT& rect, std::string_view text, const gdi::Bitmap* picture = nullptr);
  void Clear() { items_.clear(); }
  // Text of the first item, in the order added, whose rectangle moved by the
  // origin holds the point; null when none does.
  const std::string* HitTest(gdi::POINT point) const;

  const std::vector<ActionItem>& Items() const { return items_; }
  gdi::POINT Origin() const { return origin_; }
  // The item's rectangle where it is drawn and hit (moved by the origin).
  gdi::RECT Placed(const ActionItem& item) const;

 protected:
  int MaxRight() const;
  int MaxBottom() const;

  std::vector<ActionItem> items_;
  gdi::POINT origin_{0, 0};
};

class CMatrixActions : public CRectActions {
 public:
  int rowGap = 0;
  int columnGap = 0;
  int verticalMargin = 0;
  int horizontalMargin = 0;
  int itemHeight = 20;

  // Places an item of this width at the insertion point and returns its
  // rectangle (relative to the origin).
  gdi::RECT AddCell(int width, std::string_view text, const gdi::Bitmap* picture = nullptr);
  // Starts a new row below the previous one.
  void StartRow();
  // Moves the bounds' top-left corner to the point, which becomes the origin.
  void MoveTo(gdi::POINT point);
  // Row 1, empty bounds, insertion point at the margins; items stay.
  void ResetPlacement();

  const gdi::RECT& Bounds() const { return bounds_; }
  gdi::POINT InsertionPoint() const { return insertion_; }
  int RowNumber() const { return rows_; }

 private:
  gdi::RECT bounds_{};
  gdi::POINT insertion_{0, 0};
  int rows_ = 1;
};

}  // namespace actions
