// The base of the skinned dialogs the UI thread opens (settings, password,
// personal information, requests, meeting dialogs, the about box): while a
// dialog exists it is entered in its main window's dialog registry, so the
// main window can close every open dialog at once (logout, exit, a lost
// link), and it closes the same way whether it runs modally or not.
//
//   class CUIAbout : public CUIModalBaseWnd { … UINT WindowID() override { … } };
//   CUIAbout about(mainWnd);  about.DoModal();
//
// Threads: constructed, run and destroyed on the UI thread (the main window
// of the constructing thread is the one it registers with).
#pragma once

#include "shell/MainFrameParts.h"
#include "skin/UIWnd.h"

class CUIModalBaseWnd : public LibUIDK::CUIWnd, public IModalDialog {
 public:
  explicit CUIModalBaseWnd(HWND parent);
  // Leaves the registry, then brings the main window to the front.
  ~CUIModalBaseWnd() override;

  // Does nothing without a window; a modal dialog ends its loop with
  // IDCANCEL, a modeless one is sent WM_CLOSE.
  void CloseDialog() override;

  // True after construction; a creator that shows the window modeless
  // clears it.
  bool m_bModal = true;

 private:
  IMainFrame* mainFrame_;
};
