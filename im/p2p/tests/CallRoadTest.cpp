// Calls between two clients, each an IM library with the real media engine
// in its own driver process, through Prosody: a call is placed, both sides
// connect and hear (and see) each other, and every way a call ends.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "RelayHost.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/StunServer.h"
#include "testsupport/TempDir.h"

namespace {

const std::string kAlice = "10001", kBob = "10002", kCarol = "10003";

std::string Digest(const std::string& user) { return std::string(64, user.back()); }

class CallRoad : public ::testing::Test {
 protected:
  explicit CallRoad(testsupport::ProsodyOptions options = Options())
      : server_(std::move(options)), gate_(server_.c2s_port()) {
    for (const std::string& user : {kAlice, kBob, kCarol}) {
      server_.CreateAccount(user, Digest(user));
    }
  }

  static testsupport::ProsodyOptions Options() {
    testsupport::ProsodyOptions options;
    options.extra_modules = {"quorvane_auth", "quorvane_calls"};
    return options;
  }

  std::string Jid(const std::string& user) const { return user + "@" + server_.domain(); }

  std::unique_ptr<testsupport::ClientDriver> Client(const std::string& user) {
    auto client = std::make_unique<testsupport::ClientDriver>(
        testsupport::ClientDriver::Options{dir_.path() / user, {}});
    const std::string connect = "connect 127.0.0.1 " + std::to_string(gate_.port()) + " " +
                                server_.domain() + " " + server_.ca_cert_path().string();
    EXPECT_EQ(client->Command(connect), "ok") << client->Transcript();
    EXPECT_EQ(client->Command("login " + user + " " + Digest(user)), "ok") << client->Transcript();
    return client;
  }

  // Waits until `listener` hears `speaker`'s voice: the engine's level of
  // the speaker's channel rises above silence. Each question is a round
  // trip to the driver; the deadline only bounds a hang.
  static bool Hears(testsupport::ClientDriver& listener, const std::string& speaker,
                    const std::string& command = "call-level") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string reply = listener.Command(command + " " + speaker);
      if (reply.rfind("ok ", 0) != 0) return false;
      if (std::stoi(reply.substr(3)) > 0) return true;
    }
    return false;
  }

  // The pictures `viewer` decoded so far, once it decoded more than
  // `before` and the newest shows a readable test card; 0 when that does
  // not happen. The deadline only bounds a hang.
  static int SeesPicturesBeyond(testsupport::ClientDriver& viewer, int before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      std::istringstream reply(viewer.Command("video-frames"));
      std::string ok, card;
      int count = 0;
      if (!(reply >> ok >> count >> card) || ok != "ok") return 0;
      if (count > before && card != "-") return count;
    }
    return 0;
  }

  static void Expect(testsupport::ClientDriver& client, const std::string& event) {
    EXPECT_EQ(client.Command("expect-event " + event), "ok " + event) << client.Transcript();
  }

  testsupport::TempDir dir_;
  testsupport::ProsodyServer server_;
  testsupport::ChallengeGate gate_;
};

TEST_F(CallRoad, ACallConnectsCarriesVoiceBothWaysAndEndsByHangUp) {
  auto alice = Client(kAlice);
  auto bob = Client(kBob);

  ASSERT_EQ(alice->Command("call-invite " + Jid(kBob)), "ok");
  Expect(*bob, "call-invite " + Jid(kAlice));
  ASSERT_EQ(bob->Command("call-accept"), "ok");
  Expect(*alice, "call-accept " + Jid(kBob));
  Expect(*alice, "call-connected " + Jid(kBob));
  Expect(*bob, "call-connected " + Jid(kAlice));
  EXPECT_TRUE(Hears(*bob, Jid(kAlice))) << bob->Transcript();
  EXPECT_TRUE(Hears(*alice, Jid(kBob))) << alice->Transcript();

  ASSERT_EQ(bob->Command("call-hangup"), "ok");
  Expect(*alice, "call-failed " + Jid(kBob));
  EXPECT_EQ(alice->Command("call-hangup"), "error -1");
  // Both are free for the next call.
  ASSERT_EQ(bob->Command("call-invite " + Jid(kAlice)), "ok");
  Expect(*alice, "call-invite " + Jid(kBob));
  ASSERT_EQ(alice->Command("call-refuse"), "ok");
  Expect(*bob, "call-refuse " + Jid(kAlice) + " -");
}

