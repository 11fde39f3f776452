// Voice calls between two call objects in one process: their requests go
// through a wire that hands each stanza to the other side on its own
// thread (as the XMPP parse thread would), their media through real
// peer-to-peer sessions on loopback and two media engines on manual clocks.
#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CallLoopback.h"
#include "CallTestSupport.h"
#include "P2PManagerImpl.h"
#include "P2PVoiceImpl.h"
#include "RelayHost.h"
#include "media/EngineHost.h"
#include "net/base/BaseSingletonAllocator.h"
#include "net/transport/TransportContext.h"
#include "network/session/SessionContext.h"
#include "network/session/SessionEntry.h"
#include "testsupport/Monitor.h"
#include "testsupport/StunServer.h"
#include "xmpp/IMClient.h"

namespace p2p {
namespace {

using calltest::SecondSideChannels;
using calltest::Wire;
using calltest::WiredClient;

using network::transport::TransportContext;

// Every call event as one line.
class Events : public P2PCallback {
 public:
  void OnInvite(bool video, const im::UID& from, bool with_video) override {
    Add("invite " + Kind(video) + from.UserName() + (with_video ? " video" : ""));
  }
  void OnCancel(bool video) override { Add("cancel " + Kind(video)); }
  void OnAnsweredElsewhere(bool video) override { Add("answered-elsewhere " + Kind(video)); }
  void OnAccept(bool video, const im::UID& peer) override {
    Add("accept " + Kind(video) + peer.UserName());
  }
  void OnRefuse(bool video, const im::UID& peer, std::u16string reason) override {
    Add("refuse " + Kind(video) + peer.UserName() + " " +
        std::string(reason.begin(), reason.end()));
  }
  void OnAddUser(bool, const im::UID& from) override { Add("adduser " + from.UserName()); }
  void OnConnectFailed(bool video, const im::UID& user) override {
    Add("failed " + Kind(video) + user.UserName());
  }
  void OnConnectionLost(bool, const im::UID& user) override { Add("lost " + user.UserName()); }
  void OnStatus(bool, const im::UID& from) override { Add("status " + from.UserName()); }
  void OnUserCommand(const im::UID&, std::string,
                     const std::map<std::string, std::string>&) override {}
  void QueryRenderWindow(const im::UID&, ui::HWND*, int*, float*, float*, float*, float*) override {
  }
  void OnConnected(const im::UID& peer, bool video, bool writable) override {
    if (writable) Add("connected " + Kind(video) + peer.UserName());
  }

  bool WaitFor(const std::string& line) {
    return monitor.WaitFor(
        [&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); },
        std::chrono::seconds(60));
  }
  std::vector<std::string> Lines() {
    return monitor.Read([&] { return lines; });
  }

  testsupport::Monitor monitor;
  std::vector<std::string> lines;  // monitor

 private:
  static std::string Kind(bool video) { return video ? "video " : "voice "; }
  void Add(std::string line) {
    monitor.Update([&] { lines.push_back(std::move(line)); });
  }
};

// One user of the call: client, call object, engine and session manager.
struct Side {
  Side(Wire* wire, const std::string& user, bool second)
      : client(wire, user), engine(engine::CreateEngine(engine::ManualClock(second ? 660 : 440))) {
    if (second) manager.SetChannelMaker(SecondSideChannels());
    CallMedia media;
    media.voice_sessions = &handle;
    media.engine = engine->GetWrapper();
    media.engine_interface = engine->GetInterface();
    call = std::make_unique<P2PVoiceImpl>(
        kVoiceProfile, &client, [] { return true; }, media);
    EXPECT_EQ(call->Run(), 0);
    EXPECT_EQ(call->AddCallback(&events), 0);
    EXPECT_EQ(call->AddCallback(&events), 6);
  }
  ~Side() {
    call->RemoveCallback(&events);
    call.reset();
  }
  // Bytes the peer's voice session sent and received.
  std::pair<int, int> Traffic(const im::UID& peer) {
    int sent = 0, received = 0;
    if (SessionTransport* transport = call->TransportOf(peer))
      transport->GetTraffic(&sent, &received);
    return {sent, received};
  }

