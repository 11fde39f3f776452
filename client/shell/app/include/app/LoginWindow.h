// The login window: the skinned top-level window of the application thread
// that carries the login form and the progress pane, remembers its place,
// turns the login results posted to it into calls on the form and answers
// the updater's request to close the program.
//
// Threads: the window lives on the application thread. Other threads post
// the messages of app/LoginResults.h to it; GetCurrentLoginRecord and
// GetSavedLoginRecord may be called from any thread.
#pragma once

#include <memory>

#include "app/LoginPane.h"

class ClientConfig;

class CUILogin : public LibUIDK::CUIWnd {
 public:
  enum : int { kPanePlace = 1177, kCloseButton = 1016 };
  static constexpr int kCaptionHeight = 30;  // a press here drags the window
  static constexpr int kDefaultRightMargin = 50;

  // config (may be null) and host must outlive the window.
  CUILogin(ClientConfig* config, LoginHost* host);
  ~CUILogin() override;
  UINT WindowID() override { return 1176; }

  // Creates the window hidden.
  bool Create();

  LoginRecord GetCurrentLoginRecord() const;
  LoginRecord GetSavedLoginRecord(const std::string& account) const;
  // Brings the window to the front and refills the form (after a logout).
  void ReturnToLogin();
  CUILoginPane* Pane() const { return m_pLoginPane.get(); }
  bool IsClosing() const { return m_bClosing; }

  // Where the window goes: the saved rectangle pulled into the work area
  // when its size fits, else its own size 50 pixels left of the work area's
  // right edge, centred vertically.
  static gdi::RECT Placement(const gdi::RECT& saved, gdi::SIZE own, const gdi::RECT& workArea);

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnDestroy() override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnLButtonDown(UINT flags, gdi::POINT pt) override;
  void OnSetFocus(HWND old) override;
  bool PreTranslateMessage(MSG* msg) override;

 private:
  bool HandleLoginMessage(const MSG& msg);

  ClientConfig* m_pConfig;
  LoginHost* m_pHost;
  std::unique_ptr<CUILoginPane> m_pLoginPane;
  bool m_bClosing = false;
  UINT m_nSetupCloseMsg = 0;
};

// Makes the window the top one and the foreground window, without moving it.
void BringWindowToFront(HWND hwnd);