TEST_F(CallRoad, RefusedBusyCancelledAndOfflineCalls) {
  auto alice = Client(kAlice);
  auto bob = Client(kBob);
  auto carol = Client(kCarol);

  // Refused with a reason.
  ASSERT_EQ(alice->Command("call-invite " + Jid(kBob)), "ok");
  Expect(*bob, "call-invite " + Jid(kAlice));
  ASSERT_EQ(bob->Command("call-refuse not now"), "ok");
  Expect(*alice, "call-refuse " + Jid(kBob) + " not now");

  // Busy: Bob has Alice's invitation pending when Carol calls.
  ASSERT_EQ(alice->Command("call-invite " + Jid(kBob)), "ok");
  Expect(*bob, "call-invite " + Jid(kAlice));
  ASSERT_EQ(carol->Command("call-invite " + Jid(kBob)), "ok");
  Expect(*carol, "call-refuse " + Jid(kBob) + " busy");

  // Cancelled before the answer.
  ASSERT_EQ(alice->Command("call-cancel " + Jid(kBob)), "ok");
  Expect(*bob, "call-cancel");
  EXPECT_EQ(bob->Command("call-accept"), "error 4");

  // Offline: the server refuses at once, without a reason.
  ASSERT_EQ(carol->Command("quit"), "ok");
  carol->Finish();
  ASSERT_EQ(alice->Command("call-invite " + Jid(kCarol)), "ok");
  Expect(*alice, "call-refuse " + Jid(kCarol) + " -");
}

TEST_F(CallRoad, AVideoCallShowsEachSidesTestCardAndItsVideoGoesOffAndOn) {
  auto alice = Client(kAlice);
  auto bob = Client(kBob);

  ASSERT_EQ(alice->Command("video-invite " + Jid(kBob)), "ok");
  Expect(*bob, "video-invite " + Jid(kAlice) + " video");
  ASSERT_EQ(bob->Command("video-accept"), "ok");
  Expect(*alice, "video-accept " + Jid(kBob));
  for (const auto& [side, peer] : {std::pair{alice.get(), kBob}, std::pair{bob.get(), kAlice}}) {
    Expect(*side, "video-connected " + Jid(peer) + " video");
    Expect(*side, "video-connected " + Jid(peer) + " voice");
  }
  ASSERT_EQ(alice->Command("video-send " + Jid(kBob)), "ok");
  ASSERT_EQ(bob->Command("video-send " + Jid(kAlice)), "ok");
  EXPECT_GT(SeesPicturesBeyond(*bob, 0), 0) << bob->Transcript();
  EXPECT_GT(SeesPicturesBeyond(*alice, 0), 0) << alice->Transcript();
  // The voice of the video call.
  EXPECT_TRUE(Hears(*bob, Jid(kAlice), "video-level")) << bob->Transcript();

  // Alice's camera off, then on again: her pictures come back.
  ASSERT_EQ(alice->Command("video-stop " + Jid(kBob)), "ok");
  ASSERT_EQ(alice->Command("video-command " + Jid(kBob) + " cmd_video_off"), "ok");
  Expect(*bob, "video-command " + Jid(kAlice) + " cmd_video_off");
  const int before = SeesPicturesBeyond(*bob, 0);
  ASSERT_EQ(alice->Command("video-send " + Jid(kBob)), "ok");
  ASSERT_EQ(alice->Command("video-command " + Jid(kBob) + " cmd_video_on"), "ok");
  Expect(*bob, "video-command " + Jid(kAlice) + " cmd_video_on");
  EXPECT_GT(SeesPicturesBeyond(*bob, before), before) << bob->Transcript();

  ASSERT_EQ(bob->Command("video-hangup"), "ok");
  Expect(*alice, "video-failed " + Jid(kBob));
  EXPECT_EQ(alice->Command("video-hangup"), "error -1");

  // A call of the video object without video says so, and can be refused.
  ASSERT_EQ(bob->Command("video-invite " + Jid(kAlice) + " voice"), "ok");
  Expect(*alice, "video-invite " + Jid(kBob) + " voice");
  ASSERT_EQ(alice->Command("video-refuse"), "ok");
  Expect(*bob, "video-refuse " + Jid(kAlice) + " -");
}

