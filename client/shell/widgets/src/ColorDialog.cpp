/*
 * Offers a fixed palette: a click on a swatch stores its colour and ends the dialog with IDOK,
 * while cancel, close and Escape end it with IDCANCEL and leave the stored colour as it was. The
 * swatch controls carry consecutive ids from kFirstSwatch, so an id's offset is its index in the
 * table.
 */
#include "widgets/ColorDialog.h"

namespace {

constexpr int kCancel = 1169;
constexpr int kClose = 1016;

// The swatches in the skin's order: a row of strong colours, a row of
// soft ones.
constexpr gdi::COLORREF kSwatches[CColorDialog::kSwatchCount] = {
    gdi::RGB(0, 0, 0),       gdi::RGB(128, 128, 128), gdi::RGB(255, 0, 0), gdi::RGB(255, 128, 0),
    gdi::RGB(255, 255, 0),   gdi::RGB(0, 160, 0),     gdi::RGB(0, 0, 255), gdi::RGB(128, 0, 128),
    gdi::RGB(255, 255, 255), gdi::RGB(192, 192, 192), gdi::RGB(128, 0, 0), gdi::RGB(128, 64, 0),
    gdi::RGB(128, 128, 0),   gdi::RGB(0, 128, 128),   gdi::RGB(0, 0, 128), gdi::RGB(255, 0, 255)};

}  // namespace

CColorDialog::CColorDialog(gdi::COLORREF initial, ui::DWORD flags, HWND owner)
    : CUIWnd(owner), color_(initial), flags_(flags) {}

gdi::COLORREF CColorDialog::SwatchColor(int index) {
  // An index outside the table gives black, which is also the colour of swatch 0.
  return index >= 0 && index < kSwatchCount ? kSwatches[index] : gdi::RGB(0, 0, 0);
}

bool CColorDialog::OnCommand(WPARAM wParam, LPARAM) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  if (id >= kFirstSwatch && id < kFirstSwatch + kSwatchCount) {
    // Stored before EndDialog so that the choice is in place when the dialog ends.
    color_ = kSwatches[id - kFirstSwatch];
    EndDialog(ui::IDOK);
    return true;
  }
  if (id == kCancel || id == kClose) {
    EndDialog(ui::IDCANCEL);
    return true;
  }
  return false;
}

bool CColorDialog::PreTranslateMessage(MSG* msg) {
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_ESCAPE) {
    EndDialog(ui::IDCANCEL);
    return true;
  }
  return CUIWnd::PreTranslateMessage(msg);
}