  WiredClient client;
  std::unique_ptr<engine::Engine> engine;
  network::session::VoiceSessionManager manager;
  network::session::SessionManagerHandle handle{&manager};
  Events events;
  std::unique_ptr<P2PVoiceImpl> call;
};

class VoiceCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    network::base::BaseSingletonAllocator::SetAdapterProvider([] {
      return std::optional<std::vector<network::base::AdapterInfo>>(
          {{"qv-test", "127.0.0.1", "", false}});
    });
    ASSERT_TRUE(network::session::InitializeNetwork());
    network::transport::UpnpSettings quiet;
    quiet.adapters = [] {
      return std::optional<std::vector<network::base::AdapterInfo>>(
          {{"wan", "198.51.100.9", "198.51.100.1", false}});
    };
    TransportContext::SetUpnpSettings(quiet);
    network::session::SetLocalJID("10001@localhost/pc");
    alice = std::make_unique<Side>(&wire, "10001", false);
    bob = std::make_unique<Side>(&wire, "20002", true);
    alice->client.Connect(bob->call.get());
    bob->client.Connect(alice->call.get());
  }
  void TearDown() override {
    // A call that went wrong shows what each side heard and what crossed
    // the wire, in order.
    if (HasFailure()) {
      for (const auto& [name, side] : {std::pair{"alice", alice.get()}, {"bob", bob.get()}}) {
        for (const std::string& line : side->events.Lines()) std::cerr << name << ": " << line << "\n";
      }
      for (const std::string& line : wire.Seen()) std::cerr << "wire: " << line << "\n";
    }
    // What the call objects say as they go reaches nobody.
    alice->client.Connect(nullptr);
    bob->client.Connect(nullptr);
    wire.Drain();
    alice.reset();
    bob.reset();
    network::session::ShutdownNetwork();
  }

  const im::UID alice_id{"10001@localhost"};
  const im::UID bob_id{"20002@localhost"};
  Wire wire;
  std::unique_ptr<Side> alice, bob;
};

TEST_F(VoiceCallTest, AnAcceptedCallCarriesVoiceBothWaysUntilHangUp) {
  ASSERT_EQ(alice->call->Invite(bob_id, ""), 0);
  ASSERT_TRUE(bob->events.WaitFor("invite voice 10001"));
  EXPECT_EQ(bob->call->state(), CallState::kInvited);
  // Settings before any media: 4.
  EXPECT_EQ(bob->call->VoiceSetting1(alice_id, 1), 4);
  ASSERT_EQ(bob->call->Accept(), 0);
  ASSERT_TRUE(alice->events.WaitFor("accept voice 20002"));
  ASSERT_TRUE(alice->events.WaitFor("connected voice 20002"));
  ASSERT_TRUE(bob->events.WaitFor("connected voice 10001"));
  ASSERT_NE(alice->call->TransportOf(bob_id), nullptr);
  ASSERT_NE(bob->call->TransportOf(alice_id), nullptr);
  EXPECT_EQ(alice->call->VoiceSetting1(bob_id, 1), 0);

  // Both engines send their tone; each side receives the other's packets.
  const auto start = std::chrono::steady_clock::now();
  while (alice->Traffic(bob_id).second < 2000 || bob->Traffic(alice_id).second < 2000) {
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    alice->engine->Step();
    bob->engine->Step();
    std::this_thread::yield();
  }
  EXPECT_GT(alice->engine->SentVoicePackets(alice->call->TransportOf(bob_id)->GetChannel()), 0);

  // Bob hangs up: Alice hears that he left and the call ends on both sides.
  ASSERT_EQ(bob->call->Hangup(), 0);
  ASSERT_TRUE(alice->events.WaitFor("failed voice 20002"));
  ASSERT_TRUE(wire.Drain());
  EXPECT_EQ(alice->call->state(), CallState::kIdle);
  EXPECT_EQ(bob->call->state(), CallState::kIdle);
  EXPECT_EQ(alice->call->TransportOf(bob_id), nullptr);
  EXPECT_FALSE(bob->call->HasEntry(alice_id));
  EXPECT_EQ(bob->call->Hangup(), -1);
  EXPECT_EQ(alice->manager.size(), 0u);
  EXPECT_EQ(bob->manager.size(), 0u);
}

