// How the windows of a login reach the main window, and how the main window
// gets the panes it hosts without linking the libraries that build them.
//
// The main window (client/shell/app) hosts three panes made elsewhere: the
// contacts pane at the left, the chat host and the meetings tab inside its
// tab host. A library that builds one registers a maker for its kind once,
// before the first login (a static registrar in that library; the program
// links the library whole):
//
//   static const bool registered = (RegisterMainPaneMaker(MainPaneKind::kContacts,
//       [](IMainFrame& frame) { return std::make_unique<ContactsPane>(frame); }), true);
//
// The main window asks the maker in its creation handler on the UI thread and
// calls IMainFramePane::CreatePane with its own window as parent. Without a
// maker the main window keeps an empty host at that place. The library's own
// CMakeLists.txt links it into the program whole, so its registrar runs:
//
//   target_link_libraries(Quorvane PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,qv_chat_panes>")
//
// The pane reaches the main window through IMainFrame: the UI queue, the
// listener registries and the accessors of the logged-in account.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gdi/Types.h"
#include "ui/Types.h"

namespace im {
class WideVCard;
}

// A window that receives the records of the main window's UI queue.
// Called on the UI thread only, by the queue's dispatcher.
class IUserMessage {
 public:
  virtual bool OnUserMessage(ui::MSG msg) = 0;

 protected:
  ~IUserMessage() = default;
};

// A pane that follows the connection. Called on the UI thread.
class IConnect {
 public:
  // The link to the server was lost; a reconnect may follow.
  virtual void OnConnectionLost() = 0;
  // The session ended (logout, a failed login, a conflicting login).
  virtual void OnSessionEnd() = 0;
  // A login (the first or a reconnect) succeeded.
  virtual void OnLoggedIn() {}

 protected:
  ~IConnect() = default;
};

// A window that takes the global hot key (10001: Ctrl+Alt+X). Called on the
// UI thread; true when it handled the key.
class IHotKey {
 public:
  virtual bool OnHotKey(int id) = 0;

 protected:
  ~IHotKey() = default;
};

// An open dialog the main window can close (logout, exit, a lost link).
// CloseDialog is called on the UI thread with no registry lock held.
class IModalDialog {
 public:
  virtual void CloseDialog() = 0;

 protected:
  ~IModalDialog() = default;
};

// kMeetings: the meeting window in the tab host; kMeetingList: the meetings
// tab in the own-user panel.
enum class MainPaneKind { kContacts, kChatHost, kMeetings, kMeetingList };

class IMainFrame;
class CMsgTipWnd;
class ClientConfig;
class CSoundPlayer;

// A pane the main window hosts. Every call comes on the UI thread.
class IMainFramePane {
 public:
  virtual ~IMainFramePane() = default;
  // Creates the pane's window as a visible child of parent at rect (parent's
  // client coordinates) with control id. False fails the main window's
  // creation.
  virtual bool CreatePane(ui::HWND parent, const gdi::RECT& rect, int id) = 0;
  virtual ui::HWND PaneWindow() const = 0;
  // The contacts pane's workers: stopped when the connection is lost or the
  // session ends, started again after a reconnect.
  virtual void StopWorkers() {}
  virtual void RestartWorkers() {}
  // A left-button press at screen point on the UI thread: the contacts pane
  // hides its search pop-up unless the point lies in its search box or in
  // the pop-up.
  virtual void OnClickAnywhere(gdi::POINT) {}
  // The user's own presence changed (1 online, 3 away, 4 busy, 6 offline).
  virtual void OnOwnPresence(int) {}
  // After a login the account's own settings are loaded: the pane sets up
  // what it keeps per account (the chat host: its chat font from fontStyle
  // when not empty, its file manager, whiteboard history and chat tools for
  // account). Not repeated after a reconnect.
  virtual void OnAccountSetUp(const std::string& /*account*/, const std::string& /*fontStyle*/) {}
  // The user uploaded a new own avatar (its JPEG bytes): the contacts pane
  // stores it for the own account and shows it.
  virtual void OnOwnAvatarUploaded(const std::vector<uint8_t>& /*picture*/) {}
  // The user stored a new own profile on the server: the contacts pane puts
  // it into the contact cache for the own account, so that the own entry,
  // the caption and the user's own chat lines show the new name. UI thread.
  virtual void OnOwnVCardStored(const im::WideVCard& /*vcard*/) {}
  // The contacts pane: the file of the user's own avatar picture (the
  // skin's default while none is stored). UI thread.
  virtual std::string OwnAvatarFile() { return {}; }
  // The meeting host: its full-screen frame leaves full screen as the
  // Escape key asks it (reason 0: a follower of a spokesman stays). UI thread.
  virtual void ExitFullScreen() {}
  // The meeting host: while a meeting runs its own-camera pane stands in
  // the own-user panel at `rect` (the panel's client coordinates); the
  // panel tells it on every resize. UI thread.
  virtual void PlaceOwnCamera(const gdi::RECT& /*rect*/) {}
  // The meetings tab: arrange a meeting with one contact (kind 0, key the
  // account), a roster group (-2, key the group item's id) or a chat group
  // (2, key the group id), and enter it when it was made. True when a
  // meeting was made. UI thread.
  virtual bool StartConference(const std::string& /*key*/, int /*kind*/) { return false; }
  // The meetings tab: the create-meeting dialog, modal over `parent`; when
  // it ends with OK the tab reads its list again. True then. UI thread.
  virtual bool CreateConference(ui::HWND /*parent*/) { return false; }
};

