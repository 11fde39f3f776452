// CTreatMentDlg: the busy dialog shown over a window while its background
// job runs: one line of text and the animated brand picture.
//
//   CTreatMentDlg busy("quorvane.gif", dialog, false);   // a member
//   busy.Create();                                       // once
//   busy.SetTitle("正在发送邀请...");  busy.ShowDialog(true);
//   ...                                busy.ShowDialog(false);
//
// Showing it centres it on its owner and disables the owner; hiding it
// enables the owner again. Alt+F4 does not close it.
//
// Threads: belongs to the thread of the window that embeds it.
#pragma once

#include <string>

#include "skin/UIWnd.h"
#include "widgets/PictureEx.h"

class CTreatMentDlg : public LibUIDK::CUIWnd {
 public:
  CTreatMentDlg(std::string pictureFile, CWnd* owner, bool closeOwner);
  ~CTreatMentDlg() override;

  bool Create();
  void SetTitle(const std::string& text);
  void ShowDialog(bool show);
  UINT WindowID() override { return 1275; }

  CPictureEx& Picture() { return picture_; }

 protected:
  bool PreCreateWindow(ui::CREATESTRUCT& cs) override;
  bool PreTranslateMessage(MSG* msg) override;
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnShowWindow(bool show, UINT status) override;
  LRESULT OnNcHitTest(gdi::POINT screen) override;

 private:
  HWND OwnerOrParent() const;

  std::string text_;
  std::string pictureFile_;
  CWnd* owner_;
  bool closeOwner_;
  bool modeless_ = true;
  CWnd* label_ = nullptr;
  CPictureEx picture_;
};
