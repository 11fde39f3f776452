// The meeting service's own rules, stanza in and stanzas out: who may read
// and change what, the limits, and the control hook.
#include <gloox/jid.h>
#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MeetingService.h"

namespace {

// Drives the meeting service in memory, with no server or network: each test builds a stanza as
// text, has gloox parse it, passes the tag to Handle and compares the replies as serialized text.
// Ids, channels and members live in the service object, which each test makes anew, so the numbers
// expected below follow from that test's own steps. Those steps depend on their order: a meeting
// is created, then started, then a member asks to join, and only its presence afterwards announces
// it to the others.
class OneTag : public gloox::TagHandler {
 public:
  // The parser deletes its tag once this callback returns, so a clone is kept. A second stanza in
  // the same text would replace the first.
  void handleTag(gloox::Tag* tag) override { tag_.reset(tag->clone()); }
  std::unique_ptr<gloox::Tag> tag_;
};

// The text must hold one complete stanza, because tag_ is set only when the parser has closed the
// outermost element and is then dereferenced. The string is taken by value since gloox's feed
// wants a modifiable one.
std::vector<std::string> Feed(meetingservice::MeetingService& service, std::string xml) {
  OneTag handler;
  gloox::Parser parser(&handler);
  parser.feed(xml);
  std::vector<std::string> out;
  // Each reply is turned into text while the returned vector still owns its tags. Attribute and
  // element order therefore counts in every exact comparison.
  for (const auto& tag : service.Handle(*handler.tag_)) out.push_back(tag->xml());
  return out;
}

// The host is the protocol_host option given to the services below, not their domain. Requests
// append a suffix such as #owner, #admin, #user or #spokesman.
const std::string kNs = "http://proto.localhost/protocol/meeting";
// These are full addresses with a resource. The service names people by the part before the @,
// writes invitations to the bare address and sends events of a running meeting to the full address
// that joined.
const std::string kAlice = "10001@localhost/pc", kBob = "10002@localhost/pc",
                  kEve = "10003@localhost/pc";

// The pieces are pasted in without escaping, so callers pass ready XML and keep to single quotes.
// The id is the same for every request, which is enough because replies are read straight from the
// returned list.
std::string Iq(const std::string& type, const std::string& from, const std::string& to,
               const std::string& query) {
  return "<iq type='" + type + "' id='q' from='" + from + "' to='" + to + "'>" + query + "</iq>";
}

// Starts from one arranged but not running meeting: 1001, owned by Alice, with Bob as a member.
// The options are given by position: domain, protocol host, controller, a limit of 3 members and
// the first meeting id; the rest keep their defaults, such as hall session 7001.
struct Service {
  Service() : service({"meeting.localhost", "proto.localhost", "10009@localhost", 3, 1001}) {
    // Alice creates meeting 1001 and invites Bob.
    Feed(service, Iq("set", kAlice, "meeting.localhost",
                     "<query xmlns='" + kNs +
                         "#owner'><x xmlns='meeting:x:data' type='submit'>"
                         "<field var='subject'>Plan</field><field var='begintime'>10</field>"
                         "<field var='endtime'>20</field><field var='members'>"
                         "<item uid='10002' role='spokesman'/></field></x></query>"));
  }
  // Keeps only the first stanza sent back, though the request still has its full effect on the
  // service. Tests that look at pushes call Feed instead.
  std::string Ask(const std::string& from, const std::string& to, const std::string& type,
                  const std::string& query) {
    // The answer; pushes to other members follow it.
    auto out = Feed(service, Iq(type, from, to, query));
    // With no reply the empty string makes a search for expected text fail. A check that some text
    // is absent passes on it, however, so it does not prove that an answer came.
    return out.empty() ? "" : out.front();
  }
  meetingservice::MeetingService service;
};

TEST(MeetingService, MembersReadOutsidersAreRefused) {
  Service s;
  ASSERT_EQ(s.service.meetings().count(1001), 1u);
  const std::string items = "<query xmlns='http://jabber.org/protocol/disco#items'/>";
  // Matching both items as one string also fixes their order, owner first. The creation form gave
  // Bob only a role, so permission='member' has to come from the default.
  EXPECT_NE(s.Ask(kBob, "1001@meeting.localhost", "get", items)
                .find("<item uid='10001' permission='owner' role='host'/>"
                      "<item uid='10002' permission='member' role='spokesman'/>"),
            std::string::npos);
  // Eve belongs to no meeting. For one that exists she gets forbidden, while for 1002, which was
  // never created, she gets item-not-found.
  EXPECT_NE(s.Ask(kEve, "1001@meeting.localhost", "get", items).find("<forbidden"),
            std::string::npos);
  EXPECT_NE(s.Ask(kEve, "1002@meeting.localhost", "get", items).find("<item-not-found"),
            std::string::npos);
  const std::string details = s.Ask(kBob, "1001@meeting.localhost", "get",
                                    "<query xmlns='http://jabber.org/protocol/disco#info'/>");
  // The subject field also carries the asking user's own name and permission, so the same request
  // from Alice would not give this text.
  EXPECT_NE(details.find("<field var='subject' username='10002' permission='member'>Plan</field>"),
            std::string::npos)
      << details;
  // The creation form had no password, so the stored digest is empty and the meeting counts as
  // open.
  EXPECT_NE(details.find("<field var='protected'>no</field>"), std::string::npos);
  // Lists name the meetings of the asking user only.
  const std::string page =
      "<query xmlns='http://jabber.org/protocol/disco#items'><x xmlns='meeting:x:data'>"
      "<status>ready</status><page><index>1</index><size>20</size></page></x></query>";
  // The same disco#items namespace asks for a list of meetings when sent to the service's domain,
  // and for a list of members when sent to a meeting's address.
  EXPECT_NE(s.Ask(kBob, "meeting.localhost", "get", page)
                .find("<item mid='1001' jid='1001@meeting.localhost'/>"),
            std::string::npos);
  EXPECT_EQ(s.Ask(kEve, "meeting.localhost", "get", page).find("<item"), std::string::npos);
}

// Bob is a plain member, so he is refused both the form change under #owner and the invitation
// under #admin. Alice's requests then reach the limits that bind even the owner.
TEST(MeetingService, OnlyTheOwnerChangesAndOnlyManagersInvite) {
  Service s;
  const std::string update = "<query xmlns='" + kNs +
                             "#owner'><x xmlns='meeting:x:data' type='submit'>"
                             "<field var='subject'>Mine</field></x></query>";
  EXPECT_NE(s.Ask(kBob, "1001@meeting.localhost", "set", update).find("<forbidden"),
            std::string::npos);
  // Read from the service's stored data, to show that the refused update changed nothing as well
  // as being answered with an error.
  EXPECT_EQ(s.service.meetings().at(1001).subject, "Plan");
  const std::string invite = "<query xmlns='" + kNs +
                             "#admin'><members><item uid='10003' permission='member' "
                             "role='none'/></members></query>";
  EXPECT_NE(s.Ask(kBob, "1001@meeting.localhost", "set", invite).find("<forbidden"),
            std::string::npos);
  // Owner included, three members at most: a fourth is refused with the counts.
  EXPECT_NE(s.Ask(kAlice, "1001@meeting.localhost", "set", invite).find("type='result'"),
            std::string::npos);
  // The meeting now holds 10001, 10002 and 10003, so one more would make 3 + 1 = 4 against a limit
  // of 3. The error text reports the current count, the maximum and the number asked for.
  const std::string over = s.Ask(kAlice, "1001@meeting.localhost", "set",
                                 "<query xmlns='" + kNs +
                                     "#admin'><members><item uid='10004' permission='admin' "
                                     "role='none'/></members></query>");
  EXPECT_NE(over.find("code='400'"), std::string::npos) << over;
  EXPECT_NE(over.find("<text><current>3</current><max>3</max><new>1</new></text>"),
            std::string::npos)
      << over;
  // The owner can neither quit nor be removed.
  EXPECT_NE(s.Ask(kAlice, "1001@meeting.localhost", "set",
                  "<query xmlns='" + kNs + "#user'><quit/></query>")
                .find("<not-allowed"),
            std::string::npos);
  // Removal uses the same #admin members element as an invitation; permission='none' is what turns
  // the item into a removal.
  EXPECT_NE(s.Ask(kAlice, "1001@meeting.localhost", "set",
                  "<query xmlns='" + kNs +
                      "#admin'><members><item uid='10001' permission='none'/></members></query>")
                .find("<not-allowed"),
            std::string::npos);
}

TEST(MeetingService, DestroyTellsTheOtherMembers) {
  Service s;
  // Feed is used here because Ask would drop everything after the first stanza, and this test
  // counts them all.
  auto out = Feed(s.service, Iq("set", kAlice, "1001@meeting.localhost",
                                "<query xmlns='" + kNs +
                                    "#owner'><destroy mid='1001'><reason>off</reason></destroy>"
                                    "</query>"));
  ASSERT_EQ(out.size(), 2u);
  // The notice to Bob is expected in first place, whereas most other requests here put the answer
  // first. It goes to his bare address, since he never joined, and passes on the reason but not
  // the mid attribute.
  EXPECT_EQ(out[0],
            "<presence type='unavailable' from='1001@meeting.localhost/10001' "
            "to='10002@localhost'><x xmlns='" +
                kNs + "#user'><destroy><reason>off</reason></destroy></x></presence>");
  // The meeting is erased outright, unlike a stopped one, which stays and can be looked up
  // afterwards.
  EXPECT_TRUE(s.service.meetings().empty());
}

TEST(MeetingService, InvitedMembersAreToldWithTheMeetingsFields) {
  meetingservice::MeetingService service({"meeting.localhost", "proto.localhost", "", 3, 1001});
  auto out = Feed(service, Iq("set", kAlice, "meeting.localhost",
                              "<query xmlns='" + kNs +
                                  "#owner'><x xmlns='meeting:x:data' "
                                  "type='submit'><field var='subject'>Plan</field><field "
                                  "var='members'><item uid='10002' role='spokesman'/></field></x>"
                                  "</query>"));
  ASSERT_EQ(out.size(), 2u);
  // Comparing the whole stanza fixes the order of the fields. The form left out summary, agenda
  // and both times, so the first two arrive as empty elements and the times as 0; the state is the
  // initial "ready".
  EXPECT_EQ(out[1],
            "<presence from='1001@meeting.localhost/10001' to='10002@localhost'><x xmlns='" + kNs +
                "#user'><invite><fields><field var='subject'>Plan</field>"
                "<field var='summary'/><field var='agenda'/><field var='state'>ready"
                "</field><field var='begintime'>0</field><field var='endtime'>0</field>"
                "<field var='owner'>10001</field><field var='protected'>no</field>"
                "</fields><reason>invited by 10001</reason></invite></x></presence>");
  // A member who quits is announced to the others.
  out = Feed(service, Iq("set", kBob, "1001@meeting.localhost",
                         "<query xmlns='" + kNs + "#user'><quit/></query>"));
  ASSERT_EQ(out.size(), 2u);
  // The quitting member's name is the resource of the sender. The presence carries no unavailable
  // type, which the leave and stop notices of a running meeting do have.
  EXPECT_EQ(out[1],
            "<presence from='1001@meeting.localhost/10002' to='10001@localhost'><x xmlns='" + kNs +
                "#user'><quit/></x></presence>");
}

// Takes one meeting through its whole run, each step relying on the state left by the one before.
// Bob joins before Alice, which gives him channel 1.
TEST(MeetingService, StartJoinProbeLeaveAndStop) {
  Service s;
  const std::string user = "<query xmlns='" + kNs + "#user'>";
  const std::string join = user + "<join><terminal>windows</terminal><password/></join></query>";
  // Not started yet: refused with 401.
  EXPECT_NE(s.Ask(kBob, "1001@meeting.localhost", "set", join).find("code='401'"),
            std::string::npos);
  // Membership is not enough to start a meeting: Bob is invited and addresses it under his own
  // name, yet a start under #owner is refused.
  EXPECT_NE(s.Ask(kBob, "1001@meeting.localhost/10002", "set",
                  "<query xmlns='" + kNs + "#owner'><start mid='1001'/></query>")
                .find("<forbidden"),
            std::string::npos);
  auto out = Feed(s.service, Iq("set", kAlice, "1001@meeting.localhost/10001",
                                "<query xmlns='" + kNs +
                                    "#owner'><start mid='1001'>"
                                    "<message>go</message></start></query>"));
  ASSERT_EQ(out.size(), 3u) << "the result, then the start to both members";
  // Only the message travels on; the mid attribute of the request is dropped. Nobody has joined
  // yet, so the notice goes to the bare address.
  EXPECT_EQ(out[2],
            "<presence from='1001@meeting.localhost/10001' to='10002@localhost'><x xmlns='" + kNs +
                "#user'><start><message>go</message></start></x></presence>");
  // The join answer names the hall for every medium.
  const std::string answer = s.Ask(kBob, "1001@meeting.localhost", "set", join);
  // The resource is an XML document carried as text, so its brackets and quotes appear escaped.
  // Channel 1 also shows that Bob's earlier join, refused with 401, used up no number.
  EXPECT_NE(answer.find("<join type='free' mode='forwarding' channelid='1'><resource>"
                        "&lt;resource&gt;&lt;audio sessionID=&apos;7001&apos;&gt;"),
            std::string::npos)
      << answer;
  // The figure is the max_members option of the fixture, not the two people who belong to the
  // meeting.
  EXPECT_NE(answer.find("<item key='maxmember'>3</item>"), std::string::npos) << answer;
  // Alice now has her place through the request but has not sent her presence. She is therefore
  // not yet told about others, which is why Bob's presence below yields a single notice.
  s.Ask(kAlice, "1001@meeting.localhost", "set", join);
  // Presences: the newcomer and those already in hear of each other.
  const std::string presence = "<presence from='" + kBob +
                               "' to='1001@meeting.localhost/10002'><x xmlns='" + kNs +
                               "#user'><join video='available' audio='opened' terminal='pc'/>"
                               "</x></presence>";
  out = Feed(s.service, presence);
  ASSERT_EQ(out.size(), 1u) << "only Bob is in so far";
  // Bob gets his own join back. Its audio and terminal come from the presence, so terminal='pc'
  // has replaced the "windows" of his join request.
  EXPECT_EQ(out[0], "<presence from='1001@meeting.localhost/10002' to='" + kBob + "'><x xmlns='" +
                        kNs +
                        "#user'><join permission='member' channelid='1' audio='opened' "
                        "video='available' terminal='pc' newjoined='yes'/></x></presence>");
  out = Feed(s.service, "<presence from='" + kAlice +
                            "' to='1001@meeting.localhost/10001'><x xmlns='" + kNs +
                            "#user'><join video='available' audio='available' terminal='windows'/>"
                            "</x></presence>");
  // Three notices suit two people present: Alice's own join back to her, Alice's to Bob, and Bob's
  // to Alice.
  ASSERT_EQ(out.size(), 3u);
  const std::string probe =
      s.Ask(kBob, "1001@meeting.localhost", "get", user + "<probe type='all'/></query>");
  // There is no vid attribute between channelid and screenshare, because Bob holds no video
  // position. Once a camera is open the attribute appears there.
  EXPECT_NE(probe.find("<item uid='10002' joined='yes' channelid='1' screenshare='notauthorized' "
                       "audio='opened' video='available' terminal='pc'/>"),
            std::string::npos)
      << probe;
  // Bob leaves: Alice hears of it; the stop reaches whoever is in.
  out = Feed(s.service, "<presence type='unavailable' from='" + kBob +
                            "' to='1001@meeting.localhost/10002'/>");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], "<presence type='unavailable' from='1001@meeting.localhost/10002' to='" +
                        kAlice + "'/>");
  out = Feed(s.service, Iq("set", kAlice, "1001@meeting.localhost",
                           "<query xmlns='" + kNs +
                               "#owner'><stop jid='1001@meeting.localhost'/>"
                               "</query>"));
  // The answer and one notice: Bob has already left, so the stop goes to Alice alone, at the full
  // address she joined from.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1], "<presence type='unavailable' from='1001@meeting.localhost/10001' to='" +
                        kAlice + "'><x xmlns='" + kNs + "#user'><stop/></x></presence>");
  // Stopping puts the status back to the value a new meeting starts with and keeps the meeting
  // itself.
  EXPECT_EQ(s.service.meetings().at(1001).status, "ready");
}

