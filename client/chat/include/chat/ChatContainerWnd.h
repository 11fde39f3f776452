// The chat host: one child window of the main window that holds every
// conversation of the login as a chat window, shows one of them under a
// strip of tabs, and receives the IM library's chat messages. A received
// message is written to the history and handed to its conversation's
// window, or kept as pending until the window is made.
//
// The host also runs the user's one-to-one calls (ChatCalls): it is their
// view (conversations in call mode, notices, the pop-up, rings and their
// timers 11 and 12) and hands the chat windows its call operations.
//
// Threads: the window work runs on the UI thread. OnChatMessage,
// OnGroupMessage and OnTemporaryMessage run on the IM library's parse
// thread; FindChat may be called on any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "chat/ChatCallWindows.h"
#include "chat/ChatCalls.h"
#include "chat/ChatContext.h"
#include "chat/ChatTypes.h"
#include "im/Contacts.h"
#include "im/Groups.h"
#include "mfc/Wnd.h"
#include "shell/SoundPlayer.h"
#include "widgets/SmallWidgets.h"
#include "widgets/TabCtrl.h"

class CUIChatWnd;

// The open conversations in strip order, as a list of keys and titles.
class ChatTabList {
 public:
  bool Has(const std::string& key) const;
  void Add(const std::string& key, const std::string& title);
  // The tab after `key`, or the one before it when it is the last; "" when
  // it is the only one or absent.
  std::string NeighbourOf(const std::string& key) const;
  const std::vector<std::pair<std::string, std::string>>& Items() const { return items_; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;  // key, title
};

// The strip and the drop button paint over the host's background colour
// (the window layer has no see-through child windows).
class CChatTabStrip : public CUITabCtrl {
 protected:
  void OnPaint() override;
};
class CChatDropButton : public CUIDropButton {
 protected:
  void OnPaint() override;
};

class CUIChatContainerWnd : public CWnd,
                            public IUITabEventListener,
                            public IUIDropButtonEvent,
                            public im::ContactManagerCallback,
                            public im::GroupManagerHandler,
                            public IChatCallView {
 public:
  // Received messages kept for one conversation without a window; the
  // oldest go first beyond it (the history keeps them all).
  static constexpr size_t kPendingPerKey = 500;
  static constexpr int kStripHeight = 27;
  static constexpr int kDropButtonWidth = 25;

  explicit CUIChatContainerWnd(ChatContext context = {});
  ~CUIChatContainerWnd() override;

  bool Create(HWND parent, const gdi::RECT& rect);

  // The contact cache, when it comes after the host (the contacts pane is
  // made after the chat host): before the host is registered with the IM
  // library and before the first conversation window is made.
  void SetContacts(CContactMgr* contacts) { context_.contacts = contacts; }

  // Any thread.
  CUIChatWnd* FindChat(const std::string& key);
  // The window of a conversation, made (with its pending messages) when
  // there is none yet; not shown. Null when the window cannot be made.
  CUIChatWnd* CreateChat(ChatTargetKind kind, const std::string& key, const std::string& name);
  // Brings a conversation to the front (show) or takes it away; returns the
  // key shown afterwards ("" when none).
  std::string ShowChat(const std::string& key, bool show);
  // Closes a conversation's tab as the user does.
  void CloseChat(const std::string& key);
  // The tab of a conversation was clicked: it comes to the front and its
  // unread marks are cleared.
  void OnTabClick(const std::string& key);
  // The n-th entry (from 1) of the drop-down list was chosen.
  void OnDropDownChoice(int n);
  // Retitles a conversation's tab.
  void SetTitle(const std::string& key, const std::string& title);
  // What the contacts pane does to open a conversation: its window made
  // when missing, brought to the front with the host shown, its unread
  // marks cleared. False when the window cannot be made.
  bool OpenChat(ChatTargetKind kind, const std::string& key, const std::string& name);
  // The conversation is the one in front and the host is shown.
  bool IsChatVisible(const std::string& key) const;

  // The calls: register Calls() with the IM library's voice and video call
  // objects (p2p::P2PCallback) while the host exists.
  ChatCalls& Calls() { return *calls_; }
  IChatCallPopup* CallPopup() const { return popup_.get(); }

  const std::string& CurrentKey() const { return current_; }
  // The open tabs in strip order (tabs being closed left out).
  ChatTabList Tabs();
  CUITabCtrl& Strip() { return strip_; }
  size_t PendingCount(const std::string& key);
  gdi::RECT StripRect() const;
  gdi::RECT DropButtonRect() const;
  int StripBottom() const { return stripBottom_; }

  // IUITabEventListener: clicks, middle clicks and close marks are handled
  // after the strip's own handling, from the host's queue.
  bool OnSelChanged(CUITabCtrl*, CUITabItem*, CUITabItem*) override { return false; }
  bool OnItemMouseEnter(CUITabCtrl*, CUITabItem*) override { return false; }
  bool OnItemMouseLeave(CUITabCtrl*, CUITabItem*) override { return false; }
  bool OnItemClick(CUITabCtrl* strip, CUITabItem* item) override;
  bool OnItemRClick(CUITabCtrl*, CUITabItem*) override { return false; }
  bool OnItemMClick(CUITabCtrl* strip, CUITabItem* item) override;
  bool OnCloseMouseEnter(CUITabCtrl*, CUITabItem*) override { return false; }
  bool OnCloseMouseLeave(CUITabCtrl*, CUITabItem*) override { return false; }
  bool OnCloseClick(CUITabCtrl* strip, CUITabItem* item) override;
  // IUIDropButtonEvent: the drop button lists every conversation.
  void OnDropButtonClick(CUIDropButton*) override { ShowDropDown(); }
  void OnDropButtonDropDown(CUIDropButton*) override { ShowDropDown(); }

  // im::ContactManagerCallback: only chat messages are the host's.
  void OnRosterReceived(im::WideRoster*) override {}
  void OnSubscription(const im::UID&, int&, const std::u16string&) override {}
  void OnContactRemoved(const im::UID&) override {}
  void OnChatMessage(const im::UID& from, const std::u16string& body, const std::u16string& markup,
                     int64_t time) override;
  void OnRosterPresence(im::WideRosterItem&, const std::string&, int,
                        const std::u16string&) override {}
  void OnNonRosterPresence(im::UID, const std::string&, int, const std::u16string&) override {}
  // A message the user sent finally did not reach `to`: marked in its
  // conversation and its history (ChatUndelivered.h). Any thread.
  void OnChatMessageUndelivered(const im::UID& to, const std::u16string& text,
                                const std::u16string& markup, int64_t time) override;
  // im::GroupManagerHandler: group and temporary messages; the group
  // notices are the contacts pane's.
  void OnGroupMessage(const im::GroupChatMessage& message) override;
  void OnTempMessage(const im::GroupChatMessage& message) override;
  void OnGroupDestroyed(const im::Group&, const im::GroupMember&) override {}
  void OnGroupNotice() override {}
  void OnGroupApply(const im::GroupApplyData&) override {}
  void OnGroupApplyResult(const im::GroupApplyResult&) override {}
  void OnGroupInvite(const im::GroupInviteData&) override {}
  void OnGroupInviteResult(const im::GroupInviteResult&) override {}
  void OnMemberKicked(const im::GID&, const im::GroupMember&, const im::GroupMember&) override {}
  void OnMemberLeft(const im::GID&, const im::GroupMember&) override {}
  void OnMemberJoined(const im::GID&, const im::GroupMember&) override {}
  void OnMemberApproved(const im::GID&, const im::GroupMember&, const im::GroupMember&) override {}

  // IChatCallView (UI thread)
  bool HasChat(const std::string& key) override { return FindChat(key) != nullptr; }
  bool OpenCallChat(const std::string& key) override;
  void EnterCallMode(const std::string& key, bool video) override;
  void ExitCallMode(const std::string& key) override;
  void AddNotice(const std::string& key, const std::string& text) override;
  void SetCallStatus(const std::string& key, const std::string& text) override;
  void ShowCallConnected(const std::string& key) override;
  void ShowVideoMode(const std::string& key, bool video) override;
  void SetVideoToggle(const std::string& key, bool enabled, bool checked) override;
  void RefreshRemoteVideo(const std::string& key) override;
  void SetPartnerPortrait(const std::string& key, bool portrait) override;
  void OnPeerRotate(const std::string& key, const std::string& word) override;
  void OnPeerInactive(const std::string& key, const std::string& word) override;
  void ShowInvitation(const std::string& caller, bool video) override;
  void HideInvitation() override;
  bool IsInMeeting() override { return context_.isInMeeting && context_.isInMeeting(); }
  bool IsLoggedIn() override { return !context_.isLoggedIn || context_.isLoggedIn(); }
  void BringMainWindowForCall() override {
    if (context_.bringMainWindowForCall) context_.bringMainWindowForCall();
  }
  void FlashMainWindowIfBackground() override {
    if (context_.flashMainWindow) context_.flashMainWindow();
  }
  void StopVoiceMessages(bool cancelRecordings) override;
  void Inform(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  void PlayOutgoingRing() override {
    if (context_.sounds) context_.sounds->PlayVoiceCall();
  }
  void PlayIncomingRing() override {
    if (context_.sounds) context_.sounds->PlayVoiceReceive();
  }
  void SetRingTimer(unsigned id, bool run) override;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnDestroy() override;
  void OnTimer(UINT_PTR id) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnShowWindow(bool show, UINT status) override;
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void Receive(ChatTargetKind kind, const std::string& key, const std::string& sender,
               const std::u16string& markup, int64_t time);
  void Deliver(ChatMessageItem item);
  void PlaceChat(CUIChatWnd* chat);
  void ClearUnread(const std::string& key);
  void ShowDropDown();
  void QueueTabEvent(UINT code, CUITabItem* item);
  void RemoveTab(const std::string& key);

  // The conversation's call pane, null without one.
  IChatCallPane* PaneOf(const std::string& key);

  ChatContext context_;
  std::unique_ptr<IChatCallPopup> popup_;
  // Guards chats_ and pending_: the look-up, the hand-over and the queueing
  // of a received message are one step against CreateChat.
  std::mutex chatLock_;
  std::map<std::string, std::unique_ptr<CUIChatWnd>> chats_;
  std::map<std::string, std::deque<ChatMessageItem>> pending_;
  CChatTabStrip strip_;
  CChatDropButton dropButton_;
  std::set<std::string> closing_;                       // tabs whose removal the strip has queued
  std::deque<std::pair<UINT, std::string>> tabEvents_;  // UI thread
  std::string current_;
  int stripBottom_ = 0;
  // Last: its job thread ends, and its posted events are dropped, before the
  // windows go.
  std::unique_ptr<ChatCalls> calls_;
};

// The main window's chat host pane: what the contacts pane casts the pane of
// MainPaneKind::kChatHost to, to open, close and retitle conversations.
class IChatHostPane {
 public:
  // Null before the pane's window is made.
  virtual CUIChatContainerWnd* ChatHost() = 0;

 protected:
  ~IChatHostPane() = default;
};
