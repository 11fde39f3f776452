// The group voice's links with real voice sessions on loopback and a media
// engine on a manual clock, against a client that records what it sends:
// answers that cross on the wire keep the pair they made.
#include <gloox/tag.h>
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CallLoopback.h"
#include "CallTestSupport.h"
#include "DGVoice.h"
#include "imcore/Protocol.h"
#include "media/EngineHost.h"
#include "net/base/BaseSingletonAllocator.h"
#include "net/transport/TransportContext.h"
#include "network/session/SessionContext.h"
#include "network/session/SessionEntry.h"

namespace p2p {
namespace {

using calltest::Parse;
using calltest::RecordingClient;

constexpr char kGroup[] = "{0A1B2C3D-0000-1111-2222-333344445555}";

class DiscussVoiceLink : public ::testing::Test {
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
    network::transport::TransportContext::SetUpnpSettings(quiet);
    network::session::SetLocalJID("10001@localhost/pc");
    manager.SetChannelMaker(calltest::SecondSideChannels());
    CallMedia media;
    media.voice_sessions = &handle;
    media.engine = engine->GetWrapper();
    voice = std::make_unique<DGVoice>(&client, media);
    voice->SetMemberCheck([](const std::string& id, const im::UID&) { return id == kGroup; });
    ASSERT_EQ(voice->Start(nullptr), 0);
    group.users = {im::UID("10001@localhost"), im::UID("10002@localhost")};
  }
  void TearDown() override {
    voice.reset();
    network::session::ShutdownNetwork();
  }

  // A request of 10002's with `media` and `extra` inside the si element.
  bool From(const std::string& action, const std::string& extra) {
    const std::string profile = im::protocol::kProfileDGVoiceSession;
    std::unique_ptr<gloox::Tag> si = Parse(
        "<si xmlns='http://jabber.org/protocol/si' id='" + std::string(kGroup) +
        "' mime-type='binary/octet-stream' profile='" + profile + "'><media xmlns='" + profile +
        "' action='" + action + "'/>" + extra + "</si>");
    return voice->HandleRequest(si.get(), im::UID("10002@localhost/pc"), "r1");
  }

  RecordingClient client;
  std::unique_ptr<engine::Engine> engine{engine::CreateEngine(engine::ManualClock(440))};
  network::session::VoiceSessionManager manager;
  network::session::SessionManagerHandle handle{&manager};
  std::unique_ptr<DGVoice> voice;
  DGEntity group{kGroup, u"team"};
};

TEST_F(DiscussVoiceLink, ARefusalOlderThanTheMembersOwnInquireKeepsThePairItMade) {
  ASSERT_EQ(voice->StartVoice(group), 0);
  const std::string inquiry = client.Ids().back();
  // 10002 turned its voice on after refusing that inquire: its own inquire
  // comes first and makes the pair.
  ASSERT_TRUE(From("inquire", "<sessionid><item sessionid='5' type='voice'/></sessionid>"));
  ASSERT_EQ(voice->LinkedMembers(), std::list<im::UID>{im::UID("10002@localhost")});
  // Then its refusal of the inquire arrives: the pair stays.
  std::unique_ptr<gloox::Tag> refusal =
      Parse("<iq type='error' from='10002@localhost/pc' id='" + inquiry +
            "'><error type='cancel' code='403' xmlns='http://jabber.org/protocol/si'/></iq>");
  voice->handleIqID(refusal.get(), DGP2P::kInquireContext);
  EXPECT_EQ(voice->LinkedMembers(), std::list<im::UID>{im::UID("10002@localhost")});
  // A quit still ends it.
  ASSERT_TRUE(From("quit", ""));
  EXPECT_TRUE(voice->LinkedMembers().empty());
  EXPECT_EQ(voice->StopVoice(), 0);
}

}  // namespace
}  // namespace p2p