TEST(MeetingService, BadFormsAreRefused) {
  Service s;
  // The first form ends at 20 but begins at 30, the second gives a password that is not an MD5 hex
  // digest, and the third has a time that is not a whole number.
  const char* forms[] = {
      "<field var='subject'>Plan</field><field var='begintime'>30</field>"
      "<field var='endtime'>20</field>",
      "<field var='password'>plain-text</field>",
      "<field var='begintime'>1x</field>",
  };
  for (const char* fields : forms) {
    EXPECT_NE(s.Ask(kAlice, "meeting.localhost", "set",
                    "<query xmlns='" + kNs + "#owner'><x xmlns='meeting:x:data' type='submit'>" +
                        fields + "</x></query>")
                  .find("<bad-request"),
              std::string::npos)
        << fields;
  }
  // Only the fixture's own meeting is left, so a refused form leaves no partly filled meeting
  // behind.
  EXPECT_EQ(s.service.meetings().size(), 1u);
}

TEST(MeetingService, TheControlHookBelongsToTheController) {
  Service s;
  // One control stanza carries both tools: fail arms an error for the next request of the named
  // kind, and push holds stanzas to send out as if the service had made them.
  const std::string control =
      "<control xmlns='urn:quorvane:meetingservice:control'>"
      "<fail kind='quit' condition='service-unavailable' code='503'/>"
      "<push><message type='groupchat' from='1001@meeting.localhost/10002' to='10001@localhost'>"
      "<body>hi</body></message><message from='evil.example' to='10001@localhost'/></push>"
      "</control>";
  EXPECT_NE(s.Ask(kEve, "meeting.localhost", "set", control).find("<forbidden"), std::string::npos);
  // The option holds a bare address while the sender has the resource /ctl, so the resource must
  // not matter when the controller is recognised.
  auto out = Feed(s.service, Iq("set", "10009@localhost/ctl", "meeting.localhost", control));
  // Two pushed stanzas come first and the answer to the control request follows them.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_NE(out[0].find("from='1001@meeting.localhost/10002'"), std::string::npos);
  // The second push names a sender outside the service, which is replaced by the domain. The first
  // keeps its sender because that address lies in a meeting of this service.
  EXPECT_NE(out[1].find("from='meeting.localhost'"), std::string::npos)
      << "a push leaves from the service's domain";
  const std::string quit = "<query xmlns='" + kNs + "#user'><quit/></query>";
  // Bob may normally quit, so the 503 can only be the injected error, matched to his request by
  // the kind "quit".
  EXPECT_NE(s.Ask(kBob, "1001@meeting.localhost", "set", quit).find("code='503'"),
            std::string::npos);
  EXPECT_NE(s.Ask(kBob, "1001@meeting.localhost", "set", quit).find("type='result'"),
            std::string::npos)
      << "the failure is for the next request only";
}

}  // namespace