// The callee makes its session and sends its candidates before the
// caller hears the session id that goes with them: the caller keeps them
// until its own session exists (each is offered once), and the call
// connects.
TEST_F(VoiceCallTest, CandidatesThatComeBeforeTheSessionIdAreKept) {
  wire.Hold(alice->call.get(), "sessionid");
  ASSERT_EQ(alice->call->Invite(bob_id, ""), 0);
  ASSERT_TRUE(bob->events.WaitFor("invite voice 10001"));
  ASSERT_EQ(bob->call->Accept(), 0);
  auto to_alice = [](const char* channel) {
    return [channel](const std::string& xml) {
      return xml.find("candidate") != std::string::npos &&
             xml.find("10001@localhost") != std::string::npos &&
             xml.find(channel) != std::string::npos;
    };
  };
  ASSERT_TRUE(wire.WaitForStanza(to_alice("rtp")));
  ASSERT_TRUE(wire.WaitForStanza(to_alice("rtcp")));
  EXPECT_EQ(alice->call->TransportOf(bob_id), nullptr);
  wire.Release();
  ASSERT_TRUE(alice->events.WaitFor("connected voice 20002"));
  ASSERT_TRUE(bob->events.WaitFor("connected voice 10001"));
  ASSERT_EQ(bob->call->Hangup(), 0);
  ASSERT_TRUE(alice->events.WaitFor("failed voice 20002"));
  ASSERT_TRUE(wire.Drain());
}

TEST_F(VoiceCallTest, RefusedBusyAndCancelledInvitations) {
  // Refused with a reason.
  ASSERT_EQ(alice->call->Invite(bob_id, "call-1"), 0);
  ASSERT_TRUE(bob->events.WaitFor("invite voice 10001"));
  ASSERT_EQ(bob->call->Refuse(u"later"), 0);
  ASSERT_TRUE(alice->events.WaitFor("refuse voice 20002 later"));
  ASSERT_TRUE(wire.Drain());
  EXPECT_EQ(alice->call->state(), CallState::kIdle);
  EXPECT_EQ(bob->call->Refuse(u""), 4);

  // Cancelled before the answer.
  ASSERT_EQ(alice->call->Invite(bob_id, "call-2"), 0);
  ASSERT_TRUE(wire.Drain());
  ASSERT_EQ(alice->call->Cancel(bob_id), 0);
  ASSERT_TRUE(bob->events.WaitFor("cancel voice "));
  ASSERT_TRUE(wire.Drain());
  EXPECT_EQ(bob->call->state(), CallState::kIdle);
  EXPECT_EQ(bob->call->Accept(), 4);

  // Busy: Bob has an invitation pending (his own call to Alice); Alice's
  // invitation gets the busy refusal and Bob hears nothing of it.
  ASSERT_EQ(bob->call->Invite(alice_id, "call-3"), 0);
  ASSERT_TRUE(alice->events.WaitFor("invite voice 20002"));
  const size_t bob_events = bob->events.Lines().size();
  EXPECT_EQ(alice->call->Invite(bob_id, "call-4"), 4);  // Alice is invited herself
  ASSERT_EQ(alice->call->Refuse(u"busy"), 0);
  ASSERT_TRUE(bob->events.WaitFor("refuse voice 10001 busy"));
  EXPECT_EQ(bob->events.Lines().size(), bob_events + 1);

  // A pending invitation dropped on log-out: a later one is answered normally.
  ASSERT_EQ(bob->call->Invite(alice_id, "call-5"), 0);
  ASSERT_TRUE(wire.Drain());
  EXPECT_EQ(alice->call->state(), CallState::kInvited);
  alice->call->DropPendingInvitation();
  EXPECT_EQ(alice->call->state(), CallState::kIdle);
}

