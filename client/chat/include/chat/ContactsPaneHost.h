// What the contacts pane needs of the main window around it: the IM root
// object, the logged-in session, the notice pop-up and tray, the sounds, and
// the chat host that opens conversations. The main window implements it and
// installs the pane; tests give a scripted one.
//
// Threads: RaiseNotice, RemoveNoticeSender, the sounds, FlashMainWindow and
// the session queries may be called on any thread (the pane's workers call
// them); the chat operations (OpenChat, CloseChat, IsChatVisible,
// RetitleChat) and the window queries are called on the pane's window
// thread only. The pane holds none of its locks while calling the host.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "chat/ChatTypes.h"
#include "ui/Types.h"

namespace im {
class ManagerBase;
}

// The kinds of rows the pane raises in the main window's notice pop-up.
enum NoticeKind : int32_t {
  NoticeContactChat = 0,
  NoticeTemporaryChat = 1,
  NoticeGroupChat = 2,
  NoticeFriendRequest = 3,
  NoticeFriendAccepted = 4,
  NoticeFriendRefused = 5,
  NoticeJoinRequest = 6,
  NoticeJoinRefused = 7,
  NoticeJoinAccepted = 8,
  NoticeGroupInvitation = 9,
  NoticeInvitationRefused = 10,
  NoticeInvitationAccepted = 11,
  NoticeMemberKicked = 12,
  NoticeMemberJoined = 13,
  NoticeMemberApproved = 14,
  NoticeMemberLeft = 15,
  NoticeGroupDestroyed = 16,
};

// Where a notice came from, which decides what a click on it does.
enum class NoticeSource { kFriendsTree, kGroupsTree, kMeetingTree, kPane };

// One notice row. `id` keys the row (its fields are escaped, see
// NoticeIdField); `data` holds the raw texts the action needs.
struct ContactNotice {
  NoticeKind kind = NoticeContactChat;
  std::string id;
  std::string name;
  NoticeSource source = NoticeSource::kPane;
  std::vector<std::string> data;
};

// The request to open a conversation: the seam to the chat host.
struct OpenChatRequest {
  ChatTargetKind kind = ChatTargetContact;
  std::string key;  // account, group id, or group id "|" member account
  std::string displayName;
};

// A window the pane shows for a notice of kinds 3 to 16 (friend request,
// group notices): the kind and its texts, ready to show.
struct NoticeWindowRequest {
  NoticeKind kind = NoticeFriendRequest;
  std::string title;
  std::string text;
  std::vector<std::string> data;
};

// A chat-group dialog the pane's menus and tool bar open.
enum class GroupDialogKind { kCreate, kEdit, kView, kInvite };
struct GroupDialogRequest {
  GroupDialogKind kind = GroupDialogKind::kCreate;
  std::string groupId;              // "" to create
  std::set<std::string> members;    // the group's members: not offered for an invitation
};

class IContactsPaneHost {
 public:
  // The IM root object (null before the library runs).
  virtual im::ManagerBase* GetManagerRoot() = 0;
  virtual std::string GetSelfAccount() = 0;
  virtual std::string GetSkinFolder() = 0;
  virtual std::string GetUserDatabaseKey() = 0;
  virtual int64_t GetCorrectedTime() = 0;
  // False once the login's UI thread or the main window is gone.
  virtual bool IsSessionAlive() = 0;
  // The main window's logged-in flag.
  virtual bool IsLoggedIn() = 0;
  // The main window's media state: 1 while the user is in a meeting, else 2
  // while a one-to-one call is placed, rung or held, else 0.
  virtual int GetMediaState() = 0;

  // ---- notices, tray and sounds (any thread)
  virtual void RaiseNotice(const ContactNotice& notice) = 0;
  // Drops the rows of this sender (a notice id) from the pop-up.
  virtual void RemoveNoticeSender(const std::string& id) = 0;
  // The notice being handled was the last one: hide the pop-up, stop the tray.
  virtual void DismissLastNotice() = 0;
  virtual void PlaySystemSound() = 0;
  virtual void PlayMessageSound(const std::string& key, bool playAtOnce) = 0;
  virtual void FlashMainWindow() = 0;
  virtual bool IsMainWindowForeground() = 0;
  // A modal text from the main window ("正在会议，不能打开其他聊天窗口").
  virtual void ShowMainWindowText(const std::string& text, bool once) = 0;
  // Shows a notice window of kinds 3 to 16.
  virtual void ShowNoticeWindow(const NoticeWindowRequest& request) = 0;
  // Runs a chat-group dialog modally over the pane; its result (1 done).
  // Window thread.
  virtual int OpenGroupDialog(const GroupDialogRequest& request) = 0;
  // Shows the contact and group search pop-up (reset when it was hidden).
  // Window thread.
  virtual void OpenContactSearch() = 0;
  virtual void SetAccountName(const std::string& nickname) = 0;
  // Arranges a meeting with the people of a contact, roster group or chat
  // group (kinds 0, -2, 2) through the meetings tab. Window thread.
  virtual bool StartConference(const std::string& /*key*/, int /*kind*/) { return false; }
  // The create-meeting dialog of the meetings tab, modal over `parent`;
  // true when it ended with OK (the tab then reads its list again). Window
  // thread.
  virtual bool CreateConference(ui::HWND /*parent*/) { return false; }

  // ---- the chat host (window thread)
  // Opens (creating when needed) and shows the conversation; false when it
  // could not be opened.
  virtual bool OpenChat(const OpenChatRequest& request) = 0;
  virtual bool IsChatVisible(const std::string& key) = 0;
  virtual void CloseChat(const std::string& key) = 0;
  virtual void RetitleChat(const std::string& key, const std::string& title) = 0;
  // Places a voice or video call with a contact from its open conversation,
  // as the conversation's call buttons do.
  virtual void PlaceCall(const std::string& /*account*/, bool /*video*/) {}
  // The main window shows itself and comes to the front after a chat opened.
  virtual void BringMainWindowToFront() = 0;
  // The main window shows itself when hidden and is restored when minimised,
  // before a notice the user opened acts (its conversation or notice window
  // then opens on a main window the user sees).
  virtual void ShowMainWindowRestored() = 0;

 protected:
  ~IContactsPaneHost() = default;
};

// A field of a notice id: "|" and "\" are escaped with "\" and control
// characters become blanks, so that a peer's text can never add fields.
std::string NoticeIdField(const std::string& text);
// Joins the kind and the escaped fields with "|" ("3|bob@localhost|hi").
std::string MakeNoticeId(int32_t kind, const std::vector<std::string>& fields);
// A peer's text made fit for a notice: control characters become blanks and
// it is cut (at a character boundary) to maxBytes.
std::string CleanNoticeText(const std::string& text, size_t maxBytes = 512);
