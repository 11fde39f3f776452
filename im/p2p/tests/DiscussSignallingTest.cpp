// The discussion-group media signalling and the group voice's negotiation
// rules, against a client that records what it sends: the requests byte
// for byte, which incoming requests are taken and how they are answered,
// how answers reach the events, and the group voice's query and checks.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CallTestSupport.h"
#include "DGP2P.h"
#include "DGVoice.h"

namespace p2p {
namespace {

using calltest::Parse;
using calltest::RecordingClient;

// Feeds parsed stanzas into DGP2P, through a recording subclass, and into DGVoice, through a
// fixture, then compares what comes out. Requests enter by HandleRequest and answers by
// handleIqID; events collect as text in a `lines` vector, while outgoing stanzas collect in the
// RecordingClient. Take() hands over the stanzas recorded so far and empties that record, so a
// bare Take() before a step isolates what the step itself sends. Ids() still holds the request ids
// after a Take(), and the tests build matching answers from them.
constexpr char kProfile[] = "http://jabber.org/protocol/si/profile/DGVoiceSession";
constexpr char kGroup[] = "{0A1B2C3D-0000-1111-2222-333344445555}";

// Every event as a line; answers as configured.
class Recorder : public DGP2P {
 public:
  // The base class gets kProfile as the profile it serves, so an si element naming another profile
  // is turned away before any event.
  explicit Recorder(gloox::ClientBase* client) : DGP2P(client, kProfile) {}
  std::vector<std::string> lines;
  // Returned by OnInquire, OnAsk and OnReconnectCmd. With false, an inquire or an ask is refused
  // with a 403 error, while a reconnect is reported as not handled and nothing is sent.
  bool answer = true;
  // With false, HandleRequest returns false and neither an event nor a stanza follows, not even a
  // refusal.
  bool accept_sender = true;