// The session-id exchange on the answering side, its requests recorded.
TEST_F(VoiceCallTest, TheAnsweringSideTakesTheLargerSessionId) {
  struct Row {
    int asked;
    int local_next;
    int used;
  };
  for (const Row& row : {Row{5, 300, 300}, Row{900, 300, 900}}) {
    SCOPED_TRACE(row.asked);
    network::session::VoiceSessionManager ids;
    for (int i = 1; i < row.local_next; ++i) ids.NewSessionId();
    ids.SetChannelMaker(SecondSideChannels());
    network::session::SessionManagerHandle handle{&ids};
    CallMedia media;
    media.voice_sessions = &handle;
    media.engine = bob->engine->GetWrapper();
    calltest::RecordingClient client("20002");
    P2PVoiceImpl answering(
        kVoiceProfile, &client, [] { return true; }, media);
    ASSERT_EQ(answering.Run(), 0);
    auto request = [&](const std::string& media_xml) {
      std::unique_ptr<gloox::Tag> iq = calltest::Parse(
          "<iq type='set' from='10001@localhost/pc' id='r1'><si xmlns='" +
          std::string(kSiNamespace) + "' id='ids' profile='" + kVoiceProfile + "'><media xmlns='" +
          kVoiceProfile + "' " + media_xml + "</media></si></iq>");
      return answering.handleIq(alice_id, iq->findChild("si"), "r1");
    };
    ASSERT_TRUE(request("action='invite'>"));
    ASSERT_EQ(answering.Accept(), 0);
    EXPECT_EQ(answering.VoiceSetting1(alice_id, 1), 4);  // no media yet
    client.Take();
    // A candidate before the transport exists is dropped; a video id is not ours.
    EXPECT_TRUE(
        request("action='candidate' sessiontype='voicertp' type='1' "
                "address='127.0.0.1:5000' protocol='1'>"));
    EXPECT_TRUE(request("action='sessionid' sid='7' stype='video'><needreply/>"));
    EXPECT_EQ(answering.TransportOf(alice_id), nullptr);
    EXPECT_TRUE(client.Take().empty());

    ASSERT_TRUE(request("action='sessionid' sid='" + std::to_string(row.asked) +
                        "' stype='voice'><needreply/>"));
    EXPECT_NE(answering.TransportOf(alice_id), nullptr);
    // The answer (its candidates may follow at once).
    std::vector<std::string> answers;
    for (const std::string& stanza : client.Take()) {
      if (stanza.find("action='sessionid'") != std::string::npos) answers.push_back(stanza);
    }
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].find("action='sessionid' sid='" + std::to_string(row.used) +
                              "' stype='voice'/>"),
              std::string::npos)
        << answers[0];
    network::session::SessionKey key;
    key.name = alice_id.ToString();
    key.local_jid = "10001@localhost/pc";
    key.SetId(row.used);
    EXPECT_NE(ids.Find(key), nullptr);
    EXPECT_EQ(answering.Hangup(), 0);
    EXPECT_EQ(ids.size(), 0u);
  }
}

// The inviter's session-id request may arrive while Accept is still
// returning (here: from inside the sending of the answer).
TEST_F(VoiceCallTest, ASessionIdRequestRightBehindTheAcceptFindsTheEntry) {
  class Answering : public calltest::RecordingClient {
   public:
    Answering() : RecordingClient("20002") {}
    void send(gloox::Tag* tag) override {
      const bool accept = tag->findAttribute("type") == "result";
      RecordingClient::send(tag);
      if (accept && call != nullptr) {
        std::unique_ptr<gloox::Tag> iq = calltest::Parse(
            "<iq type='set' from='10001@localhost/pc' id='s1'><si xmlns='" +
            std::string(kSiNamespace) + "' id='c1' profile='" + kVoiceProfile + "'><media xmlns='" +
            kVoiceProfile +
            "' action='sessionid' sid='4' stype='voice'><needreply/></media></si></iq>");
        call->handleIq(im::UID("10001@localhost/pc"), iq->findChild("si"), "s1");
      }
    }
    P2PVoiceImpl* call = nullptr;
  } client;
  network::session::VoiceSessionManager ids;
  ids.SetChannelMaker(SecondSideChannels());
  network::session::SessionManagerHandle handle{&ids};
  CallMedia media;
  media.voice_sessions = &handle;
  media.engine = bob->engine->GetWrapper();
  P2PVoiceImpl answering(
      kVoiceProfile, &client, [] { return true; }, media);
  ASSERT_EQ(answering.Run(), 0);
  client.call = &answering;
  std::unique_ptr<gloox::Tag> invite =
      calltest::Parse("<iq type='set' from='10001@localhost/pc' id='r1'><si xmlns='" +
                      std::string(kSiNamespace) + "' id='c1' profile='" + kVoiceProfile +
                      "'><media xmlns='" + kVoiceProfile + "' action='invite'/></si></iq>");
  ASSERT_TRUE(answering.handleIq(alice_id, invite->findChild("si"), "r1"));
  ASSERT_EQ(answering.Accept(), 0);
  EXPECT_NE(answering.TransportOf(alice_id), nullptr);
  client.call = nullptr;
  EXPECT_EQ(answering.Hangup(), 0);
}

