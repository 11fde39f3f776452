#include "whiteboard/pane/ColorPanel.h"

#include <cstdlib>
#include <string>

#include "whiteboard/pane/PaneTexts.h"
#include "whiteboard/pane/WhiteBoardPane.h"

using whiteboard::ARGB;

namespace {

// A box's text as a decimal number; text that is no number reads as 0.
long ReadNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

}  // namespace

size_t CColorWnd::EditIndex(int id) {
  for (size_t i = 0; i < kEditIds.size(); ++i) {
    if (kEditIds[i] == id) return i;
  }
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
  SetColorValue(argb);
}

bool CColorWnd::OnSwatch(int id, ARGB pixel) {
  if (id < kFirstSwatch || id > kLastSwatch) return false;
  const ARGB chosen = id == kTransparentSwatch ? (Color() & 0x00FFFFFF) : (pixel | 0xFF000000);
  SetColor(chosen);
  Close();
  return true;
}

void CColorWnd::OnEditChanged(int id, bool focused) {
  (void)id;
  if (!focused || !created_) return;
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
