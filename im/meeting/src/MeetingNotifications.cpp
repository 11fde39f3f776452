// The manager handlers' notifications: member state changes queued to the
// "AlmightyThread" pool, the spokesman change delivered at once, and the
// session events of the running meeting.
#include <log4cplus/loggingmacros.h>

#include "MeetingComponent.h"

namespace meeting {
namespace {

// Takes the audio and video states alike as plain numbers: 2 gives "Opened", 1 gives "Available",
// and any other value, 0 included, gives "Unavailable".
const char* StateWord(int state) {
  return state == 2 ? "Opened" : state == 1 ? "Available" : "Unavailable";
}

}  // namespace

// Member notifications run one after another, in the order they were
// queued, on one pool worker at a time: two changes of one member reach the
// meeting state and the handlers in order.
void MeetingComponent::Enqueue(std::function<void()> task) {
  {
    // The push and the look at draining_ share one hold of the lock, and the block ends it before
    // the pool is called.
    std::lock_guard<std::mutex> lock(notifyMutex_);
    notifyQueue_.push_back(std::move(task));
    // A drain that is posted or running will still reach this task, because it clears the flag
    // only after finding the queue empty under the same lock. A second post would let two workers
    // run tasks side by side and break the order.
    if (draining_) return;
    draining_ = true;
  }
  // When the pool refuses, no worker will come, so the flag has to go back to false; left true, it
  // would make later calls queue their task and return without a drain. The waiting tasks are
  // dropped, including those other threads added since the lock was released.
  if (!im::AlmightyThreadPool::Instance()->Post(this, &MeetingComponent::DrainNotifications)) {
    std::lock_guard<std::mutex> lock(notifyMutex_);
    notifyQueue_.clear();
    draining_ = false;
  }
}

// Runs on a pool worker and takes one task per pass until none is left. Tasks queued meanwhile,
// even by a running task, are handled by the same run.
void MeetingComponent::DrainNotifications() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(notifyMutex_);
      // Testing for empty and clearing the flag under one lock closes the gap with Enqueue: a new
      // task is either in the queue before this test and taken here, or its caller finds the flag
      // false and posts a new drain.
      if (notifyQueue_.empty()) {
        draining_ = false;
        return;
      }
      // The task leaves the queue under the lock but runs after its release, so a handler may
      // cause another notification without blocking on notifyMutex_, which is not recursive.
      task = std::move(notifyQueue_.front());
      notifyQueue_.pop_front();
    }
    task();
  }
}

// A change of the own microphone that names its originator goes to a body that only tells the
// handlers. Other changes, including an own change with an empty `by`, go to the body that stores
// the state first.
void MeetingComponent::NotifyAudioChanged(const MID& mid, const im::UID& member, AudioStatus state,
                                          const im::UID& by) {
  if (member == OwnUser() && !by.UserName().empty()) {
    // Another member (an administrator) changed the own microphone.
    Queue(&MeetingComponent::DoNotifyAudioChanged, mid, member, by, state);
    return;
  }
  LOG4CPLUS_DEBUG_FMT(logger_, "音频状态通知：会议%s成员%s音频变为：%s", mid.ToString().c_str(),
                      member.ToString().c_str(), StateWord(state));
  Queue(&MeetingComponent::DoNotifyMemberAudioChanged, mid, member, state);
}

// Here the member comes before the meeting, while the task body takes the meeting first. State and
// position travel in one task, so they are stored and reported together.
void MeetingComponent::NotifyVideoChanged(const im::UID& member, const MID& mid, VideoStatus state,
                                          int position) {
  LOG4CPLUS_DEBUG_FMT(logger_, "NotifyVideoChanged,member %s ( VideoId = %d ) changed: %s",
                      member.ToString().c_str(), position, StateWord(state));
  Queue(&MeetingComponent::DoNotifyMemberVideoChanged, mid, member, state, position);
}

