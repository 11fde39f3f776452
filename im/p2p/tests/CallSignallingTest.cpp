// The call signalling: the requests and answers it sends, byte for byte,
// its state through the call, and the requests it does not take.
#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "CallTestSupport.h"
#include "P2PBase.h"

namespace p2p {
namespace {

constexpr char kProfile[] = "http://jabber.org/protocol/si/profile/VoiceSession";

using calltest::Parse;
using calltest::RecordingClient;

// What the events saw.
class Recorded : public P2PBase {
 public:
  Recorded(gloox::ClientBase* client, bool* connected)
      : P2PBase(kProfile, client, [connected] { return *connected; }) {}
  ~Recorded() override { Reset(); }
  std::vector<std::string> lines;

 protected:
  void OnCandidate(const im::UID& from, const std::string& type_text, int type,
                   const std::string& address, int protocol) override {
    lines.push_back("candidate " + from.UserName() + " " + type_text + " " + std::to_string(type) +
                    " " + address + " " + std::to_string(protocol));
  }
  void OnSessionID(const im::UID& from, int id, const std::string& type, bool reply) override {
    lines.push_back("sessionid " + from.UserName() + " " + std::to_string(id) + " " + type +
                    (reply ? " reply" : ""));
  }
};

// A request of the given action for call `call` from `from`.
std::string Request(const std::string& from, const std::string& call, const std::string& media,
                    const std::string& profile = kProfile) {
  return "<iq type='set' from='" + from + "' to='10001@localhost/pc' id='r1'><si xmlns='" +
         std::string(kSiNamespace) + "' id='" + call +
         "' mime-type='binary/octet-stream' profile='" + profile + "'>" + media + "</si></iq>";
}

std::string Media(const std::string& action, const std::string& inner = "",
                  const std::string& attributes = "") {
  return "<media xmlns='" + std::string(kProfile) + "' action='" + action + "'" + attributes + ">" +
         inner + "</media>";
}

struct Fixture {
  RecordingClient client;
  bool connected = true;
  Recorded call{&client, &connected};

