// The colour dialog: a skinned box of colour swatches (skin layout 1601).
// A click on a swatch chooses its colour and ends the dialog with IDOK;
// Cancel, Escape or the close box end it with IDCANCEL and choose nothing.
//
// Threads: runs modally on the thread that calls DoModal.
#pragma once

#include "gdi/Types.h"
#include "skin/UIWnd.h"

class CColorDialog : public LibUIDK::CUIWnd {
 public:
  static constexpr UINT kWindowId = 1601;
  static constexpr int kFirstSwatch = 1602;
  static constexpr int kSwatchCount = 16;

  CColorDialog(gdi::COLORREF initial, ui::DWORD flags, HWND owner);
  UINT WindowID() override { return kWindowId; }
  // The chosen colour after IDOK; the initial colour otherwise.
  gdi::COLORREF GetColor() const { return color_; }
  // The colour of swatch index (0 to kSwatchCount - 1).
  static gdi::COLORREF SwatchColor(int index);

 protected:
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;

 private:
  gdi::COLORREF color_;
  [[maybe_unused]] ui::DWORD flags_;  // kept for the callers that pass CC_ flags
};
