// Commands on the meeting's shared surfaces: screen sharing, UI commands,
// the layout switch, and chat and whiteboard data handed to the meeting.
#include <gtest/gtest.h>

#include <functional>

#include "MeetingTestSupport.h"

namespace meeting {
namespace {

using meetingtest::LoggedIn;
using meetingtest::StateOnlyMeeting;
using Sent = std::vector<std::string>;

const MID kMid(int64_t{42});
const MID kOther(int64_t{43});
const im::UID kSelf("10001@localhost");
const im::UID kAnna("20002@localhost");
const std::string kNs = "http://proto.localhost/protocol/meeting";

// Screen sharing that fails as the forwarding meeting's does, and chat that
// is recorded.
class SharingMeeting : public StateOnlyMeeting {
 public:
  using StateOnlyMeeting::StateOnlyMeeting;
  int StartScreenShare() override { return -1; }
  int StopScreenShare() override { return -1; }
  int SendGroupMessage(const std::string& text, int64_t time) override {
    chat.push_back("all " + text + " " + std::to_string(time));
    return 0;
  }
  int SendSingleMessage(const std::string& text, const im::UID& to, int64_t) override {
    chat.push_back(to.UserName() + " " + text);
    return 0;
  }
  int SendWBData(network::session::_WhiteBoardPacket*, int size) override {
    return size > 5000 ? -1 : size;
  }
  std::vector<std::string> chat;
};

struct Running : LoggedIn {
  explicit Running(int mode = MeetingModeForwarding) {
    context.mode = mode;
    auto owned = std::make_unique<SharingMeeting>(kMid, kSelf, &context);
    meeting = owned.get();
    component.InstallMeeting(std::move(owned));
    client.Take();
  }
  JoinContext context;
  SharingMeeting* meeting;
};

std::string Iq(const std::string& to, const std::string& ns, const std::string& cmd) {
  return "<iq type='set' id='ID' to='" + to + "'><query xmlns='" + kNs + ns + "'>" + cmd +
         "</query></iq>";
}

TEST(MeetingSharedCommands, WhatLeaves) {
  struct Case {
    const char* what;
    std::function<int(MeetingComponent&)> call;
    int result;
    std::string xml;
  };
  const std::string meeting = "42@meeting.localhost";
  const std::string anna = "42@meeting.localhost/20002";
  const Case cases[] = {
      {"start sharing with a meeting that cannot",
       [](MeetingComponent& c) { return c.StartScreenShare(kMid, 0); }, -1, ""},
      {"stop sharing: sent although the meeting failed",
       [](MeetingComponent& c) { return c.StopScreenShare(kMid, 0); }, 0,
       Iq(meeting, "#user", "<cmd var='meeting#screenshare'><stop/></cmd>")},
      {"apply", [](MeetingComponent& c) { return c.ApplyScreenShare(kMid); }, 0,
       Iq(meeting, "#user", "<cmd var='meeting#screenshare'><apply/></cmd>")},
      {"apply elsewhere", [](MeetingComponent& c) { return c.ApplyScreenShare(kOther); },
       MeetingResultNotRunning, ""},
      {"approve", [](MeetingComponent& c) { return c.ApproveScreenShare(kMid, kAnna, false); }, 0,
       Iq(anna, "#admin", "<cmd var='meeting#screenshare'><approve agree='no'/></cmd>")},
      {"approve elsewhere",
       [](MeetingComponent& c) { return c.ApproveScreenShare(kOther, kAnna, true); },
       MeetingResultNotFound, ""},
      {"authorize, whatever runs",
       [](MeetingComponent& c) { return c.AuthorizeScreenShare(kOther, kAnna, true); }, 0,
       Iq("43@meeting.localhost/20002", "#admin",
          "<cmd var='meeting#screenshare'><authorize allow='yes'/></cmd>")},
      {"ui command with an empty option",
       [](MeetingComponent& c) { return c.SendUICommand(kMid, "raise", ""); }, 0,
       Iq(meeting, "#user", "<cmd var='meeting#ui'><action>raise</action><option/></cmd>")},
      {"ui command without action",
       [](MeetingComponent& c) { return c.SendUICommand(kMid, "", "o"); },
       MeetingResultInvalidArgument, ""},
      {"ui command to a member",
       [](MeetingComponent& c) { return c.SendUICommandTo(kMid, kAnna, "mute", "all"); }, 0,
       Iq(anna, "#user", "<cmd var='meeting#ui'><action>mute</action><option>all</option></cmd>")},
      {"layout switch",
       [](MeetingComponent& c) {
         return c.SwitchLayout(kMid, MeetingLayoutDefault, MeetingServiceUnknown, 0);
       },
       0,
       Iq(meeting, "#spokesman",
          "<cmd var='meeting#layout'><switch layout='default' content='unknown'/></cmd>")},
      {"layout switch to audio",
       [](MeetingComponent& c) {
         return c.SwitchLayout(kMid, MeetingLayoutDefault, MeetingServiceAudio, 0);
       },
       MeetingResultInvalidArgument, ""},
      {"layout switch without layout",
       [](MeetingComponent& c) {
         return c.SwitchLayout(kMid, MeetingLayoutUnknown, MeetingServiceChat, 0);
       },
       MeetingResultInvalidArgument, ""},
  };
  for (const Case& c : cases) {
    Running r;
    EXPECT_EQ(c.call(r.component), c.result) << c.what;
    EXPECT_EQ(r.client.Take(), c.xml.empty() ? Sent{} : Sent{c.xml}) << c.what;
  }
  Running p2p(MeetingModeP2P);
  EXPECT_EQ(p2p.component.StartScreenShare(kMid, 0), -1);
  EXPECT_TRUE(p2p.client.Take().empty());
}

TEST(MeetingSharedCommands, ChatAndWhiteboardGoToTheMeeting) {
  Running r;
  EXPECT_EQ(r.component.SendGroupMessage(kMid, u"Grüße", 77), 0);
  EXPECT_EQ(r.component.SendSingleMessage(kMid, kAnna, u"hi", 78), 0);
  EXPECT_EQ(r.component.SendGroupMessage(kOther, u"lost", 79), MeetingResultNotRunning);
  EXPECT_EQ(r.meeting->chat, (std::vector<std::string>{"all Grüße 77", "20002 hi"}));
  EXPECT_EQ(r.component.SendWBData(kMid, nullptr, 5000), 5000);
  EXPECT_EQ(r.component.SendWBData(kMid, nullptr, 5001), -1);
  EXPECT_EQ(r.component.SendWBData(kOther, nullptr, 10), -1);
  EXPECT_EQ(r.component.SendWBData2(kMid, kAnna, nullptr, 10), -1);
  EXPECT_EQ(r.component.SyncWBHistory(kMid, kAnna, nullptr, 10), -1);
  EXPECT_EQ(r.component.RequestChatHistory(kOther, "s"), -1);
  EXPECT_EQ(r.component.RequestChatHistory(kMid, "s"), 0);
  EXPECT_TRUE(r.client.Take().empty());
}

}  // namespace
}  // namespace meeting
