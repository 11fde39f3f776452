// Commands on the members and the media of the running meeting: the
// spokesman, members' microphones and cameras, video positions, kicks, the
// own microphone and camera, the replay of the meeting's state to the
// handlers, and the thin forwards to the running meeting.
#include <log4cplus/loggingmacros.h>

#include <chrono>

#include "MeetingComponent.h"
#include "xmpp/IMClient.h"

namespace meeting {
namespace {

// An id of 0 or below marks a meeting that was never filled in. Methods that call this return
// MeetingResultInvalidArgument for one before a request is built.
bool Valid(const MID& mid) { return mid.GetID() > 0; }
// Tests the user name alone, because that is the part the commands below put into the stanza and
// into the meeting JID.
bool Valid(const im::UID& member) { return !member.UserName().empty(); }

// The meeting lock taken shared by its caller, released at most once: early
// by Release (before the service is awaited) or when it goes; `held` is set
// again by the caller that takes the lock anew.
struct SharedHold {
  // Held by reference, so the lock must outlive the hold. The component's own meetingLock_ is what
  // gets passed in.
  os::RWLock& lock;
  // Starts as true, so a hold may be built only after LockShared has succeeded. Built after a
  // failed attempt, it would unlock a lock that was never taken.
  bool held = true;
  void Release() {
    if (held) lock.UnlockShared();
    held = false;
  }
  // Covers every early return. After Release it does nothing, since `held` is already false by
  // then.
  ~SharedHold() { Release(); }
};

}  // namespace

// Builds a one-element payload with at most one attribute. The result is a bare heap pointer, so
// the caller must pass it to something that takes ownership.
static gloox::Tag* Element(const char* name, const char* attribute = nullptr,
                           const std::string& value = "") {
  auto* tag = new gloox::Tag(name);
  if (attribute != nullptr) tag->addAttribute(attribute, value);
  return tag;
}

int MeetingComponent::SetSpokesman(const MID& mid, const im::UID& member, int ms) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid)) return MeetingResultInvalidArgument;
  // Needs no running meeting; while it names the running one, its end
  // ends the wait.
  const uint64_t meeting = CurrentMeeting(mid);
  // The member is not checked here, unlike in the commands below that demand a user name: an empty
  // one goes out as a field without text.
  auto* field = new gloox::Tag("field", member.UserName());
  field->addAttribute("var", "spokesman");
  const std::string id = NewId();
  return SendRequest(
      MOSetSpokesman,
      proto::MakeCommand(id, MakeMeetingJID("", mid), ns_.admin, proto::kNodeData, "", field), id,
      true, nullptr, ms, meeting);
}

int MeetingComponent::RestartEngine(const MID& mid) {
  if (!loggedIn_) return MeetingResultNoConnection;
  return WithMeeting(mid, [](Meeting& meeting) { return meeting.RestartEngine(); });
}

int MeetingComponent::EnableAudio(const MID& mid, const im::UID& member, bool open, int ms) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid) || !Valid(member)) return MeetingResultInvalidArgument;
  const uint64_t meeting = CurrentMeeting(mid);
  // CurrentMeeting answers kAnyMeeting when `mid` is not the running meeting. SetSpokesman lets
  // that value through, while here it ends the call, because a microphone can be switched only in
  // the meeting that is running.
  if (meeting == kAnyMeeting) return MeetingResultNotRunning;
  // The own microphone is switched on this machine and then announced, so no admin command is sent
  // for it. `ms` is dropped on this path, as EnableLocalAudio waits for no answer.
  if (member.UserName() == OwnResource()) return EnableLocalAudio(mid, member, open);
  const std::string id = NewId();
  return SendRequest(
      MOSetAudio,
      proto::MakeCommand(id, MakeMeetingJID(member.UserName(), mid), ns_.admin, proto::kNodeDevice,
                         member.UserName(), Element("audio", "action", open ? "open" : "close")),
      id, true, nullptr, ms, meeting);
}

