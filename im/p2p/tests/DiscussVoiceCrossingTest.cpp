// Two members of a discussion group start their voice at the same moment:
// the other's refusal (its voice was not on yet) can arrive after its own
// inquiry, which made the pair's session already. That session stays; the
// refusal of a member whose link still waits for the answer removes the link.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "CallTestSupport.h"
#include "DGP2P.h"
#include "DGVoice.h"
#include "media/EngineHost.h"
#include "net/base/BaseSingletonAllocator.h"
#include "network/session/SessionEntry.h"

namespace p2p {
namespace {

constexpr char kProfile[] = "http://jabber.org/protocol/si/profile/DGVoiceSession";
constexpr char kGroup[] = "{0A1B2C3D-0000-1111-2222-333344445555}";

class DiscussVoiceCrossing : public ::testing::Test {
 protected:
  void SetUp() override {
    network::base::BaseSingletonAllocator::SetAdapterProvider([] {
      return std::optional<std::vector<network::base::AdapterInfo>>(
          {{"qv-test", "127.0.0.1", "", false}});
    });
    ASSERT_TRUE(network::session::InitializeNetwork());
    CallMedia media;
    media.voice_sessions = &handle;
    media.engine = engine->GetWrapper();
    voice = std::make_unique<DGVoice>(&client, media);
    voice->SetMemberCheck([](const std::string& id, const im::UID&) { return id == kGroup; });
    ASSERT_EQ(voice->Start(&events), 0);
    group.users = {im::UID("10001@localhost"), im::UID("10002@localhost"),
                   im::UID("10003@localhost")};
  }
  void TearDown() override {
    voice.reset();
    network::session::ShutdownNetwork();
  }
  // The member's inquiry with its session id.
  bool InquiryFrom(const std::string& from, int id) {
    std::unique_ptr<gloox::Tag> tag = calltest::Parse(
        "<si xmlns='http://jabber.org/protocol/si' id='" + std::string(kGroup) +
        "' mime-type='binary/octet-stream' profile='" + kProfile + "'><media xmlns='" + kProfile +
        "' action='inquire'/><sessionid><item sessionid='" + std::to_string(id) +
        "' type='voice'/></sessionid></si>");
    return voice->HandleRequest(tag.get(), im::UID(from + "@localhost/pc"), "r1");
  }
  // The member's own refusal of our inquiry `id`.
  bool RefusalFrom(const std::string& from, const std::string& id) {
    std::unique_ptr<gloox::Tag> tag = calltest::Parse(
        "<iq type='error' from='" + from + "@localhost' id='" + id +
        "'><error type='cancel' code='403' xmlns='http://jabber.org/protocol/si'/></iq>");
    return voice->handleIqID(tag.get(), DGP2P::kInquireContext);
  }

  calltest::RecordingClient client;
  network::session::VoiceSessionManager sessions;
  network::session::SessionManagerHandle handle{&sessions};
  std::unique_ptr<engine::Engine> engine = engine::CreateEngine(engine::ManualClock());
  struct : DGVoiceCallback {
    void OnVoiceQueried(std::list<im::UID>, const std::string&) override {}
    void OnVoiceJoined(im::UID, const std::string&) override {}
    void OnVoiceLeft(im::UID, const std::string&) override {}
  } events;
  std::unique_ptr<DGVoice> voice;
  DGEntity group{kGroup, u"team"};
};

TEST_F(DiscussVoiceCrossing, ARefusalCrossedByTheMembersOwnInquiryKeepsTheSessionItMade) {
  ASSERT_EQ(voice->StartVoice(group), 0);
  const std::vector<std::string> inquiries = client.Ids();
  ASSERT_EQ(inquiries.size(), 2u);  // to 10002 and 10003
  const im::UID bob("10002@localhost");
  ASSERT_TRUE(InquiryFrom("10002", 5));
  ASSERT_EQ(voice->LinkedMembers(), std::list<im::UID>{bob});
  const uint64_t serial = voice->TransportSerial(bob);
  EXPECT_TRUE(RefusalFrom("10002", inquiries[0]));
  EXPECT_EQ(voice->LinkedMembers(), std::list<im::UID>{bob});
  EXPECT_EQ(voice->TransportSerial(bob), serial);

  // 10003 refuses before any inquiry of its own: its link goes, and its
  // inquiry later makes a new one.
  EXPECT_TRUE(RefusalFrom("10003", inquiries[1]));
  EXPECT_EQ(voice->LinkedMembers().size(), 1u);
  ASSERT_TRUE(InquiryFrom("10003", 6));
  EXPECT_EQ(voice->LinkedMembers().size(), 2u);
}

}  // namespace
}  // namespace p2p