 protected:
  // `sessionid` is null when the request carries no such element, and the recorded line ends in "
  // ids" only when it is present. The reply passes to the caller through the unique_ptr and is set
  // only when the inquiry is accepted; its 7 is the number the expected result stanza shows.
  bool OnInquire(const im::UID& from, const std::string& sid, gloox::Tag* sessionid,
                 std::unique_ptr<gloox::Tag>* reply) override {
    lines.push_back("inquire " + from.UserName() + " " + sid + (sessionid ? " ids" : ""));
    if (answer) *reply = MakeSessionIdElement({{"voice", 7}});
    return answer;
  }
  bool OnAsk(const im::UID& from, const std::string&) override {
    lines.push_back("ask " + from.UserName());
    return answer;
  }
  // Unlike the request handlers this returns nothing: the exchange is over when the answer
  // arrives. The flag separates acceptance from refusal, and `sessionid` may be null, as it is for
  // a refusal.
  void OnAnswer(const im::UID& from, const std::string& sid, gloox::Tag* sessionid,
                bool accepted) override {
    lines.push_back("answer " + from.UserName() + " " + sid + (accepted ? " yes" : " no") +
                    (sessionid ? " ids" : ""));
  }
  void OnAskAnswer(const im::UID& from, const std::string&, bool accepted) override {
    lines.push_back("ask-answer " + from.UserName() + (accepted ? " yes" : " no"));
  }
  void OnQuit(const im::UID& from, const std::string&) override {
    lines.push_back("quit " + from.UserName());
  }
  // The reply is left unset even on acceptance, so a reconnect that is taken is answered with an
  // si element that has no children.
  bool OnReconnectCmd(const im::UID& from, const std::string&, gloox::Tag*,
                      std::unique_ptr<gloox::Tag>*) override {
    lines.push_back("reconnect " + from.UserName());
    return answer;
  }
  void OnReconnectAnswer(const im::UID& from, const std::string&, bool accepted,
                         gloox::Tag*) override {
    lines.push_back("reconnect-answer " + from.UserName() + (accepted ? " yes" : " no"));
  }
  // `type_text` is the sessiontype attribute, such as voicertcp, and `type` is the separate
  // numeric one. Both numbers are written out so that the table can show what they become when the
  // attribute is not a number or is absent.
  bool OnCandidate(const im::UID& from, const std::string&, const std::string& type_text, int type,
                   const std::string& address, int protocol) override {
    lines.push_back("candidate " + from.UserName() + " " + type_text + " " + std::to_string(type) +
                    " " + address + " " + std::to_string(protocol));
    return true;
  }
  bool AcceptsSender(const im::UID&, const std::string&) override { return accept_sender; }
};

// `extra` lands after the media element but inside si, which is where a sessionid element belongs.
// The values are pasted in without escaping, so a quote in an argument would change the XML.
std::string Si(const std::string& media, const std::string& extra = "",
               const std::string& profile = kProfile, const std::string& sid = kGroup) {
  return "<si xmlns='http://jabber.org/protocol/si' id='" + sid +
         "' mime-type='binary/octet-stream' profile='" + profile + "'>" + media + extra + "</si>";
}

// `attributes` is appended directly after the closing quote of the action, so a caller has to
// start it with a space.
std::string Media(const std::string& action, const std::string& attributes = "") {
  return "<media xmlns='" + std::string(kProfile) + "' action='" + action + "'" + attributes + "/>";
}

// Hands `si` in as a request from 10002 and answers whether it was handled.
bool Deliver(Recorder& recorder, const std::string& si) {
  // The tag stays owned here and HandleRequest only borrows it for the call. The id r1 and the
  // full sender with its /pc resource must come back in the id and to attributes of the answer.
  std::unique_ptr<gloox::Tag> tag = Parse(si);
  return recorder.HandleRequest(tag.get(), im::UID("10002@localhost/pc"), "r1");
}

TEST(DiscussSignalling, RequestsAreWrittenByteForByteAndNeverGoToTheOwnAccount) {
  RecordingClient client;
  Recorder recorder(&client);
  const im::UID bob("10002@localhost");
  EXPECT_TRUE(recorder.Inquire(bob, MakeSessionIdElement({{"voice", 12}}), kGroup));
  EXPECT_TRUE(recorder.Ask(bob, kGroup));
  EXPECT_TRUE(recorder.Quit(bob, kGroup));
  EXPECT_TRUE(recorder.SendCandidate(bob, kGroup, "voicertp", 1, "10.0.0.2:4000", 2));
  // Here the session ids come before the member, the reverse of Inquire. The return value is not
  // looked at; the fifth expected stanza shows that the request went out.
  recorder.SendReconnect(MakeSessionIdElement({{"voice", 13}}), bob, kGroup);
  // The part common to all five requests, up to the opening quote of the action. The expected text
  // has a fixed ID as the iq id; a test that needs the real id reads it from Ids().
  const std::string head =
      "<iq type='set' to='10002@localhost' id='ID'><si xmlns='"
      "http://jabber.org/protocol/si' id='" +
      std::string(kGroup) + "' mime-type='binary/octet-stream' profile='" + kProfile +
      "'><media xmlns='" + kProfile + "' action='";
  const std::vector<std::string> expected = {
      head + "inquire'/><sessionid><item sessionid='12' type='voice'/></sessionid></si></iq>",
      head + "ask'/></si></iq>",
      head + "quit'/></si></iq>",
      head +
          "candidate' sessiontype='voicertp' type='1' address='10.0.0.2:4000' "
          "protocol='2'/></si></iq>",
      head + "reconnect'/><sessionid><item sessionid='13' type='voice'/></sessionid></si></iq>",
  };
  // Compares order as well as text. Of these five stanzas only inquire, ask and reconnect expect
  // an answer, so quit and candidate add nothing to the pending count checked next.
  EXPECT_EQ(client.Take(), expected);
  // Three requests wait for their answers.
  EXPECT_EQ(recorder.pending_count(), 3u);

  // To the own account: nothing goes, and the operation succeeds.
  EXPECT_TRUE(
      recorder.Inquire(im::UID("10001@localhost"), MakeSessionIdElement({{"voice", 1}}), kGroup));
  // The own account is recognised without regard to the resource: /other is a different device of
  // 10001 and still gets nothing.
  EXPECT_TRUE(recorder.Ask(im::UID("10001@localhost/other"), kGroup));
  EXPECT_TRUE(client.Take().empty());
}

TEST(DiscussSignalling, IncomingRequestsAreTakenAndAnsweredByTheTable) {
  // Expected when an inquire is accepted: the sessionid element that OnInquire put in the reply is
  // placed inside the si of the result.
  const std::string result =
      "<iq type='result' to='10002@localhost/pc' id='r1'><si xmlns='"
      "http://jabber.org/protocol/si'><sessionid><item sessionid='7' type='voice'/>"
      "</sessionid></si></iq>";
  // Expected when a request is accepted without a reply element, as for an ask or a reconnect.
  const std::string empty_result =
      "<iq type='result' to='10002@localhost/pc' id='r1'><si xmlns='"
      "http://jabber.org/protocol/si'/></iq>";
  const std::string refusal =
      "<iq type='error' to='10002@localhost/pc' id='r1'><error type='cancel' code='403' "
      "xmlns='http://jabber.org/protocol/si'/></iq>";
  // `answer` and `accept_sender` configure the recorder, `handled` is what HandleRequest must
  // return, and `events` and `sent` are the complete output. In the rows below an unhandled
  // request never sends anything, while a handled one may also stay silent, as quit and candidate
  // do.
  struct Row {
    std::string what, si;
    bool answer, accept_sender;
    bool handled;
    std::vector<std::string> events, sent;
  };
  const std::vector<Row> rows = {
      {"inquire taken",
       Si(Media("inquire"), "<sessionid/>"),
       true,
       true,
       true,
       {"inquire 10002 " + std::string(kGroup) + " ids"},
       {result}},
      {"inquire refused",
       Si(Media("inquire")),
       false,
       true,
       true,
       {"inquire 10002 " + std::string(kGroup)},
       {refusal}},
      {"ask taken", Si(Media("ask")), true, true, true, {"ask 10002"}, {empty_result}},
      {"ask refused", Si(Media("ask")), false, true, true, {"ask 10002"}, {refusal}},
      {"quit, never answered", Si(Media("quit")), false, true, true, {"quit 10002"}, {}},
      {"candidate without protocol",
       Si(Media("candidate",
                " sessiontype='voicertcp' type='x' "
                "address='1.2.3.4:5'")),
       true,
       true,
       true,
       {"candidate 10002 voicertcp 0 1.2.3.4:5 0"},
       {}},
      {"reconnect refused: no answer",
       Si(Media("reconnect")),
       false,
       true,
       false,
       {"reconnect 10002"},
       {}},
      {"reconnect taken",
       Si(Media("reconnect")),
       true,
       true,
       true,
       {"reconnect 10002"},
       {empty_result}},
      {"another profile",
       Si(Media("inquire"), "", "http://jabber.org/protocol/si/profile/X"),
       true,
       true,
       false,
       {},
       {}},
      {"no session id", Si(Media("inquire"), "", kProfile, ""), true, true, false, {}, {}},
      {"no media of the profile",
       Si("<media xmlns='x' action='inquire'/>"),
       true,
       true,
       false,
       {},
       {}},
      {"no action", Si(Media("")), true, true, false, {}, {}},
      {"unknown action", Si(Media("invite")), true, true, false, {}, {}},
      {"a sender outside the group", Si(Media("inquire")), true, false, false, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row gets its own client and recorder, so no event, stanza or pending request carries
    // over from the row before.
    RecordingClient client;
    Recorder recorder(&client);
    recorder.answer = row.answer;
    recorder.accept_sender = row.accept_sender;
    EXPECT_EQ(Deliver(recorder, row.si), row.handled);
    EXPECT_EQ(recorder.lines, row.events);
    EXPECT_EQ(client.Take(), row.sent);
  }
}

TEST(DiscussSignalling, EveryAnswerToATrackedRequestReachesItsEventOnce) {
  struct Row {
    std::string what;
    int request;  // 0 inquire, 1 reconnect, 2 ask
    // Holds the bare word ID where the from and id attributes go, because the real id is known
    // only after the request has been sent.
    std::string answer;
    bool handled;
    std::string event;
  };
  const std::string si_ids =
      "<si xmlns='http://jabber.org/protocol/si'><sessionid><item sessionid='9' "
      "type='voice'/></sessionid></si>";
  const std::string error =
      "<error type='cancel' code='403' xmlns='http://jabber.org/protocol/si'/>";
  const std::vector<Row> rows = {
      {"inquire accepted", 0, "<iq type='result' ID>" + si_ids + "</iq>", true,
       "answer 10002 " + std::string(kGroup) + " yes ids"},
      {"inquire result without si", 0, "<iq type='result' ID/>", false, ""},
      // The peer's own refusal carries no si element: it still refuses.
      {"inquire refused by the peer", 0, "<iq type='error' ID>" + error + "</iq>", true,
       "answer 10002 " + std::string(kGroup) + " no"},
      {"inquire refused by the server", 0,
       "<iq type='error' ID>" + si_ids + "<error type='cancel'/></iq>", true,
       "answer 10002 " + std::string(kGroup) + " no"},
      {"reconnect accepted", 1, "<iq type='result' ID>" + si_ids + "</iq>", true,
       "reconnect-answer 10002 yes"},
      {"reconnect refused", 1, "<iq type='error' ID>" + error + "</iq>", true,
       "reconnect-answer 10002 no"},
      {"ask accepted", 2, "<iq type='result' ID><si xmlns='http://jabber.org/protocol/si'/></iq>",
       true, "ask-answer 10002 yes"},
      {"ask refused", 2, "<iq type='error' ID>" + error + "</iq>", true, "ask-answer 10002 no"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RecordingClient client;
    Recorder recorder(&client);
    const im::UID bob("10002@localhost");
    // Only one of the three branches sends, so the client holds a single request and its last id
    // is the one to answer.
    if (row.request == 0) recorder.Inquire(bob, MakeSessionIdElement({{"voice", 1}}), kGroup);
    if (row.request == 1) recorder.SendReconnect(MakeSessionIdElement({{"voice", 1}}), bob, kGroup);
    if (row.request == 2) recorder.Ask(bob, kGroup);
    const std::string id = client.Ids().back();
    std::string xml = row.answer;
    // Replaces the first ID found, which is the one in the opening iq tag because every answer
    // text starts with that tag. The sender must be the member that was asked.
    xml.replace(xml.find("ID"), 2, "from='10002@localhost' id='" + id + "'");
    std::unique_ptr<gloox::Tag> answer = Parse(xml);
    // The context tells handleIqID which kind of request the answer belongs to, so it has to match
    // the request sent above.
    const int context = row.request == 0   ? DGP2P::kInquireContext
                        : row.request == 1 ? DGP2P::kReconnectContext
                                           : DGP2P::kAskContext;
    EXPECT_EQ(recorder.handleIqID(answer.get(), context), row.handled);
    EXPECT_EQ(recorder.lines,
              row.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.event});
    // Holds for the unhandled row too: an inquire result without an si element raises no event,
    // yet it uses up the pending entry.
    EXPECT_EQ(recorder.pending_count(), 0u);
    // A second copy of the answer is not taken.
    EXPECT_FALSE(recorder.handleIqID(answer.get(), context));
  }
}

TEST(DiscussSignalling, ThePendingTableStaysBounded) {
  RecordingClient client;
  Recorder recorder(&client);
  // 10002 is not the own account, so each Ask really becomes a tracked request, and the loop goes
  // 100 past the limit. Only the count is checked, not which entries gave way.
  for (size_t i = 0; i < DGP2P::kMaxPending + 100; ++i)
    recorder.Ask(im::UID("10002@localhost"), kGroup);
  EXPECT_EQ(recorder.pending_count(), DGP2P::kMaxPending);
}

// ---- the group voice's rules, without media ----------------------------------------------

class VoiceEvents : public DGVoiceCallback {
 public:
  // Members are appended in list order, so a query that found nobody leaves just the word and the
  // group id.
  void OnVoiceQueried(std::list<im::UID> members, const std::string& id) override {
    std::string line = "queried " + id;
    for (const im::UID& member : members) line += " " + member.UserName();
    lines.push_back(line);
  }
  void OnVoiceJoined(im::UID member, const std::string&) override {
    lines.push_back("joined " + member.UserName());
  }
  void OnVoiceLeft(im::UID member, const std::string&) override {
    lines.push_back("left " + member.UserName());
  }
  std::vector<std::string> lines;
};

// Member order matters: `voice` takes the addresses of `client` and `handle`, and `handle` points
// at `manager`, so these are declared first and destroyed after it. `events` also outlives `voice`
// this way. The clock lambda captures `this`, so a fixture must stay where it was built.
struct VoiceFixture {
  VoiceFixture() : voice(&client, MakeMedia(&handle)) {
    // The group as the discussion groups hold it.
    voice.SetMemberCheck([](const std::string& id, const im::UID& user) {
      // Rejects any other group id, and user 10009 even in the right group, which gives the tests
      // one outsider of each kind.
      return id == kGroup && user.UserName() != "10009";
    });
    // Time moves only when a test advances `now`, so the query timeout can be reached without
    // waiting.
    voice.SetClock([this] { return now; });
    EXPECT_EQ(voice.Start(&events), 0);
    // The own account 10001 is listed as a member like the others, so the tests expect two
    // requests for these three users.
    group.users = {im::UID("10001@localhost"), im::UID("10002@localhost"),
                   im::UID("10003@localhost")};
  }
  // Static because it runs in the initialiser list, where it needs only the handle. Just the voice
  // sessions are set; the other media fields keep their defaults.
  static CallMedia MakeMedia(network::session::SessionManagerHandle* handle) {
    CallMedia media;
    media.voice_sessions = handle;
    return media;
  }
  // A request from `from` ("10002") with `media` and `extra` inside the si element.
  bool From(const std::string& from, const std::string& action, const std::string& extra,
            const std::string& sid = kGroup) {
    std::unique_ptr<gloox::Tag> tag = Parse(Si(Media(action), extra, kProfile, sid));
    return voice.HandleRequest(tag.get(), im::UID(from + "@localhost/pc"), "r1");
  }
  std::chrono::steady_clock::time_point now{};
  network::session::VoiceSessionManager manager;
  network::session::SessionManagerHandle handle{&manager};
  RecordingClient client;
  VoiceEvents events;
  DGVoice voice;
  DGEntity group{kGroup, u"team"};
};

TEST(DiscussVoice, StartingInquiresEveryOtherMemberAndQueriesEnd) {
  VoiceFixture f;
  // Only the own account listed: the query ends at once, with nobody.
  DGEntity alone(kGroup, u"alone");
  alone.users = {im::UID("10001@localhost")};
  EXPECT_EQ(f.voice.QueryVoice(alone), 0);
  // The event is there as soon as QueryVoice returns, since there is no member to wait for.
  EXPECT_EQ(f.events.lines, std::vector<std::string>{"queried " + std::string(kGroup)});
  EXPECT_TRUE(f.client.Take().empty());

  EXPECT_EQ(f.voice.StartVoice(f.group), 0);
  // A second start while the voice is on returns 9 and sends nothing: the Take() below still finds
  // only the two inquiries of the first start.
  EXPECT_EQ(f.voice.StartVoice(f.group), 9);
  std::vector<std::string> sent = f.client.Take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].find("to='10002@localhost'"), std::string::npos);
  EXPECT_NE(sent[0].find("action='inquire'"), std::string::npos);
  EXPECT_NE(sent[1].find("to='10003@localhost'"), std::string::npos);

