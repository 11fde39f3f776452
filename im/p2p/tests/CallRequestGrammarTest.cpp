// Ten thousand call requests made from a grammar of right and wrong parts
// (profiles, call ids, actions, joiners, candidates, session ids, stray
// children and attributes), from members and strangers, between the call
// operations: nothing crashes, and the call's state keeps its rules.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CallTestSupport.h"
#include "P2PBase.h"

namespace p2p {
namespace {

// Builds random XML text for call requests and feeds each one, parsed, to a single P2PBase object
// that lives through the whole run, so a request meets whatever state the earlier ones left.
// Grammar nests its pieces from attributes up to the si element, drawing every choice from one
// seeded generator. The test loop draws from that same generator for senders and user operations,
// so one more draw anywhere shifts everything after it. After each request the loop compares the
// call's state, members and id with its rules.
constexpr char kProfile[] = "http://jabber.org/protocol/si/profile/VoiceSession";

class Grammar {
 public:
  explicit Grammar(uint32_t seed) : random_(seed) {}

  // Needs a non-empty list: with size 0 the upper bound size() - 1 would wrap round to a huge
  // index. The result refers into `choices`, so a caller passing a temporary list has to copy or
  // use it within the same expression.
  template <class T>
  const T& Pick(const std::vector<T>& choices) {
    return choices[std::uniform_int_distribution<size_t>(0, choices.size() - 1)(random_)];
  }
  // Draws 0 to 99, so Chance(15) holds for 0..14, 15 draws in 100.
  bool Chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random_) < percent; }

  // The texts go into the XML unescaped, so each must already be well-formed there: markup
  // characters appear only as entities, and an apostrophe would end the attribute value early.
  // Several sit just past a limit, such as 2147483648, one more than a signed 32-bit integer
  // holds, or port 65536.
  std::string Text() {
    static const std::vector<std::string> texts = {"",
                                                   "0",
                                                   "-1",
                                                   "2147483648",
                                                   "99999999999",
                                                   "x",
                                                   "c1",
                                                   "c2",
                                                   "10001@localhost",
                                                   "20002@localhost",
                                                   "30003@localhost/pc",
                                                   "@",
                                                   "/",
                                                   "a@b/c/d",
                                                   std::string(300, 'z'),
                                                   "&amp;&lt;",
                                                   "\xE4\xBD\xA0\xE5\xA5\xBD",
                                                   "waiting",
                                                   "connected",
                                                   "127.0.0.1:5000",
                                                   "0.0.0.0:1",
                                                   "256.1.1.1:9",
                                                   "1.2.3.4:",
                                                   ":80",
                                                   "1.2.3.4:65536",
                                                   "voicertp",
                                                   "voicertcp"};
    return Pick(texts);
  }

  std::string Attribute(const std::string& name) {
    // Leaves the attribute out altogether, which a handler may see differently from the empty
    // value that Text() can also give.
    if (Chance(15)) return "";
    return " " + name + "='" + Text() + "'";
  }

  std::string Joiner() {
    return "<joiner" + Attribute("jid") + Attribute("status") +
           (Chance(10) ? "><x/></joiner>" : "/>");
  }

  std::string Media() {
    static const std::vector<std::string> actions = {"invite", "cancel",    "adduser",   "deluser",
                                                     "status", "candidate", "sessionid", "ucmd",
                                                     "",       "INVITE",    "nothing"};
    std::string ns =
        Chance(90) ? kProfile : Pick(std::vector<std::string>{"", "urn:x", "jabber:client"});
    std::string media = "<media xmlns='" + ns + "'";
    if (Chance(95)) media += " action='" + Pick(actions) + "'";
    // Each attribute passes two draws, here and in Attribute, so it is present in about 34 of 100
    // elements (0.40 * 0.85).
    for (const char* name : {"sessiontype", "type", "address", "protocol", "sid", "stype"}) {
      if (Chance(40)) media += Attribute(name);
    }
    media += ">";
    const int children = std::uniform_int_distribution<int>(0, 4)(random_);
    for (int i = 0; i < children; ++i) {
      // Two of the five values give a joiner, making it the most frequent child.
      switch (std::uniform_int_distribution<int>(0, 4)(random_)) {
        case 0:
        case 1:
          media += Joiner();
          break;
        case 2:
          media += "<needreply/>";
          break;
        case 3:
          media += "<usermsg>" + Text() + "</usermsg>";
          break;
        default:
          media += "<x xmlns='jabber:x:data' type='submit'><field var='cmd'><value>" + Text() +
                   "</value></field></x>";
      }
    }
    return media + "</media>";
  }