// Switches the device first, tells the handlers second and the service last. A device failure
// returns before either of them hears of a change that did not take place.
int MeetingComponent::EnableLocalAudio(const MID& mid, const im::UID& member, bool on) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid) || !Valid(member)) return MeetingResultInvalidArgument;
  LOG4CPLUS_DEBUG(logger_, "用户" << member.ToString() << (on ? "开启" : "关闭") << "本地音频");
  if (!meetingLock_.LockShared()) return -1;
  if (meeting_ == nullptr) {
    meetingLock_.UnlockShared();
    return MeetingResultNotFound;
  }
  // Runs under the shared lock, which keeps the meeting from being ended while its voice is
  // started or stopped, as ending it needs the lock exclusively.
  const int result = on ? meeting_->StartLocalVoice() : meeting_->StopLocalVoice();
  if (result != 0) {
    LOG4CPLUS_ERROR_FMT(logger_, on ? "启用麦克风失败，错误%d" : "停用麦克风失败，错误%d", result);
    meetingLock_.UnlockShared();
    return result;
  }
  // Switching off reports AudioStatusAvailable: the microphone is closed but can still be opened
  // again.
  NotifyAudioChanged(mid, member, on ? AudioStatusOpened : AudioStatusAvailable, im::UID());
  meetingLock_.UnlockShared();
  // Sent after the unlock, and with no wait for an answer. The command goes to the meeting itself
  // under ns_.user, whereas EnableAudio addresses another member under ns_.admin.
  client_->send(proto::MakeCommand(NewId(), MakeMeetingJID("", mid), ns_.user, proto::kNodeDevice,
                                   member.UserName(),
                                   Element("audio", "action", on ? "open" : "close")));
  return 0;
}

// One command covers all the others: it is addressed to the meeting with an empty member part, and
// the member to be left open travels inside it. EnableAudio, in contrast, addresses the member
// concerned.
int MeetingComponent::CloseAudioExcept(const MID& mid, const im::UID& member) {
  if (!IsCurrentMeeting(mid)) return MeetingResultNotRunning;
  if (!Valid(member)) return MeetingResultInvalidArgument;
  const std::string id = NewId();
  return SendRequest(MOSetAudio,
                     proto::MakeCommand(id, MakeMeetingJID("", mid), ns_.admin, proto::kNodeDevice,
                                        member.UserName(), new gloox::Tag("audio", "closeexcept")),
                     id, false, nullptr, 0);
}

// Stores the preview rectangle and flag in the join context's request and does nothing more; no
// window is moved here. The values are copied during the call, so `preview` need not outlive it.
int MeetingComponent::SetVideoWindows(const MID& mid, const VideoRegion* preview) {
  if (preview == nullptr) return MeetingResultInvalidArgument;
  return WithMeeting(mid, [&](Meeting& meeting) {
    JoinContext* context = meeting.GetJoinContext();
    if (context == nullptr) return -1;
    context->request.localFlag = preview->flag;
    context->request.localRect[0] = preview->left;
    context->request.localRect[1] = preview->top;
    context->request.localRect[2] = preview->right;
    context->request.localRect[3] = preview->bottom;
    return 0;
  });
}

// Splits three ways: the own camera goes to EnableLocalVideo, closing another member's goes to
// CloseMemberVideo, and opening another member's first looks for a free place in VideoLayout1 and
// then sets the member there.
int MeetingComponent::EnableVideo(const MID& mid, const im::UID& member, bool open, int ms) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid) || !Valid(member)) return MeetingResultInvalidArgument;
  if (!IsCurrentMeeting(mid)) return MeetingResultNotRunning;
  if (member.UserName() == OwnResource()) return EnableLocalVideo(mid, member, open, ms);
  if (!open) return CloseMemberVideo(mid, member);
  int place = 0;
  const int found = WithMeeting(mid, [&](Meeting& meeting) {
    int counted = 0;
    for (int entry : meeting.GetVideoLayoutList(VideoLayout1)) {
      ++counted;
      // MeetingResultNoSuchVideo means that nobody uses this entry, so it counts as free. The
      // place taken is its rank in the list counted from 1, not the entry itself: with entries 2,
      // 5, 7 and only 2 in use, the search stops at 5 and `place` is 2. When all are used, or the
      // list is empty, the lambda returns -1.
      if (meeting.IsVideoIdUsed(entry) == MeetingResultNoSuchVideo) {
        place = counted;
        return 0;
      }
    }
    return -1;
  });
  if (found != 0) return found;
  LOG4CPLUS_DEBUG(logger_, "Open member " << mid.ToString() << ":" << member.UserName()
                                          << " 's video to position " << place << ".");
  SetVideoWindowPosition(mid, VideoLayout1, member, place, ms);
  return 0;
}