  // A query runs until the last member answers; a second one waits.
  f.events.lines.clear();
  EXPECT_EQ(f.voice.QueryVoice(f.group), 0);
  EXPECT_EQ(f.voice.QueryVoice(f.group), 3);
  const std::vector<std::string> ids = f.client.Ids();
  // Answers the ask with the given position in `ids`. The stanza has no si element, and a result
  // still counts as a yes here, whereas an inquire result without one is not taken.
  auto answer = [&](size_t index, const std::string& from, const std::string& type) {
    std::unique_ptr<gloox::Tag> tag =
        Parse("<iq type='" + type + "' from='" + from + "@localhost' id='" + ids[index] + "'/>");
    f.voice.handleIqID(tag.get(), DGP2P::kAskContext);
  };
  // The query's asks are the last two ids, in the order of the group's users, so the second last
  // belongs to 10002 and the last to 10003.
  answer(ids.size() - 2, "10002", "result");
  EXPECT_TRUE(f.events.lines.empty());
  // An error answer (an offline member) counts as not talking.
  answer(ids.size() - 1, "10003", "error");
  EXPECT_EQ(f.events.lines, std::vector<std::string>{"queried " + std::string(kGroup) + " 10002"});

  // A member that never answers holds a query only until it is given up.
  EXPECT_EQ(f.voice.QueryVoice(f.group), 0);
  // Checks both sides of the limit: one second short of kQueryTimeout the old query still blocks
  // with 3, and at exactly kQueryTimeout a new one may start.
  f.now += DGVoice::kQueryTimeout - std::chrono::seconds(1);
  EXPECT_EQ(f.voice.QueryVoice(f.group), 3);
  f.now += std::chrono::seconds(1);
  EXPECT_EQ(f.voice.QueryVoice(f.group), 0);

