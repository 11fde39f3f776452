// Operations on the running meeting that the meeting client does not offer
// yet: each answers as a refusal (after the login check) so that callers get
// a clear result instead of a silent success.
#include <gloox/jid.h>

#include "MeetingComponent.h"

namespace meeting {
namespace {

// One constant for all the refusals, so callers can tell "not offered" from a failed attempt.
constexpr int kNotOffered = MeetingResultFeatureNotImplemented;

}  // namespace

// Returns from the enclosing method on both branches, so nothing placed after it would run. It
// reads loggedIn_ and gives a result code, so it fits only members that return int. The do/while
// wrapper makes it one statement that takes a semicolon.
#define MEETING_REFUSE()                                        \
  do {                                                          \
    if (!loggedIn_) return MeetingResultNoConnection;           \
    return kNotOffered;                                         \
  } while (false)

// The parameters stay unnamed because the refusal does not depend on them: a bad meeting id gets
// the same answer as a good one.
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
// With no return value there is no way to report a refusal, so the call has no effect, logged in
// or not.
void MeetingComponent::SetScreenShareOption(const MID&, int) {}
int MeetingComponent::StartScreenShare(const MID&, int) { MEETING_REFUSE(); }
int MeetingComponent::SetScreenShareLevel(const MID&, int) { MEETING_REFUSE(); }
int MeetingComponent::StopScreenShare(const MID&, int) { MEETING_REFUSE(); }
void MeetingComponent::RefreshScreenShare() {}
int MeetingComponent::ApplyScreenShare(const MID&) { MEETING_REFUSE(); }
int MeetingComponent::ApproveScreenShare(const MID&, const im::UID&, bool) { MEETING_REFUSE(); }
int MeetingComponent::AuthorizeScreenShare(const MID&, const im::UID&, bool) { MEETING_REFUSE(); }
// The pointers are never followed, so null is answered like any other value.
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


// Device commands that reach these two readers are dropped without changing state or telling a
// handler.
void MeetingComponent::OnPreXAdminCmdDevice(const gloox::Tag&, const gloox::Tag&) {}
void MeetingComponent::OnPreXUserCmdDevice(const gloox::Tag&, const gloox::Tag&) {}

}  // namespace meeting
