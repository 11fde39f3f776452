// The P2P manager: start and stop, routing of stream-initiation requests,
// the STUN and TURN directories' answers, and pending invitations dropped
// on log-out and when the inviter goes offline.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CallTestSupport.h"
#include "P2PManagerImpl.h"
#include "imcore/Protocol.h"
#include "media/EngineHost.h"
#include "net/base/BaseSingletonAllocator.h"
#include "net/transport/RelayerManager.h"
#include "net/transport/TransportContext.h"
#include "network/session/SessionEntry.h"

namespace p2p {
namespace {

using network::base::SocketAddress;
using network::transport::TransportContext;

// An engine interface whose start can be refused.
class Startable : public engine::Interface {
 public:
  explicit Startable(int result) : result_(result) {}
  int Initialize() override { return result_; }
  // This step succeeds every time, so a refused start can come only from Initialize.
  int Activate() override { return 0; }
  int Terminate() override {
    // Counted so that a test can tell one termination from two: stopping a stopped manager must
    // leave this at 1.
    ++terminated;
    return 0;
  }
  int TransportReleased() override { return 0; }
  engine::DeviceSettings* GetDeviceSettings() override { return nullptr; }
  void ReleaseDeviceSettings() override {}
  int terminated = 0;

 private:
  int result_;
};

// Each test gets the network layer started on loopback, with a real session manager and engine
// wrapper behind a manager whose engine start the test controls. Managers are locals of the test
// bodies, so they are gone before TearDown shuts the network down.
class P2PManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Replaced before the network starts, so that the adapters of the machine running the test
    // play no part.
    network::base::BaseSingletonAllocator::SetAdapterProvider([] {
      return std::optional<std::vector<network::base::AdapterInfo>>(
          {{"qv-test", "127.0.0.1", "", false}});
    });
    ASSERT_TRUE(network::session::InitializeNetwork());
  }
  void TearDown() override { network::session::ShutdownNetwork(); }

  // The wrapper comes from the fixture's engine, while start and stop go to the interface passed
  // in. The manager gets a plain pointer to it, so a test declares its Startable before the
  // manager: locals are destroyed in reverse order and the engine outlives its user.
  std::unique_ptr<P2PManagerImpl> Make(engine::Interface* engine) {
    CallMedia media;
    media.voice_sessions = &handle;
    media.engine = wrapper->GetWrapper();
    media.engine_interface = engine;
    return std::make_unique<P2PManagerImpl>(
        &client, "stun.localhost", "turn.localhost", [] { return true; }, media);
  }
  // The parsed stanza lives only until handleIq returns; the result tells whether a call object
  // took the request.
  bool Route(P2PManagerImpl& manager, const std::string& xml) {
    std::unique_ptr<gloox::Tag> stanza = calltest::Parse(xml);
    return manager.handleIq(stanza.get());
  }
  // The profile goes into both the si tag and the namespace of the media tag. The ids are fixed,
  // so two invitations differ only in sender, profile and type.
  static std::string Invite(const std::string& from, const std::string& profile,
                            const std::string& type = "set") {
    return "<iq type='" + type + "' from='" + from + "' id='r1'><si xmlns='" +
           std::string(kSiNamespace) + "' id='c1' profile='" + profile + "'><media xmlns='" +
           profile + "' action='invite'/></si></iq>";
  }

  calltest::RecordingClient client;
  network::session::VoiceSessionManager sessions;
  // Points at the member above, which therefore has to be declared first.
  network::session::SessionManagerHandle handle{&sessions};
  std::unique_ptr<engine::Engine> wrapper = engine::CreateEngine(engine::ManualClock());
};

TEST_F(P2PManagerTest, RunsOnceAndStopsWithTheEngine) {
  Startable engine(0);
  auto manager = Make(&engine);
  EXPECT_EQ(manager->GetP2PVoice(), nullptr);
  EXPECT_EQ(manager->Run(), 0);
  P2PVoice* voice = manager->GetP2PVoice();
  ASSERT_NE(voice, nullptr);
  // A second start reports success but makes no new objects: the voice pointer taken before is
  // still the current one.
  EXPECT_EQ(manager->Run(), 0);
  EXPECT_EQ(manager->GetP2PVoice(), voice);
  EXPECT_NE(manager->GetP2PVideo(), nullptr);
  // Filled with 7 so that the zeros checked below must have been written by the query.
  int pair[2] = {7, 7};
  EXPECT_EQ(manager->QueryVideoPair(pair), 0);
  EXPECT_EQ(pair[0], 0);
  EXPECT_EQ(pair[1], 0);
  EXPECT_EQ(manager->Stop(), 0);
  EXPECT_EQ(manager->GetP2PVoice(), nullptr);
  EXPECT_EQ(manager->GetP2PVideo(), nullptr);
  EXPECT_EQ(engine.terminated, 1);
  EXPECT_EQ(manager->Stop(), 0);
  EXPECT_EQ(engine.terminated, 1);
}

