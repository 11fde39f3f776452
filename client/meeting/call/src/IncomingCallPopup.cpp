/*
 * Words the incoming call line and works out where its pop-up goes, from plain numbers and without
 * touching a window.
 */
#include "callui/IncomingCallPopup.h"

#include <algorithm>

namespace callui {

namespace {
constexpr int kMinLabelWidth = 175;
constexpr int kLabelMargin = 100;
}  // namespace

std::u16string IncomingCallText(const std::u16string& caller_name, bool video) {
  const std::u16string line = caller_name + u" " + (video ? u"视频" : u"语音") + u"呼叫.";
  std::u16string shown;
  // An ampersand is doubled, because a label takes a single one as a shortcut mark: "A&B" becomes
  // "A&&B".
  for (char16_t c : line) {
    shown.push_back(c);
    if (c == u'&') shown.push_back(u'&');
  }
  return shown;
}

PopupPlacement PlaceIncomingCallPopup(int text_width, int height, bool main_window_shown,
                                      const gdi::RECT& anchor, const gdi::RECT& work_area) {
  PopupPlacement placement;
  placement.label_width = std::max(text_width, kMinLabelWidth);
  const int width = placement.label_width + kLabelMargin;
  int x, y;
  if (main_window_shown) {
    const gdi::RECT reference{
        std::max(anchor.left, work_area.left), std::max(anchor.top, work_area.top),
        std::min(anchor.right, work_area.right), std::min(anchor.bottom, work_area.bottom)};
    x = (reference.left + reference.right) / 2 - width / 2;
    y = (reference.top + reference.bottom) / 2 - height / 2;
  } else {
    x = work_area.right - width;
    y = work_area.bottom - height;
  }
  // The right and bottom edges are tested last, so they win when the window does not fit: 275 wide
  // with a right edge at 200 gives x = -75.
  if (x < 0) x = 0;
  if (x + width > work_area.right) x = work_area.right - width;
  if (y < 0) y = 0;
  if (y + height > work_area.bottom) y = work_area.bottom - height;
  placement.window = {x, y, x + width, y + height};
  return placement;
}

}  // namespace callui