  bool Incoming(const std::string& from, const std::string& call_id, const std::string& media,
                const std::string& profile = kProfile) {
    std::unique_ptr<gloox::Tag> iq = Parse(Request(from, call_id, media, profile));
    return call.handleIq(im::UID(from), iq->findChild("si"), "r1");
  }
  bool Answer(const std::string& xml) {
    std::unique_ptr<gloox::Tag> iq = Parse(xml);
    return call.handleIqID(iq.get(), 0);
  }
};

const std::string kSi =
    "<si xmlns='http://jabber.org/protocol/si' id='c1' "
    "mime-type='binary/octet-stream' profile='" +
    std::string(kProfile) + "'>";
const std::string kMediaOpen = "<media xmlns='" + std::string(kProfile) + "' action=";

TEST(CallSignalling, RequestsAndAnswersGoOutAsTheseStanzas) {
  Fixture f;
  ASSERT_TRUE(f.call.Invite(im::UID("20002@localhost"), "c1", "hello"));
  ASSERT_TRUE(f.call.Invite(im::UID("30003@localhost"), "ignored", ""));
  // The second invitee is announced to the first and sees the first.
  EXPECT_EQ(
      f.client.Take(),
      (std::vector<std::string>{
          "<iq type='set' to='20002@localhost' id='ID'>" + kSi + kMediaOpen +
              "'invite'><usermsg>hello</usermsg></media></si></iq>",
          "<iq type='set' to='20002@localhost' id='ID'>" + kSi + kMediaOpen +
              "'adduser'><joiner jid='30003@localhost' status='waiting'/></media></si></iq>",
          "<iq type='set' to='30003@localhost' id='ID'>" + kSi + kMediaOpen +
              "'invite'><joiner jid='20002@localhost' status='waiting'/></media></si></iq>"}));
  EXPECT_EQ(f.call.call_id(), "c1");

  // 20002 accepts: 30003 hears of it.
  EXPECT_TRUE(f.Answer("<iq type='result' from='20002@localhost/pc' id='x'/>"));
  EXPECT_EQ(f.client.Take(), std::vector<std::string>{
                                 "<iq type='set' to='30003@localhost' id='ID'>" + kSi + kMediaOpen +
                                 "'status'><joiner jid='20002@localhost' "
                                 "status='connected'/></media></si></iq>"});
  EXPECT_TRUE(
      f.call.SendCandidate(im::UID("20002@localhost/pc"), "voicertp", 1, 1, "192.0.2.7:4000"));
  EXPECT_TRUE(f.call.SendSessionID(im::UID("20002@localhost"), 17, "voice", true));
  EXPECT_TRUE(f.call.SendSessionID(im::UID("20002@localhost"), 18, "video", false));
  EXPECT_TRUE(
      f.call.SendUserCommand(im::UID("20002@localhost"), {{"uid", "20002"}}, "cmd_video_off"));
  EXPECT_EQ(
      f.client.Take(),
      (std::vector<std::string>{
          "<iq type='set' to='20002@localhost/pc' id='ID'>" + kSi + kMediaOpen +
              "'candidate' sessiontype='voicertp' type='1' address='192.0.2.7:4000' "
              "protocol='1'/></si></iq>",
          "<iq type='set' to='20002@localhost' id='ID'>" + kSi + kMediaOpen +
              "'sessionid' sid='17' stype='voice'><needreply/></media></si></iq>",
          "<iq type='set' to='20002@localhost' id='ID'>" + kSi + kMediaOpen +
              "'sessionid' sid='18' stype='video'/></si></iq>",
          "<iq type='set' to='20002@localhost' id='ID'>" + kSi + kMediaOpen +
              "'ucmd'><x xmlns='jabber:x:data' type='submit'><field type='text-single' var='cmd' "
              "label='cmd'><value>cmd_video_off</value></field><field type='text-single' "
              "var='uid' label='uid'><value>20002</value></field></x></media></si></iq>"}));
  // Candidates go out only while logged in.
  f.connected = false;
  EXPECT_FALSE(f.call.SendCandidate(im::UID("20002@localhost"), "voicertp", 1, 1, "192.0.2.7:1"));
  EXPECT_TRUE(f.client.Take().empty());

  // 30003 is still waiting: it can be cancelled; then hang-up tells 20002
  // that the own user leaves.
  EXPECT_TRUE(f.call.Cancel(im::UID("30003@localhost")));
  EXPECT_TRUE(f.call.Hangup());
  EXPECT_EQ(f.client.Take(),
            (std::vector<std::string>{
                "<iq type='set' to='30003@localhost' id='ID'>" + kSi + kMediaOpen +
                    "'cancel'/></si></iq>",
                "<iq type='set' to='20002@localhost' id='ID'>" + kSi + kMediaOpen +
                    "'deluser'><joiner jid='10001@localhost'/></media></si></iq>"}));
  EXPECT_EQ(f.call.state(), CallState::kIdle);
  EXPECT_EQ(f.call.call_id(), "");

  // The answers to an invitation: accept, refuse with a reason, and busy.
  ASSERT_TRUE(f.Incoming("20002@localhost/pc", "c2", Media("invite")));
  EXPECT_TRUE(f.call.Accept());
  EXPECT_FALSE(f.Incoming("30003@localhost/pc", "c3", Media("invite")));
  EXPECT_TRUE(f.call.Hangup());
  ASSERT_TRUE(f.Incoming("20002@localhost/pc", "c4", Media("invite")));
  EXPECT_TRUE(f.call.Refuse(u"不方便"));
  EXPECT_EQ(
      f.client.Take(),
      (std::vector<std::string>{
          "<iq type='result' to='20002@localhost/pc' id='r1'><si "
          "xmlns='http://jabber.org/protocol/si'/></iq>",
          "<iq type='error' to='30003@localhost/pc' id='r1'><error "
          "xmlns='http://jabber.org/protocol/si' type='cancel' code='403'><text "
          "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>busy</text></error></iq>",
          "<iq type='set' to='20002@localhost' id='ID'><si xmlns='http://jabber.org/protocol/si' "
          "id='c2' mime-type='binary/octet-stream' profile='" +
              std::string(kProfile) + "'>" + kMediaOpen +
              "'deluser'><joiner jid='10001@localhost'/></media></si></iq>",
          "<iq type='error' to='20002@localhost/pc' id='r1'><error "
          "xmlns='http://jabber.org/protocol/si' type='cancel' code='403'><text "
          "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>不方便</text></error></iq>"}));
}

// Each row: what happened before, the operation, its result and the state after.
TEST(CallSignalling, StateTable) {
  struct Row {
    const char* name;
    std::function<void(Fixture&)> before;
    std::function<bool(Fixture&)> operation;
    bool result;
    CallState after;
    size_t members;
  };
  auto invited = [](Fixture& f) { f.Incoming("20002@localhost/pc", "c1", Media("invite")); };
  auto calling = [](Fixture& f) { f.call.Invite(im::UID("20002@localhost"), "c1", ""); };
  auto in_call = [&](Fixture& f) {
    calling(f);
    f.Answer("<iq type='result' from='20002@localhost/pc' id='x'/>");
  };
  const im::UID peer("20002@localhost");
  const std::vector<Row> rows = {
      {"invite own user", nullptr,
       [](Fixture& f) { return f.call.Invite(im::UID("10001@localhost/x"), "", ""); }, false,
       CallState::kIdle, 0},
      {"invite", nullptr, [&](Fixture& f) { return f.call.Invite(peer, "", ""); }, true,
       CallState::kActive, 1},
      {"invite a member again", calling, [&](Fixture& f) { return f.call.Invite(peer, "", ""); },
       false, CallState::kActive, 1},
      {"invite while invited", invited,
       [](Fixture& f) { return f.call.Invite(im::UID("30003@localhost"), "", ""); }, false,
       CallState::kInvited, 1},
      {"accept when idle", nullptr, [](Fixture& f) { return f.call.Accept(); }, false,
       CallState::kIdle, 0},
      {"accept", invited, [](Fixture& f) { return f.call.Accept(); }, true, CallState::kActive, 1},
      {"refuse", invited, [](Fixture& f) { return f.call.Refuse(u""); }, true, CallState::kIdle, 0},
      {"refuse when active", calling, [](Fixture& f) { return f.call.Refuse(u""); }, false,
       CallState::kActive, 1},
      {"hang up when idle", nullptr, [](Fixture& f) { return f.call.Hangup(); }, false,
       CallState::kIdle, 0},
      {"hang up while invited", invited, [](Fixture& f) { return f.call.Hangup(); }, false,
       CallState::kInvited, 1},
      {"cancel the last invitee", calling, [&](Fixture& f) { return f.call.Cancel(peer); }, true,
       CallState::kIdle, 0},
      {"cancel an invitee who accepted", in_call, [&](Fixture& f) { return f.call.Cancel(peer); },
       false, CallState::kActive, 1},
      {"incoming cancel while invited", invited,
       [](Fixture& f) { return f.Incoming("20002@localhost/pc", "c1", Media("cancel")); }, true,
       CallState::kIdle, 0},
      {"incoming cancel while calling", calling,
       [](Fixture& f) { return f.Incoming("20002@localhost/pc", "c1", Media("cancel")); }, true,
       CallState::kIdle, 0},
      {"the last member refuses", calling,
       [](Fixture& f) {
         return f.Answer(
             "<iq type='error' from='20002@localhost/pc' id='x'><error type='cancel' "
             "code='403'/></iq>");
       },
       true, CallState::kIdle, 0},
      {"the last member leaves", in_call,
       [](Fixture& f) {
         return f.Incoming("20002@localhost/pc", "c1",
                           Media("deluser", "<joiner jid='20002@localhost'/>"));
       },
       true, CallState::kIdle, 0},
      {"an accept from a stranger", calling,
       [](Fixture& f) { return f.Answer("<iq type='result' from='40004@localhost/pc' id='x'/>"); },
       false, CallState::kActive, 1},
      {"a busy invitation leaves the pending one", invited,
       [](Fixture& f) { return f.Incoming("30003@localhost/pc", "c9", Media("invite")); }, false,
       CallState::kInvited, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    if (row.before) row.before(f);
    EXPECT_EQ(row.operation(f), row.result);
    EXPECT_EQ(f.call.state(), row.after);
    EXPECT_EQ(f.call.members().size(), row.members);
  }
}

TEST(CallSignalling, AnInvitationEntersTheInviterAndTheJoinersWithAKnownStatus) {
  Fixture f;
  ASSERT_TRUE(f.Incoming("20002@localhost/pc", "c1",
                         Media("invite",
                               "<joiner jid='30003@localhost' status='connected'/>"
                               "<joiner jid='40004@localhost' status='unknown'/>"
                               "<joiner jid='10001@localhost' status='waiting'/>")));
  const auto members = f.call.members();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members.at(im::UID("20002@localhost")), MemberStatus::kConnected);
  EXPECT_EQ(members.at(im::UID("30003@localhost")), MemberStatus::kConnected);
  EXPECT_EQ(f.call.inviter().Jid(), "20002@localhost/pc");
  EXPECT_EQ(f.call.call_id(), "c1");
}

TEST(CallSignalling, RequestsThatAreNotTaken) {
  const std::string other_profile = "http://jabber.org/protocol/si/profile/VideoSession";
  struct Row {
    const char* name;
    std::string from, call, media, profile;
  };
  const std::string member = "20002@localhost/pc";
  const std::string stranger = "40004@localhost/pc";
  const std::vector<Row> rows = {
      {"another profile", member, "c1", Media("status"), other_profile},
      {"no call id", member, "", Media("status"), kProfile},
      {"no media", member, "c1", "", kProfile},
      {"media of another namespace", member, "c1", "<media xmlns='urn:other' action='status'/>",
       kProfile},
      {"no action", member, "c1", Media(""), kProfile},
      {"another call id", member, "c2", Media("status"), kProfile},
      {"an unknown action", member, "c1", Media("dance"), kProfile},
      {"cancel from a stranger", stranger, "c1", Media("cancel"), kProfile},
      {"leave from a stranger", stranger, "c1", Media("deluser", "<joiner jid='20002@localhost'/>"),
       kProfile},
      {"status from a stranger", stranger, "c1", Media("status"), kProfile},
      {"an invitation from the own user's other device", "10001@localhost/phone", "c9",
       Media("invite"), kProfile},
      {"candidate from a stranger", stranger, "c1",
       Media("candidate", "", " type='1' address='192.0.2.1:4000' protocol='1'"), kProfile},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    ASSERT_TRUE(f.call.Invite(im::UID("20002@localhost"), "c1", ""));
    f.client.Take();
    EXPECT_FALSE(f.Incoming(row.from, row.call, row.media, row.profile));
    EXPECT_EQ(f.call.state(), CallState::kActive);
    EXPECT_EQ(f.call.members().size(), 1u);
    EXPECT_TRUE(f.client.Take().empty());
  }

  // A joiner of a pending invitation cannot end it; its sender can.
  Fixture f;
  ASSERT_TRUE(f.Incoming("20002@localhost/pc", "c1",
                         Media("invite", "<joiner jid='30003@localhost' status='connected'/>")));
  EXPECT_FALSE(f.Incoming("30003@localhost/pc", "c1", Media("cancel")));
  EXPECT_EQ(f.call.state(), CallState::kInvited);
  EXPECT_TRUE(f.Incoming("20002@localhost/other", "c1", Media("cancel")));
  EXPECT_EQ(f.call.state(), CallState::kIdle);
}

TEST(CallSignalling, CandidatesAndSessionIdsFromTheMember) {
  struct Row {
    std::string attributes;
    bool taken;
    std::string seen;
  };
  const std::vector<Row> rows = {
      {" sessiontype='voicertp' type='2' address='198.51.100.4:61000' protocol='1'", true,
       "candidate 20002 voicertp 2 198.51.100.4:61000 1"},
      {" sessiontype='voicertcp' address='127.0.0.1:1' protocol='1'", true,
       "candidate 20002 voicertcp 0 127.0.0.1:1 1"},
      {" sessiontype='voicertp' type='x1' address='10.0.0.1:65535'", true,
       "candidate 20002 voicertp 0 10.0.0.1:65535 0"},
      {" type='1' address='10.0.0.1:0'", false, ""},
      {" type='1' address='10.0.0.1:65536'", false, ""},
      {" type='1' address='0.0.0.0:4000'", false, ""},
      {" type='1' address='[::1]:4000'", false, ""},
      {" type='1' address='fe80::1'", false, ""},
      {" type='1' address='10.0.0.256:4000'", false, ""},
      {" type='1' address='10.0.0:4000'", false, ""},
      {" type='1' address='10.0.0.1.2:4000'", false, ""},
      {" type='1' address='host.example:4000'", false, ""},
      {" type='1' address='10.0.0.1:+400'", false, ""},
      {" type='1' address=' 10.0.0.1:4000'", false, ""},
      {" type='1'", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.attributes);
    Fixture f;
    ASSERT_TRUE(f.call.Invite(im::UID("20002@localhost"), "c1", ""));
    EXPECT_EQ(f.Incoming("20002@localhost/pc", "c1", Media("candidate", "", row.attributes)),
              row.taken);
    EXPECT_EQ(f.call.lines,
              row.taken ? std::vector<std::string>{row.seen} : std::vector<std::string>{});
  }
  Fixture f;
  ASSERT_TRUE(f.call.Invite(im::UID("20002@localhost"), "c1", ""));
  EXPECT_TRUE(f.Incoming("20002@localhost/pc", "c1",
                         Media("sessionid", "<needreply/>", " sid='301' stype='voice'")));
  EXPECT_TRUE(
      f.Incoming("20002@localhost/pc", "c1", Media("sessionid", "", " sid='x' stype='voice'")));
  EXPECT_EQ(f.call.lines, (std::vector<std::string>{"sessionid 20002 301 voice reply",
                                                    "sessionid 20002 0 voice"}));
}

TEST(CallSignalling, AMemberOfTwoRefusesAndTheOtherHearsItLeave) {
  Fixture f;
  ASSERT_TRUE(f.call.Invite(im::UID("20002@localhost"), "c1", ""));
  ASSERT_TRUE(f.call.Invite(im::UID("30003@localhost"), "", ""));
  f.client.Take();
  EXPECT_TRUE(
      f.Answer("<iq type='error' from='30003@localhost/pc' id='x'><error type='cancel' "
               "code='403' xmlns='http://jabber.org/protocol/si'><text "
               "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>busy</text></error></iq>"));
  EXPECT_EQ(f.client.Take(), std::vector<std::string>{
                                 "<iq type='set' to='20002@localhost' id='ID'>" + kSi + kMediaOpen +
                                 "'deluser'><joiner jid='30003@localhost'/></media></si></iq>"});
  EXPECT_EQ(f.call.members().size(), 1u);
  EXPECT_EQ(f.call.state(), CallState::kActive);
}

}  // namespace
}  // namespace p2p
