// Reports of the local user's devices to the meeting service.
#include "MeetingComponent.h"
#include "xmpp/IMClient.h"

namespace meeting {
namespace {

bool Valid(const MID& mid) { return mid.GetID() > 0; }

gloox::Tag* Video(const char* action) {
  auto* video = new gloox::Tag("video");
  video->addAttribute("action", action);
  return video;
}

gloox::Tag* Exchange(const char* action, int vid, int vid2) {
  gloox::Tag* video = Video(action);
  video->addAttribute("vid", std::to_string(vid));
  video->addAttribute("vid2", std::to_string(vid2));
  return video;
}

}  // namespace

gloox::Tag* MeetingComponent::DeviceReport(const std::string& id, const std::string& to,
                                           const std::string& ns, const std::string& uid,
                                           gloox::Tag* inner) {
  gloox::Tag* iq = proto::MakeIq("set", id, to, ns);
  auto* cmd = new gloox::Tag(proto::QueryOf(iq), "cmd");
  cmd->addAttribute("var", proto::kNodeDevice);
  if (!uid.empty()) cmd->addAttribute("uid", uid);
  cmd->addChild(inner);
  return iq;
}

int MeetingComponent::SendAudioStatus(const MID& mid, const im::UID& member,
                                      const std::string& state) {
  const std::string id = NewId();
  return SendRequest(MOSetAudio,
                     DeviceReport(id, MakeMeetingJID("", mid), ns_.user, member.UserName(),
                                  new gloox::Tag("audio", state)),
                     id, false, nullptr, 0);
}

int MeetingComponent::SendVideoStatus(const MID& mid, const im::UID& member, bool open,
                                      int position, int ms) {
  gloox::Tag* video = Video(open ? "open" : "close");
  if (open) video->addAttribute("vid", std::to_string(position));
  const std::string id = NewId();
  return SendRequest(MOSetVideo,
                     DeviceReport(id, MakeMeetingJID("", mid), ns_.user, member.UserName(), video),
                     id, true, nullptr, ms);
}

int MeetingComponent::CloseMemberVideo(const MID& mid, const im::UID& member) {
  const std::string id = NewId();
  return SendRequest(MOSetVideo,
                     DeviceReport(id, MakeMeetingJID(member.UserName(), mid), ns_.admin,
                                  member.UserName(), Video("close")),
                     id, false, nullptr, 0);
}

int MeetingComponent::AllocateVideoId(const MID& mid, int* position) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid) || position == nullptr) return MeetingResultInvalidArgument;
  *position = 0;
  const std::string id = NewId();
  return SendRequest(MOAllocateVideoId,
                     DeviceReport(id, MakeMeetingJID("", mid), ns_.user, "", Video("alloc")), id,
                     true, position, 10000);
}

int MeetingComponent::ReleaseVideoId(const MID& mid) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid)) return MeetingResultInvalidArgument;
  client_->send(DeviceReport(NewId(), MakeMeetingJID("", mid), ns_.user, "", Video("dealloc")));
  return 0;
}

int MeetingComponent::DeclineOpenVideo(const MID& mid, const im::UID& requester, int ms) {
  const std::string id = NewId();
  return SendRequest(MOVideoDecline,
                     DeviceReport(id, MakeMeetingJID(requester.UserName(), mid), ns_.user, "",
                                  Video("decline")),
                     id, true, nullptr, ms);
}

int MeetingComponent::ConfirmVideoExchange(const MID& mid, int vid, int vid2) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid)) return MeetingResultInvalidArgument;
  client_->send(DeviceReport(NewId(), MakeMeetingJID("", mid), ns_.user, "",
                             Exchange("exchange_open", vid, vid2)));
  return 0;
}

int MeetingComponent::ReportVideoExchangeFailed(const MID& mid, int vid, int vid2) {
  if (!loggedIn_) return MeetingResultNoConnection;
  if (!Valid(mid)) return MeetingResultInvalidArgument;
  client_->send(DeviceReport(NewId(), MakeMeetingJID("", mid), ns_.user, "",
                             Exchange("open_exchange_fail", vid, vid2)));
  return 0;
}

}  // namespace meeting
