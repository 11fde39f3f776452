// The two sides the meeting video grid talks to.
//
// IVideoGridMedia: where the grid's four video windows are drawn. Cells 1 to
// 4 are the video window numbers; a rectangle is in fractions of the grid's
// client area. MeetingVideoMedia passes the calls to the running meeting of
// the IM library, EngineVideoMedia straight to engine channels (one per
// cell) rendered into the grid's window.
//
// IVideoGridHost: what the grid asks of the window that holds it (the meeting
// window): names, the meeting's spokesman and owner, its members, full
// screen and messages to the user.
//
// Threads: both are called on the grid's (UI) thread, never with the grid's
// cell lock held.
#pragma once

#include <map>
#include <string>

#include "meeting/Meeting.h"

class IVideoGridMedia {
 public:
  // A meeting runs: without one the grid arranges its cells and calls nothing
  // else here.
  virtual bool MeetingRunning() = 0;
  virtual void SetVideoRect(int cell, const meeting::VideoRegion& region) = 0;
  virtual void SetVideoName(int cell, const std::wstring& label, const std::wstring& font,
                            int size) = 0;
  virtual void SetVideoActive(int cell, bool active) = 0;
  virtual void SetVideoRotation(int cell, int degrees) = 0;
  // Asks the meeting service to place the member's video (the spokesman's
  // arrangement, or the owner opening a member's video). 0: done.
  virtual int SetVideoWindowPosition(meeting::VideoLayoutType layout, const std::string& account,
                                     int position) = 0;
  // Opens or closes a member's video in the meeting. 0: done.
  virtual int EnableVideo(const std::string& account, bool open) = 0;
  // Receive only that cell's video; 0 receives all.
  virtual void SetVideoRecvExclusive(int cell) = 0;
  // The picture the engine shows where a video window has no video.
  virtual void SetVideoBackground(const std::wstring& path) = 0;

 protected:
  ~IVideoGridMedia() = default;
};

class IVideoGridHost {
 public:
  virtual std::wstring DisplayName(const std::string& account) = 0;
  // The local user is the meeting's spokesman.
  virtual bool IsSelfSpokesman() = 0;
  // Another member present in the meeting is the spokesman and the local
  // user follows that member's arrangement.
  virtual bool ShouldFollowSpokesman() = 0;
  virtual std::string Spokesman() = 0;
  // The local user owns the meeting.
  virtual bool IsSelfOwner() = 0;
  // The meeting's members: account → 1 while in the meeting.
  virtual std::map<std::string, int> Members() = 0;
  // Lend the grid to the full-screen frame / ask the frame to give it back.
  virtual void EnterFullScreen() = 0;
  virtual void ExitFullScreen() = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  // The current skin's folder (ends with a separator), for the pictures.
  virtual std::wstring SkinFolder() = 0;
  // The own camera and microphone, switched from the grid's toolbar (the
  // own-camera pane's switches). False: refused, nothing sent.
  virtual bool StartSwitchOwnVideo(bool open) = 0;
  virtual bool SetOwnAudio(bool open) = 0;
  // The grid in a window of its own beside the meeting window: whether the
  // host offers it, whether the grid is there now, and the move there or
  // back. None by default.
  virtual bool CanFloat() { return false; }
  virtual bool IsFloated() { return false; }
  virtual void ToggleFloat() {}

 protected:
  ~IVideoGridHost() = default;
};