// Before a join is answered the halls learn the member's channel and the
// meeting's pass, once for each hall session the answer names.
TEST(MeetingService, AJoinAdmitsTheMemberOnEveryHallSessionFirst) {
  // The form's password field takes a digest, not plain text. The same 32 characters must arrive
  // unchanged as the pass in every admission.
  const std::string digest = "5f4dcc3b5aa765d61d8327deb882cf99";
  // Holds the three arguments of one admit call. The defaulted comparison lets the whole list be
  // checked at once, including order and duplicates.
  struct Admission {
    int session, channel;
    std::string pass;
    bool operator==(const Admission&) const = default;
  };
  std::vector<Admission> admitted;
  meetingservice::Options options{"meeting.localhost", "proto.localhost", "10009@localhost", 3,
                                  1001};
  // Left at 0, the video medium would share session 7001 and only two sessions would be admitted.
  // A number of its own makes a third.
  options.video_hall_session = 7003;
  options.admit = [&](int session, int channel, const std::string& pass) {
    admitted.push_back({session, channel, pass});
  };
  // The constructor takes the options by value, so session and callback have to be set before this
  // line. The callback refers to the local list, which is declared earlier and so outlives the
  // service.
  meetingservice::MeetingService service(options);
  Feed(service, Iq("set", kAlice, "meeting.localhost",
                   "<query xmlns='" + kNs +
                       "#owner'><x xmlns='meeting:x:data' type='submit'>"
                       "<field var='subject'>Plan</field><field var='password'>" +
                       digest +
                       "</field><field var='members'><item uid='10002'/></field>"
                       "</x></query>"));
  // The answer is not checked here, but the later join depends on it, since a meeting that has not
  // started refuses joins.
  Feed(service, Iq("set", kAlice, "1001@meeting.localhost/10001",
                   "<query xmlns='" + kNs +
                       "#owner'><start mid='1001'><password>password"
                       "</password></start></query>"));
  const std::string user = "<query xmlns='" + kNs + "#user'>";
  // A wrong pass is refused before any hall hears of it.
  Feed(service,
       Iq("set", kBob, "1001@meeting.localhost",
          user + "<join><password>00000000000000000000000000000000</password></join></query>"));
  EXPECT_TRUE(admitted.empty());
  const auto out =
      Feed(service, Iq("set", kBob, "1001@meeting.localhost",
                       user + "<join><password>" + digest + "</password></join></query>"));
  ASSERT_FALSE(out.empty());
  EXPECT_NE(out.front().find("&lt;video sessionID=&apos;7003&apos;&gt;"), std::string::npos)
      << out.front();
  // Chat and whiteboard share session 7002, so it is admitted once and not twice. Channel 1 shows
  // that the attempt with the wrong pass took no number.
  EXPECT_EQ(admitted,
            (std::vector<Admission>{{7001, 1, digest}, {7002, 1, digest}, {7003, 1, digest}}));
}