// The account's own chat settings as the chat windows use them: the send
// keys ("user_send_msg_type", 0 Enter sends, 1 Ctrl+Enter) and the text
// style ("user_font_style", its CSS text). Null fields: no settings (tests,
// before login). save writes every per-user setting out (on a worker).
struct ChatUserSettings {
  int* sendMessageType = nullptr;
  std::string* fontStyle = nullptr;
  std::function<void()> save;
};

// The main window of the current login as the windows of that login see it.
// Threads: PostUIMessage, GetSelfAccount, GetUserDatabaseKey, IsMeeting,
// Sounds and CorrectedTime may be called on any thread; everything else on
// the UI thread.
class IMainFrame {
 public:
  virtual ui::HWND MainWindow() const = 0;

  // The UI queue: a record appended here is handed, on the UI thread, to the
  // listener registered for its window handle, or to every listener when the
  // handle is null.
  virtual void PostUIMessage(const ui::MSG& msg) = 0;
  virtual void PostUIMessage(ui::HWND hwnd, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) = 0;
  virtual void AddUserMessageListener(ui::HWND hwnd, IUserMessage* listener) = 0;
  virtual void RemoveUserMessageListener(ui::HWND hwnd) = 0;

  virtual void RegisterChildPane(IConnect* pane) = 0;
  virtual void UnregisterChildPane(IConnect* pane) = 0;
  virtual void AddHotKeyListener(IHotKey* listener) = 0;
  virtual void RemoveHotKeyListener(IHotKey* listener) = 0;
  virtual void AddDialog(IModalDialog* dialog) = 0;
  virtual void RemoveDialog(IModalDialog* dialog) = 0;
  virtual void CloseAllDialogs() = 0;

  // The logged-in account in bare JID form ("user@server"); empty before the
  // login.
  virtual std::string GetSelfAccount() const = 0;
  // The key of the account's own databases.
  virtual std::string GetUserDatabaseKey() const = 0;
  // The one notification-sound player of the program, owned by the main
  // window: every pane plays through it, so the user's mute, the mute while
  // away or busy and the repeat guard of a conversation hold for all.
  virtual CSoundPlayer& Sounds() = 0;
  // The corrected clock: the local time plus the offset the time service
  // measured, in seconds since 1970. Every time stamp the program sends or
  // keeps (messages, history, meetings) comes from it.
  virtual int64_t CorrectedTime() const = 0;
  // The account's data from the login: its type and the sizes of its VIP
  // and free meetings (the owner counted).
  virtual int Role() const { return 2; }
  virtual int LargestMeeting() const { return 4; }
  virtual int LargestFreeMeeting() const { return 4; }
  // Shows the user's display name in the panel, the caption and the tray tip.
  virtual void SetAccountName(const std::string& name) = 0;
  // The logged-in account's chat settings (none by default).
  virtual ChatUserSettings ChatSettings() { return {}; }
  // The program's settings, the account's own once logged in (the call
  // toolbar's speaker volume); null without them (tests). UI thread.
  virtual ClientConfig* Settings() { return nullptr; }
  // Places the window against the work area's edge when the user's dock
  // option is on (DockIfEnabled) or at once (DockToWorkArea).
  virtual void DockIfEnabled() = 0;
  virtual void DockToWorkArea() = 0;
  virtual int BringToFront() = 0;
  virtual void LeaveSimpleModeIfSet() = 0;
  virtual void SetMeetingState(bool inMeeting) = 0;
  // Whether the user takes part in a meeting now (the last SetMeetingState).
  virtual bool IsMeeting() const { return false; }
  // The tab host's meeting host window (the kMeetings pane's window), made
  // on first use; null when it cannot be made. ShowConferenceHost(true)
  // shows it in place of the chat host, false gives the chat host back.
  virtual ui::HWND ConferenceHost() { return nullptr; }
  virtual void ShowConferenceHost(bool) {}
  // A pane the window hosts, or null (none registered, or not created yet).
  virtual IMainFramePane* Pane(MainPaneKind kind) const = 0;
  // The unread-message tip above the tray (null while it does not exist).
  virtual CMsgTipWnd* MsgTip() const { return nullptr; }
  // The tray icon blinks while unread messages wait; off restores the
  // icon and tip of the user's presence.
  virtual void SetTrayFlash(bool) {}
  // A window (the shared screen or video of a meeting) holds the main
  // window at a fixed size filling rect: while held, the window is neither
  // dragged nor maximised by a double click, Escape typed on the UI thread
  // also goes to the holder, and a lost link sends it Escape to end the
  // hold. A null holder ends the hold.
  virtual void SetFullScreenHold(ui::HWND, const gdi::RECT&) {}

 protected:
  ~IMainFrame() = default;
};

using MainPaneMaker = std::function<std::unique_ptr<IMainFramePane>(IMainFrame& frame)>;

// Any thread, before the first login; a later maker replaces an earlier one
// (tests install their own). An empty maker removes the kind's maker.
void RegisterMainPaneMaker(MainPaneKind kind, MainPaneMaker maker);
// Null when no maker is registered for kind.
std::unique_ptr<IMainFramePane> MakeMainPane(MainPaneKind kind, IMainFrame& frame);

// The main window of the calling UI thread (set by the main window while it
// exists), or null.
IMainFrame* GetThreadMainFrame();
void SetThreadMainFrame(IMainFrame* frame);

// Escape typed in a conversation: the main window's full-screen frame (the
// meeting host's) leaves full screen when it shows one. UI thread.
void LeaveMainFullScreen(IMainFrame& frame);
