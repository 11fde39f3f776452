// CSessionDisconnectNotifyWnd: the thin yellow bar along the meeting
// window's bottom edge (or the screen's, in full screen) while the meeting's
// whiteboard or chat connection is being re-established. While placed
// topmost and visible it keeps itself above the other windows (timer 1).
//
// Threads: UI thread.
#pragma once

#include <string>

#include "gdi/Font.h"
#include "mfc/Wnd.h"

class CSessionDisconnectNotifyWnd : public CWnd {
 public:
  static constexpr int kHeight = 20;
  static constexpr UINT_PTR kTopmostTimer = 1;
  static constexpr UINT kTopmostTickMs = 50;

  CSessionDisconnectNotifyWnd();
  // A disabled pop-up tool window owned by owner (hidden until shown).
  bool Create(HWND owner);
  void SetText(const std::string& text);
  const std::string& Text() const { return m_text; }
  // insertAfter HWND_TOPMOST keeps the bar above the others.
  void SetPosition(HWND insertAfter, int x, int y, int width, UINT flags);
  bool IsTopmost() const { return m_topmost; }

 protected:
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  void OnSize(UINT type, int cx, int cy) override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;

 private:
  std::string m_text;
  bool m_topmost = false;
  gdi::Font font_;
};