namespace {

// Alice (the owner) and Bob in the running meeting 1001, both announced.
struct Running : Service {
  // The base constructor has already created the meeting. Alice joins first and gets channel 1,
  // Bob gets channel 2, the reverse of the test that lets Bob in first.
  Running() {
    Ask(kAlice, "1001@meeting.localhost/10001", "set",
        "<query xmlns='" + kNs + "#owner'><start mid='1001'/></query>");
    const std::string join =
        "<query xmlns='" + kNs + "#user'><join><terminal>windows</terminal></join></query>";
    for (const std::string& who : {kAlice, kBob}) {
      // The join request has to come before the presence, because it gives the member its entry in
      // the running meeting and the presence then announces it.
      Ask(who, "1001@meeting.localhost", "set", join);
      // For "10001@localhost/pc" this gives "10001", the name by which the meeting knows its
      // members and which serves as the resource of its addresses.
      const std::string user = gloox::JID(who).username();
      Feed(service, "<presence from='" + who + "' to='1001@meeting.localhost/" + user +
                        "'><x xmlns='" + kNs + "#user'><join video='available' "
                        "audio='available' terminal='windows'/></x></presence>");
    }
  }
  // Everything the service sends for one command: the answer first.
  std::vector<std::string> Command(const std::string& from, const std::string& to,
                                   const std::string& ns, const std::string& cmd) {
    // The suffix in ns selects the sender's capacity: user for one's own devices, admin for a
    // manager's decisions, spokesman for the layout.
    return Feed(service, Iq("set", from, to,
                            "<query xmlns='" + kNs + "#" + ns + "'>" + cmd + "</query>"));
  }
  // Builds the text of one expected push: the resource of the sender is the member who acted, and
  // the receiver is a full address, since only joined members hear these events.
  static std::string Event(const std::string& from, const std::string& to, const std::string& ns,
                           const std::string& cmd) {
    return "<presence from='1001@meeting.localhost/" + from + "' to='" + to + "'><x xmlns='" +
           kNs + "#" + ns + "'>" + cmd + "</x></presence>";
  }
};

const std::string kMeeting = "1001@meeting.localhost";

TEST(MeetingService, CamerasGetFreePositionsAndEveryoneHearsOfDeviceChanges) {
  Running s;
  const std::string device = "<cmd var='meeting#device'>";
  auto out = s.Command(kBob, kMeeting, "user", device + "<video action='alloc'/></cmd>");
  // Asking for a position concerns nobody else yet, so only the answer comes back, naming the
  // first free one.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find("<query xmlns='" + kNs +
                        "#user'><cmd var='meeting#device'><vid>1</vid></cmd></query>"),
            std::string::npos)
      << out[0];
  out = s.Command(kBob, kMeeting, "user",
                  "<cmd var='meeting#device' uid='10002'><video action='open' vid='1'/></cmd>");
  const std::string opened =
      "<cmd var='meeting#device' uid='10002'><video action='open' vid='1'/></cmd>";
  // Putting out[0] into the expected list makes the answer match itself, so this compares only the
  // pushes, their number and their order. The answer is checked separately below. Bob hears his
  // own change too.
  EXPECT_EQ(out, (std::vector<std::string>{out[0], Running::Event("10002", kAlice, "user", opened),
                                           Running::Event("10002", kBob, "user", opened)}));
  EXPECT_NE(out[0].find("type='result'"), std::string::npos);
  // The next camera gets the next place; a held place is refused.
  out = s.Command(kAlice, kMeeting, "user", device + "<video action='alloc'/></cmd>");
  // Bob's open camera holds position 1, so the first free one is 2. Asking for 1 by number is then
  // a conflict.
  EXPECT_NE(out[0].find("<vid>2</vid>"), std::string::npos) << out[0];
  out = s.Command(kAlice, kMeeting, "user", device + "<video action='open' vid='1'/></cmd>");
  EXPECT_NE(out[0].find("<conflict"), std::string::npos) << out[0];
  // A microphone change names the member the service heard it from.
  out = s.Command(kBob, kMeeting, "user",
                  "<cmd var='meeting#device' uid='10001'><audio action='open'/></cmd>");
  ASSERT_EQ(out.size(), 3u);
  // The request claimed uid 10001, but the event says 10002: the name is taken from the sender, so
  // a member cannot report a change for someone else.
  EXPECT_EQ(out[1], Running::Event("10002", kAlice, "user",
                                   "<cmd var='meeting#device' uid='10002'><audio action='open'/>"
                                   "</cmd>"));
  const std::string probe = s.Ask(kAlice, kMeeting, "get",
                                  "<query xmlns='" + kNs + "#user'><probe type='all'/></query>");
  // The probe shows what the commands left behind: Bob is on channel 2 as the second to join and
  // holds position 1, and an "open" action is kept as the state "opened".
  EXPECT_NE(probe.find("<item uid='10002' joined='yes' channelid='2' vid='1' "
                       "screenshare='notauthorized' audio='opened' video='opened'"),
            std::string::npos)
      << probe;
  // A refusal goes to the member who asked only.
  out = s.Command(kAlice, kMeeting + "/10002", "user", device + "<video action='decline'/></cmd>");
  // The resource /10002 picks Bob as the receiver, so there is the answer and one push, and Alice
  // gets no copy of her own refusal.
  EXPECT_EQ(out.size(), 2u);
  EXPECT_NE(out[1].find("to='" + kBob + "'"), std::string::npos);
  // Closing gives the place back.
  out = s.Command(kBob, kMeeting, "user", device + "<video action='close'/></cmd>");
  EXPECT_EQ(out.size(), 3u);
  // This same request met a conflict while Bob held position 1. It succeeds now because his close
  // set the position free.
  out = s.Command(kAlice, kMeeting, "user", device + "<video action='open' vid='1'/></cmd>");
  EXPECT_NE(out[0].find("type='result'"), std::string::npos) << out[0];
  // Nobody outside the running meeting reports devices.
  out = s.Command(kEve, kMeeting, "user", device + "<audio action='open'/></cmd>");
  EXPECT_NE(out[0].find("<forbidden"), std::string::npos) << out[0];
}

