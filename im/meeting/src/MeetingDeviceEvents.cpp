// Device and video events: an administrator's commands for microphones,
// cameras and video positions, and the members' announcements of their own
// devices. The engine calls they lead to run on the notification queue, in
// the order the events came, so that a slow camera start never holds up the
// XMPP parser.
#include <gloox/jid.h>
#include <log4cplus/loggingmacros.h>

#include "MeetingComponent.h"
#include "MeetingEventText.h"

namespace meeting {

using events::MidOf;
using events::SenderOf;

namespace {

// Positions run from 1 to 4. The handlers below start their lookups with -1, which this refuses,
// so a lookup that writes nothing counts as no position.
bool ValidPosition(int position) { return position >= 1 && position <= 4; }

}  // namespace

// Does only the cheap checks on the calling thread, then hands the work to AdminDeviceCommand
// through the queue. Commands whose sender has no user part, or that name a meeting other than the
// current one, are dropped here.
void MeetingComponent::OnPreXAdminCmdDevice(const gloox::Tag& presence, const gloox::Tag& cmd) {
  if (gloox::JID(presence.findAttribute("from")).username().empty()) return;
  const MID mid = MidOf(presence);
  if (!IsCurrentMeeting(mid)) {
    LOG4CPLUS_WARN(logger_, "收到会议" << mid.ToString() << "管理员"
                                       << SenderOf(presence).ToString()
                                       << "设备命令，但是会议没启动");
    return;
  }
  // The queued task runs after this call has returned, when the caller's tags may be gone, so it
  // needs its own copies. clone() gives a tag the receiver must delete; the shared pointers do
  // that when the last copy of the task goes.
  std::shared_ptr<gloox::Tag> from(presence.clone());
  std::shared_ptr<gloox::Tag> command(cmd.clone());
  Enqueue([this, from, command] { AdminDeviceCommand(*from, *command); });
}

// A command is treated as audio or video, never both: an audio child ends the handling before
// video is looked at. Audio commands apply to the local user without reading uid, while video
// commands need uid to choose whose picture is meant.
void MeetingComponent::AdminDeviceCommand(const gloox::Tag& presence, const gloox::Tag& cmd) {
  const MID mid = MidOf(presence);
  const im::UID admin = SenderOf(presence);
  const im::UID self = OwnUser();
  if (const gloox::Tag* audio = cmd.findChild("audio")) {
    const std::string action = audio->findAttribute("action");
    if (action.empty()) return;
    if (action != "open" && action != "close") {
      LOG4CPLUS_ERROR(logger_, "不能识别管理员命令：action=" << action);
      return;
    }
    const bool open = action == "open";
    LOG4CPLUS_DEBUG(logger_, "管理员" << admin.ToString() << (open ? "打开我（" : "关闭我（")
                                      << self.ToString() << "）的音频。");
    // Listeners hear of the change only once the engine call has succeeded, and they get the
    // administrator as its cause. Closing is reported as available, not unavailable.
    if (EnableLocalAudio(mid, self, open) == 0) {
      NotifyAudioChanged(mid, self, open ? AudioStatusOpened : AudioStatusAvailable, admin);
    }
    return;
  }
  const gloox::Tag* video = cmd.findChild("video");
  if (video == nullptr) return;
  const std::string uid = cmd.findAttribute("uid");
  if (uid.empty()) {
    LOG4CPLUS_ERROR(logger_, "错误的presence/x/cmd/video数据包：<cmd>节没有uid属性");
    return;
  }
  const im::UID member(uid);
  WithMeeting(mid, [&](Meeting& meeting) {
    if (member == self) {
      AdminVideoForSelf(meeting, mid, admin, *video);
    } else {
      AdminVideoForMember(meeting, mid, member, *video);
    }
    return 0;
  });
}

// Showing the local user takes two steps: StartLocalVideo for the camera, then StartMemberVideo
// for the picture at a position. Listeners are told of each separately, with position 0 for the
// camera. An open with vid=2 therefore reports opened at 0, then opened at 2.
void MeetingComponent::AdminVideoForSelf(Meeting& meeting, const MID& mid, const im::UID& admin,
                                         const gloox::Tag& video) {
  const im::UID self = OwnUser();
  const std::string action = video.findAttribute("action");
  const std::string vid = video.findAttribute("vid");
  const std::string vid2 = video.findAttribute("vid2");
  const int pos = StringToInt(vid);
  const int pos2 = StringToInt(vid2);
  if (action == "open") {
    if (vid.empty()) {
      LOG4CPLUS_ERROR_FMT(logger_, "ADMIN(%s).VIDEO.OPEN VideoId 属性为空，不能执行命令",
                          admin.ToString().c_str());
      return;
    }
    if (!ValidPosition(pos)) {
      LOG4CPLUS_ERROR_FMT(logger_, "ADMIN(%s).VIDEO.OPEN 错误的VideoID值'%d'",
                          admin.ToString().c_str(), pos);
      return;
    }
    int cur = -1;
    meeting.GetVideoId(self, cur);
    // Neither refusal touches the camera. With the user already at 2, vid=2 ends here with a
    // warning, while vid=3 ends at the next test with an error, because open does not move a
    // picture that is already showing.
    if (cur == pos) {
      LOG4CPLUS_WARN_FMT(logger_, "管理员将我的视频设置到我原来已经在的位置%d", cur);
      return;
    }
    if (ValidPosition(cur)) {
      LOG4CPLUS_ERROR_FMT(logger_, "ADMIN.VIDEO.OPEN 本地用户%s的视频是开着的，管理员重复打开",
                          self.ToString().c_str());
      return;
    }
    // If the camera fails there is nothing to undo locally, but the position set aside for this
    // user must still be given back with ReleaseVideoId.
    if (meeting.StartLocalVideo() != 0) {
      LOG4CPLUS_DEBUG(logger_,
                      "ADMIN.VIDEO.OPEN 开启本地非回显视频失败，通知服务器删除占用的VideoId。");
      NotifyVideoChanged(self, mid, VideoStatusUnavailable, 0);
      ReleaseVideoId(mid);
      return;
    }
    LOG4CPLUS_DEBUG(logger_, "开启本地非回显视频成功。");
    NotifyVideoChanged(self, mid, VideoStatusOpened, 0);
    if (meeting.StartMemberVideo(self, pos) == 0) {
      NotifyVideoChanged(self, mid, VideoStatusOpened, pos);
      SendVideoStatus(mid, self, true, pos, 0);
    } else {
      // The camera already runs at this point, so it is stopped again. Listeners hear unavailable
      // only if that stop worked; the position is released in either case.
      if (meeting.StopLocalVideo() == 0) NotifyVideoChanged(self, mid, VideoStatusUnavailable, 0);
      ReleaseVideoId(mid);
    }
  } else if (action == "exchange") {
    if (vid.empty() || vid2.empty()) {
      LOG4CPLUS_ERROR(logger_, "收到视频交换命令，错误的数据包：vid或者vid2为空");
      return;
    }
    // Find the holder of pos before recording the local user there, or the lookup could no longer
    // tell who has to move. With the user at 3 and another member at 1, vid=1 and vid2=3 put the
    // user at 1 and the other at 3.
    im::UID other;
    meeting.GetMemberByVideoId(other, pos);
    WalkHandlers([&](MeetingManagerHandler* h) {
      h->OnVideoExchanged(this, mid, pos, nullptr, pos2, nullptr);
    });
    meeting.SetVideoId(self, static_cast<unsigned>(pos));
    // An empty user name means nobody was found at pos, so only the local user moves.
    if (!other.UserName().empty()) meeting.SetVideoId(other, static_cast<unsigned>(pos2));
  } else if (action == "open_exchange") {
    if (vid.empty() || vid2.empty()) {
      LOG4CPLUS_ERROR(logger_, "错误的数据包：vid或者vid2为空");
      return;
    }
    if (!ValidPosition(pos) || !ValidPosition(pos2)) {
      LOG4CPLUS_ERROR_FMT(logger_, "非法的vid(%d)或者vid2(%d)", pos, pos2);
      return;
    }
    // A camera failure ends the command before any position is swapped, and the report names both
    // positions.
    if (const int r = meeting.StartLocalVideo(); r != 0) {
      LOG4CPLUS_ERROR(logger_, "开启本地用户" << self.ToString() << "的本地视频失败，错误：" << r);
      NotifyVideoChanged(self, mid, VideoStatusAvailable, 0);
      ReportVideoExchangeFailed(mid, pos, pos2);
      return;
    }
    LOG4CPLUS_DEBUG(logger_, "开启本地用户" << self.ToString() << "的本地视频成功。");
    NotifyVideoChanged(self, mid, VideoStatusOpened, 0);
    // The picture is first started at pos2 and takes pos through the swap below. With vid=1 and
    // vid2=4 it starts at 4, then the holder of 1 goes to 4 and the local user to 1.
    if (meeting.StartMemberVideo(self, pos2) == 0) {
      LOG4CPLUS_DEBUG(logger_, "开启本地用户" << self.ToString() << "回显视频成功.");
      NotifyVideoChanged(self, mid, VideoStatusOpened, pos2);
      ConfirmVideoExchange(mid, pos, pos2);
    } else {
      LOG4CPLUS_DEBUG(logger_, "开启本地用户" << self.ToString() << "回显视频失败!");
      ReportVideoExchangeFailed(mid, pos, pos2);
    }
    im::UID other;
    meeting.GetMemberByVideoId(other, pos);
    LOG4CPLUS_DEBUG_FMT(logger_, "位置%d(%s)与位置%d(空位置)互换，%s在互换后占用空位置：%d", pos,
                        other.ToString().c_str(), pos2, self.ToString().c_str(), pos);
    NotifyVideoExchanged(mid, pos, pos2);
    meeting.SetVideoId(self, static_cast<unsigned>(pos));
    if (!other.UserName().empty()) meeting.SetVideoId(other, static_cast<unsigned>(pos2));
  } else if (action == "occupy") {
    // The position is cleared before the new picture starts. If the local user is the holder, the
    // camera is stopped as well, since the code below starts it afresh; that stop is reported at
    // position 0.
    im::UID other;
    if (meeting.GetMemberByVideoId(other, pos) == 0 && !other.UserName().empty()) {
      meeting.StopMemberVideo(other);
      NotifyVideoChanged(other, mid, VideoStatusAvailable, pos);
      if (other == self) {
        meeting.StopLocalVideo();
        NotifyVideoChanged(self, mid, VideoStatusAvailable, 0);
      }
    }
    LOG4CPLUS_DEBUG_FMT(logger_, "会议%s管理员%s'Video Occupy':uid=%s,video id=%d",
                        mid.ToString().c_str(), admin.ToString().c_str(), self.ToString().c_str(),
                        pos);
    if (meeting.StartLocalVideo() != 0) {
      LOG4CPLUS_ERROR(logger_, "管理员Video Occupy命令：StartLocalVideo失败");
      ReleaseVideoId(mid);
      return;
    }
    NotifyVideoChanged(self, mid, VideoStatusOpened, 0);
    if (meeting.StartMemberVideo(self, pos) == 0) {
      NotifyVideoChanged(self, mid, VideoStatusOpened, pos);
      SendVideoStatus(mid, self, true, pos, 0);
    } else {
      // Undoes the camera start and gives the position back, then sends a status of false with -1
      // in place of a position.
      meeting.StopLocalVideo();
      ReleaseVideoId(mid);
      SendVideoStatus(mid, self, false, -1, 0);
    }
  } else if (action == "close") {
    // Camera and picture are stopped independently: a failure of the first is logged and the
    // second is still tried.
    if (const int r = meeting.StopLocalVideo(); r == 0) {
      NotifyVideoChanged(self, mid, VideoStatusAvailable, 0);
      LOG4CPLUS_DEBUG(logger_, "停止本地视频成功");
    } else {
      LOG4CPLUS_ERROR_FMT(logger_, "停止本地视频失败，错误%d.", r);
    }
    // The position is read before the picture is stopped so that the notice can name the place
    // that was showing it.
    int cur = -1;
    meeting.GetVideoId(self, cur);
    if (const int r = meeting.StopMemberVideo(self); r == 0) {
      NotifyVideoChanged(self, mid, VideoStatusAvailable, cur);
      LOG4CPLUS_DEBUG(logger_, "停止本地回显视频成功");
    } else {
      LOG4CPLUS_ERROR_FMT(logger_, "停止本地回显视频失败，错误%d.", r);
    }
  } else {
    LOG4CPLUS_WARN(logger_, "错误的数据格式，enable属性值非法");
  }
}

// The member is someone else, so no camera is started here; the work is on positions and on the
// picture shown locally. The one camera call is in occupy, for when the local user holds the
// wanted position.
void MeetingComponent::AdminVideoForMember(Meeting& meeting, const MID& mid, const im::UID& member,
                                           const gloox::Tag& video) {
  const std::string action = video.findAttribute("action");
  const std::string vid = video.findAttribute("vid");
  const std::string vid2 = video.findAttribute("vid2");
  const int pos = StringToInt(vid);
  const int pos2 = StringToInt(vid2);
  // Returns who held pos, so it must be called before any SetVideoId for the swap. It also tells
  // listeners of the exchange, which they therefore hear before the recorded positions change.
  auto exchange = [&] {
    im::UID other;
    meeting.GetMemberByVideoId(other, pos);
    LOG4CPLUS_DEBUG_FMT(logger_, "位置%d与%d互换,用户%s在换后的新位置为：%d", pos, pos2,
                        member.ToString().c_str(), pos);
    NotifyVideoExchanged(mid, pos, pos2);
    return other;
  };
  // An open without vid does not match here and falls through to the final branch, where it is
  // logged as malformed.
  if (action == "open" && !vid.empty()) {
    if (!ValidPosition(pos)) {
      LOG4CPLUS_ERROR_FMT(logger_, "错误Video ID值：%d", pos);
      return;
    }
    int cur = -1;
    // A member already showing is stopped and the old place reported before the new one is taken.
    // Moving from 2 to 3 gives available at 2, then opened at 3.
    if (meeting.GetVideoId(member, cur) == 0) {
      meeting.StopMemberVideo(member);
      NotifyVideoChanged(member, mid, VideoStatusAvailable, cur);
    }
    meeting.SetVideoId(member, static_cast<unsigned>(pos));
    meeting.StartMemberVideo(member, pos);
    NotifyVideoChanged(member, mid, VideoStatusOpened, pos);
  } else if (action == "close") {
    // Read the position before RemoveVideoId drops it; the closing notice needs it.
    int cur = -1;
    meeting.GetVideoId(member, cur);
    meeting.StopMemberVideo(member);
    meeting.RemoveVideoId(member);
    NotifyVideoChanged(member, mid, VideoStatusAvailable, cur);
  } else if (action == "exchange") {
    if (vid.empty() || vid2.empty()) {
      LOG4CPLUS_ERROR(logger_, "错误的数据包：vid或者vid2为空");
      return;
    }
    // A plain exchange only swaps the recorded positions and starts or stops no video, unlike
    // exchange_open below, which also starts the member at pos.
    const im::UID other = exchange();
    meeting.SetVideoId(member, static_cast<unsigned>(pos));
    if (!other.UserName().empty()) meeting.SetVideoId(other, static_cast<unsigned>(pos2));
  } else if (action == "exchange_open") {
    if (vid.empty() || vid2.empty()) {
      LOG4CPLUS_ERROR(logger_, "错误的数据包：videoId或者videoId2为空");
      return;
    }
    const im::UID other = exchange();
    NotifyVideoChanged(member, mid, VideoStatusAvailable, pos);
    meeting.SetVideoId(member, static_cast<unsigned>(pos));
    if (!other.UserName().empty()) meeting.SetVideoId(other, static_cast<unsigned>(pos2));
    if (meeting.StartMemberVideo(member, pos) != 0) {
      LOG4CPLUS_DEBUG_FMT(logger_, "StartMemberVideo(%s,%d)失败", member.ToString().c_str(), pos);
    }
    NotifyVideoChanged(member, mid, VideoStatusOpened, pos);
  } else if (action == "occupy") {
    // This only vacates the position. The member is placed and started in MemberDeviceReport, when
    // their own announcement arrives.
    im::UID holder;
    if (meeting.GetMemberByVideoId(holder, pos) == 0) {
      if (holder == OwnUser() && meeting.StopLocalVideo() == 0) {
        NotifyVideoChanged(holder, mid, VideoStatusAvailable, 0);
      }
      meeting.StopMemberVideo(holder);
      NotifyVideoChanged(holder, mid, VideoStatusAvailable, pos);
    }
  } else {
    LOG4CPLUS_WARN(logger_, "错误的视频命令数据格式，属性值非法：action=" << action);
  }
}

void MeetingComponent::OnPreXUserCmdDevice(const gloox::Tag& presence, const gloox::Tag& cmd) {
  // The service echoes the local user's own announcements.
  if (cmd.findAttribute("uid") == OwnResource()) return;
  const MID mid = MidOf(presence);
  // meeting_ is read only under the shared lock, and the answers are kept in two flags so that the
  // lock is released before logging or queueing. With no meeting running the report is dropped
  // silently; one for another meeting is logged.
  if (meetingLock_.LockShared()) {
    const bool running = meeting_ != nullptr;
    const bool current = running && meeting_->GetMID() == mid;
    meetingLock_.UnlockShared();
    if (!running) return;
    if (!current) {
      LOG4CPLUS_ERROR(logger_, "收到的数据包不是当前会议的");
      return;
    }
  }
  std::shared_ptr<gloox::Tag> from(presence.clone());
  std::shared_ptr<gloox::Tag> command(cmd.clone());
  Enqueue([this, from, command] { MemberDeviceReport(*from, *command); });
}

// Two identities matter here: uid names the member for open, exchange_open, occupy and audio,
// while close and decline go by the sender of the presence.
void MeetingComponent::MemberDeviceReport(const gloox::Tag& presence, const gloox::Tag& cmd) {
  const MID mid = MidOf(presence);
  const im::UID member(cmd.findAttribute("uid"));
  if (const gloox::Tag* audio = cmd.findChild("audio")) {
    const std::string action = audio->findAttribute("action");
    if (action != "open" && action != "close") return;
    // The empty UID stands where AdminDeviceCommand passes the administrator: the member made this
    // change without a command.
    NotifyAudioChanged(mid, member, action == "open" ? AudioStatusOpened : AudioStatusAvailable,
                       im::UID());
    return;
  }
  const gloox::Tag* video = cmd.findChild("video");
  if (video == nullptr) return;
  const std::string action = video->findAttribute("action");
  if (action.empty()) {
    LOG4CPLUS_ERROR(logger_, "错误的数据包：空的action属性");
    return;
  }
  const std::string vid = video->findAttribute("vid");
  const std::string vid2 = video->findAttribute("vid2");
  const int pos = StringToInt(vid);
  const int pos2 = StringToInt(vid2);
  const im::UID sender = SenderOf(presence);
  WithMeeting(mid, [&](Meeting& meeting) {
    if (action == "open") {
      // Reports that are ignored also return 0, so they do not count as failures of the meeting
      // call.
      if (vid.empty() || !ValidPosition(pos)) return 0;
      // The position is recorded and the notice sent before the start, because they repeat what
      // the member announced. A failed start here is only logged.
      meeting.SetVideoId(member, static_cast<unsigned>(pos));
      NotifyVideoChanged(member, mid, VideoStatusOpened, pos);
      if (const int r = meeting.StartMemberVideo(member, pos); r != 0) {
        LOG4CPLUS_ERROR_FMT(logger_, "user.cmd.device:StartMemberVideo(%s,videoId:%d）失败，错误%d",
                            member.ToString().c_str(), pos, r);
      }
    } else if (action == "close") {
      if (sender.UserName().empty()) {
        LOG4CPLUS_ERROR(logger_, "错误数据包：fromJID.Resource()为空");
        return 0;
      }
      int cur = -1;
      meeting.GetVideoId(sender, cur);
      meeting.StopMemberVideo(sender);
      meeting.RemoveVideoId(sender);
      NotifyVideoChanged(sender, mid, VideoStatusAvailable, cur);
    } else if (action == "exchange_open") {
      if (vid2.empty()) return 0;
      if (!ValidPosition(pos) || !ValidPosition(pos2)) {
        LOG4CPLUS_WARN_FMT(logger_, "非法的vid（%d），vid2（%d）", pos, pos2);
        return 0;
      }
      // As in the administrator's exchange, the holder of pos is looked up before the member is
      // recorded there. With vid=2 and vid2=4 the member goes to 2 and the former holder, if there
      // was one, to 4. Opened is reported only if the picture starts.
      im::UID other;
      meeting.GetMemberByVideoId(other, pos);
      meeting.SetVideoId(member, static_cast<unsigned>(pos));
      if (!other.UserName().empty()) meeting.SetVideoId(other, static_cast<unsigned>(pos2));
      if (meeting.StartMemberVideo(member, pos) == 0) {
        NotifyVideoChanged(member, mid, VideoStatusOpened, pos);
      }
    } else if (action == "occupy") {
      if (vid.empty() || !ValidPosition(pos)) return 0;
      im::UID holder;
      // The old holder's picture is stopped before the member's starts at the same place. Any
      // earlier position of the member is then dropped before the new one is recorded.
      if (meeting.GetMemberByVideoId(holder, pos) == 0) meeting.StopMemberVideo(holder);
      meeting.RemoveVideoId(member);
      meeting.SetVideoId(member, static_cast<unsigned>(pos));
      meeting.StartMemberVideo(member, pos);
    } else if (action == "decline") {
      // Declining changes no position and no video; listeners are only told who refused.
      NotifyMemberDeclineOpenVideo(mid, sender);
    } else {
      LOG4CPLUS_WARN(logger_, "错误的数据包，不能解析action属性");
    }
    return 0;
  });
}

}  // namespace meeting