// Opening runs in a fixed order: capture, a video id from the service, the local video, the member
// video at that id, then the status to the service. The lock is dropped around the two waits, for
// the id and for the status, so the meeting has to be checked again after the first.
int MeetingComponent::EnableLocalVideo(const MID& mid, const im::UID& member, bool on, int ms) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid) || !Valid(member)) return MeetingResultInvalidArgument;
  if (!IsCurrentMeeting(mid)) return MeetingResultNotRunning;
  LOG4CPLUS_DEBUG(logger_, "用户" << OwnResource() << (on ? "开启" : "关闭") << "本地视频");
  // The meeting lock is never held while the service is awaited: ending a
  // meeting takes it exclusively on the parse thread, which is also the
  // thread the awaited answer comes on.
  if (!meetingLock_.LockShared()) return -1;
  SharedHold hold{meetingLock_};
  Meeting* meeting = meeting_;
  if (meeting == nullptr) return MeetingResultNotRunning;
  // Remembered so that the code can tell, after a gap in the lock, whether meeting_ is still the
  // same meeting. The pointer alone would not do: a later meeting could be allocated at the same
  // address.
  const uint64_t generation = meetingGeneration_;
  if (!on) {
    int position = -1;
    // Read before StopMemberVideo, so that the handlers can be told which position became free. It
    // stays -1 if the member holds none, which fails the range test below.
    meeting->GetVideoId(member, position);
    if (const int r = meeting->StopMemberVideo(member); r != 0) {
      LOG4CPLUS_ERROR_FMT(logger_, "停止本地回显视频失败，错误%d。", r);
    }
    // Positions 1 to 4 are the windows a member can be shown in. Position 0 is used in the other
    // notices for the local video itself, so closing can produce two notices: one for the window
    // and one for 0.
    if (position >= 1 && position <= 4) {
      NotifyVideoChanged(member, mid, VideoStatusAvailable, position);
    } else {
      LOG4CPLUS_WARN(logger_, "没有本地用户原VideoId");
    }
    // A failure while stopping is logged but does not end the call. The local video is still
    // stopped and the service still told when the echo could not be stopped.
    if (const int r = meeting->StopLocalVideo(); r != 0) {
      LOG4CPLUS_ERROR_FMT(logger_, "停止本地非回显视频失败，错误%d。", r);
    } else {
      NotifyVideoChanged(member, mid, VideoStatusAvailable, 0);
    }
    hold.Release();
    return SendVideoStatus(mid, member, false, -1, ms, generation);
  }
  // Capture comes first, so a camera that cannot be opened is reported as unavailable before an id
  // has been requested, and nothing has to be given back.
  if (const int r = meeting->StartCapture(); r != 0) {
    NotifyVideoChanged(member, mid, VideoStatusUnavailable, -1);
    LOG4CPLUS_ERROR(logger_, "StartCapture failed with error : " << r);
    return r;
  }
  int position = 0;
  // A result of 0 means the member already holds a position, so the video is open and no second id
  // is requested.
  if (meeting->GetVideoId(member, position) == 0) {
    LOG4CPLUS_WARN_FMT(logger_, "重复开启本地用户%s视频！", member.ToString().c_str());
    return MeetingResultConflict;
  }
  hold.Release();
  const int allocated = AllocateVideoId(mid, &position, generation);
  // If the lock cannot be taken again, `held` is still false from the Release above, so the
  // destructor leaves the lock alone. It is set to true only once the lock is really held.
  if (!meetingLock_.LockShared()) return -1;
  hold.held = true;
  // Must come before `meeting` is used again: if the meeting ended during the wait, the pointer
  // may refer to a destroyed object. That is why this branch returns without stopping capture
  // through it.
  if (meeting_ == nullptr || meetingGeneration_ != generation) {
    LOG4CPLUS_WARN(logger_, "等待VideoID期间会议" << mid.ToString() << "已结束");
    return MeetingResultNotRunning;
  }
  // Looked at only after the meeting has been found unchanged, because undoing the capture needs a
  // live meeting.
  if (allocated != 0) {
    LOG4CPLUS_ERROR(logger_, "服务器分配VideoID失败，错误：" << allocated);
    meeting->StopCapture();
    return allocated;
  }
  LOG4CPLUS_DEBUG(logger_, "服务器给本地用户" << member.ToString() << "分配了VideoID:" << position);
  if (const int r = meeting->StartLocalVideo(); r != 0) {
    LOG4CPLUS_ERROR(logger_, "StartLocalVideo 失败，错误：" << r);
    NotifyVideoChanged(member, mid, VideoStatusAvailable, 0);
    // The id was already granted, so a failure from here on has to hand it back to the service;
    // otherwise it would remain assigned to a video that never started.
    ReleaseVideoId(mid);
    meeting->StopCapture();
    return r;
  }
  NotifyVideoChanged(member, mid, VideoStatusOpened, 0);
  // The local video is already running and has been announced at 0. If the echo at `position`
  // cannot start, it is stopped again, and the handlers hear of that only if the stop succeeded.
  if (const int r = meeting->StartMemberVideo(member, position); r != 0) {
    LOG4CPLUS_ERROR_FMT(logger_, "StartMemberVideo(%s,%d) 失败，错误%d。",
                        member.ToString().c_str(), position, r);
    if (meeting->StopLocalVideo() == 0) NotifyVideoChanged(member, mid, VideoStatusAvailable, 0);
    ReleaseVideoId(mid);
    return r;
  }
  NotifyVideoChanged(member, mid, VideoStatusOpened, position);
  // SendVideoStatus waits up to the caller's limit, so the lock goes first. The generation travels
  // along in place of the lock to name the meeting the request belongs to.
  hold.Release();
  return SendVideoStatus(mid, member, true, position, ms, generation);
}