// The servers a relayed call needs beside Prosody: coturn for STUN and the
// operator's relay, both named by the directories the clients ask at login.
struct RelayServers {
  testsupport::StunServer stun;
  quorvane::relay::RelayHost relay;
};

// Peers whose own and public addresses never reach each other: the server
// lets only relay candidates through, and the call goes through the relay
// that the TURN directory names at login.
class CallRoadThroughRelay : protected RelayServers, public CallRoad {
 protected:
  CallRoadThroughRelay() : CallRoad(Options(stun.port(), relay.address().port())) {}

  static testsupport::ProsodyOptions Options(uint16_t stun_port, uint16_t relay_port) {
    testsupport::ProsodyOptions options = CallRoad::Options();
    options.extra_modules.push_back("quorvane_directory");
    options.extra_config.push_back("quorvane_calls_relay_candidates_only = true");
    auto directory = [&](const std::string& name, uint16_t port) {
      return testsupport::ProsodyOptions::InternalComponent{
          name + "." + options.domain,
          "quorvane_directory",
          {"quorvane_directory_servers = { { ip = \"127.0.0.1\", port = " +
           std::to_string(port) + " } }"}};
    };
    options.internal_components = {directory("stun", stun_port), directory("turn", relay_port)};
    return options;
  }
};

TEST_F(CallRoadThroughRelay, AVoiceCallGoesThroughTheRelayAndCarriesVoiceBothWays) {
  auto alice = Client(kAlice);
  auto bob = Client(kBob);

  ASSERT_EQ(alice->Command("call-invite " + Jid(kBob)), "ok");
  Expect(*bob, "call-invite " + Jid(kAlice));
  ASSERT_EQ(bob->Command("call-accept"), "ok");
  Expect(*alice, "call-connected " + Jid(kBob));
  Expect(*bob, "call-connected " + Jid(kAlice));
  EXPECT_TRUE(Hears(*bob, Jid(kAlice))) << bob->Transcript();
  EXPECT_TRUE(Hears(*alice, Jid(kBob))) << alice->Transcript();
  EXPECT_GT(relay.server().relayed(), 0u);

  ASSERT_EQ(alice->Command("call-hangup"), "ok");
  Expect(*bob, "call-failed " + Jid(kAlice));
}

TEST_F(CallRoadThroughRelay, AVideoCallShowsEachSidesTestCardThroughTheRelay) {
  auto alice = Client(kAlice);
  auto bob = Client(kBob);

  ASSERT_EQ(alice->Command("video-invite " + Jid(kBob)), "ok");
  Expect(*bob, "video-invite " + Jid(kAlice) + " video");
  ASSERT_EQ(bob->Command("video-accept"), "ok");
  for (const auto& [side, peer] : {std::pair{alice.get(), kBob}, std::pair{bob.get(), kAlice}}) {
    Expect(*side, "video-connected " + Jid(peer) + " video");
    Expect(*side, "video-connected " + Jid(peer) + " voice");
  }
  const size_t relayed = relay.server().relayed();
  ASSERT_EQ(alice->Command("video-send " + Jid(kBob)), "ok");
  ASSERT_EQ(bob->Command("video-send " + Jid(kAlice)), "ok");
  EXPECT_GT(SeesPicturesBeyond(*bob, 0), 0) << bob->Transcript();
  EXPECT_GT(SeesPicturesBeyond(*alice, 0), 0) << alice->Transcript();
  EXPECT_TRUE(Hears(*bob, Jid(kAlice), "video-level")) << bob->Transcript();
  EXPECT_GT(relay.server().relayed(), relayed);

  ASSERT_EQ(bob->Command("video-hangup"), "ok");
  Expect(*alice, "video-failed " + Jid(kBob));
}

}  // namespace
