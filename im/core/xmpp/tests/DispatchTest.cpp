// Stanza dispatch: IQ tracking, unhandled requests, presence registrations,
// IQ ids.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "OpenClient.h"

namespace xmpptest {
namespace {

// Logged in as 10001@example.org/windows.
struct Open : OpenClient {
  Open() : OpenClient("10001", "windows") {}
};

// Keeps the two ways an IQ can arrive apart: requests come through handleIq, tracked answers
// through handleIqID together with the context number given to trackID. A test can so tell which
// path the client chose.
struct IqRecorder : gloox::IqHandler {
  bool handleIq(gloox::Tag* stanza) override {
    monitor.Update([&] { requests.push_back(stanza->findAttribute("id")); });
    return handles;
  }
  bool handleIqID(gloox::Tag* stanza, int context) override {
    monitor.Update([&] { answers.push_back({stanza->findAttribute("id"), context}); });
    return true;
  }
  Monitor monitor;
  // Returned from handleIq to tell the client whether the request was taken care of.
  bool handles = true;
  std::vector<std::string> requests;
  std::vector<std::pair<std::string, int>> answers;
};

// Sends a tracked "get" (to `to` when given) and returns its id.
std::string SendTrackedGet(Open& open, IqRecorder& recorder, int context,
                           const std::string& to = {}) {
  const std::string id = open.client.getID();
  // Tracking starts before the request goes out, so even an immediate answer finds its tracker.
  open.client.trackID(&recorder, id, context);
  gloox::Tag* iq = new gloox::Tag("iq");
  iq->addAttribute("type", "get");
  iq->addAttribute("id", id);
  // Without `to` the attribute is left off entirely rather than sent empty.
  if (!to.empty()) iq->addAttribute("to", to);
  open.client.send(iq);
  return id;
}

TEST(IqTracking, AnswerReachesTheTrackerOnceWithItsContext) {
  Open open;
  IqRecorder recorder;
  const std::string id = SendTrackedGet(open, recorder, 7, "example.org");
  const std::string answer = "<iq type='result' id='" + id + "' from='example.org'/>";
  // Both copies arrive in one read. The first uses up the tracking, so the second finds no tracker
  // and the recorder holds the single pair {id, 7}.
  open.Receive(answer + answer);
  open.Settle();
  EXPECT_EQ(recorder.answers, (std::vector<std::pair<std::string, int>>{{id, 7}}));
  // The recorder is declared after the client and therefore destroyed before it, so the client
  // must let go of the pointer first.
  open.client.removeIDHandler(&recorder);
}

TEST(IqTracking, AnswerFromAnotherSenderIsIgnored) {
  Open open;
  IqRecorder recorder;
  const std::string id = SendTrackedGet(open, recorder, 1, "svc.example.org");
  // Table of senders that must not be taken for the service.
  for (const std::string from : {"evil.example.org", "", "example.org", "10001@example.org",
                                 "svc.example.org/x", "someone@svc.example.org"}) {
    // The empty entry stands for an answer with no from attribute at all. The request went to
    // another host than the account's own domain, so that counts as a wrong sender too.
    const std::string attr = from.empty() ? "" : " from='" + from + "'";
    open.Receive("<iq type='result' id='" + id + "'" + attr + "/>");
  }
  open.Settle();
  EXPECT_TRUE(recorder.answers.empty());
  // The rejected answers must not have used up the tracking: the real service still gets its
  // answer through with the same id.
  open.Receive("<iq type='result' id='" + id + "' from='svc.example.org'/>");
  open.Settle();
  EXPECT_EQ(recorder.answers.size(), 1u);
  open.client.removeIDHandler(&recorder);
}

TEST(IqTracking, RequestToOwnDomainAcceptsAnAnswerWithoutFrom) {
  Open open;
  IqRecorder recorder;
  const std::string id = SendTrackedGet(open, recorder, 0, "example.org");
  // A missing from is accepted here because the request went to the account's own domain, unlike
  // the request to svc.example.org above.
  open.Receive("<iq type='result' id='" + id + "'/>");
  open.Settle();
  EXPECT_EQ(recorder.answers.size(), 1u);
}

TEST(IqTracking, RemovedTrackerGetsNoLateAnswer) {
  Open open;
  IqRecorder recorder;
  const std::string id = SendTrackedGet(open, recorder, 0);
  // The request is already out when the tracker is removed, so the answer that follows has nobody
  // to go to.
  open.client.removeIDHandler(&recorder);
  open.Receive("<iq type='result' id='" + id + "'/>");
  open.Settle();
  EXPECT_TRUE(recorder.answers.empty());
}

TEST(IqDispatch, UnhandledGetIsAnsweredWithServiceUnavailable) {
  Open open;
  // Two stanzas nobody handles: the get needs an error reply, while the result with an unknown id
  // must be dropped silently, since answering answers could make two sides reply to each other
  // forever.
  open.Receive(
      "<iq type='get' id='q1' from='peer@example.org/r'><query xmlns='urn:unknown'/></iq>"
      "<iq type='result' id='unknown-id' from='example.org'/>");
  open.Settle();
  // Replies may still be queued after Settle, so the output is looked at only once sending has
  // finished.
  ASSERT_TRUE(open.client.waitForSendingCompleted(10000));
  const std::string written = open.connection->Written();
  // The reply goes back to the full address of the requester with the same id, and the unknown
  // query is not repeated in it. The text is compared literally, so the attribute order matters as
  // well.
  EXPECT_NE(written.find("<iq type='error' id='q1' to='peer@example.org/r'><error type='cancel'>"
                         "<service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                         "</error></iq>"),
            std::string::npos);
  EXPECT_EQ(written.find("unknown-id"), std::string::npos);
}

TEST(IqDispatch, NamespaceHandlerGetsRequestsAndSuppressesTheErrorReply) {
  Open open;
  IqRecorder recorder;
  // Registration goes by the namespace of the child element, so the set below matches through its
  // q element.
  open.client.registerIqHandler(&recorder, "urn:test");
  open.Receive("<iq type='set' id='s1' from='example.org'><q xmlns='urn:test'/></iq>");
  open.Settle();
  ASSERT_TRUE(open.client.waitForSendingCompleted(10000));
  EXPECT_EQ(recorder.requests, std::vector<std::string>{"s1"});
  EXPECT_EQ(open.connection->Written().find("service-unavailable"), std::string::npos);
  open.client.removeIqHandler("urn:test");
}

struct PresenceRecorder : gloox::PresenceHandler {
  void handlePresence(gloox::Tag* stanza) override {
    monitor.Update([&] { from.push_back(stanza->findAttribute("from")); });
  }
  Monitor monitor;
  std::vector<std::string> from;
};

TEST(PresenceDispatch, HostRegistrationCoversEveryAddressOnTheHost) {
  Open open;
  PresenceRecorder meeting, alice, general;
  open.client.registerPresenceHandler(gloox::JID("meeting.example.org"), &meeting);
  open.client.registerPresenceHandler(gloox::JID("alice@example.org"), &alice);
  open.client.registerPresenceHandler(&general);
  open.Receive(
      "<presence from='room1@meeting.example.org/bob'/>"
      "<presence from='meeting.example.org'/>"
      "<presence from='alice@example.org/windows'/>"
      "<presence from='bob@example.org/windows'/>");
  open.Settle();
  EXPECT_EQ(meeting.from,
            (std::vector<std::string>{"room1@meeting.example.org/bob", "meeting.example.org"}));
  EXPECT_EQ(alice.from, std::vector<std::string>{"alice@example.org/windows"});
  // Only the contact without a registration of its own reaches the general
  // handlers; a user registration never captures other users of its domain.
  EXPECT_EQ(general.from, std::vector<std::string>{"bob@example.org/windows"});
  // No handler is named here, so the registration is removed by its address alone.
  open.client.removePresenceHandler(gloox::JID("meeting.example.org"), nullptr);
  open.client.removePresenceHandler(gloox::JID("alice@example.org"), &alice);
  open.client.removePresenceHandler(&general);
}

TEST(StreamVersion, Table) {
  // The major number decides: 0.9 and 1.0 pass, 2.0 does not. A missing minor part ("1") or major
  // part (".5") is tolerated, but an entirely empty version is refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false}, {"1.0", true}, {"0.9", true}, {"2.0", false}, {"1", true}, {".5", true}};
  for (const auto& [version, accepted] : cases) {
    EXPECT_EQ(gloox::ClientBase::checkStreamVersion(version), accepted) << version;
  }
}

TEST(IqId, FormatIsUidAndEightLowercaseHexDigits) {
  im::IMClient client("example.org");
  // regex_match has to cover the whole id, so each has exactly 11 characters and small values keep
  // their leading zeros.
  const std::regex format("uid[0-9a-f]{8}");
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(std::regex_match(client.getID(), format));
}

TEST(IqId, UniqueAcrossThreads) {
  im::IMClient client("example.org");
  // Each thread fills its own list, so the lists need no lock and getID is the only thing shared.
  // The outer vector has its full size from the start, which keeps the captured references valid.
  std::vector<std::vector<std::string>> ids(8);
  std::vector<std::thread> threads;
  for (auto& list : ids) {
    threads.emplace_back([&client, &list] {
      for (int i = 0; i < 5000; ++i) list.push_back(client.getID());
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  // A set drops duplicates, so a single id handed out twice would leave fewer than 40,000 entries.
  EXPECT_EQ(all.size(), 8u * 5000u);
}

TEST(IqId, ConsecutiveIdsAreNotSequential) {
  im::IMClient client("example.org");
  // Skips the "uid" prefix and reads the eight hex digits, which fit in 32 bits.
  const auto value = [](const std::string& id) { return std::stoul(id.substr(3), nullptr, 16); };
  int steps_of_one = 0;
  uint32_t previous = static_cast<uint32_t>(value(client.getID()));
  for (int i = 0; i < 100; ++i) {
    const uint32_t next = static_cast<uint32_t>(value(client.getID()));
    // Unsigned subtraction wraps, so a step from ffffffff to 00000000 also counts as one.
    if (next - previous == 1) ++steps_of_one;
    previous = next;
  }
  // A plain counter would score 100 here. A few steps of one are allowed because unrelated values
  // can be neighbours by chance.
  EXPECT_LT(steps_of_one, 5);
}

TEST(Statistics, StanzasAreCountedByKind) {
  Open open;
  // The subscribe presence must raise the s10n count only, which is why the presence count stays
  // at 1 although two presence stanzas arrive.
  open.Receive(
      "<message from='a@example.org'/><presence from='a@example.org'/>"
      "<presence type='subscribe' from='b@example.org'/>");
  open.Settle();
  const auto stats = open.client.getStatistics();
  EXPECT_EQ(stats.messageStanzasReceived, 1);
  EXPECT_EQ(stats.presenceStanzasReceived, 1);
  EXPECT_EQ(stats.s10nStanzasReceived, 1);
}

}  // namespace
}  // namespace xmpptest
