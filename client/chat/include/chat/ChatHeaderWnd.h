// The strip at the top of a chat window: the peer's avatar and title, and
// the buttons that start a meeting, a voice call or a video call with the
// peer. Button clicks are throttled to one a second across every header of
// the process; accepted clicks and avatar clicks go to the listeners.
//
// Threads: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gdi/Plus.h"
#include "mfc/Wnd.h"
#include "widgets/SmallWidgets.h"

class CContactMgr;

// Implemented by the chat window. Every operation gets the peer id. UI
// thread.
class IUIChatHeaderEvent {
 public:
  virtual void OnMeetingClick(const std::string& peer) = 0;
  virtual void OnVoiceClick(const std::string& peer) = 0;
  virtual void OnVideoClick(const std::string& peer) = 0;
  virtual void OnMeetingDropDown(const std::string& peer) = 0;
  virtual void OnVoiceDropDown(const std::string& peer) = 0;
  virtual void OnVideoDropDown(const std::string& peer) = 0;
  virtual void OnAvatarClick(const std::string& peer) = 0;

 protected:
  ~IUIChatHeaderEvent() = default;
};

// The process-wide one-click-a-second rule of the header buttons: a click
// is accepted when its second is later than the last accepted one of its
// slot. The contact header's buttons share one slot; the group header's
// start button keeps one for its main part and one for its drop-down part.
enum class ClickSlot { kChatHeader, kGroupMeeting, kGroupMeetingDrop };
class ChatClickThrottle {
 public:
  // True when `nowSeconds` is later than the slot's last click; the slot
  // then remembers it.
  static bool Accept(int64_t nowSeconds, ClickSlot slot = ClickSlot::kChatHeader);
  // The slot's time becomes nowSeconds whatever the last one was.
  static void Touch(int64_t nowSeconds, ClickSlot slot);
  // Tests: forget the last clicks; the clock the headers read (seconds).
  static void Reset();
  static void SetClock(std::function<int64_t()> clock);
  static int64_t Now();
};

class CUIChatHeaderWnd : public CWnd, public IUIDropButtonEvent {
 public:
  // kind 0: a chat with one contact (meeting, voice and video buttons);
  // other kinds: a group chat (meeting button only).
  explicit CUIChatHeaderWnd(int kind, CContactMgr* contacts = nullptr);
  ~CUIChatHeaderWnd() override;

  bool Create(HWND parent, const gdi::RECT& rect);
  void AddListener(IUIChatHeaderEvent* listener) { listeners_.push_back(listener); }
  // The peer and, for a temporary chat, the group it came from. An empty
  // peer changes nothing.
  void SetPeer(const std::string& peer, const std::string& groupId);

  const std::string& Peer() const { return peer_; }
  const std::string& Title() const { return title_; }
  CUIDropButton* MeetingButton() const { return meeting_.get(); }
  CUIDropButton* VoiceButton() const { return voice_.get(); }
  CUIDropButton* VideoButton() const { return video_.get(); }
  gdi::RECT AvatarRect() const;
  // Shows the refusal of a click that came too soon (a self-closing box
  // when not set).
  std::function<void(const std::string& text)> onRefused;

  // IUIDropButtonEvent
  void OnDropButtonClick(CUIDropButton* button) override;
  void OnDropButtonDropDown(CUIDropButton* button) override;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  void OnLButtonDown(UINT flags, gdi::POINT pt) override;
  void OnLButtonUp(UINT flags, gdi::POINT pt) override;
  void OnMouseMove(UINT flags, gdi::POINT pt) override;

 private:
  void Dispatch(CUIDropButton* button, bool dropPart);

  int kind_;
  CContactMgr* contacts_;
  std::unique_ptr<CUIDropButton> meeting_;
  std::unique_ptr<CUIDropButton> voice_;
  std::unique_ptr<CUIDropButton> video_;
  std::unique_ptr<gdi::plus::Image> background_;
  std::unique_ptr<gdi::plus::Image> defaultAvatar_;
  std::unique_ptr<gdi::plus::Image> avatar_;
  bool avatarPressed_ = false;
  std::string peer_;
  std::string title_;
  std::vector<IUIChatHeaderEvent*> listeners_;
};