int MeetingComponent::Kick(const MID& mid, const im::UID& member, int ms) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid) || !Valid(member)) return MeetingResultInvalidArgument;
  const uint64_t meeting = CurrentMeeting(mid);
  if (meeting == kAnyMeeting) {
    LOG4CPLUS_WARN(logger_, "不是正在开启的会议");
    return MeetingResultNotRunning;
  }
  const std::string id = NewId();
  return SendRequest(
      MOKickMember,
      proto::MakeCommand(id, MakeMeetingJID(member.UserName(), mid), ns_.admin, proto::kNodeMember,
                         member.UserName(), new gloox::Tag("kick")),
      id, true, nullptr, ms, meeting);
}

// Asks the service to place a member's video in a layout; nothing is moved locally. The checks
// under the lock save a round trip for a member who has not joined or has no usable camera.
int MeetingComponent::SetVideoWindowPosition(const MID& mid, VideoLayoutType layout,
                                             const im::UID& member, int position, int ms) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid) || !Valid(member)) return MeetingResultInvalidArgument;
  uint64_t meeting = kAnyMeeting;
  {
    // Checked under the meeting lock, which the awaited request must not hold.
    if (!meetingLock_.LockShared()) return -1;
    // Unlocks at the closing brace of this block and on each return inside it, so the lock is gone
    // before SendRequest starts to wait.
    struct Release {
      os::RWLock& lock;
      ~Release() { lock.UnlockShared(); }
    } release{meetingLock_};
    if (meeting_ == nullptr || !(meeting_->GetMID() == mid)) return MeetingResultNotRunning;
    meeting = meetingGeneration_;
    LOG4CPLUS_DEBUG_FMT(logger_, "[视频位置] 用户%s设置布局%s下成员%s的视频到位置%d",
                        OwnUser().ToString().c_str(), VideoLayoutToString(layout).c_str(),
                        member.ToString().c_str(), position);
    // The own user is exempt from the joined check. For others `joined` starts as false, so a
    // member the meeting does not know is refused with -1 as well.
    if (!(member == OwnUser())) {
      bool joined = false;
      meeting_->GetMemberJoined(member, joined);
      if (!joined) return -1;
    }
    int video = 0;
    if (const int r = meeting_->GetMemberVideoStatus(member, video); r != 0) {
      LOG4CPLUS_DEBUG(logger_, "设置视频到位置" << position << "失败：" << member.ToString()
                                                 << "摄像头不可用");
      return r;
    }
  }
  // Built after all the checks, since the tag is a bare pointer and an early return would leave it
  // without an owner.
  auto* element = Element("video", "action", "set");
  element->addAttribute("layout", VideoLayoutToString(layout));
  element->addAttribute("pos", std::to_string(position));
  const std::string id = NewId();
  return SendRequest(MOSetVideoPostion,
                     proto::MakeCommand(id, MakeMeetingJID(member.UserName(), mid), ns_.admin,
                                        proto::kNodeDevice, "", element),
                     id, true, nullptr, ms, meeting);
}