  std::string Si() {
    std::string profile = Chance(85) ? kProfile : Text();
    std::string si =
        "<si xmlns='http://jabber.org/protocol/si'" +
        (Chance(90) ? " id='" + Pick(std::vector<std::string>{"c1", "c2", "", "c1 "}) + "'"
                    : std::string()) +
        " profile='" + profile + "'>";
    // The two draws are independent, so an si can hold no media element (about 7.6 in 100: 0.08 *
    // 0.95), one or two.
    if (Chance(92)) si += Media();
    if (Chance(5)) si += Media();
    return si + "</si>";
  }

  // Public because the test loop draws from it directly.
  std::mt19937 random_;
};

TEST(CallRequestGrammar, TenThousandRequestsKeepTheCallsRules) {
  calltest::RecordingClient client;
  P2PBase call(kProfile, &client, [] { return true; });
  Grammar grammar(20261218);
  const std::vector<std::string> senders = {"20002@localhost/pc", "30003@localhost/phone",
                                            "40004@localhost/pc", "10001@localhost/other"};
  const im::UID own("10001@localhost");
  int taken = 0;
  // Values 0 to 3 of 20 act, so about one round in five has a user operation before its request.
  for (int i = 0; i < 10000; ++i) {
    // Now and then the user acts.
    switch (std::uniform_int_distribution<int>(0, 19)(grammar.random_)) {
      case 0:
        // The id "c1" can collide with ids the grammar sends; with an empty one, the check below
        // still wants a non-empty call id if the call leaves idle.
        call.Invite(im::UID(grammar.Pick(senders)), grammar.Chance(50) ? "c1" : "", "");
        break;
      case 1:
        call.Accept();
        break;
      case 2:
        call.Hangup();
        break;
      case 3:
        call.Refuse(u"no");
        break;
      default:
        break;
    }
    const std::string from = grammar.Pick(senders);
    std::unique_ptr<gloox::Tag> stanza =
        calltest::Parse("<iq type='set' from='" + from + "' id='r" + std::to_string(i) + "'>" +
                        grammar.Si() + "</iq>");
    // Stops the test on text that did not parse, since the stanza is dereferenced below; the
    // streamed `i` names the failing round.
    ASSERT_TRUE(stanza) << i;
    // Taken after the user's operation and before the request, so that a difference found later
    // comes from the request alone.
    const CallState before = call.state();
    const auto members_before = call.members();
    const bool was_member = members_before.count(im::UID(from)) != 0;
    const bool handled = call.handleIq(im::UID(from), stanza->findChild("si"), "r1");
    // Counts the requests handleIq accepted, for the check after the loop.
    taken += handled ? 1 : 0;

    const auto members = call.members();
    // One of the senders has the same user name under another resource, and its requests must not
    // bring the own address into the members either.
    EXPECT_EQ(members.count(own), 0u) << i;
    if (call.state() == CallState::kIdle) {
      EXPECT_TRUE(members.empty()) << i;
      EXPECT_EQ(call.call_id(), "") << i;
    } else {
      EXPECT_NE(call.call_id(), "") << i;
    }
    // A stranger's request other than an invitation changes nothing.
    gloox::Tag* media =
        stanza->findChild("si") ? stanza->findChild("si")->findChild("media") : nullptr;
    // Only the first media element and the exact lower-case word count, so a stranger's "INVITE"
    // must be refused. An "invite" under a wrong profile or namespace is exempt from the check as
    // well.
    const bool invite = media != nullptr && media->findAttribute("action") == "invite";
    if (!was_member && !invite) {
      EXPECT_FALSE(handled) << i;
      EXPECT_EQ(call.state(), before) << i;
      EXPECT_EQ(members, members_before) << i;
    }
    client.Take();
  }
  // The grammar reaches the handlers, not only the refusals.
  EXPECT_GT(taken, 100);
}

}  // namespace
}  // namespace p2p
