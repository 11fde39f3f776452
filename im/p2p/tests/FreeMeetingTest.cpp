// The free-meeting port's checks, against a client that records what it
// sends and without media: which requests it takes for which meeting and
// from whom, and which answers and quits change its member records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CallTestSupport.h"
#include "FreeMeetingPort.h"

namespace p2p {
namespace {

using calltest::Parse;
using calltest::RecordingClient;

constexpr char kProfile[] = "http://jabber.org/protocol/si/profile/FreeMeeting";
constexpr char kMeeting[] = "{F2EE0000-1111-2222-3333-444455556666}";

class Joined : public FreeMeetingListener {
 public:
  void OnWhiteBoardData(const im::UID&, const std::string&, const char*, int) override {}
  void OnMemberJoined(const im::UID& member) override { lines.push_back(member.UserName()); }
  std::vector<std::string> lines;
};

struct Port {
  Port() : port(&client) { EXPECT_EQ(port.Run(), 0); }
  bool Request(const std::string& from, const std::string& action, const std::string& extra,
               const std::string& sid = kMeeting) {
    std::unique_ptr<gloox::Tag> si =
        Parse("<si xmlns='http://jabber.org/protocol/si' id='" + sid +
              "' mime-type='binary/octet-stream' profile='" + kProfile + "'><media xmlns='" +
              kProfile + "' action='" + action + "'/>" + extra + "</si>");
    return port.HandleRequest(si.get(), im::UID(from + "@localhost/pc"), "r1");
  }
  void Answer(const std::string& from, const std::string& type, int context) {
    std::unique_ptr<gloox::Tag> iq =
        Parse("<iq type='" + type + "' from='" + from + "@localhost' id='" + client.Ids().back() +
              "'><si xmlns='http://jabber.org/protocol/si'/></iq>");
    port.handleIqID(iq.get(), context);
  }
  std::vector<std::string> Members() {
    std::vector<std::string> out;
    for (const im::UID& member : port.Members()) out.push_back(member.UserName());
    return out;
  }
  RecordingClient client;
  Joined joined;
  FreeMeetingPort port;
};

const std::string kIds =
    "<sessionid><item type='voice' sessionid='3'/><item type='video' sessionid='4'/>"
    "<item type='wb' sessionid='5'/></sessionid>";

TEST(FreeMeeting, InquiriesAreAnsweredForTheOpenMeetingOnly) {
  Port p;
  const std::string refusal =
      "<iq type='error' to='10002@localhost/pc' id='r1'><error type='cancel' code='403' "
      "xmlns='http://jabber.org/protocol/si'/></iq>";
  // No meeting open: refused.
  EXPECT_TRUE(p.Request("10002", "inquire", kIds));
  EXPECT_EQ(p.client.Take(), std::vector<std::string>{refusal});

  ASSERT_EQ(
      p.port.Open(kMeeting, &p.joined, {im::UID("10002@localhost"), im::UID("10003@localhost")}),
      0);
  EXPECT_EQ(p.port.Open("{ANOTHER}", &p.joined), 9);
  // Another meeting id: refused.
  EXPECT_TRUE(p.Request("10002", "inquire", kIds, "{ANOTHER}"));
  EXPECT_EQ(p.client.Take(), std::vector<std::string>{refusal});
  // A user not allowed in the meeting: not taken.
  EXPECT_FALSE(p.Request("10009", "inquire", kIds));
  EXPECT_TRUE(p.client.Take().empty());

  // The meeting's member: answered with this side's three ids, recorded.
  EXPECT_TRUE(p.Request("10002", "inquire", kIds));
  const std::vector<std::string> sent = p.client.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("type='result'"), std::string::npos);
  for (const char* medium : {"'voice'", "'video'", "'wb'"}) {
    EXPECT_NE(sent[0].find(std::string("type=") + medium), std::string::npos) << medium;
  }
  EXPECT_EQ(p.joined.lines, std::vector<std::string>{"10002"});
  EXPECT_EQ(p.Members(), std::vector<std::string>{"10002"});

  // A quit or a reconnect refusal of another meeting changes nothing.
  EXPECT_TRUE(p.Request("10002", "quit", "", "{ANOTHER}"));
  EXPECT_EQ(p.Members(), std::vector<std::string>{"10002"});
  // A reconnect for a medium the meeting has not: refused without answer.
  EXPECT_FALSE(p.Request("10002", "reconnect",
                         "<sessionid><item type='screen' sessionid='9'/></sessionid>"));
  EXPECT_TRUE(p.client.Take().empty());
  // A candidate for a medium without a transport goes nowhere, but is taken.
  EXPECT_TRUE(p.Request(
      "10002", "candidate' sessiontype='voicertcp' type='1' protocol='0' address='1.2.3.4:5", ""));
  EXPECT_EQ(p.Members(), std::vector<std::string>{"10002"});
  // The member quits.
  EXPECT_TRUE(p.Request("10002", "quit", ""));
  EXPECT_TRUE(p.Members().empty());
}

TEST(FreeMeeting, AnswersChangeOnlyRecordsOfTheOwnJoins) {
  Port p;
  EXPECT_EQ(p.port.Join(im::UID("10002@localhost")), 9);
  ASSERT_EQ(p.port.Open(kMeeting, &p.joined), 0);
  ASSERT_EQ(p.port.Join(im::UID("10002@localhost")), 0);
  EXPECT_EQ(p.port.Join(im::UID("10002@localhost")), 4);
  const std::vector<std::string> sent = p.client.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("action='inquire'"), std::string::npos);
  EXPECT_NE(sent[0].find("id='" + std::string(kMeeting) + "'"), std::string::npos);

  // An acceptance from somebody this side did not ask: nobody joins.
  p.Answer("10003", "result", DGP2P::kInquireContext);
  EXPECT_TRUE(p.joined.lines.empty());
  // The refusal of the member asked: its record goes.
  p.port.Join(im::UID("10004@localhost"));
  p.Answer("10004", "error", DGP2P::kInquireContext);
  EXPECT_EQ(p.Members(), std::vector<std::string>{"10002"});

  // Ending the meeting tells every member.
  EXPECT_EQ(p.port.Leave(), 0);
  const std::vector<std::string> quits = p.client.Take();
  ASSERT_EQ(quits.size(), 2u);
  EXPECT_NE(quits.back().find("action='quit'"), std::string::npos);
  EXPECT_TRUE(p.Members().empty());
  EXPECT_TRUE(p.port.meeting_id().empty());
}

}  // namespace
}  // namespace p2p