  // Stopping quits every other member.
  f.client.Take();
  EXPECT_EQ(f.voice.StopVoice(), 0);
  sent = f.client.Take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].find("action='quit'"), std::string::npos);
}

TEST(DiscussVoice, InquiriesAreCheckedBeforeAnyEvent) {
  VoiceFixture f;
  const std::string refusal =
      "<iq type='error' to='10002@localhost/pc' id='r1'><error type='cancel' code='403' "
      "xmlns='http://jabber.org/protocol/si'/></iq>";
  const std::string ids = "<sessionid><item sessionid='5' type='voice'/></sessionid>";
  // The voice is off: refused, and nobody hears of a join.
  EXPECT_TRUE(f.From("10002", "inquire", ids));
  // 10002 and the group both pass the member check, so the request is taken and gets a proper 403
  // instead of being ignored.
  EXPECT_EQ(f.client.Take(), std::vector<std::string>{refusal});
  // A reconnect while the voice is off goes unanswered.
  EXPECT_FALSE(f.From("10002", "reconnect", ids));
  EXPECT_TRUE(f.client.Take().empty());

  ASSERT_EQ(f.voice.StartVoice(f.group), 0);
  f.client.Take();
  // Another group: refused.
  EXPECT_FALSE(f.From("10002", "inquire", ids, "{0THER}"));
  // A user outside the group is not taken at all.
  EXPECT_FALSE(f.From("10009", "inquire", ids));
  // The fixture's member check returns false for both requests, so neither is answered, unlike the
  // 403 sent while the voice was off.
  EXPECT_TRUE(f.client.Take().empty());
  // A zero id: taken without a session or an id element.
  EXPECT_TRUE(
      f.From("10002", "inquire", "<sessionid><item sessionid='0' type='voice'/></sessionid>"));
  EXPECT_EQ(f.client.Take(),
            std::vector<std::string>{"<iq type='result' to='10002@localhost/pc' id='r1'><si "
                                     "xmlns='http://jabber.org/protocol/si'/></iq>"});
  EXPECT_EQ(f.events.lines, std::vector<std::string>{"joined 10002"});
  // The join event and the link are separate: 10002 is reported as joined although no session
  // exists for it. The inquiries sent by StartVoice and still unanswered do not count as links
  // either.
  EXPECT_TRUE(f.voice.LinkedMembers().empty());
  // A quit of a member raises its leave.
  EXPECT_TRUE(f.From("10003", "quit", ""));
  // 10003 never raised a join here, so the leave event does not depend on an earlier one.
  EXPECT_EQ(f.events.lines.back(), "left 10003");
}

