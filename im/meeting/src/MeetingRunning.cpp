// Operations on the running meeting that the meeting client does not offer
// yet: each answers as a refusal (after the login check) so that callers get
// a clear result instead of a silent success.
#include <gloox/jid.h>

#include "MeetingComponent.h"

namespace meeting {
namespace {

constexpr int kNotOffered = MeetingResultFeatureNotImplemented;

}  // namespace

#define MEETING_REFUSE()                                        \
  do {                                                          \
    if (!loggedIn_) return MeetingResultNoConnection;           \
    return kNotOffered;                                         \
  } while (false)

int MeetingComponent::SetSpokesman(const MID&, const im::UID&, int) { MEETING_REFUSE(); }
int MeetingComponent::RestartEngine(const MID&) { MEETING_REFUSE(); }
int MeetingComponent::EnableAudio(const MID&, const im::UID&, bool, int) { MEETING_REFUSE(); }
int MeetingComponent::CloseAudioExcept(const MID&, const im::UID&) { MEETING_REFUSE(); }
int MeetingComponent::SetVideoWindows(const MID&, const VideoRegion*) { MEETING_REFUSE(); }
int MeetingComponent::EnableVideo(const MID&, const im::UID&, bool, int) { MEETING_REFUSE(); }
int MeetingComponent::ShowMemberVideo(const MID&, const im::UID&, int) { MEETING_REFUSE(); }
int MeetingComponent::HideMembersVideo(const MID&, int) { MEETING_REFUSE(); }
int MeetingComponent::ReplyOpenVideoRequest(const MID&, const im::UID&, bool, int) {
  MEETING_REFUSE();
}
int MeetingComponent::RefreshStatus(const MID&, int, int) { MEETING_REFUSE(); }
int MeetingComponent::SetVideoWindowPosition(const MID&, VideoLayoutType, const im::UID&, int,
                                             int) {
  MEETING_REFUSE();
}
int MeetingComponent::SetMemberVideoOption(const MID&, const im::UID&, int) { MEETING_REFUSE(); }
int MeetingComponent::SetVideoWindowRect(const MID&, int, const VideoRegion*) { MEETING_REFUSE(); }
int MeetingComponent::SetVideoWindowParam(const MID&, int, const std::u16string&,
                                          const std::u16string&, int) {
  MEETING_REFUSE();
}
int MeetingComponent::SetVideoWindowVisible(const MID&, int, bool) { MEETING_REFUSE(); }
int MeetingComponent::SetVideoWindowOption(const MID&, int, int) { MEETING_REFUSE(); }
int MeetingComponent::GetMemberAudioLevel(const MID&, const im::UID&, int*) { MEETING_REFUSE(); }
int MeetingComponent::GetNetworkQuality(const MID&) { MEETING_REFUSE(); }
int MeetingComponent::GetMembersAudioLevel(const MID&, std::map<im::UID, int>*) {
  MEETING_REFUSE();
}
int MeetingComponent::Kick(const MID&, const im::UID&, int) { MEETING_REFUSE(); }
int MeetingComponent::SendGroupMessage(const MID&, const std::u16string&, int64_t) {
  MEETING_REFUSE();
}
int MeetingComponent::SendSingleMessage(const MID&, const im::UID&, const std::u16string&,
                                        int64_t) {
  MEETING_REFUSE();
}
int MeetingComponent::RequestChatHistory(const MID&, const std::string&) { MEETING_REFUSE(); }
int MeetingComponent::SendWBData(const MID&, network::session::_WhiteBoardPacket*, int) {
  MEETING_REFUSE();
}
int MeetingComponent::SendWBData2(const MID&, const im::UID&, network::session::_WhiteBoardPacket*,
                                  int) {
  MEETING_REFUSE();
}
int MeetingComponent::SyncWBHistory(const MID&, const im::UID&,
                                    network::session::_WhiteBoardPacket*, int) {
  MEETING_REFUSE();
}
void MeetingComponent::SetVideoRecvStatus(const MID&, bool) {}
void MeetingComponent::SetAudioRecvStatus(const MID&, bool) {}
void MeetingComponent::SetVoiceSendStatus(const MID&, bool) {}
void MeetingComponent::SetVideoSendStatus(const MID&, bool) {}
void MeetingComponent::SetVideoRecvExlusive(const MID&, int) {}
void MeetingComponent::SetScreenShareOption(const MID&, int) {}
int MeetingComponent::StartScreenShare(const MID&, int) { MEETING_REFUSE(); }
int MeetingComponent::SetScreenShareLevel(const MID&, int) { MEETING_REFUSE(); }
int MeetingComponent::StopScreenShare(const MID&, int) { MEETING_REFUSE(); }
void MeetingComponent::RefreshScreenShare() {}
int MeetingComponent::ApplyScreenShare(const MID&) { MEETING_REFUSE(); }
int MeetingComponent::ApproveScreenShare(const MID&, const im::UID&, bool) { MEETING_REFUSE(); }
int MeetingComponent::AuthorizeScreenShare(const MID&, const im::UID&, bool) { MEETING_REFUSE(); }
int MeetingComponent::SetScreenShareView(const MID&, uint16_t*, uint16_t*) { MEETING_REFUSE(); }
int MeetingComponent::SendUICommand(const MID&, const std::string&, const std::string&) {
  MEETING_REFUSE();
}
int MeetingComponent::SendUICommandTo(const MID&, const im::UID&, const std::string&,
                                      const std::string&) {
  MEETING_REFUSE();
}
int MeetingComponent::SwitchLayout(const MID&, MeetingLayout, MeetingServiceType, int) {
  MEETING_REFUSE();
}

#undef MEETING_REFUSE


void MeetingComponent::OnPreXAdminCmdDevice(const gloox::Tag&, const gloox::Tag&) {}
void MeetingComponent::OnPreXUserCmdDevice(const gloox::Tag&, const gloox::Tag&) {}

}  // namespace meeting
