// The tab host at the right of the main window: it holds the chat host,
// made with it, and the meetings tab, made the first time anybody asks for
// it. Both fill the host's client area; the meetings tab lies above the chat
// host and hides it while a meeting is shown.
//
// The two windows come from the pane makers of MainFrameParts.h (kinds
// kChatHost and kMeetings); while none is registered the host keeps an
// empty window at their place.
//
// Threads: the UI thread.
#pragma once

#include <memory>

#include "shell/MainFrameParts.h"
#include "skin/UIWnd.h"

class CUIContainerWnd : public LibUIDK::CUIWnd {
 public:
  CUIContainerWnd(HWND parent, IMainFrame& frame);
  ~CUIContainerWnd() override;
  UINT WindowID() override { return 1413; }

  // The meetings tab's window, made on the first call; null when it could
  // not be made (State() is then -1, and the next call tries again).
  HWND GetConferenceContainer();
  // 0 not made yet, 1 made, -1 the last attempt failed.
  int ConferenceState() const { return state_; }
  HWND ChatHost() const;
  IMainFramePane* ChatPane() const { return chatPane_.get(); }
  IMainFramePane* MeetingPane() const { return meetingPane_.get(); }

  // A meeting is shown: the chat host is hidden while it is; RestoreChatHost
  // brings it back when it was visible before.
  void SuspendChatHost();
  void RestoreChatHost();

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnDestroy() override;

 private:
  IMainFrame& frame_;
  std::unique_ptr<IMainFramePane> chatPane_;
  std::unique_ptr<CWnd> chatStandIn_;
  std::unique_ptr<IMainFramePane> meetingPane_;
  std::unique_ptr<CWnd> meetingStandIn_;
  HWND meeting_ = nullptr;
  int state_ = 0;
  bool chatWasVisible_ = false;
};

// An empty child window standing in for a pane that no library provides.
std::unique_ptr<CWnd> MakeEmptyHost(HWND parent, const gdi::RECT& rect, int id,
                                    std::string_view title, bool visible);