// Answers a request to open the own camera. Unlike EnableLocalVideo it asks for no video id: it
// expects the meeting to hold one for the own user already, starts the video there on acceptance,
// and gives the id back on refusal.
int MeetingComponent::ReplyOpenVideoRequest(const MID& mid, const im::UID& requester, bool accept,
                                            int ms) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid)) return MeetingResultInvalidArgument;
  if (!meetingLock_.LockShared()) return -1;
  SharedHold hold{meetingLock_};
  // With the meeting over there is nothing left to answer, so this counts as success rather than
  // as an error.
  if (meeting_ == nullptr || !(meeting_->GetMID() == mid)) return 0;
  const uint64_t meeting = meetingGeneration_;
  const im::UID self = OwnUser();
  if (!accept) {
    // The id is dropped both from the meeting and at the service, so that the position becomes
    // free for someone else.
    meeting_->RemoveVideoId(self);
    ReleaseVideoId(mid);
    // The decline is awaited without the meeting lock (the parse thread may
    // end the meeting meanwhile).
    hold.Release();
    DeclineOpenVideo(mid, requester, ms, meeting);
    return 0;
  }
  int position = 0;
  // Without an id there is no position to show the video at, so acceptance ends here, before the
  // local video is started.
  if (meeting_->GetVideoId(self, position) != 0) {
    ReleaseVideoId(mid);
    return -1;
  }
  if (const int r = meeting_->StartLocalVideo(); r != 0) {
    LOG4CPLUS_ERROR_FMT(logger_, "ReplyOpenVideoRequest StartLocalVideo 失败，错误：%d。", r);
    NotifyVideoChanged(self, mid, VideoStatusAvailable, 0);
    ReleaseVideoId(mid);
    meeting_->StopCapture();
    return r;
  }
  NotifyVideoChanged(self, mid, VideoStatusOpened, 0);
  if (const int r = meeting_->StartMemberVideo(self, position); r != 0) {
    LOG4CPLUS_ERROR_FMT(logger_, "StartMemberVideo(%s,%d) 失败，错误%d。", self.ToString().c_str(),
                        position, r);
    if (meeting_->StopLocalVideo() == 0) NotifyVideoChanged(self, mid, VideoStatusAvailable, 0);
    ReleaseVideoId(mid);
    return r;
  }
  NotifyVideoChanged(self, mid, VideoStatusOpened, position);
  return SendVideoStatus(mid, self, true, position, 0);
}

int MeetingComponent::ShowMemberVideo(const MID& mid, const im::UID& member, int) {
  const auto start = std::chrono::steady_clock::now();
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid) || !Valid(member)) return MeetingResultInvalidArgument;
  const int result = WithMeeting(mid, [&](Meeting& meeting) {
    // HideMembersVideo switches reception off for the whole meeting, so it has to be on again
    // before a member can be shown. The unnamed last parameter is not used.
    meeting.SetVideoRecvStatus(true);
    return meeting.ShowMemberVideo(member);
  });
  LOG4CPLUS_DEBUG(logger_, "ShowMemberVideo 耗时"
                               << std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count()
                               << "ms");
  return result;
}

int MeetingComponent::HideMembersVideo(const MID& mid, int) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid)) return MeetingResultInvalidArgument;
  if (!IsCurrentMeeting(mid)) return -1;
  const int result = WithMeeting(mid, [](Meeting& meeting) { return meeting.HideMembersVideo(); });
  if (result != 0) {
    LOG4CPLUS_DEBUG(logger_,
                    "停止显示会议" << mid.ToString() << "的成员视频失败，错误：" << result);
  } else {
    LOG4CPLUS_DEBUG(logger_, "设置不接收会议" << mid.ToString() << "成员视频数据.");
    // Reception is switched off only after the hiding succeeded; on failure the members' video
    // keeps arriving for windows that may still be showing it.
    SetVideoRecvStatus(mid, false);
  }
  return result;
}