TEST(MeetingService, ManagersCommandOtherMembersDevicesAndKick) {
  Running s;
  // Bob is no manager.
  auto out = s.Command(kBob, kMeeting + "/10001", "admin",
                       "<cmd var='meeting#device' uid='10001'><audio action='close'/></cmd>");
  EXPECT_NE(out[0].find("<forbidden"), std::string::npos);
  out = s.Command(kAlice, kMeeting + "/10002", "admin",
                  "<cmd var='meeting#device' uid='10002'><audio action='close'/></cmd>");
  // A manager's order goes to the addressed member alone, while a member's report of its own
  // device goes to everyone present.
  EXPECT_EQ(out, (std::vector<std::string>{
                     out[0], Running::Event("10001", kBob, "admin",
                                            "<cmd var='meeting#device' uid='10002'><audio "
                                            "action='close'/></cmd>")}));
  // Every microphone but the named member's.
  out = s.Command(kAlice, kMeeting, "admin",
                  "<cmd var='meeting#device' uid='10001'><audio>closeexcept</audio></cmd>");
  // The exception is 10001, Alice herself, which leaves Bob. He receives an ordinary close without
  // a uid, so his client needs no knowledge of closeexcept.
  EXPECT_EQ(out, (std::vector<std::string>{
                     out[0], Running::Event("10001", kBob, "admin",
                                            "<cmd var='meeting#device'><audio action='close'/>"
                                            "</cmd>")}));
  // A place for a closed camera: the member's client opens it there.
  out = s.Command(kAlice, kMeeting + "/10002", "admin",
                  "<cmd var='meeting#device'><video action='set' layout='layout1' pos='3'/></cmd>");
  // The set order reaches Bob as an open at position 3, with the uid filled in from the address,
  // because the command had none.
  EXPECT_EQ(out, (std::vector<std::string>{
                     out[0], Running::Event("10001", kBob, "admin",
                                            "<cmd var='meeting#device' uid='10002'><video "
                                            "action='open' vid='3'/></cmd>")}));
  // Video positions run from 1 to 4, so 9 is refused and nothing is passed on.
  out = s.Command(kAlice, kMeeting + "/10002", "admin",
                  "<cmd var='meeting#device'><video action='set' layout='layout1' pos='9'/></cmd>");
  EXPECT_NE(out[0].find("<bad-request"), std::string::npos);
  // The owner stays; Bob is sent out of the meeting and its members.
  out = s.Command(kAlice, kMeeting + "/10001", "admin",
                  "<cmd var='meeting#member' uid='10001'><kick/></cmd>");
  EXPECT_NE(out[0].find("<not-allowed"), std::string::npos);
  out = s.Command(kAlice, kMeeting + "/10002", "admin",
                  "<cmd var='meeting#member' uid='10002'><kick/></cmd>");
  const std::string kick = "<cmd var='meeting#member' uid='10002'><kick/></cmd>";
  // Bob has to be told of the kick while he still counts as present. His leaving is announced
  // after that, and only to Alice, who remains.
  EXPECT_EQ(out, (std::vector<std::string>{
                     out[0], Running::Event("10001", kAlice, "admin", kick),
                     Running::Event("10001", kBob, "admin", kick),
                     "<presence type='unavailable' from='1001@meeting.localhost/10002' to='" +
                         kAlice + "'/>"}));
  // A kick ends the membership as well as the presence in the running meeting: of the two members
  // only the owner is left.
  EXPECT_EQ(s.service.meetings().at(1001).members.size(), 1u);
  EXPECT_EQ(s.service.meetings().at(1001).joined.count("10002"), 0u);
}