TEST_F(P2PManagerTest, AnEngineThatDoesNotStartFailsTheStart) {
  Startable engine(-1);
  auto manager = Make(&engine);
  // The engine's -1 is not passed on: the manager reports the refused start with its own code 2.
  EXPECT_EQ(manager->Run(), 2);
  EXPECT_FALSE(manager->running());
  EXPECT_EQ(manager->GetP2PVoice(), nullptr);
  // Requests meet nobody.
  EXPECT_FALSE(Route(*manager, Invite("20002@localhost/pc", im::protocol::kProfileVoiceSession)));
}

TEST_F(P2PManagerTest, RequestsGoToTheCallObjectOfTheirProfile) {
  Startable engine(0);
  auto manager = Make(&engine);
  ASSERT_EQ(manager->Run(), 0);
  struct Row {
    const char* name;
    std::string xml;
    bool taken;
  };
  const std::string voice = im::protocol::kProfileVoiceSession;
  // The answer and error rows carry the same voice profile as the row that is taken, so the stanza
  // type alone turns them away. The taken rows come last because they leave the call objects
  // invited.
  const std::vector<Row> rows = {
      {"file transfer",
       Invite("20002@localhost/pc", "http://jabber.org/protocol/si/profile/file-transfer"), false},
      {"an answer", Invite("20002@localhost/pc", voice, "result"), false},
      {"an error", Invite("20002@localhost/pc", voice, "error"), false},
      {"no si", "<iq type='set' from='20002@localhost/pc' id='r1'><query xmlns='x'/></iq>", false},
      {"a discussion group", Invite("20002@localhost/pc", im::protocol::kProfileDGVoiceSession),
       false},
      {"a voice call", Invite("20002@localhost/pc", voice), true},
      {"a video call", Invite("30003@localhost/pc", im::protocol::kProfileVideoSession), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Route(*manager, row.xml), row.taken);
  }
  EXPECT_EQ(manager->voice()->state(), CallState::kInvited);
  // The voice and video rows have different callers, so a request handed to the wrong object would
  // show the wrong number here.
  EXPECT_EQ(manager->voice()->inviter().Jid(), "20002@localhost/pc");
  EXPECT_EQ(manager->video()->inviter().Jid(), "30003@localhost/pc");
}

TEST_F(P2PManagerTest, PendingInvitationsGoWithTheInviterAndTheLogout) {
  Startable engine(0);
  auto manager = Make(&engine);
  ASSERT_EQ(manager->Run(), 0);
  ASSERT_TRUE(Route(*manager, Invite("20002@localhost/pc", im::protocol::kProfileVoiceSession)));
  ASSERT_TRUE(Route(*manager, Invite("20002@localhost/pc", im::protocol::kProfileVideoSession)));
  // Another contact going offline changes nothing; the inviter does.
  manager->OnNonRosterPresence(im::UID("30003@localhost"), "pc", im::OnlineStatusUnavailable, u"");
  EXPECT_EQ(manager->voice()->state(), CallState::kInvited);
  // The inviter himself, but only away: a status other than unavailable must leave the invitation
  // standing.
  manager->OnNonRosterPresence(im::UID("20002@localhost"), "pc", im::OnlineStatusAway, u"");
  EXPECT_EQ(manager->voice()->state(), CallState::kInvited);
  // The user id and the resource come apart here, while the invitations came from the full
  // address. One notice clears both the voice and the video invitation.
  manager->OnNonRosterPresence(im::UID("20002@localhost"), "pc", im::OnlineStatusUnavailable, u"");
  EXPECT_EQ(manager->voice()->state(), CallState::kIdle);
  EXPECT_EQ(manager->video()->state(), CallState::kIdle);

  ASSERT_TRUE(Route(*manager, Invite("20002@localhost/pc", im::protocol::kProfileVoiceSession)));
  ASSERT_TRUE(Route(*manager, Invite("20002@localhost/pc", im::protocol::kProfileVideoSession)));
  manager->OnLogout();
  EXPECT_EQ(manager->voice()->state(), CallState::kIdle);
  EXPECT_EQ(manager->video()->state(), CallState::kIdle);
  // A later invitation is taken, not answered as busy.
  client.Take();
  // The recorder was emptied just before, so an empty list afterwards means that this invitation
  // drew no answer.
  EXPECT_TRUE(Route(*manager, Invite("30003@localhost/pc", im::protocol::kProfileVoiceSession)));
  EXPECT_TRUE(client.Take().empty());
}