// Replays the state to every handler as if it had just changed. It probes the members, copies the
// state inside WithMeeting and then calls the handlers from the copy, so that they run outside
// that call.
int MeetingComponent::RefreshStatus(const MID& mid, int kind, int ms) {
  LOG4CPLUS_DEBUG(logger_, "请求刷新会议" << mid.ToString() << "状态" << kind);
  const uint64_t meeting = CurrentMeeting(mid);
  if (meeting == kAnyMeeting) return MeetingResultNotRunning;
  // A failed probe is logged and the replay goes on with the state the meeting already holds.
  if (const int r = ProbeMemberStatus(mid, ms, meeting); r != 0) {
    LOG4CPLUS_ERROR(logger_, "Probe meeting " << mid.ToString()
                                              << " member's status failed with error code " << r);
  }
  std::map<im::UID, MemberState> states;
  im::UID spokesman;
  // -1 and 0 stand for "not set" and are tested again before OnLayoutChanged is called.
  int layout = -1, content = 0;
  std::list<int> layout1;
  const int copied = WithMeeting(mid, [&](Meeting& meeting) {
    if (meeting.GetMemberStatusMap(states) != 0) return -1;
    spokesman = meeting.GetSpokesman();
    layout = meeting.layout;
    content = meeting.layoutContent;
    layout1 = meeting.GetVideoLayoutList(VideoLayout1);
    return 0;
  });
  if (copied != 0) return -1;
  WalkHandlers([&](MeetingManagerHandler* h) {
    for (const auto& [member, state] : states) {
      // `kind` selects the member callbacks: 0 sends all four, while 1, 2, 3 and 5 send presence,
      // audio, video and terminal alone. With another value, such as 4, no member callback is
      // made.
      switch (kind) {
        case 0:
          h->OnMemberPresenceChanged(this, mid, member, state.joined != 0, state.terminal);
          h->OnMemberTerminalChanged(this, mid, member, state.terminal);
          h->OnMemberAudioChanged(this, mid, member, static_cast<AudioStatus>(state.audio));
          // Under kind 0 a member without a window is left out: videoId 0 gives no video notice
          // here, but is passed on as it is under kind 3.
          if (state.videoId >= 1 && state.videoId <= 4) {
            h->OnMemberVideoChanged(this, mid, member, static_cast<VideoStatus>(state.video),
                                    state.videoId);
          }
          break;
        case 1:
          h->OnMemberPresenceChanged(this, mid, member, state.joined != 0, state.terminal);
          break;
        case 2:
          h->OnMemberAudioChanged(this, mid, member, static_cast<AudioStatus>(state.audio));
          break;
        case 3:
          h->OnMemberVideoChanged(this, mid, member, static_cast<VideoStatus>(state.video),
                                  state.videoId);
          break;
        case 5:
          h->OnMemberTerminalChanged(this, mid, member, state.terminal);
          break;
        default:
          break;
      }
    }
    // From here on nothing depends on `kind`: spokesman, layout and video layout are replayed once
    // per handler, even if there are no members.
    if (!spokesman.UserName().empty()) h->OnSpokesmanChanged(this, mid, spokesman);
    if (layout != -1 && content != 0) {
      h->OnLayoutChanged(this, mid, static_cast<MeetingLayout>(layout),
                         static_cast<MeetingServiceType>(content));
    }
    if (!layout1.empty()) h->OnVideoLayoutChanged(this, mid, VideoLayout1, layout1);
  });
  LOG4CPLUS_DEBUG(logger_, "请求刷新会议" << mid.ToString() << "状态" << kind << "结束");
  return 0;
}

int MeetingComponent::GetMemberAudioLevel(const MID& mid, const im::UID& member, int* level) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid) || !Valid(member) || level == nullptr) return MeetingResultInvalidArgument;
  return WithMeeting(mid, [&](Meeting& meeting) {
    return meeting.GetMemberAudioLevel(member.UserName(), *level);
  });
}