// The STUN server the directory names (coturn on loopback) reaches the
// transport: the call's channels offer the address it reports.
TEST_F(VoiceCallTest, TheDirectorysStunServerGivesTheCallItsStunCandidates) {
  testsupport::StunServer stun;
  P2PManagerImpl directory(&alice->client, "stun.localhost", "turn.localhost", [] { return true; });
  std::unique_ptr<gloox::Tag> answer = calltest::Parse(
      "<iq type='result' from='stun.localhost' id='a'><query "
      "xmlns='http://jabber.org/protocol/disco#items'><item ip='127.0.0.1' port='" +
      std::to_string(stun.port()) + "'/></query></iq>");
  directory.handleIqID(answer.get(), P2PManagerImpl::kStunContext);
  network::session::StartTransport();
  ASSERT_EQ(TransportContext::GetStunServer(),
            network::base::SocketAddress("127.0.0.1", stun.port()));

  ASSERT_EQ(alice->call->Invite(bob_id, ""), 0);
  ASSERT_TRUE(bob->events.WaitFor("invite voice 10001"));
  ASSERT_EQ(bob->call->Accept(), 0);
  ASSERT_TRUE(alice->events.WaitFor("connected voice 20002"));
  // The STUN answer may come after the channels are writable on loopback.
  EXPECT_TRUE(wire.WaitForStanza([](const std::string& xml) {
    return xml.find("action='candidate'") != std::string::npos &&
           xml.find("type='2'") != std::string::npos;
  })) << stun.Log();
  EXPECT_EQ(alice->call->Hangup(), 0);
}

// Peers whose own and public addresses never reach each other (only relay
// candidates cross the wire): the relay that the TURN directory names
// carries the call, and voice flows both ways through it.
TEST_F(VoiceCallTest, PeersThatReachEachOtherOnlyThroughTheRelayTalkThroughIt) {
  testsupport::StunServer stun;
  quorvane::relay::RelayHost relay;
  ASSERT_NE(relay.address().port(), 0);
  P2PManagerImpl directory(&alice->client, "stun.localhost", "turn.localhost", [] { return true; });
  std::unique_ptr<gloox::Tag> stun_answer = calltest::Parse(
      "<iq type='result' from='stun.localhost' id='a'><query "
      "xmlns='http://jabber.org/protocol/disco#items'><item ip='127.0.0.1' port='" +
      std::to_string(stun.port()) + "'/></query></iq>");
  directory.handleIqID(stun_answer.get(), P2PManagerImpl::kStunContext);
  std::unique_ptr<gloox::Tag> turn_answer = calltest::Parse(
      "<iq type='result' from='turn.localhost' id='b'><query "
      "xmlns='http://jabber.org/protocol/disco#items'><item ip='127.0.0.1' port='" +
      std::to_string(relay.address().port()) + "' isp='ChinaTelecom'/></query></iq>");
  directory.handleIqID(turn_answer.get(), P2PManagerImpl::kTurnContext);
  network::session::StartTransport();
  ASSERT_EQ(TransportContext::GetUdpRelayServer(), relay.address());

  wire.DropWhere([](const std::string& xml) {
    return xml.find("action='candidate'") != std::string::npos &&
           xml.find("type='5'") == std::string::npos;
  });
  // Two calls one after the other: the second finds the relay ports of
  // the first.
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    const size_t relayed_before = relay.server().relayed();
    alice->events.monitor.Update([&] { alice->events.lines.clear(); });
    bob->events.monitor.Update([&] { bob->events.lines.clear(); });
    ASSERT_EQ(alice->call->Invite(bob_id, ""), 0);
    ASSERT_TRUE(bob->events.WaitFor("invite voice 10001"));
    ASSERT_EQ(bob->call->Accept(), 0);
    ASSERT_TRUE(alice->events.WaitFor("connected voice 20002"));
    ASSERT_TRUE(bob->events.WaitFor("connected voice 10001"));
    const auto start = std::chrono::steady_clock::now();
    while (alice->Traffic(bob_id).second < 2000 || bob->Traffic(alice_id).second < 2000) {
      ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
      alice->engine->Step();
      bob->engine->Step();
      std::this_thread::yield();
    }
    // The relay carried the media.
    EXPECT_GT(relay.server().relayed(), relayed_before);
    EXPECT_EQ(alice->call->Hangup(), 0);
    ASSERT_TRUE(bob->events.WaitFor("failed voice 10001"));
    ASSERT_TRUE(wire.Drain());
  }
  // Every candidate that crossed was a relay candidate.
  size_t candidates = 0;
  for (const std::string& line : wire.Seen()) candidates += line.ends_with(" candidate");
  EXPECT_GT(candidates, 0u);
}

}  // namespace
}  // namespace p2p
