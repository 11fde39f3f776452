// CUIVAInvite: the small topmost window that announces an incoming
// one-to-one voice or video call (skin layout 1496): the caller's avatar in
// a rounded frame (CUIUserIcon), the line "<name> 视频呼叫." or
// "<name> 语音呼叫." beside a video or voice icon, and the answer (1497),
// refuse (1498) and close (1016) buttons. It does not talk to the IM
// library: the user's choice goes to its IVAInvite listener (the chat
// host), and every button hides the pop-up. Alt+F4 does nothing.
//
//   CUIVAInvite popup(context);
//   popup.Create();                 // hidden top-level tool window
//   popup.SetListener(host);
//   popup.SetCaller(account, video);
//   popup.LayoutText(hostWindow);   // placed and shown
//
// Threads: the UI thread; the listener is called there.
#pragma once

#include <memory>
#include <string>

#include "callui/CallContext.h"
#include "gdi/Plus.h"
#include "meetingui/VAInvite.h"
#include "skin/UIWnd.h"

// The caller's avatar, stretched over the control inside a rounded frame.
class CUIUserIcon : public CWnd {
 public:
  bool Create(HWND parent, const gdi::RECT& rect);
  // Replaces the picture (null: nothing is drawn).
  void SetPicture(std::unique_ptr<gdi::plus::Image> picture);
  bool HasPicture() const { return picture_ != nullptr; }

 protected:
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }

 private:
  std::unique_ptr<gdi::plus::Image> picture_;
};

class CUIVAInvite : public LibUIDK::CUIWnd {
 public:
  enum : int { kAvatarPlace = 1300, kAccept = 1497, kRefuse = 1498, kClose = 1016, kText = 1499 };
  static constexpr int kMinLabelWidth = 175;

  explicit CUIVAInvite(callui::CallUiContext context);
  ~CUIVAInvite() override;
  UINT WindowID() override { return 1496; }
  // The hidden top-level tool window.
  bool Create();
  void SetListener(IVAInvite* listener) { listener_ = listener; }

  // The caller of the invitation: its line, account, video flag, avatar.
  void SetCaller(const std::string& account, bool video);
  // Sizes the label to the line, places the pop-up over `anchor` (the chat
  // host's window; the work area's corner while the main window is
  // minimized), topmost, and shows it.
  void LayoutText(HWND anchor);

  // The line as the label holds it ("&" doubled).
  const std::string& Text() const { return text_; }
  const std::string& Caller() const { return caller_; }
  bool Video() const { return video_; }
  CUIUserIcon& Avatar() { return avatar_; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnPaint() override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;

 private:
  void Answer(int id);

  callui::CallUiContext context_;
  IVAInvite* listener_ = nullptr;
  std::string text_ = "XXX邀请您进行视频会话";
  std::string caller_;
  bool video_ = false;
  CUIUserIcon avatar_;
  std::unique_ptr<gdi::plus::Image> video_icon_, voice_icon_;
};
