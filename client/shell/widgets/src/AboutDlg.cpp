/*
 * Fills the version and notice lines once the base class has created the skin controls, and ends
 * the modal dialog with result 1 on the close command.
 */
#include "widgets/AboutDlg.h"

#ifndef QUORVANE_NOTICE_LINE
#define QUORVANE_NOTICE_LINE "Quorvane"
#endif

const char* CUIAbout::NoticeLine() { return QUORVANE_NOTICE_LINE; }

int CUIAbout::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIModalBaseWnd::OnCreate(cs) == -1) return -1;
  // A layout that lacks this control is accepted and simply shows no such line.
  if (CWnd* v = GetSkinControl(kVersionLine)) v->SetWindowText(kVersion);
  if (CWnd* n = GetSkinControl(kNoticeLine)) n->SetWindowText(NoticeLine());
  return 0;
}

bool CUIAbout::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (ui::LOWORD(wParam) == kClose) {
    EndDialog(1);
    return true;
  }
  return CUIModalBaseWnd::OnCommand(wParam, lParam);
}