TEST(MeetingService, LayoutWindowAndScreenShareCommandsReachTheOthers) {
  Running s;
  const std::string layout =
      "<cmd var='meeting#layout'><switch layout='fullscreen' content='whiteboard'/></cmd>";
  auto out = s.Command(kBob, kMeeting, "spokesman", layout);
  // Bob was given the role "spokesman" when the meeting was created, and that is not enough. The
  // right to switch the layout comes from the meeting's spokesman field, which Alice sets next.
  EXPECT_NE(out[0].find("<forbidden"), std::string::npos) << "not yet the spokesman";
  s.Command(kAlice, kMeeting, "admin",
            "<cmd var='meeting#data'><field var='spokesman'>10002</field></cmd>");
  out = s.Command(kBob, kMeeting, "spokesman", layout);
  // The switch goes to Alice only, as Bob's client made it, whereas a device change is also sent
  // back to its author.
  EXPECT_EQ(out, (std::vector<std::string>{out[0],
                                           Running::Event("10002", kAlice, "spokesman", layout)}));
  const std::string probe = s.Ask(kAlice, kMeeting, "get",
                                  "<query xmlns='" + kNs + "#user'><probe type='all'/></query>");
  // The last switch is kept with the meeting and given in the probe, so a member can learn the
  // current layout without having seen the event.
  EXPECT_NE(probe.find("<last layout='fullscreen' content='whiteboard'/>"), std::string::npos)
      << probe;

  const std::string ui = "<cmd var='meeting#ui'><action>page</action><option>2</option></cmd>";
  out = s.Command(kBob, kMeeting, "user", ui);
  EXPECT_EQ(out, (std::vector<std::string>{out[0], Running::Event("10002", kAlice, "user", ui)}));
  // The window command needs both an action and an option; without the option it is refused.
  out = s.Command(kBob, kMeeting, "user", "<cmd var='meeting#ui'><action>page</action></cmd>");
  EXPECT_NE(out[0].find("<bad-request"), std::string::npos);

  const std::string apply = "<cmd var='meeting#screenshare'><apply/></cmd>";
  out = s.Command(kBob, kMeeting, "user", apply);
  EXPECT_EQ(out,
            (std::vector<std::string>{out[0], Running::Event("10002", kAlice, "user", apply)}));
  out = s.Command(kAlice, kMeeting + "/10002", "admin",
                  "<cmd var='meeting#screenshare'><authorize allow='yes'/></cmd>");
  // The event names the member concerned in a to attribute, taken from the resource of the
  // command's address. Both people present receive it, so everyone learns who may share.
  const std::string allowed =
      "<cmd var='meeting#screenshare'><authorize allow='yes' to='10002'/></cmd>";
  EXPECT_EQ(out, (std::vector<std::string>{out[0], Running::Event("10001", kAlice, "admin", allowed),
                                           Running::Event("10001", kBob, "admin", allowed)}));
  out = s.Command(kAlice, kMeeting + "/10002", "admin",
                  "<cmd var='meeting#screenshare'><approve agree='no'/></cmd>");
  // Unlike the authorization, the reply to a request goes only to Bob, and it is passed on without
  // a to attribute.
  EXPECT_EQ(out, (std::vector<std::string>{
                     out[0], Running::Event("10001", kBob, "admin",
                                            "<cmd var='meeting#screenshare'><approve agree='no'/>"
                                            "</cmd>")}));
  // Allowed first and then turned down, Bob ends with the same state a member has on joining, so
  // the later decision is the one that stands.
  EXPECT_EQ(s.service.meetings().at(1001).joined.at("10002").screenshare, "notauthorized");
}

}  // namespace
