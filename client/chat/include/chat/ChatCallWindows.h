// The call's windows as the chat host uses them: a conversation's call pane
// (the call picture and its toolbar) and the incoming-call pop-up. The call
// UI library makes them through the maker it installs; without a maker the
// conversations go without a call pane and the host without a pop-up (the
// calls still run, their notices still show).
//
// Threads: UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "mfc/Wnd.h"

class IVAInvite;

class IChatCallPane {
 public:
  virtual ~IChatCallPane() = default;
  // The pane's window (a child of the conversation), null before it is made.
  virtual HWND Window() const = 0;
  // A call with `peer` begins (calling layout) / the call UI goes back to
  // its idle state.
  virtual void BeginCall(const std::string& peer, bool video) = 0;
  virtual void ResetCallUi() = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  // The media came up: the call clock starts.
  virtual void OnCallConnected() = 0;
  virtual void ShowVideoMode(bool video) = 0;
  // The toolbar's own-video toggle (checked: the own video is off).
  virtual void EnableVideoToggle(bool enable) = 0;
  virtual void SetVideoToggleState(bool checked) = 0;
  // Takes up the own camera's and the partner's pictures again.
  virtual void UpdateRemoteVideo() = 0;
  virtual void SetPartnerPortrait(bool portrait) = 0;
  virtual void OnPeerRotate(const std::string& word) = 0;
  virtual void OnPeerInactive(const std::string& word) = 0;
};

class IChatCallPopup {
 public:
  virtual ~IChatCallPopup() = default;
  // The pop-up's window, null before it is made.
  virtual HWND Window() const = 0;
  // Fills the pop-up with the caller and shows it over `anchor`.
  virtual void SetCaller(const std::string& account, bool video) = 0;
  virtual void LayoutText(CWnd* anchor) = 0;
  virtual void Hide() = 0;
  virtual bool IsShown() const = 0;
};

struct ChatCallUiMaker {
  // A call pane for a conversation window (its parent).
  std::function<std::unique_ptr<IChatCallPane>(CWnd& chat)> makePane;
  // The host's pop-up, reporting to `listener`.
  std::function<std::unique_ptr<IChatCallPopup>(CWnd& host, IVAInvite& listener)> makePopup;
};

// Any thread, before the windows are made; an empty maker removes it.
void SetChatCallUiMaker(ChatCallUiMaker maker);
ChatCallUiMaker GetChatCallUiMaker();
