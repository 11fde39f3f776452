// Commands on the meeting's shared surfaces: meeting chat and whiteboard data
// handed to the running meeting's sessions, the chat history request, screen
// sharing and its view settings, user-interface commands and the
// spokesman's layout switch.
#include <log4cplus/loggingmacros.h>

#include "MeetingComponent.h"
#include "xmpp/IMClient.h"

namespace meeting {
namespace {

// Meeting ids start at 1; 0 is what MidOfJid gives for an address without an id.
bool Valid(const MID& mid) { return mid.GetID() > 0; }

}  // namespace

// The meeting's chat session takes UTF-8, so the text is converted first. The result of
// WithMeeting is passed on unchanged, so a meeting that is not current shows as 1033 here.
int MeetingComponent::SendGroupMessage(const MID& mid, const std::u16string& text, int64_t time) {
  const std::string utf8 = WideToUtf8(text);
  return WithMeeting(mid, [&](Meeting& m) { return m.SendGroupMessage(utf8, time); });
}

int MeetingComponent::SendSingleMessage(const MID& mid, const im::UID& receiver,
                                        const std::u16string& text, int64_t time) {
  const std::string utf8 = WideToUtf8(text);
  // The order changes on the way: the receiver comes first in this method, but the text comes
  // first in the meeting's.
  return WithMeeting(mid, [&](Meeting& m) { return m.SendSingleMessage(utf8, receiver, time); });
}

// The forwards below answer -1 (not 1033) when the meeting is not current.
int MeetingComponent::RequestChatHistory(const MID& mid, const std::string& session) {
  // Only the "not running" result is replaced; other errors from the meeting reach the caller as
  // they are.
  const int r = WithMeeting(mid, [&](Meeting& m) { return m.RequestChatHistory(session); });
  return r == MeetingResultNotRunning ? -1 : r;
}

int MeetingComponent::SendWBData(const MID& mid, network::session::_WhiteBoardPacket* packet,
                                 int length) {
  const int r = WithMeeting(mid, [&](Meeting& m) { return m.SendWBData(packet, length); });
  return r == MeetingResultNotRunning ? -1 : r;
}

int MeetingComponent::SendWBData2(const MID& mid, const im::UID& member,
                                  network::session::_WhiteBoardPacket* packet, int length) {
  const int r = WithMeeting(mid, [&](Meeting& m) { return m.SendWBData2(member, packet, length); });
  return r == MeetingResultNotRunning ? -1 : r;
}

int MeetingComponent::SyncWBHistory(const MID& mid, const im::UID& member,
                                    network::session::_WhiteBoardPacket* packet, int length) {
  const int r =
      WithMeeting(mid, [&](Meeting& m) { return m.SyncWBHistory(member, packet, length); });
  return r == MeetingResultNotRunning ? -1 : r;
}

void MeetingComponent::SetScreenShareOption(const MID& mid, int option) {
  // The result is dropped, so a caller does not learn that the meeting was not current.
  WithMeeting(mid, [&](Meeting& m) { return m.SetScreenShareOption(option); });
}

// Starts sharing locally first, and only then queues the state change and tells the service. The
// second parameter is ignored.
int MeetingComponent::StartScreenShare(const MID& mid, int) {
  if (!loggedIn_) return MeetingResultNoConnection;
  const int started = WithMeeting(mid, [&](Meeting& m) {
    const JoinContext* context = m.GetJoinContext();
    // The context is null once the meeting has handed it out, and in any mode other than
    // forwarding there is no screen sharing, so both cases are refused.
    if (context == nullptr || context->mode != MeetingModeForwarding) {
      LOG4CPLUS_ERROR(logger_, "P2p会议无法屏幕共享");
      return -1;
    }
    if (const int r = m.StartScreenShare(); r != 0) {
      LOG4CPLUS_ERROR_FMT(logger_, "启动屏幕共享失败，错误:%d", r);
      return -1;
    }
    return 0;
  });
  // Every failure up to here, including a meeting that is not current, becomes -1; the real error
  // code of a failed start is found only in the log.
  if (started != 0) return -1;
  // Reached only when the local share runs, so neither handlers nor service hear of a share that
  // never began. The state itself is written later, by the queued task.
  NotifyScrshareAuthChanged(mid, OwnUser(), ScrshareStarted);
  client_->send(proto::MakeCommand(NewId(), MakeMeetingJID("", mid), ns_.user,
                                   proto::kNodeScreenShare, "", new gloox::Tag("start")));
  return 0;
}

int MeetingComponent::SetScreenShareLevel(const MID& mid, int level) {
  if (!Valid(mid)) return MeetingResultInvalidArgument;
  // When the lock is not obtained, nothing is held and the return must skip the unlock. The caller
  // gets -1, the same as for no running meeting.
  if (!meetingLock_.LockShared()) return -1;
  // The pointer is tested and used within one hold of the lock; testing it earlier would let the
  // meeting go away in between.
  const int r = meeting_ != nullptr ? meeting_->SetScreenShareLevel(level) : -1;
  meetingLock_.UnlockShared();
  return r;
}

int MeetingComponent::StopScreenShare(const MID& mid, int) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!IsCurrentMeeting(mid)) return -1;
  // A failed local stop is logged but does not end the method: the handlers and the service are
  // still told, so the share does not stay recorded as started.
  WithMeeting(mid, [&](Meeting& m) {
    if (const int r = m.StopScreenShare(); r != 0) {
      LOG4CPLUS_ERROR_FMT(logger_, "Stop screenshare failed with error %d", r);
    }
    return 0;
  });
  // The state falls back to authorized, not to none, so the own user keeps the permission to share
  // again.
  NotifyScrshareAuthChanged(mid, OwnUser(), ScrshareAuthorized);
  client_->send(proto::MakeCommand(NewId(), MakeMeetingJID("", mid), ns_.user,
                                   proto::kNodeScreenShare, "", new gloox::Tag("stop")));
  return 0;
}