// The two null arguments fill the window parameters of the task body, so handlers get null windows
// and must work from the positions.
void MeetingComponent::NotifyVideoExchanged(const MID& mid, int first, int second) {
  Queue(&MeetingComponent::DoNotifyVideoExchanged, mid, first, nullptr, second, nullptr);
}

void MeetingComponent::NotifyScrshareAuthChanged(const MID& mid, const im::UID& member,
                                                 ScrshareAuthStatus state) {
  LOG4CPLUS_DEBUG(logger_, "会议" << mid.ToString() << "用户" << member.ToString()
                                  << "屏幕共享授权变为:" << ScrshareAuthToString(state));
  Queue(&MeetingComponent::DoNotifyScrshareAuthChanged, mid, member, state);
}

// Neither this call nor its task body writes the meeting's own layout lists; the handlers are
// merely told.
void MeetingComponent::NotifyVideoLayoutChanged(const MID& mid, VideoLayoutType layout,
                                                const std::list<int>& positions) {
  Queue(&MeetingComponent::DoNotifyVideoLayoutChanged, mid, layout, positions);
}

void MeetingComponent::NotifyMemberDeclineOpenVideo(const MID& mid, const im::UID& member) {
  Queue(&MeetingComponent::DoNotifyMemberDeclineOpenVideo, mid, member);
}

// Handlers run on the calling thread before this returns, so the change can overtake member
// notifications still waiting in the queue. False means the meeting was not current and no handler
// was called.
bool MeetingComponent::NotifySpokesmanChanged(const MID& mid, const im::UID& spokesman) {
  if (!IsCurrentMeeting(mid)) return false;
  LOG4CPLUS_DEBUG_FMT(logger_, "设置会议%s主讲人为%s", mid.ToString().c_str(),
                      spokesman.ToString().c_str());
  WalkHandlers([&](MeetingManagerHandler* h) { h->OnSpokesmanChanged(this, mid, spokesman); });
  return true;
}

// ---------------------------------------------------------------------------
// Task bodies ("AlmightyThread")

void MeetingComponent::DoNotifyAudioChanged(MID mid, im::UID member, im::UID by,
                                            AudioStatus state) {
  // The meeting is checked when the task runs, not when it is queued, because it may have ended in
  // between; a late notification is then dropped.
  if (!IsCurrentMeeting(mid) || member != OwnUser()) return;
  WalkHandlers([&](MeetingManagerHandler* h) { h->OnNotifyAudioChanged(this, mid, state, by); });
}

void MeetingComponent::DoNotifyMemberAudioChanged(MID mid, im::UID member, AudioStatus state) {
  // The state is stored before the handlers run, so a handler that reads it back finds the new
  // value. If storing fails, the handlers are not told of a change the meeting does not hold.
  const int result = WithMeeting(
      mid, [&](Meeting& meeting) { return meeting.SetMemberAudioStatus(member, state); });
  if (result != 0) return;
  WalkHandlers(
      [&](MeetingManagerHandler* h) { h->OnMemberAudioChanged(this, mid, member, state); });
}

void MeetingComponent::DoNotifyMemberVideoChanged(MID mid, im::UID member, VideoStatus state,
                                                  int position) {
  // The position is written in the same call as the state, before any handler hears of either.
  const int result = WithMeeting(
      mid, [&](Meeting& meeting) { return meeting.SetMemberVideoStatus(member, state, position); });
  if (result != 0) return;
  WalkHandlers([&](MeetingManagerHandler* h) {
    h->OnMemberVideoChanged(this, mid, member, state, position);
  });
}

void MeetingComponent::DoNotifyVideoExchanged(MID mid, int first, void* firstWindow, int second,
                                              void* secondWindow) {
  if (!IsCurrentMeeting(mid)) return;
  WalkHandlers([&](MeetingManagerHandler* h) {
    h->OnVideoExchanged(this, mid, first, firstWindow, second, secondWindow);
  });
}

