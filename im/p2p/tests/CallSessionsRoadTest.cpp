// Calls to and from a person logged in more than once: every session of the
// account that takes calls rings, the one that answers carries the call's
// voice and pictures, and the others hear that it was answered elsewhere.
// Client-driver processes through Prosody with the call router.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "testsupport/ChallengeGate.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"

namespace {

const std::string kAlice = "10001", kBob = "10002";

std::string Digest(const std::string& user) { return std::string(64, user.back()); }

class CallSessionsRoad : public ::testing::Test {
 protected:
  CallSessionsRoad() : server_(Options()), gate_(server_.c2s_port()) {
    for (const std::string& user : {kAlice, kBob}) server_.CreateAccount(user, Digest(user));
  }

  static testsupport::ProsodyOptions Options() {
    testsupport::ProsodyOptions options;
    options.extra_modules = {"quorvane_auth", "quorvane_calls"};
    return options;
  }

  std::string Jid(const std::string& user) const { return user + "@" + server_.domain(); }

  // A session of `user` with that resource, in its own driver process.
  std::unique_ptr<testsupport::ClientDriver> Session(const std::string& user,
                                                     const std::string& resource) {
    auto client = std::make_unique<testsupport::ClientDriver>(
        testsupport::ClientDriver::Options{dir_.path() / (user + "-" + resource), {}});
    const std::string connect = "connect 127.0.0.1 " + std::to_string(gate_.port()) + " " +
                                server_.domain() + " " + server_.ca_cert_path().string();
    EXPECT_EQ(client->Command(connect), "ok") << client->Transcript();
    EXPECT_EQ(client->Command("login " + user + " " + Digest(user) + " " + resource), "ok")
        << client->Transcript();
    // The server answers the roster request after it has handled the
    // session's presence (one stream is handled in order): from then on the
    // session is rung.
    EXPECT_EQ(client->Command("refresh 60000"), "ok 0") << client->Transcript();
    return client;
  }

  // The pictures `viewer` decoded, once more than `before` and the newest
  // shows a readable test card; 0 when that does not happen (the deadline
  // only bounds a hang).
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

  // Both sides of a running video call send and see each other's pictures.
  void ExpectPicturesBothWays(testsupport::ClientDriver& a, const std::string& a_jid,
                              testsupport::ClientDriver& b, const std::string& b_jid) {
    for (const auto& [side, peer] : {std::pair{&a, b_jid}, std::pair{&b, a_jid}}) {
      Expect(*side, "video-connected " + peer + " video");
      Expect(*side, "video-connected " + peer + " voice");
    }
    ASSERT_EQ(a.Command("video-send " + b_jid), "ok");
    ASSERT_EQ(b.Command("video-send " + a_jid), "ok");
    EXPECT_GT(SeesPicturesBeyond(b, 0), 0) << b.Transcript();
    EXPECT_GT(SeesPicturesBeyond(a, 0), 0) << a.Transcript();
  }

