/*
 * Holds the colour, pen, font and shape behind the style panels and places a panel beside its
 * opener. Preview passes the panel to the pane with 1 while the user is choosing; Hide passes it
 * with 0 and says whether the choice was cancelled.
 */
#include "whiteboard/pane/StyleSelector.h"

#include <algorithm>

#include "whiteboard/pane/PaneTexts.h"
#include "whiteboard/pane/WhiteBoardPane.h"

namespace whiteboard::pane {

gdi::POINT PlacePanel(const gdi::RECT& anchor, gdi::SIZE size, gdi::SIZE work, bool pullLeft) {
  gdi::POINT at{anchor.right, anchor.top};
  if (pullLeft && at.x + size.cx > work.cx) at.x = work.cx - size.cx;
  // Lines the bottoms up instead: an anchor from 660 to 700 with a panel 320 high in a work height
  // of 768 would reach 980, so y becomes 380.
  if (at.y + size.cy > work.cy) at.y = anchor.bottom - size.cy;
  return at;
}

}  // namespace whiteboard::pane

using namespace whiteboard::pane;

void CGraphicsStyleSelector::SetColorValue(whiteboard::ARGB argb) {
  color_ = argb;
  if (kind_ == kLineColor) Preview();
}

void CGraphicsStyleSelector::SetPen(const PenStyle& pen) {
  pen_ = pen;
  pen_.width =
      std::clamp(pen_.width, static_cast<float>(kMinLineWidth), static_cast<float>(kMaxLineWidth));
  pen_.dashStyle = std::clamp(pen_.dashStyle, 0, 4);
  // Values loaded while the panel is hidden must not reach the pane as a preview.
  if (kind_ == kLineStyle && shown_) Preview();
}

void CGraphicsStyleSelector::SetFont(const FontStyle& font) {
  font_ = font;
  font_.size =
      std::clamp(font_.size, static_cast<float>(kMinFontSize), static_cast<float>(kMaxFontSize));
  if (font_.family.empty()) font_.family = "Tahoma";
}

void CGraphicsStyleSelector::SetShapeType(int shape) {
  shape_ = shape;
  if (kind_ == kBalloonShape && shown_) Preview();
}

void CGraphicsStyleSelector::Show() {
  cancelled_ = false;
  shown_ = true;
  TranslateControls();
}

void CGraphicsStyleSelector::TranslateControls() {}

void CGraphicsStyleSelector::Preview() {
  if (pane_) pane_->SetGraphicsStyle(this, 1, 0);
}

void CGraphicsStyleSelector::Hide(bool cancelled) {
  // Makes a second Hide harmless: the pane hears of each closing once.
  if (!shown_) return;
  shown_ = false;
  cancelled_ = cancelled;
  if (pane_) pane_->SetGraphicsStyle(this, 0, cancelled ? 1 : 0);
}