int MeetingComponent::GetNetworkQuality(const MID& mid) {
  const int quality =
      WithMeeting(mid, [](Meeting& meeting) { return meeting.GetNetworkQuality(); });
  // The return value carries the quality itself, so the code for "not running" must not pass for a
  // reading and becomes 0. Other values go through unchanged.
  return quality == MeetingResultNotRunning ? 0 : quality;
}

// Fills in one entry for each name in the member list. Entries already in the caller's map under
// other members are kept, as the map is not cleared.
int MeetingComponent::GetMembersAudioLevel(const MID& mid, std::map<im::UID, int>* levels) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid) || levels == nullptr) return MeetingResultInvalidArgument;
  std::list<std::string> names;
  if (const int r = list_.GetMemberNames(mid, names); r != 0) return r;
  if (!IsCurrentMeeting(mid)) return -1;
  const im::UID self = OwnUser();
  for (const std::string& name : names) {
    const im::UID member(name);
    int level = 0;
    const int r = WithMeeting(mid, [&](Meeting& meeting) {
      // The own level comes from the local side, the others' from the meeting by name. A failed
      // reading is stored as 0 and does not stop the loop, so with readings 12, failed, 7 the map
      // gets 12, 0, 7 and the call returns 0.
      return member == self ? meeting.GetLocalAudioLevel(level)
                            : meeting.GetMemberAudioLevel(name, level);
    });
    (*levels)[member] = r == 0 ? level : 0;
  }
  return 0;
}

int MeetingComponent::SetMemberVideoOption(const MID& mid, const im::UID& member, int code) {
  return WithMeeting(mid, [&](Meeting& m) { return m.SetMemberVideoOption(member, code); });
}

// The region is passed by reference and used within the call, so null has to be refused before the
// lambda dereferences it.
int MeetingComponent::SetVideoWindowRect(const MID& mid, int position, const VideoRegion* region) {
  if (region == nullptr) return MeetingResultInvalidArgument;
  return WithMeeting(mid, [&](Meeting& m) { return m.SetVideoWindowRect(position, *region); });
}

int MeetingComponent::SetVideoWindowParam(const MID& mid, int position, const std::u16string& label,
                                          const std::u16string& font, int size) {
  return WithMeeting(
      mid, [&](Meeting& m) { return m.SetVideoWindowParam(position, label, font, size); });
}

int MeetingComponent::SetVideoWindowVisible(const MID& mid, int position, bool visible) {
  return WithMeeting(mid, [&](Meeting& m) { return m.SetVideoWindowVisible(position, visible); });
}

int MeetingComponent::SetVideoWindowOption(const MID& mid, int position, int angle) {
  return WithMeeting(mid, [&](Meeting& m) { return m.SetVideoWindowOption(position, angle); });
}

// This and the three switches after it return nothing: a result from WithMeeting, including the
// one for a meeting that is not running, is dropped, so a caller cannot learn whether the switch
// took effect.
void MeetingComponent::SetVideoRecvStatus(const MID& mid, bool on) {
  WithMeeting(mid, [&](Meeting& m) { return m.SetVideoRecvStatus(on); });
}

void MeetingComponent::SetAudioRecvStatus(const MID& mid, bool on) {
  WithMeeting(mid, [&](Meeting& m) { return m.SetAudioRecvStatus(on); });
}

void MeetingComponent::SetVoiceSendStatus(const MID& mid, bool on) {
  WithMeeting(mid, [&](Meeting& m) { return m.SetVoiceSendStatus(on); });
}

void MeetingComponent::SetVideoSendStatus(const MID& mid, bool on) {
  WithMeeting(mid, [&](Meeting& m) { return m.SetVideoSendStatus(on); });
}

void MeetingComponent::SetVideoRecvExlusive(const MID& mid, int position) {
  const int r = WithMeeting(mid, [&](Meeting& m) { return m.SetVideoRecvExclusive(position); });
  // A meeting that is not running is an expected case and stays silent; other failures are logged,
  // since the caller gets no result.
  if (r != 0 && r != MeetingResultNotRunning) {
    LOG4CPLUS_ERROR_FMT(logger_, "SetVideoRecvExclusive(vid=%d) failed.", position);
  }
}

}  // namespace meeting