TEST_F(P2PManagerTest, TheDirectoriesServersReachTheNetworkLayer) {
  Startable engine(0);
  auto manager = Make(&engine);
  ASSERT_EQ(manager->Run(), 0);
  // Login alone sends both directory queries. Comparing the whole list also fixes their order:
  // STUN first, then TURN.
  manager->OnLogin(im::UID("10001@localhost"), "", "", "");
  EXPECT_EQ(client.Take(),
            (std::vector<std::string>{"<iq type='get' to='stun.localhost' id='ID'><query "
                                      "xmlns='http://jabber.org/protocol/disco#items'/></iq>",
                                      "<iq type='get' to='turn.localhost' id='ID'><query "
                                      "xmlns='http://jabber.org/protocol/disco#items'/></iq>"}));

  // Sender and stanza id are the same for both directories, so they cannot tell the manager whose
  // answer this is; the context number does.
  auto answer = [&](int context, const std::string& items) {
    std::unique_ptr<gloox::Tag> stanza = calltest::Parse(
        "<iq type='result' from='x.localhost' id='a'><query "
        "xmlns='http://jabber.org/protocol/disco#items'>" +
        items + "</query></iq>");
    return manager->handleIqID(stanza.get(), context);
  };
  // Only the second of the three items has both a valid address and a port, and it becomes the
  // STUN server. The bad item before it does not end the search, and the one without a port after
  // it does not replace it.
  EXPECT_FALSE(answer(P2PManagerImpl::kStunContext,
                      "<item ip='not-an-address' port='3478'/><item ip='192.0.2.10' port='3478'/>"
                      "<item ip='192.0.2.11'/>"));
  EXPECT_EQ(TransportContext::GetStunServer(), SocketAddress("192.0.2.10", 3478));
  EXPECT_FALSE(answer(P2PManagerImpl::kTurnContext,
                      "<item ip='192.0.2.20' port='8000' isp='ChinaMobile'/>"));
  EXPECT_EQ(TransportContext::GetUdpRelayServer(), SocketAddress("192.0.2.20", 8000));

  struct Row {
    const char* isp;
    int carrier;
  };
  // The match is exact, case included: ChinaMobile gives 2, while chinamobile and the empty name
  // both give 255.
  for (const Row& row : {Row{"ChinaTelecom", 0}, Row{"ChinaUnicom", 1}, Row{"ChinaMobile", 2},
                         Row{"chinamobile", 255}, Row{"", 255}}) {
    EXPECT_EQ(CarrierOf(row.isp), row.carrier) << row.isp;
  }
}

TEST(P2PRelayerManager, RunsAndStopsOnceAndTakesEveryAnswer) {
  calltest::RecordingClient client;
  P2PRelayerManager relayer(&client);
  // Stopping before the first start is not an error.
  EXPECT_EQ(relayer.Stop(), 0);
  EXPECT_EQ(relayer.Run(), 0);
  EXPECT_EQ(relayer.Run(), 0);
  EXPECT_TRUE(relayer.running());
  // Three stanzas under three contexts make nine calls, and each is taken, whether the answer is
  // empty, an error or has a foreign query.
  for (const char* xml : {"<iq type='result' id='a'/>", "<iq type='error' id='a'/>",
                          "<iq type='result' id='a'><query xmlns='other'/></iq>"}) {
    std::unique_ptr<gloox::Tag> stanza = calltest::Parse(xml);
    for (int context : {1, 2, 3}) EXPECT_TRUE(relayer.handleIqID(stanza.get(), context));
  }
  EXPECT_EQ(relayer.Stop(), 0);
  EXPECT_FALSE(relayer.running());
  EXPECT_TRUE(client.Take().empty());
}

}  // namespace
}  // namespace p2p
