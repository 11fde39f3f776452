// The About box opened from the main window's menu: the program's fixed
// version line and the product notice (skin layout 1528). Its close button
// ends it with 1.
//
// Threads: runs modally on the main window's UI thread.
#pragma once

#include "widgets/ModalBaseWnd.h"

class CUIAbout : public CUIModalBaseWnd {
 public:
  static constexpr UINT kWindowId = 1528;
  static constexpr int kVersionLine = 1530;
  static constexpr int kNoticeLine = 1529;
  static constexpr int kClose = 1016;
  // A fixed text: not the version the update check reads.
  static constexpr const char* kVersion = "v3.5.1.10227";
  // The notice line set by the build.
  static const char* NoticeLine();

  explicit CUIAbout(HWND parent) : CUIModalBaseWnd(parent) {}
  UINT WindowID() override { return kWindowId; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
};