  testsupport::TempDir dir_;
  testsupport::ProsodyServer server_;
  testsupport::ChallengeGate gate_;
};

TEST_F(CallSessionsRoad, ACallFromOneOfTwoSessionsCarriesPicturesBothWays) {
  auto alice = Session(kAlice, "pc");
  auto bob_laptop = Session(kBob, "laptop");
  auto bob_pc = Session(kBob, "pc");

  ASSERT_EQ(bob_pc->Command("video-invite " + Jid(kAlice)), "ok");
  Expect(*alice, "video-invite " + Jid(kBob) + " video");
  ASSERT_EQ(alice->Command("video-accept"), "ok");
  Expect(*bob_pc, "video-accept " + Jid(kAlice));
  ExpectPicturesBothWays(*bob_pc, Jid(kBob), *alice, Jid(kAlice));
}

TEST_F(CallSessionsRoad, ACallToTwoSessionsRingsBothAndTheAnswerCarriesPictures) {
  auto alice = Session(kAlice, "pc");
  auto bob_laptop = Session(kBob, "laptop");
  auto bob_pc = Session(kBob, "pc");

  ASSERT_EQ(alice->Command("video-invite " + Jid(kBob)), "ok");
  Expect(*bob_pc, "video-invite " + Jid(kAlice) + " video");
  Expect(*bob_laptop, "video-invite " + Jid(kAlice) + " video");
  ASSERT_EQ(bob_pc->Command("video-accept"), "ok");
  Expect(*alice, "video-accept " + Jid(kBob));
  Expect(*bob_laptop, "video-answered-elsewhere");
  ExpectPicturesBothWays(*alice, Jid(kAlice), *bob_pc, Jid(kBob));
}

TEST_F(CallSessionsRoad, TheCallsCommandsToTheBareAddressReachTheSessionInTheCall) {
  auto alice = Session(kAlice, "pc");
  auto bob_laptop = Session(kBob, "laptop");
  auto bob_pc = Session(kBob, "pc");

  ASSERT_EQ(bob_pc->Command("video-invite " + Jid(kAlice)), "ok");
  Expect(*alice, "video-invite " + Jid(kBob) + " video");
  ASSERT_EQ(alice->Command("video-accept"), "ok");
  Expect(*bob_pc, "video-accept " + Jid(kAlice));
  for (const char* word : {"cmd_video_call_accept_video", "cmd_video_on"}) {
    ASSERT_EQ(alice->Command("video-command " + Jid(kBob) + " " + word), "ok");
    Expect(*bob_pc, "video-command " + Jid(kAlice) + " " + word);
  }
  ASSERT_EQ(bob_pc->Command("video-command " + Jid(kAlice) + " cmd_video_on"), "ok");
  Expect(*alice, "video-command " + Jid(kBob) + " cmd_video_on");
  ASSERT_EQ(alice->Command("video-hangup"), "ok");
  Expect(*bob_pc, "video-failed " + Jid(kAlice));
}

TEST_F(CallSessionsRoad, ABusySessionDropsOutAndARefusalEndsTheRingingEverywhere) {
  auto alice = Session(kAlice, "pc");
  auto bob_laptop = Session(kBob, "laptop");
  auto bob_pc = Session(kBob, "pc");

  // The pc is busy; the laptop rings on and its refusal is what Alice hears.
  ASSERT_EQ(alice->Command("video-invite " + Jid(kBob)), "ok");
  Expect(*bob_pc, "video-invite " + Jid(kAlice) + " video");
  Expect(*bob_laptop, "video-invite " + Jid(kAlice) + " video");
  ASSERT_EQ(bob_pc->Command("video-refuse busy"), "ok");
  ASSERT_EQ(bob_laptop->Command("video-refuse not now"), "ok");
  Expect(*alice, "video-refuse " + Jid(kBob) + " not now");

  // A refusal on the pc stops the laptop's ringing.
  ASSERT_EQ(alice->Command("video-invite " + Jid(kBob)), "ok");
  Expect(*bob_pc, "video-invite " + Jid(kAlice) + " video");
  Expect(*bob_laptop, "video-invite " + Jid(kAlice) + " video");
  ASSERT_EQ(bob_pc->Command("video-refuse"), "ok");
  Expect(*alice, "video-refuse " + Jid(kBob) + " -");
  Expect(*bob_laptop, "video-cancel");
  EXPECT_EQ(bob_laptop->Command("video-accept"), "error 4");

  // Alice withdraws a call that rings on both.
  ASSERT_EQ(alice->Command("video-invite " + Jid(kBob)), "ok");
  Expect(*bob_pc, "video-invite " + Jid(kAlice) + " video");
  Expect(*bob_laptop, "video-invite " + Jid(kAlice) + " video");
  ASSERT_EQ(alice->Command("video-cancel " + Jid(kBob)), "ok");
  Expect(*bob_pc, "video-cancel");
  Expect(*bob_laptop, "video-cancel");
}

TEST_F(CallSessionsRoad, SessionsThatGoAwayWhileItRingsDropOutOrEndTheRinging) {
  auto alice = Session(kAlice, "pc");
  auto bob_laptop = Session(kBob, "laptop");
  auto bob_pc = Session(kBob, "pc");

  // A ringing session quits: the other rings on and takes the call.
  ASSERT_EQ(alice->Command("video-invite " + Jid(kBob)), "ok");
  Expect(*bob_pc, "video-invite " + Jid(kAlice) + " video");
  Expect(*bob_laptop, "video-invite " + Jid(kAlice) + " video");
  ASSERT_EQ(bob_pc->Command("quit"), "ok");
  EXPECT_EQ(bob_pc->Finish(), 0);
  ASSERT_EQ(bob_laptop->Command("video-accept"), "ok");
  Expect(*alice, "video-accept " + Jid(kBob));
  ASSERT_EQ(bob_laptop->Command("video-hangup"), "ok");
  Expect(*alice, "video-failed " + Jid(kBob));

  // The caller's session goes away: the ringing stops.
  auto bob_phone = Session(kBob, "phone");
  ASSERT_EQ(alice->Command("video-invite " + Jid(kBob)), "ok");
  Expect(*bob_laptop, "video-invite " + Jid(kAlice) + " video");
  Expect(*bob_phone, "video-invite " + Jid(kAlice) + " video");
  ASSERT_EQ(alice->Command("quit"), "ok");
  EXPECT_EQ(alice->Finish(), 0);
  Expect(*bob_laptop, "video-cancel");
  Expect(*bob_phone, "video-cancel");
}

// A session with a negative priority (the stack's kept-online peers) takes
// no calls: they ring the person's other session, or nowhere.
TEST_F(CallSessionsRoad, ASessionOfNegativePriorityIsNotRung) {
  auto alice = Session(kAlice, "pc");
  auto bob_demo = Session(kBob, "demo");
  ASSERT_EQ(bob_demo->Command("priority -1"), "ok");
  ASSERT_EQ(bob_demo->Command("refresh 60000"), "ok 0");
  auto bob_pc = Session(kBob, "pc");

  ASSERT_EQ(alice->Command("video-invite " + Jid(kBob)), "ok");
  Expect(*bob_pc, "video-invite " + Jid(kAlice) + " video");
  ASSERT_EQ(bob_pc->Command("video-accept"), "ok");
  ExpectPicturesBothWays(*alice, Jid(kAlice), *bob_pc, Jid(kBob));
  ASSERT_EQ(bob_pc->Command("video-hangup"), "ok");
  Expect(*alice, "video-failed " + Jid(kBob));
  EXPECT_EQ(bob_demo->Transcript().find("video-invite"), std::string::npos);

  ASSERT_EQ(bob_pc->Command("quit"), "ok");
  EXPECT_EQ(bob_pc->Finish(), 0);
  ASSERT_EQ(alice->Command("video-invite " + Jid(kBob)), "ok");
  Expect(*alice, "video-refuse " + Jid(kBob) + " -");
}

}  // namespace
