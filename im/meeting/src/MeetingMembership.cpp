// Membership and lifecycle events pushed by the meeting service: members
// entering and leaving, permission changes, removals and kicks, invitations,
// start, changed fields, quitting, the end of a meeting, unavailable
// servers and deletion. All on "ClientBase::ParseThread".
#include <gloox/jid.h>
#include <log4cplus/loggingmacros.h>

#include "MeetingComponent.h"
#include "MeetingEventText.h"

namespace meeting {

using events::MidOf;
using events::SenderOf;
using events::Wide;

namespace {

// True when the "from" address has a part before the @, which a stanza sent by the bare service
// host lacks: "1001@host/res" passes, "host" does not.
bool HasUserPart(const gloox::Tag& stanza) {
  return !gloox::JID(stanza.findAttribute("from")).username().empty();
}

// Returns an empty string both when the child is absent and when it has no text, so callers cannot
// tell the two apart and pass the empty text on to handlers.
std::u16string ChildText(const gloox::Tag& parent, const char* name) {
  std::u16string text;
  if (const gloox::Tag* child = parent.findChild(name)) Wide(child->cdata(), text);
  return text;
}

}  // namespace

// Builds a record from the two keys and lets the member list fill in the rest. The lookup result
// is ignored, so a caller gets a record even for a member the list does not know. Code that must
// notice a miss calls list_.GetMember itself, as OnPresenceUnavailable does.
MemberInfo MeetingComponent::MemberRecord(const MID& mid, const im::UID& member) {
  MemberInfo record(mid, member);
  list_.GetMember(record);
  return record;
}

// For a meeting other than the current one, nothing is stored and a fresh join is just passed to
// the handlers. For the current meeting the permission goes to the member list first, then
// channel, video position, audio, video and terminal go to the Meeting, and the handlers are told
// last, so they find the new state in place. A bad permission or a missing channelid ends the
// method early, and the later steps and the join notifications are then skipped.
void MeetingComponent::OnPreXUserJoin(const gloox::Tag& presence, const gloox::Tag& join) {
  const MID mid = MidOf(presence);
  const im::UID member = SenderOf(presence);
  const std::string terminal = join.findAttribute("terminal");
  // A missing attribute reads as an empty string and so counts as "no". Such a presence still
  // refreshes the state of the current meeting, but it is not announced as a join.
  const bool newJoined = join.findAttribute("newjoined") == "yes";
  if (!IsCurrentMeeting(mid)) {
    if (!newJoined) return;
    LOG4CPLUS_DEBUG_FMT(logger_, "会议%s成员%s进入了会议，终端=%s", mid.ToString().c_str(),
                        member.ToString().c_str(), terminal.c_str());
    WalkHandlers([&](MeetingManagerHandler* h) {
      h->OnMemberPresenceChanged(this, mid, member, true, terminal);
    });
    return;
  }
  const int permission = PermissionFromString(join.findAttribute("permission"));
  if (permission == -1) {
    LOG4CPLUS_WARN(logger_, "不能解析的permission");
    return;
  }
  // This value parses correctly, yet it marks a removal in the member items handled by
  // RemovedByMembersItem, so it is refused before it can be written to the list for someone who is
  // entering.
  if (permission == MeetingPermissionNone) {
    LOG4CPLUS_ERROR(logger_, "不能处理MeetingPermissionNone");
    return;
  }
  MemberInfo record = MemberRecord(mid, member);
  record.permission = permission;
  // Runs before the channelid check, so a presence without a channel still leaves the new
  // permission in the list although the Meeting is not touched.
  list_.UpdateMember(record, true);

  const std::string channelText = join.findAttribute("channelid");
  if (channelText.empty()) {
    LOG4CPLUS_ERROR(logger_, "PRESENCE：用户" << member.ToString()
                                              << "上线消息通知数据包没有channelID，不完整。");
    return;
  }
  const int channel = StringToInt(channelText);
  // The range is checked before the cast because a uint16_t would wrap: 65536 would become 0 and
  // 65537 would become 1, a different channel. A bad value is logged and the remaining attributes
  // are still processed.
  if (channel > 0 && channel <= 0xFFFF) {
    WithMeeting(mid, [&](Meeting& meeting) {
      meeting.SetChannelId(member, static_cast<uint16_t>(channel));
      return meeting.SetMemberJoined(member, true);
    });
  } else {
    LOG4CPLUS_WARN_FMT(logger_, "非法的ChannelID:%d", channel);
  }
  // Stays 0 when the stanza has no vid, and that 0 is what SetMemberVideoStatus stores further
  // down as the member's position.
  int position = 0;
  const std::string vid = join.findAttribute("vid");
  if (!vid.empty()) {
    position = StringToInt(vid);
    // The same 1 to 4 range that Meeting::SetVideoId enforces. Testing it here as well keeps
    // handlers from being told about an opened video at a position the meeting would refuse.
    if (position >= 1 && position <= 4) {
      WithMeeting(mid, [&](Meeting& meeting) {
        return meeting.SetVideoId(member, static_cast<unsigned>(position));
      });
      NotifyVideoChanged(member, mid, VideoStatusOpened, position);
    } else {
      LOG4CPLUS_ERROR_FMT(logger_, "PRESENCE：非法的 Video ID ：%d。", position);
    }
  }
  const std::string audioText = join.findAttribute("audio");
  const int audio = DeviceStatusFromString(audioText);
  // -1 means the text could not be parsed, so it is filtered out before the cast to AudioStatus.
  // The join carries on without an audio notification.
  if (audio == -1) {
    LOG4CPLUS_ERROR(logger_, "不能解析presence/x/join/audio属性:" << audioText);
  } else {
    NotifyAudioChanged(mid, member, static_cast<AudioStatus>(audio), im::UID());
  }
  const std::string videoText = join.findAttribute("video");
  const int video = DeviceStatusFromString(videoText);
  // The empty case is tested first just to get its own log message. In both error cases the stored
  // video status stays as it was.
  if (videoText.empty()) {
    LOG4CPLUS_ERROR(logger_, "video 属性为空");
  } else if (video == -1) {
    LOG4CPLUS_ERROR(logger_, "不能识别video属性");
  } else {
    WithMeeting(mid, [&](Meeting& meeting) {
      return meeting.SetMemberVideoStatus(member, video, position);
    });
  }
  WithMeeting(mid, [&](Meeting& meeting) { return meeting.SetMemberTerminal(member, terminal); });
  // State has been updated by now for repeated presences too; from here on there are just the
  // announcements, which are reserved for a new join.
  if (!newJoined) return;
  WalkHandlers([&](MeetingManagerHandler* h) {
    h->OnMemberPresenceChanged(this, mid, member, true, terminal);
  });
  WalkHandlers(
      [&](MeetingManagerHandler* h) { h->OnMemberTerminalChanged(this, mid, member, terminal); });
}

// An "x" child in the user namespace carries a meeting event, and the first match of stop, notice
// and destroy picks the handler. An "x" with another namespace is dropped and not taken for a
// departure. Without an "x", the stanza means that the sender left.
void MeetingComponent::OnPresenceUnavailable(const gloox::Tag& presence) {
  if (const gloox::Tag* x = presence.findChild("x")) {
    if (x->xmlns() != ns_.user) return;
    if (const gloox::Tag* stop = x->findChild("stop")) {
      OnPreUnavailableUserStop(presence, *stop);
    } else if (const gloox::Tag* notice = x->findChild("notice")) {
      OnPreUnavailableUserNotice(presence, *notice);
    } else if (const gloox::Tag* destroy = x->findChild("destroy")) {
      OnPreUnavailableUserDestroy(presence, *destroy);
    }
    return;
  }
  const MID mid = MidOf(presence);
  const im::UID member = SenderOf(presence);
  if (!IsCurrentMeeting(mid)) {
    LOG4CPLUS_DEBUG_FMT(logger_, "会议%s用户%s离开会议", mid.ToString().c_str(),
                        member.ToString().c_str());
    WalkHandlers([&](MeetingManagerHandler* h) {
      h->OnMemberPresenceChanged(this, mid, member, false, std::string());
    });
    return;
  }
  // The lock is held until the end of the method, including while handlers run. There is no return
  // between here and UnlockShared, and one added later would have to release the lock first.
  if (!meetingLock_.LockShared()) return;
  // meeting_ is tested again under the lock because it may have been replaced or cleared since
  // IsCurrentMeeting answered.
  if (meeting_ != nullptr && meeting_->GetMID() == mid) {
    meeting_->SetMemberJoined(member, false);
    // When the local user's own departure comes back, clearing the joined flag is enough; the
    // video shutdown and the notifications below are for other members.
    if (!(member == OwnUser())) {
      NotifyAudioChanged(mid, member, AudioStatusUnavailable, im::UID());
      int position = 0;
      // The position is read before RemoveVideoId erases it, since the notification still needs
      // it. For a member at position 2, the video is stopped, the entry is removed and handlers
      // are told that position 2 closed. A nonzero result means that no position was found and
      // there is nothing to close.
      if (meeting_->GetVideoId(member, position) == 0) {
        meeting_->StopMemberVideo(member);
        meeting_->RemoveVideoId(member);
        LOG4CPLUS_DEBUG_FMT(logger_, "用户%s下线，关闭视频%d", member.ToString().c_str(), position);
        NotifyVideoChanged(member, mid, VideoStatusAvailable, position);
      }
      MemberInfo record(mid, member);
      // Looks the member up directly instead of through MemberRecord, because a miss has to
      // suppress both notifications: the second one hands out the full record.
      if (list_.GetMember(record) != 0) {
        LOG4CPLUS_WARN_FMT(logger_, "找不到成员%s，无法引发通知", member.ToString().c_str());
      } else {
        WalkHandlers([&](MeetingManagerHandler* h) {
          h->OnMemberPresenceChanged(this, mid, member, false, std::string());
          h->OnMemberInfoPresenceChanged(this, mid, record, false, std::string());
        });
      }
    }
  }
  meetingLock_.UnlockShared();
}

// Sorts one item of a members list. It returns true just for a removal, which is an item whose
// permission is None, and leaves the deletion to the caller. Another valid permission is stored in
// the list right here and gives false, as does an item with a missing uid or an unreadable
// permission.
bool MeetingComponent::RemovedByMembersItem(const MID& mid, const gloox::Tag& item,
                                            MemberInfo& record) {
  const std::string uid = item.findAttribute("uid");
  const std::string permissionText = item.findAttribute("permission");
  if (uid.empty() || permissionText.empty()) return false;
  const int permission = PermissionFromString(permissionText);
  if (permission == -1) return false;
  // Filled before the caller deletes the member, so that handlers can still be given the stored
  // details afterwards.
  record = MemberRecord(mid, im::UID(uid));
  if (permission == MeetingPermissionNone) return true;
  record.permission = permission;
  list_.UpdateMember(record, true);
  return false;
}

// Applies a member list changed by an administrator. Removed members are deleted from the list,
// but this method calls handlers just when the removed member is the local user, in which case the
// whole meeting goes too.
void MeetingComponent::OnPreXAdminMembers(const gloox::Tag& presence, const gloox::Tag& members) {
  const MID mid = MidOf(presence);
  const im::UID sender = SenderOf(presence);
  for (const gloox::Tag* item : members.findChildren("item")) {
    MemberInfo record;
    if (!RemovedByMembersItem(mid, *item, record)) continue;
    const im::UID& member = record.member;
    list_.DeleteMember(mid, member, 1);
    LOG4CPLUS_DEBUG_FMT(logger_, "成功删除：管理员%s删除会议%s成员%s", sender.ToString().c_str(),
                        mid.ToString().c_str(), member.ToString().c_str());
    // For somebody else, deleting the list entry is all there is to do. Past this line the local
    // user has lost the meeting.
    if (!(member == OwnUser())) continue;
    if (IsCurrentMeeting(mid)) {
      LOG4CPLUS_DEBUG(logger_, "被踢下线，清理会议" << mid.ToString());
      CleanMeeting();
    }
    // The finished status is written while the meeting is still in the list, ahead of its
    // deletion.
    list_.SetMeetingStatus(mid, MeetingStatusFinish);
    list_.DeleteMeeting(mid);
    WalkHandlers([&](MeetingManagerHandler* h) { h->OnMemberListChanged(this, record); });
  }
}

// Uses the same item rules as OnPreXAdminMembers, but does not single out the local user and
// leaves the meeting itself alone. Entries are deleted for whichever meeting the stanza names,
// while handlers hear about it just for the current one.
void MeetingComponent::OnPreXUserMembers(const gloox::Tag& presence, const gloox::Tag& members) {
  const MID mid = MidOf(presence);
  for (const gloox::Tag* item : members.findChildren("item")) {
    MemberInfo record;
    if (!RemovedByMembersItem(mid, *item, record)) continue;
    const im::UID& member = record.member;
    list_.DeleteMember(mid, member, 1);
    if (IsCurrentMeeting(mid)) {
      WalkHandlers([&](MeetingManagerHandler* h) { h->OnMemberListChanged(this, record); });
    }
  }
}

// Acts on a command that has a kick child and a uid; other commands are ignored. A kick of the
// local user ends the meeting on this side, while a kick of another member removes one list entry.
// Handlers are told in both cases.
void MeetingComponent::OnPreXAdminCmdMember(const gloox::Tag& presence, const gloox::Tag& cmd) {
  if (!HasUserPart(presence) || cmd.findChild("kick") == nullptr) return;
  const std::string uid = cmd.findAttribute("uid");
  if (uid.empty()) return;
  const MID mid = MidOf(presence);
  const im::UID kicked(uid);
  // Taken before the branches below delete the member or the meeting, because the notification at
  // the end still hands out this record.
  const MemberInfo record = MemberRecord(mid, kicked);
  if (kicked == OwnUser()) {
    list_.SetMeetingStatus(mid, MeetingStatusFinish);
    list_.DeleteMeeting(mid);
    if (IsCurrentMeeting(mid)) {
      LOG4CPLUS_DEBUG(logger_, "被踢下线，清理会议" << mid.ToString());
      CleanMeeting();
    }
  } else {
    list_.DeleteMember(mid, kicked, 3);
  }
  WalkHandlers([&](MeetingManagerHandler* h) { h->OnMemberListChanged(this, record); });
}

// The local user's own quit removes the whole meeting from the list; another member's quit removes
// that member. Without a sender name neither can be decided, so the stanza is logged and dropped.
void MeetingComponent::OnPreXUserQuit(const gloox::Tag& presence, const gloox::Tag&) {
  const MID mid = MidOf(presence);
  const im::UID member = SenderOf(presence);
  if (member.UserName().empty()) {
    LOG4CPLUS_ERROR(logger_, "Invalid stanza, user quit meeting "
                                 << gloox::JID(presence.findAttribute("from")).username());
    return;
  }
  if (member == OwnUser()) {
    list_.DeleteMeeting(mid);
  } else {
    list_.DeleteMember(mid, member, 2);
  }
}

void MeetingComponent::OnPreXUserInvite(const gloox::Tag& presence, const gloox::Tag& invite) {
  LOG4CPLUS_DEBUG(logger_, "收到会议邀请通知信息");
  const gloox::JID from(presence.findAttribute("from"));
  // An invitation needs both the user and the resource part of the address, as in "1001@host/res";
  // "1001@host" is rejected.
  if (from.username().empty() || from.resource().empty()) {
    LOG4CPLUS_ERROR(logger_, "会议邀请通知，非法的数据包格式，from属");
    return;
  }
  const gloox::Tag* fields = invite.findChild("fields");
  if (fields == nullptr) return;
  gloox::ConstTagList list;
  for (const gloox::Tag* field : fields->findChildren("field")) list.push_back(field);
  if (list.empty()) return;
  const MID mid = MidOf(presence);
  // Starts from a blank record with just the id, unlike OnPreXUserUpdate, since the form sent with
  // the invitation describes the meeting.
  MeetingInfo info(mid);
  proto::ParseMeetingForm(list, info);
  // Stored before the handlers run, so a handler that looks up the meeting from the list finds the
  // invited one.
  list_.UpdateMeeting(info);
  const std::u16string text = ChildText(invite, "reason");
  const im::UID inviter = SenderOf(presence);
  WalkArrangementHandlers([&](ArrangementHandler* h) { h->OnInvited(mid, inviter, text); });
}

void MeetingComponent::OnPreXUserUpdate(const gloox::Tag& presence, const gloox::Tag& update) {
  if (!HasUserPart(presence)) return;
  gloox::ConstTagList fields;
  for (const gloox::Tag* field : update.findChildren("field")) fields.push_back(field);
  if (fields.empty()) return;
  MeetingInfo info(MidOf(presence));
  // Loading the stored record first lets fields that the stanza leaves out keep their values. If
  // the form carries one changed field, the others are written back as they were.
  list_.GetMeeting(info);
  proto::ParseMeetingForm(fields, info);
  list_.UpdateMeeting(info);
}

void MeetingComponent::OnPreXUserStart(const gloox::Tag& presence, const gloox::Tag& start) {
  if (!HasUserPart(presence)) return;
  const std::u16string message = ChildText(start, "message");
  const MID mid = MidOf(presence);
  MeetingInfo info(mid);
  // A start notice for a meeting the list does not have is dropped, with no entry created and no
  // handler called.
  if (list_.GetMeeting(info) != 0) return;
  info.status = MeetingStatusRunning;
  list_.UpdateMeeting(info);
  WalkArrangementHandlers([&](ArrangementHandler* h) { h->OnMeetingStarted(this, mid, message); });
}

// Marks the meeting finished in the list, then, if it is the current one, closes the members'
// videos and cleans it up, and finally tells the arrangement handlers. The sender affects nothing
// but the log text: no name means that the server cleared the meeting.
void MeetingComponent::OnPreUnavailableUserStop(const gloox::Tag& presence, const gloox::Tag&) {
  const MID mid = MidOf(presence);
  if (mid.GetID() <= 0) return;
  const im::UID sender = SenderOf(presence);
  if (sender.UserName().empty()) {
    LOG4CPLUS_DEBUG(logger_, "服务器清理了会议" << mid.ToString());
  } else {
    LOG4CPLUS_DEBUG(logger_, "管理员" << sender.ToString() << "停止了会议" << mid.ToString());
  }
  MeetingInfo info(mid);
  // A meeting missing from the list is not added by a stop notice, but the handlers at the end are
  // still called with this info.
  if (list_.GetMeeting(info) == 0) {
    info.status = MeetingStatusFinish;
    list_.UpdateMeeting(info);
  }
  if (IsCurrentMeeting(mid)) {
    std::list<MemberInfo> members;
    list_.GetMembers(mid, members);
    const im::UID self = OwnUser();
    // Has to run before CleanMeeting, because the video positions are read from the meeting that
    // the cleanup takes down. A remote member at position 3 gives one closing notice for 3. If the
    // local user holds position 3, local video is stopped as well and a second notice follows with
    // position 0.
    for (const MemberInfo& member : members) {
      WithMeeting(mid, [&](Meeting& meeting) {
        meeting.SetMemberJoined(member.member, false);
        int position = 0;
        if (meeting.GetVideoId(member.member, position) == 0) {
          meeting.StopMemberVideo(member.member);
          NotifyVideoChanged(member.member, mid, VideoStatusAvailable, position);
          if (member.member == self) {
            meeting.StopLocalVideo();
            NotifyVideoChanged(self, mid, VideoStatusAvailable, 0);
          }
        }
        return 0;
      });
    }
    CleanMeeting();
  }
  WalkArrangementHandlers([&](ArrangementHandler* h) { h->OnMeetingStopped(this, info); });
}

// Reacts to services that the server reports as gone. Whether the loss ends the meeting depends on
// the mode it was joined in: in P2P mode just the chat service matters, in forwarding mode any
// listed service does, and for other modes the item is ignored.
void MeetingComponent::OnPreUnavailableUserNotice(const gloox::Tag& presence,
                                                  const gloox::Tag& notice) {
  const MID mid = MidOf(presence);
  if (mid.GetID() <= 0 || notice.findAttribute("var") != proto::kNodeService) return;
  for (const gloox::Tag* item : notice.findChildren("item")) {
    const int service = ServiceTypeFromString(item->findAttribute("type"));
    LOG4CPLUS_ERROR_FMT(logger_, "会议%s服务%s不可用", mid.ToString().c_str(),
                        ServiceTypeToString(service).c_str());
    int mode = 0;
    // The callback itself returns 0, so a nonzero result comes from WithMeeting and the item is
    // skipped. The mode is copied out so that the cleanup below runs after the callback has
    // finished.
    if (WithMeeting(mid, [&](Meeting& meeting) {
          mode = meeting.GetJoinContext() != nullptr ? meeting.GetJoinContext()->mode : 0;
          return 0;
        }) != 0) {
      continue;
    }
    int reported = service;
    if (mode == MeetingModeP2P && service == MeetingServiceChat) {
      LOG4CPLUS_DEBUG(logger_, "会议（P2P）服务器（Chat）不可用，清理会议");
    } else if (mode == MeetingModeP2P) {
      LOG4CPLUS_DEBUG_FMT(logger_, "会议（P2P）服务器（%s）不可用，非Chat服务不影响使用",
                          ServiceTypeToString(service).c_str());
      continue;
    } else if (mode == MeetingModeForwarding) {
      LOG4CPLUS_DEBUG(logger_, "会议（Forwarding）服务器不可用，清理会议" << mid.ToString());
    } else {
      continue;
    }
    // Reached just when the lost service ends the meeting. List and meeting are cleared before the
    // handlers are called, so they see the meeting already gone.
    list_.SetMeetingStatus(mid, MeetingStatusFinish);
    list_.DeleteMeeting(mid);
    CleanMeeting();
    WalkHandlers([&](MeetingManagerHandler* h) {
      h->OnMeetingServiceUnavailable(this, mid, static_cast<MeetingServiceType>(reported));
    });
  }
}

// Needs a positive meeting id and a named sender. The entry is deleted before the handlers run, so
// they are given the id and the reason text, which may be empty, and not a meeting record.
void MeetingComponent::OnPreUnavailableUserDestroy(const gloox::Tag& presence,
                                                   const gloox::Tag& destroy) {
  const MID mid = MidOf(presence);
  if (mid.GetID() <= 0 || SenderOf(presence).UserName().empty()) return;
  const std::u16string reason = ChildText(destroy, "reason");
  list_.DeleteMeeting(mid);
  WalkArrangementHandlers([&](ArrangementHandler* h) { h->OnMeetingDestroyed(mid, reason); });
}

}  // namespace meeting
