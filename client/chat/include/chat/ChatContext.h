// What the chat windows need of the program around them, handed to the
// chat host (and from it to every chat window) by the main window. Every
// member may be left empty; the windows then go without that service.
//
// Threads: `contacts` is thread-safe; the functions are called on the UI
// thread unless marked otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class CContactMgr;
class CSoundPlayer;
class CUIMainMemberListPane;
namespace p2p {
class P2PVideo;
}

// A pane of the main window that owns the login's contact cache (the
// contacts pane); the chat host takes its cache from it.
class IChatContactSource {
 public:
  virtual CContactMgr* ChatContacts() = 0;
  // The contacts pane itself (its meeting tree), null when there is none.
  virtual CUIMainMemberListPane* MemberListPane() { return nullptr; }
  // The personal information dialog of account, modally (UI thread).
  virtual void ShowUserInfo(const std::string& account) = 0;
  // The people a meeting arranged from the contacts pane invites, id ->
  // display name: one contact (kind 0), a member row of the groups tree
  // (1), a chat group's members (2) or a roster group's contacts (-2); never
  // the user. UI thread.
  virtual std::map<std::string, std::string> MeetingInvitees(const std::string& /*key*/, int /*kind*/) {
    return {};
  }

 protected:
  ~IChatContactSource() = default;
};

struct ChatContext {
  CContactMgr* contacts = nullptr;
  // The corrected clock, seconds since 1970 (the system clock when empty).
  std::function<int64_t()> now;
  // The main window's notification-sound player (any thread); windows made
  // without a main window play nothing.
  CSoundPlayer* sounds = nullptr;
  // Any thread: the own account's bare JID.
  std::function<std::string()> selfAccount;
  // The contacts pane: ask for a fresh vCard of a contact.
  std::function<void(const std::string& account)> requestVCard;
  // The contacts pane: stop the unread marks of a conversation (blinking
  // entry, the unread pop-up's line, the tray's flashing).
  std::function<void(const std::string& key)> clearUnread;
  // Asks the user a question with OK and Cancel; true for OK.
  std::function<bool(const std::string& text)> confirm;
  // Tells the user something in a message box.
  std::function<void(const std::string& text)> inform;
  // The calls of the chat host: whether a call runs, the key of its
  // partner ("" when none), ending it, and placing one.
  std::function<bool()> isInCall;
  std::function<std::string()> callPartner;
  std::function<void()> endCall;
  // The call pane asked the partner for video ("cmd_video_on_ask").
  std::function<void()> videoAsked;
  std::function<bool(const std::string& peer, bool video)> startCall;
  // What the chat host's calls need of the main window: its meeting and
  // logged-in flags (any thread), bringing it up for an answered call,
  // flashing its caption once when another window is in front, a Yes/No
  // question. And the IM library's video call object for one use (call
  // threads) with its release.
  std::function<bool()> isInMeeting;
  std::function<bool()> isLoggedIn;
  std::function<void()> bringMainWindowForCall;
  std::function<void()> flashMainWindow;
  std::function<bool(const std::string& text)> askYesNo;
  std::function<p2p::P2PVideo*()> acquireCallVideo;
  std::function<void()> releaseCallVideo;
  // Opens the meeting creation for a conversation.
  std::function<void(const std::string& target, int kind)> startConference;
  // Shows a person's information dialog.
  std::function<void(const std::string& account)> showUserInfo;

  int64_t Now() const;
};