TEST(DiscussVoice, AnAnsweredPairWhoseNumberAnotherMemberHasIsInquiredAgain) {
  VoiceFixture f;
  ASSERT_EQ(f.voice.StartVoice(f.group), 0);
  f.client.Take();
  // The inquiries to 10002 and 10003 carry the own ids 2 and 3 (1 went to
  // the own account's link).
  const std::vector<std::string> ids = f.client.Ids();
  // Guards the index below: with fewer than two ids, size() - 2 would wrap around to a huge
  // unsigned value.
  ASSERT_GE(ids.size(), 2u);
  // `remote` is the session id the member picked for its side; multiplied by the own id sent in
  // the inquiry it gives the number of the pair's session.
  auto answer = [&](const std::string& iq_id, const std::string& from, int remote) {
    std::unique_ptr<gloox::Tag> tag = Parse(
        "<iq type='result' from='" + from + "@localhost/pc' id='" + iq_id +
        "'><si xmlns='http://jabber.org/protocol/si'><sessionid><item sessionid='" +
        std::to_string(remote) + "' type='voice'/></sessionid></si></iq>");
    f.voice.handleIqID(tag.get(), DGP2P::kInquireContext);
  };
  // 10002 answers 6: the pair's session is number 2 * 6 = 12.
  answer(ids[ids.size() - 2], "10002", 6);
  EXPECT_TRUE(f.client.Take().empty());
  // 10003 answers 4: 3 * 4 = 12 again, the channels' id on the wire of the
  // session with 10002. 10003 is asked again with a fresh own id.
  answer(ids.back(), "10003", 4);
  const std::vector<std::string> sent = f.client.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("to='10003@localhost'"), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("action='inquire'"), std::string::npos) << sent[0];
  // This 4 is the own id that follows 3, not the 4 that 10003 answered with; the two are equal
  // only by the choice of numbers. The next answer of 4 therefore gives 16, which no longer meets
  // the 12 of 10002.
  EXPECT_NE(sent[0].find("sessionid='4'"), std::string::npos) << sent[0];
  // Its answer to that makes another number (4 * 4): nothing more is sent.
  answer(f.client.Ids().back(), "10003", 4);
  EXPECT_TRUE(f.client.Take().empty());
}

}  // namespace
}  // namespace p2p