void MeetingComponent::RefreshScreenShare() {
  if (!meetingLock_.LockShared()) return;
  if (meeting_ != nullptr) meeting_->RefreshScreenShare();
  meetingLock_.UnlockShared();
}

// A result of 0 means that the request was handed to the client, not that sharing was granted.
int MeetingComponent::ApplyScreenShare(const MID& mid) {
  if (!IsCurrentMeeting(mid)) return MeetingResultNotRunning;
  client_->send(proto::MakeCommand(NewId(), MakeMeetingJID("", mid), ns_.user,
                                   proto::kNodeScreenShare, "", new gloox::Tag("apply")));
  return 0;
}

int MeetingComponent::ApproveScreenShare(const MID& mid, const im::UID& member, bool agree) {
  if (!IsCurrentMeeting(mid)) return MeetingResultNotFound;
  auto* approve = new gloox::Tag("approve");
  approve->addAttribute("agree", agree ? "yes" : "no");
  // The member is named by the user part of the address, which is why the command's uid argument
  // stays empty.
  client_->send(proto::MakeCommand(NewId(), MakeMeetingJID(member.UserName(), mid), ns_.admin,
                                   proto::kNodeScreenShare, "", approve));
  return 0;
}

int MeetingComponent::AuthorizeScreenShare(const MID& mid, const im::UID& member, bool allow) {
  auto* authorize = new gloox::Tag("authorize");
  authorize->addAttribute("allow", allow ? "yes" : "no");
  client_->send(proto::MakeCommand(NewId(), MakeMeetingJID(member.UserName(), mid), ns_.admin,
                                   proto::kNodeScreenShare, "", authorize));
  return 0;
}

// The pointers are inputs here: their values are read and passed on, and nothing is written back.
// The null test must come before the lambda that follows them.
int MeetingComponent::SetScreenShareView(const MID& mid, uint16_t* first, uint16_t* second) {
  if (first == nullptr || second == nullptr) return MeetingResultInvalidArgument;
  return WithMeeting(mid, [&](Meeting& m) { return m.SetScreenShareView(*first, *second); });
}

gloox::Tag* MeetingComponent::UiCommand(const std::string& to, const std::string& action,
                                        const std::string& option) {
  // MakeCommand accepts a single inner tag, so it gets null and the two children are attached to
  // the cmd afterwards. An empty option still produces its element.
  gloox::Tag* iq = proto::MakeCommand(NewId(), to, ns_.user, proto::kNodeUI, "", nullptr);
  new gloox::Tag(proto::CmdOf(iq), "action", action);
  new gloox::Tag(proto::CmdOf(iq), "option", option);
  return iq;
}

int MeetingComponent::SendUICommand(const MID& mid, const std::string& action,
                                    const std::string& option) {
  // Tests just the id and the action, so unlike SendUICommandTo it does not require the meeting to
  // be the current one.
  if (!Valid(mid) || action.empty()) return MeetingResultInvalidArgument;
  client_->send(UiCommand(MakeMeetingJID("", mid), action, option));
  return 0;
}

int MeetingComponent::SendUICommandTo(const MID& mid, const im::UID& member,
                                      const std::string& action, const std::string& option) {
  // An empty user name must be refused, because MakeMeetingJID with an empty name gives the
  // address used for the whole meeting, and the command would go there instead of to one member.
  if (!Valid(mid) || member.UserName().empty() || action.empty()) {
    return MeetingResultInvalidArgument;
  }
  if (!IsCurrentMeeting(mid)) return MeetingResultNotRunning;
  client_->send(UiCommand(MakeMeetingJID(member.UserName(), mid), action, option));
  return 0;
}

int MeetingComponent::SwitchLayout(const MID& mid, MeetingLayout layout, MeetingServiceType content,
                                   int ms) {
  if (layout == MeetingLayoutUnknown || content == MeetingServiceAudio) {
    return MeetingResultInvalidArgument;
  }
  if (!loggedIn_) return MeetingResultNoConnection;
  // The value identifies the current meeting and is handed on with the request; kAnyMeeting here
  // means that `mid` is not the current one.
  const uint64_t meeting = CurrentMeeting(mid);
  if (meeting == kAnyMeeting) return MeetingResultNotRunning;
  // Created after the last early return, so no refused call leaves a tag without an owner.
  auto* change = new gloox::Tag("switch");
  change->addAttribute("layout", MeetingLayoutToString(layout));
  change->addAttribute("content", ServiceTypeToString(content));
  // Kept in a variable because the stanza and the request record need the same id for the answer
  // to be matched.
  const std::string id = NewId();
  gloox::Tag* iq = proto::MakeCommand(id, MakeMeetingJID("", mid), ns_.spokesman,
                                      proto::kNodeLayout, "", change);
  return SendRequest(MOSetLayout, iq, id, true, nullptr, ms, meeting);
}

}  // namespace meeting
