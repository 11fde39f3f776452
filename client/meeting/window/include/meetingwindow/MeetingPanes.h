// The panes that the meeting window hosts but does not build itself: the
// video grid and the whiteboard pane. Each reaches the window through one
// narrow interface; the library that builds the real pane registers a maker
// once (before the first meeting window is created), and until one is
// registered the window uses a placeholder that only keeps the state the
// window gives it (and paints an empty rectangle).
//
//   SetMeetingVideoGridMaker([] { return std::make_unique<RealVideoGrid>(); });
//
// Threads: every call comes on the UI thread unless marked otherwise.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "meeting/Meeting.h"
#include "mfc/Wnd.h"

// The video grid of the meeting window.
class IMeetingVideoGrid {
 public:
  virtual ~IMeetingVideoGrid() = default;
  // A visible child "VideoList" of parent, control id 0.
  virtual bool Create(HWND parent) = 0;
  virtual HWND Window() const = 0;
  // The grid's height for a proposed height h in a window of width w.
  virtual int HeightFor(int h, int w) const;
  virtual void SetFullScreenLayout(bool on) = 0;
  virtual void ApplyLayout(meeting::VideoLayoutType layout, const std::list<int>& order) = 0;
  virtual void ExchangeVideos(int first, int second) = 0;
  // Shows account's video in video number position; an empty account clears it.
  virtual void ShowMemberVideo(int position, const std::string& account) = 0;
  // The member whose video video number position shows ("" none).
  virtual std::string MemberVideoAt(int /*position*/) { return {}; }
  // Orientation, rotation and active-state command words of a member.
  virtual void ApplyVideoCommand(const std::string& account, const std::string& word) = 0;
  virtual void SetMeetingEnded(bool ended) = 0;
  // The reset of leaving a meeting (its own state back to the start).
  virtual void ResetForLeave() = 0;
  // Every cell forgets its member.
  virtual void ClearCells() = 0;
  // Cells 1 to 4 as fractions of the grid's client area (flag 1): the video
  // positions a join asks the meeting library to render. None by default.
  virtual std::map<int, meeting::VideoRegion> CellRegions() { return {}; }
  virtual void ResetSpeaker() = 0;
  // Any thread: the grid hands the change to the UI thread itself.
  virtual void MarkSpeaker(const std::string& account) = 0;
  virtual void EnableToolButtons(bool enable) = 0;
  // The tool bar's camera (1001) and microphone (1353) buttons.
  virtual void SetCameraButton(bool enabled, bool checked) = 0;
  virtual void SetMicrophoneButton(bool enabled, bool checked) = 0;
  // The network-quality indicator: 0 to 4. Any thread.
  virtual void SetSignalLevel(int level) = 0;
  virtual int SignalLevel() const = 0;
  // The grid's own toggle behind the meeting window's button 1431.
  virtual void Toggle() = 0;
  // A grid floated into a window of its own comes back (the meeting ends).
  virtual void DockBack() {}
};

// The whiteboard pane of the meeting window with its menu bar.
class IMeetingBoardPane {
 public:
  virtual ~IMeetingBoardPane() = default;
  // A hidden child "WhiteBoardWnd" of parent with control id 1007.
  virtual bool Create(HWND parent) = 0;
  virtual HWND Window() const = 0;
  // History states and the wait text over the pane.
  virtual bool IsReadingHistory() const = 0;
  virtual bool IsSyncingHistory() const = 0;
  virtual void ShowWaitText(const std::string& text) = 0;
  virtual void HideWaitText() = 0;
  // Asks the meeting to send its whiteboard history again.
  virtual void SyncHistory() = 0;
  // Leaving: saves unsent data, drains, forgets the meeting, empties itself.
  virtual void Leave(bool unattended) = 0;
  // Drops queued records and removes the documents.
  virtual void Empty() = 0;
  virtual void SaveUnsent() = 0;
  // Who the user is and which meeting the pane serves.
  virtual void SetIdentity(const std::string& displayName, const std::string& self,
                           const std::string& owner, const std::string& meetingId,
                           const std::string& subject) = 0;
  virtual std::string OwnerAccount() const = 0;
  virtual void SetMeetingRunning(bool running) = 0;
  // Any thread: the sending thread stops.
  virtual void StopSending() = 0;
  // The menu bar's chat and whiteboard entries.
  virtual void CheckChat(bool check) = 0;
  virtual void CheckBoard(bool check) = 0;
  virtual void HighlightChat(bool on) = 0;
  virtual void HighlightBoard(bool on) = 0;
  virtual void EnableTab(bool enable) = 0;
  // Full screen hides the menu bar's right buttons and the canvas tools.
  virtual void ShowRightButtons(bool show) = 0;
  virtual void ShowCanvasToolbar(bool show) = 0;
};

using MeetingVideoGridMaker = std::function<std::unique_ptr<IMeetingVideoGrid>()>;
using MeetingBoardPaneMaker = std::function<std::unique_ptr<IMeetingBoardPane>()>;

// Any thread; an empty maker brings the placeholder back.
void SetMeetingVideoGridMaker(MeetingVideoGridMaker maker);
void SetMeetingBoardPaneMaker(MeetingBoardPaneMaker maker);
std::unique_ptr<IMeetingVideoGrid> MakeMeetingVideoGrid();
std::unique_ptr<IMeetingBoardPane> MakeMeetingBoardPane();