void MeetingComponent::DoNotifyScrshareAuthChanged(MID mid, im::UID member,
                                                   ScrshareAuthStatus state) {
  // As with audio and video, a result other than 0 ends the task before the handlers are reached.
  const int result = WithMeeting(
      mid, [&](Meeting& meeting) { return meeting.SetMemberScrshareAuth(member, state); });
  if (result != 0) return;
  WalkHandlers(
      [&](MeetingManagerHandler* h) { h->OnScrshareAuthChanged(this, mid, member, state); });
}

void MeetingComponent::DoNotifyVideoLayoutChanged(MID mid, VideoLayoutType layout,
                                                  std::list<int> positions) {
  if (!IsCurrentMeeting(mid)) return;
  WalkHandlers(
      [&](MeetingManagerHandler* h) { h->OnVideoLayoutChanged(this, mid, layout, positions); });
}

void MeetingComponent::DoNotifyMemberDeclineOpenVideo(MID mid, im::UID member) {
  if (!IsCurrentMeeting(mid)) return;
  LOG4CPLUS_DEBUG(logger_, "成员" << member.ToString() << "拒绝打开视频");
  WalkHandlers([&](MeetingManagerHandler* h) { h->OnNotifyDeclineOpenVideo(this, mid, member); });
}

// ---------------------------------------------------------------------------
// Session events of the running meeting (network message threads)

void MeetingComponent::OnMemberVideoChanged(const MID& mid, const im::UID& member,
                                            VideoStatus status, int position) {
  // Passing session events through the queue keeps them in order with the video changes that other
  // callers report.
  NotifyVideoChanged(member, mid, status, position);
}

void MeetingComponent::OnScreenShareResolutionChanged(const MID& mid, uint16_t width,
                                                      uint16_t height) {
  LOG4CPLUS_DEBUG_FMT(logger_, "会议%s屏幕共享分辨率变为：%dx%d", mid.ToString().c_str(),
                      static_cast<int>(width), static_cast<int>(height));
  // Bypasses the queue, so handlers run on the thread that delivered the event, possibly while a
  // pool worker runs a queued notification.
  WalkHandlers([&](MeetingManagerHandler* h) {
    h->OnScreenShareResolutionChanged(this, mid, width, height);
  });
}

void MeetingComponent::OnGroupChatMessage(const MID& mid, const im::UID& sender,
                                          const std::string& text, int64_t time) {
  std::u16string wide;
  try {
    // Converted once, ahead of the walk, so that bad text is dropped before any handler sees part
    // of it and the exception does not reach the network thread.
    wide = Utf8ToWide(text);
  } catch (const std::exception&) {
    LOG4CPLUS_WARN(logger_, "会议" << mid.ToString() << "聊天消息不是UTF-8文本，已丢弃");
    return;
  }
  WalkHandlers([&](MeetingManagerHandler* h) { h->OnChatMessage(this, mid, sender, wide, time); });
}

void MeetingComponent::OnSingleChatMessage(const MID& mid, const im::UID& sender,
                                           const std::string& text, int64_t time) {
  // Both kinds of chat end in the same OnChatMessage call with the same arguments, so handlers
  // cannot tell a single message from a group one.
  OnGroupChatMessage(mid, sender, text, time);
}

void MeetingComponent::OnChatSessionActive(const MID& mid) {
  WalkHandlers([&](MeetingManagerHandler* h) { h->OnChatSessionActive(this, mid); });
}

void MeetingComponent::OnSessionConnected(const MID& mid, MeetingServiceType service) {
  WalkHandlers([&](MeetingManagerHandler* h) { h->OnSessionConnected(this, mid, service); });
}

void MeetingComponent::OnSessionDisconnected(const MID& mid, MeetingServiceType service) {
  WalkHandlers([&](MeetingManagerHandler* h) { h->OnSessionDisconnected(this, mid, service); });
}

void MeetingComponent::OnSessionClosed(const MID& mid, MeetingServiceType service) {
  WalkHandlers([&](MeetingManagerHandler* h) { h->OnSessionClosed(this, mid, service); });
}

}  // namespace meeting
