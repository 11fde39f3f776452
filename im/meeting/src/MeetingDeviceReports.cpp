// Reports of the local user's devices to the meeting service.
#include "MeetingComponent.h"
#include "xmpp/IMClient.h"

namespace meeting {
namespace {

// Builds audio and video device commands addressed to one meeting and sends them in one of two
// ways. ReleaseVideoId, ConfirmVideoExchange and ReportVideoExchangeFailed check the login and the
// meeting id themselves and hand the stanza straight to client_, so their 0 means only that it was
// handed over. The others go through SendRequest, which gets the same id that was put in the
// stanza, so that the answer can be matched to the request. Video and Exchange make the child
// element, and MakeCommand wraps it with the address, namespace and node.
bool Valid(const MID& mid) { return mid.GetID() > 0; }

gloox::Tag* Video(const char* action) {
  auto* video = new gloox::Tag("video");
  video->addAttribute("action", action);
  return video;
}

// The numbers keep the caller's order: Exchange("exchange_open", 2, 3) gives vid="2" and vid2="3".
gloox::Tag* Exchange(const char* action, int vid, int vid2) {
  gloox::Tag* video = Video(action);
  video->addAttribute("vid", std::to_string(vid));
  video->addAttribute("vid2", std::to_string(vid2));
  return video;
}

}  // namespace

// Passes a time-out of 0 and no reply pointer, whereas SendVideoStatus passes on the caller's ms
// and meeting.
int MeetingComponent::SendAudioStatus(const MID& mid, const im::UID& member,
                                      const std::string& state) {
  const std::string id = NewId();
  return SendRequest(MOSetAudio,
                     proto::MakeCommand(id, MakeMeetingJID("", mid), ns_.user, proto::kNodeDevice,
                                        member.UserName(), new gloox::Tag("audio", state)),
                     id, false, nullptr, 0);
}

int MeetingComponent::SendVideoStatus(const MID& mid, const im::UID& member, bool open,
                                      int position, int ms, uint64_t meeting) {
  gloox::Tag* video = Video(open ? "open" : "close");
  // The position goes out only with an opening; a close ignores the argument, so callers may pass
  // 0 there.
  if (open) video->addAttribute("vid", std::to_string(position));
  const std::string id = NewId();
  return SendRequest(MOSetVideo,
                     proto::MakeCommand(id, MakeMeetingJID("", mid), ns_.user, proto::kNodeDevice,
                                        member.UserName(), video),
                     id, true, nullptr, ms, meeting);
}

// Addresses the member's own JID in the admin namespace, whereas SendVideoStatus leaves the first
// JID part empty and uses the user namespace.
int MeetingComponent::CloseMemberVideo(const MID& mid, const im::UID& member) {
  const std::string id = NewId();
  return SendRequest(MOSetVideo,
                     proto::MakeCommand(id, MakeMeetingJID(member.UserName(), mid), ns_.admin,
                                        proto::kNodeDevice, member.UserName(), Video("close")),
                     id, false, nullptr, 0);
}

int MeetingComponent::AllocateVideoId(const MID& mid, int* position, uint64_t meeting) {
  if (!loggedIn_) return MeetingResultNoConnection;
  // The null test has to come before the reset to 0 below, which writes through the pointer.
  if (!Valid(mid) || position == nullptr) return MeetingResultInvalidArgument;
  *position = 0;
  const std::string id = NewId();
  // position is handed over as the reply slot, so it must stay valid until the call returns; the
  // time-out is fixed at 10000 ms, ten seconds.
  return SendRequest(MOAllocateVideoId,
                     proto::MakeCommand(id, MakeMeetingJID("", mid), ns_.user, proto::kNodeDevice,
                                        "", Video("alloc")),
                     id, true, position, 10000, meeting);
}

int MeetingComponent::ReleaseVideoId(const MID& mid) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid)) return MeetingResultInvalidArgument;
  client_->send(proto::MakeCommand(NewId(), MakeMeetingJID("", mid), ns_.user, proto::kNodeDevice,
                                   "", Video("dealloc")));
  return 0;
}

int MeetingComponent::DeclineOpenVideo(const MID& mid, const im::UID& requester, int ms,
                                       uint64_t meeting) {
  const std::string id = NewId();
  return SendRequest(MOVideoDecline,
                     proto::MakeCommand(id, MakeMeetingJID(requester.UserName(), mid), ns_.user,
                                        proto::kNodeDevice, "", Video("decline")),
                     id, true, nullptr, ms, meeting);
}

int MeetingComponent::ConfirmVideoExchange(const MID& mid, int vid, int vid2) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid)) return MeetingResultInvalidArgument;
  client_->send(proto::MakeCommand(NewId(), MakeMeetingJID("", mid), ns_.user, proto::kNodeDevice,
                                   "", Exchange("exchange_open", vid, vid2)));
  return 0;
}

int MeetingComponent::ReportVideoExchangeFailed(const MID& mid, int vid, int vid2) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid)) return MeetingResultInvalidArgument;
  client_->send(proto::MakeCommand(NewId(), MakeMeetingJID("", mid), ns_.user, proto::kNodeDevice,
                                   "", Exchange("open_exchange_fail", vid, vid2)));
  return 0;
}

}  // namespace meeting
