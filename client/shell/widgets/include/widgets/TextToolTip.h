// CUITextToolTip: a borderless pop-up that shows a plain text of one or
// more lines near the mouse cursor or at a point, 500 ms after it is asked
// to, and hides itself 5 s after it appeared. It never shows for a window
// that is not shown (its owner, or one of the owner's parents, hidden), and
// goes within 100 ms when its owner is hidden while it shows.
//
//   tip.Create(parentHwnd);
//   tip.text = "点击选择更多功能";
//   tip.Popup();
//
// Threads: used on the thread that owns its parent window; its timers fire
// there.
#pragma once

#include <string>

#include "gdi/Font.h"
#include "mfc/Wnd.h"

class CUITextToolTip : public CWnd {
 public:
  static constexpr UINT_PTR kShowTimer = 1;
  static constexpr UINT_PTR kHideTimer = 2;
  static constexpr UINT_PTR kOwnerTimer = 3;
  static constexpr UINT kOwnerCheckMs = 100;

  CUITextToolTip();

  bool Create(HWND parent);
  void Popup();
  void PopupAt(gdi::POINT screen);
  void HideNow();

  std::string text;
  gdi::Font font;
  gdi::COLORREF textColour = gdi::RGB(50, 50, 50);
  bool visible = false;
  gdi::POINT position{-1, -1};
  gdi::POINT offset{10, 20};
  UINT showDelay = 500;
  int maxTextWidth = 50000;

 protected:
  void OnTimer(UINT_PTR id) override;
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  bool PreTranslateMessage(MSG* msg) override;

 private:
  void Restart();
  // Whether the window the tip belongs to is shown (no owner: always).
  bool OwnerShown() const;
};
