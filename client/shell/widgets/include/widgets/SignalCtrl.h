// A small picture control that shows the quality of the network connection
// as one of five signal pictures ("NetworkSpeed1.png" to "NetworkSpeed5.png"
// of the skin folder) and names the quality in a hover text. The meeting
// windows set its level from their own measurements.
//
// Threads: the thread that created it.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "gdi/Plus.h"
#include "mfc/Wnd.h"
#include "widgets/TextToolTip.h"

class CUISignalCtrl : public CWnd {
 public:
  static constexpr int kBest = 4;

  // Loads the pictures; a missing or unreadable one leaves its level blank.
  CUISignalCtrl();
  ~CUISignalCtrl() override;

  bool Create(HWND parent, const gdi::RECT& rect, UINT id);
  // Above 4 counts as 4; a negative level changes nothing.
  void SetLevel(int level);
  int Level() const { return level_; }
  // Shows text at the control's lower-left corner (the meeting pane's
  // warnings).
  void ShowTip(const std::string& text);
  CUITextToolTip& ToolTip() { return tooltip_; }
  bool HasPicture(int level) const { return pictures_.at(static_cast<size_t>(level)) != nullptr; }

  // The hover text of a level.
  static std::string LevelText(int level);

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  void OnMouseMove(UINT flags, gdi::POINT pt) override;
  void OnMouseLeave() override;
  bool PreTranslateMessage(MSG* msg) override;

 private:
  std::array<std::unique_ptr<gdi::plus::Image>, 5> pictures_;
  int level_ = kBest;
  bool hovering_ = false;
  bool tracking_ = false;
  CUITextToolTip tooltip_;
};
