// The start and join job of the meetings tab: it waits until the meeting
// window exists, fills the request from the window's parts, starts the
// meeting when the user owns it and it has not started, joins it, and turns
// every failure into one display text. It runs on the tab's join worker;
// every request waits for the meeting service (kEntryTimeoutMs each).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "meetinglist/MeetingAccess.h"
#include "meetinglist/MeetingEntry.h"

namespace meetinglist {

constexpr int kEntryTimeoutMs = 15000;

// What the job needs of the meeting window; the meeting window side fills
// it in. Called on the join worker.
class MeetingWindowSeam {
 public:
  // Waits until the UI thread has made the meeting window (or failed to):
  // 1 made, -1 failed, 0 still not made when `bound` passed.
  virtual int WaitUntilCreated(std::chrono::milliseconds bound) = 0;
  // The render windows, video cells and whiteboard handler of the window.
  virtual EntryWindows Windows() = 0;
  // What the join answer tells the window and its whiteboard pane.
  virtual void ApplyJoinSettings(const JoinSettings& settings) = 0;
  // UI thread, after a successful join: the window takes the meeting over
  // (and the tab host shows it in place of the chat host).
  virtual void OpenMeeting(int64_t /*mid*/, const std::string& /*ownerId*/,
                           const std::string& /*subject*/) {}
  // UI thread: the user was put out of the meeting; the window leaves it
  // without asking.
  virtual void LeaveMeeting(bool /*forced*/) {}
  // UI thread: the link to the server is gone; the window cleans up as
  // after leaving, without asking the service.
  virtual void ConnectionLost() {}
  // UI thread: the meeting the window shows was renamed; its title and
  // information text follow.
  virtual void SubjectChanged(const std::string& /*subject*/) {}

 protected:
  ~MeetingWindowSeam() = default;
};

struct EntryOutcome {
  bool joined = false;
  bool started = false;  // this job started the meeting
  int result = 0;        // of the last request
  std::string failText;  // empty when joined
};

struct EntryJob {
  int64_t mid = -1;
  std::string password;
  bool starts = false;  // StartsMeeting for the pending meeting
  SubjectOf subjectOf;  // names the meeting of a "current" conflict
  std::function<void(const std::string& title)> waitTitle;  // the wait pop-up's title
};

EntryOutcome RunMeetingEntry(const RootSource& root, MeetingWindowSeam& window,
                             const EntryJob& job);

}  // namespace meetinglist
