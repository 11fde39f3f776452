// A tool tip: a small always-on-top pop-up that shows one text below a
// screen point and never takes the activation (the window manager sees a
// tooltip window). Skinned buttons show one while the pointer rests on them
// (CSkinButton::SetToolTip).
//
// Threads: the tip belongs to the thread that created it.
#pragma once

#include <string>

#include "gdi/DC.h"
#include "mfc/Wnd.h"

namespace LibUIDK {

class CSkinToolTip : public CWnd {
 public:
  // The window class the window manager knows tool tips by.
  static constexpr const char* kClassName = "tooltips_class32";
  static constexpr int kPadding = 4;
  // Pixels between the pointer and the tip's top-left corner.
  static constexpr int kBelowPointer = 20;

  ~CSkinToolTip() override;
  // Shows `text` with its top-left corner at `screen` (moved left or up to
  // stay on the screen), creating the window the first time; owned by
  // `owner`'s top-level window.
  void ShowAt(HWND owner, const std::string& text, gdi::POINT screen);
  void Hide();
  bool IsShown() const { return m_hWnd && IsWindowVisible(); }
  const std::string& Text() const { return text_; }
  static gdi::Font TipFont();

 protected:
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }

 private:
  std::string text_;
};

}  // namespace LibUIDK
