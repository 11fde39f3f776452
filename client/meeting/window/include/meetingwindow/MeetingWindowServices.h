// What the meeting window needs of the program around it: the main window
// (its UI queue and account), the contact cache (the meeting chat history
// and session GUIDs), the message sound, the meeting manager, the meetings
// tab's member maps, the main window's member tree and own-camera pane, the
// full-screen frame, and the boxes shown to the user. Every member may be
// left empty; the window then goes without that service (tests fill what
// they look at).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "meeting/Meeting.h"
#include "mfc/Wnd.h"

class IMainFrame;
class CContactMgr;
class CUIConferenceContainerWnd;
class IMeetingBoardPane;

// The callbacks of the main window's full-screen frame. UI thread.
class IMeetingFullScreenCallback {
 public:
  virtual void OnEnterFullScreen() = 0;
  virtual void OnFullScreenShown() = 0;
  // reason 0: the user (Esc, the frame's button); any other: forced.
  virtual bool CanExitFullScreen(int reason) = 0;
  virtual void OnWindowRestored(const std::string& name, HWND window) = 0;
  virtual void OnWindowSwitched(const std::string& name, HWND window, bool shown) = 0;
  virtual void OnExitFullScreen() = 0;

 protected:
  ~IMeetingFullScreenCallback() = default;
};

// The main window's full-screen frame as the meeting window drives it.
class IMeetingFullScreen {
 public:
  virtual bool IsVisible() const = 0;
  virtual void RegisterPane(const std::string& name, HWND window) = 0;
  virtual void SetCallback(IMeetingFullScreenCallback* callback) = 0;
  virtual void ShowPane(const std::string& name) = 0;
  virtual void SetControlled(bool controlled) = 0;
  // reason 0 asks CanExitFullScreen first; any other always leaves.
  virtual void ExitFullScreen(int reason) = 0;

 protected:
  ~IMeetingFullScreen() = default;
};

// The three flags of a member's item in the main window's member tree.
enum class MeetingMemberFlag { kVideo, kAudio, kSpokesman };

struct MeetingWindowServices {
  IMainFrame* frame = nullptr;
  CContactMgr* contacts = nullptr;
  IMeetingFullScreen* fullScreen = nullptr;

  // Runs call with the meeting manager for one use (null: none). Any thread.
  // Empty: the IM library's root object.
  std::function<void(const std::function<void(meeting::MeetingManager*)>& call)> withManager;
  std::function<void(const std::function<void(meeting::MeetingArrange*)>& call)> withArrange;
  // OK/Cancel box: true for OK (UI thread). Empty: OK.
  std::function<bool(const std::string& text)> confirm;
  // A message box (any thread; the workers show their failures).
  std::function<void(const std::string& text)> inform;

  // The meetings tab: the running meeting's members (account text to
  // state, 1 present) and their terminals (account text to terminal).
  // Any thread.
  std::function<std::map<std::string, int>()> members;
  std::function<std::map<std::string, std::string>()> terminals;
  // The terminal text that the contact cache keeps for an account.
  std::function<std::string(const std::string& account)> contactTerminal;
  // The user's display name for the whiteboard pane.
  std::function<std::string()> selfDisplayName;

  // Any thread: whether the main window is the foreground window; flash it.
  std::function<bool()> mainIsForeground;
  std::function<void()> flashMain;
  // The message sound under key; without force at most once in 5 seconds
  // per key (CSoundPlayer::PlayMessage). Any thread.
  std::function<void(const std::string& key, bool force)> playMessageSound;
  // The whiteboard history of a meeting is closed and deleted (the meeting
  // ended). Any thread.
  std::function<void(const std::string& meetingId)> deleteBoardHistory;

  // The main window's member tree: a flag or the audio level of a member
  // of the running meeting. Any thread.
  std::function<void(const std::string& account, MeetingMemberFlag flag, bool on)> setMemberFlag;
  std::function<void(const std::string& account, int level)> setMemberAudioLevel;
  // The video cell (1 to 4, 0 none) that shows a member. UI thread.
  std::function<void(const std::string& account, int position)> setMemberVideoWindow;
  // Opens the member list pane's menu for the meeting at a screen point.
  std::function<void(int x, int y)> openMembersMenu;

  // The own-camera pane of the main window's user panel.
  std::function<void(bool cameraOff)> setOwnCamera;  // box 1001; preview runs when off is false
  std::function<void(bool microphoneOff)> setOwnMicrophone;  // box 1004
  std::function<bool()> ownMicrophoneOff;                    // any thread
  std::function<void(int level)> setOwnSignal;               // any thread
  std::function<void()> ownCameraIdle;                       // the meeting ended or was left

  // The local clean-up after leaving or ending: the main window gets its
  // chat host back and leaves the meeting state; the meetings tab resets.
  std::function<void()> restoreMainWindow;
  std::function<void()> onMeetingWindowClosed;

  // Seconds since 1970 (the chat message times).
  std::function<int64_t()> now;

  // Makes the window's whiteboard pane with the window as its owner (called
  // once, while the window is being constructed: keep the reference, use it
  // later). Empty: the registered maker or the placeholder.
  std::function<std::unique_ptr<IMeetingBoardPane>(CUIConferenceContainerWnd& window)>
      makeBoardPane;
};
