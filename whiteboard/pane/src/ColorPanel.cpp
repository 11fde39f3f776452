/*
 * Keeps the colour panel's four number boxes, colour field, slider and opacity bar on one ARGB
 * value. Input from pointer, keys, spin buttons, swatches or typing is turned into a full colour
 * and goes through SetColor, which updates the other controls. The field and slider carry only RGB
 * and the opacity bar only alpha, so each handler merges its part with the rest of the current
 * colour.
 */
#include "whiteboard/pane/ColorPanel.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "whiteboard/pane/PaneTexts.h"
#include "whiteboard/pane/WhiteBoardPane.h"

using whiteboard::ARGB;
using whiteboard::pane::ColorRef;

namespace {

// Swaps red and blue and drops alpha: 0x80FF2010 becomes 0x1020FF. FromColorRef swaps back but
// leaves alpha 0, so its caller has to restore it.
ColorRef ToColorRef(ARGB argb) {
  return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
}
ARGB FromColorRef(ColorRef c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// A box's text as a decimal number; text that is no number reads as 0.
long ReadNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

}  // namespace

size_t CColorWnd::EditIndex(int id) {
  for (size_t i = 0; i < kEditIds.size(); ++i) {
    if (kEditIds[i] == id) return i;
  }
  // An unknown id also yields 0, the alpha box, so callers cannot tell the two apart.
  return 0;
}

void CColorWnd::SetColor(ARGB argb) {
  if (argb == Color()) return;
  // The boxes first, rewriting only those whose text differs, so the caret
  // of the box being typed in stays.
  const int shifts[4] = {24, 16, 8, 0};
  for (size_t i = 0; i < 4; ++i) {
    const std::string text = std::to_string((argb >> shifts[i]) & 0xFF);
    if (edits_[i] != text) edits_[i] = text;
  }
  field_ = argb & 0x00FFFFFF;
  alpha_ = static_cast<int>(argb >> 24);
  // The widgets follow; their own changes come back here with this colour
  // and stop at the comparison above.
  if (selector_.SetColor(ToColorRef(argb))) slider_.Follow(selector_);
  opacity_.SetValue(alpha_);
  SetColorValue(argb);
}

// The slider is realigned with the selector before the new colour is reported.
void CColorWnd::FieldMoved() {
  slider_.Follow(selector_);
  OnFieldChanged(FromColorRef(selector_.GetColor()));
}

void CColorWnd::OnFieldPointer(int x, int y, const whiteboard::pane::SelectorRect& field) {
  if (selector_.OnPointer(x, y, field)) FieldMoved();
}

void CColorWnd::OnSliderPointer(int y, const whiteboard::pane::SelectorRect& bar) {
  // The order matters: the selector takes the slider's component only after the slider has
  // reported a change.
  if (slider_.OnPointer(y, bar) && selector_.OnSlider(slider_.Component())) FieldMoved();
}

void CColorWnd::OnOpacityPointer(int y, const whiteboard::pane::SelectorRect& bar) {
  if (opacity_.OnPointer(y, bar)) OnAlphaChanged(opacity_.Position());
}

void CColorWnd::OnWidgetKey(Widget widget, unsigned key) {
  switch (widget) {
    case Widget::kField:
      if (selector_.OnKey(key)) FieldMoved();
      break;
    case Widget::kSlider:
      if (slider_.OnKey(key) && selector_.OnSlider(slider_.Component())) FieldMoved();
      break;
    case Widget::kOpacity:
      if (opacity_.OnKey(key)) OnAlphaChanged(opacity_.Position());
      break;
  }
}

bool CColorWnd::OnSpin(int id, int delta) {
  for (size_t i = 0; i < kSpinIds.size(); ++i) {
    if (kSpinIds[i] != id) continue;
    // Index 0 is alpha at shift 24, index 3 blue at shift 0, the same order as the boxes.
    const int shift = 24 - 8 * static_cast<int>(i);
    // Clamping keeps a step inside its own channel: red 10 with delta -20 stops at 0 instead of
    // borrowing from alpha.
    const int value = std::clamp(static_cast<int>((Color() >> shift) & 0xFF) + delta, 0, 255);
    SetColor((Color() & ~(0xFFu << shift)) | (static_cast<ARGB>(value) << shift));
    return true;
  }
  return false;
}

bool CColorWnd::OnSwatch(int id, ARGB pixel) {
  if (id < kFirstSwatch || id > kLastSwatch) return false;
  // The transparent swatch keeps the RGB and clears alpha, so 0xFF336699 becomes 0x00336699; other
  // swatches are made opaque whatever alpha the pixel had.
  const ARGB chosen = id == kTransparentSwatch ? (Color() & 0x00FFFFFF) : (pixel | 0xFF000000);
  SetColor(chosen);
  Close();
  return true;
}

void CColorWnd::OnEditChanged(int id, bool focused) {
  (void)id;
  // Only typing counts: text that SetColor writes into a box without focus must not be read back
  // as input.
  if (!focused || !created_) return;
  // All four boxes are read whichever one changed, so the id is not needed. The mask keeps the low
  // byte: 300 becomes 44.
  const ARGB a = static_cast<ARGB>(ReadNumber(edits_[0])) & 0xFF;
  const ARGB r = static_cast<ARGB>(ReadNumber(edits_[1])) & 0xFF;
  const ARGB g = static_cast<ARGB>(ReadNumber(edits_[2])) & 0xFF;
  const ARGB b = static_cast<ARGB>(ReadNumber(edits_[3])) & 0xFF;
  SetColor((a << 24) | (r << 16) | (g << 8) | b);
}

void CColorWnd::OnFieldChanged(ARGB rgb) { SetColor((Color() & 0xFF000000) | (rgb & 0x00FFFFFF)); }

void CColorWnd::OnAlphaChanged(int alpha) {
  SetColor((Color() & 0x00FFFFFF) | (static_cast<ARGB>(alpha & 0xFF) << 24));
}

void CColorWnd::TranslateControls() {
  if (Pane()) set_title(Pane()->GetString(whiteboard::pane::kTextColorSetting));
}
