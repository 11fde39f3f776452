// Two clients, each an IM library in its own driver process, on one Prosody
// behind the challenge gateway: they log in, see each other's presence and
// exchange a chat message.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testsupport/ChallengeGate.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"

namespace {

const std::string kAliceDigest(64, 'a');
const std::string kBobDigest(64, 'b');

TEST(ClientDriver, TwoClientsSeeEachOtherAndChatThroughTheGate) {
  testsupport::ProsodyOptions options;
  options.require_encryption = true;
  options.extra_modules = {"quorvane_auth", "private"};
  testsupport::ProsodyServer server(options);
  server.CreateAccount("10001", kAliceDigest);
  server.CreateAccount("10002", kBobDigest);
  testsupport::ChallengeGate gate(server.c2s_port());
  testsupport::TempDir dir;

  const std::string connect = "connect 127.0.0.1 " + std::to_string(gate.port()) + " " +
                              server.domain() + " " + server.ca_cert_path().string();
  const std::string alice_jid = "10001@" + server.domain();
  const std::string bob_jid = "10002@" + server.domain();
  testsupport::ClientDriver alice({dir.path() / "alice", {}});
  testsupport::ClientDriver bob({dir.path() / "bob", {}});

  ASSERT_EQ(alice.Command(connect), "ok") << alice.Transcript();
  ASSERT_EQ(bob.Command(connect), "ok") << bob.Transcript();
  ASSERT_EQ(alice.Command("login 10001 " + kAliceDigest), "ok") << alice.Transcript();
  ASSERT_EQ(bob.Command("login 10002 " + kBobDigest), "ok") << bob.Transcript();
  // The login answers only once the session is fully up: the roster came in
  // before the answer (the initial presence follows it at once), so what is
  // sent to the account from here on finds an available device.
  for (testsupport::ClientDriver* driver : {&alice, &bob}) {
    const std::vector<std::string>& events = driver->events();
    EXPECT_NE(std::find(events.begin(), events.end(), "event roster 0"), events.end())
        << driver->Transcript();
  }
  // A driver accepts a request by itself only from someone it subscribed to
  // first; Alice's request may reach Bob before his own subscribe, so Bob
  // answers it in so many words. Alice then accepts Bob's request herself.
  ASSERT_EQ(alice.Command("subscribe " + bob_jid), "ok");
  ASSERT_EQ(bob.Command("expect-event request " + alice_jid), "ok request " + alice_jid)
      << bob.Transcript();
  ASSERT_EQ(bob.Command("accept " + alice_jid), "ok");
  ASSERT_EQ(bob.Command("subscribe " + alice_jid), "ok");
  EXPECT_EQ(alice.Command("expect-event presence " + bob_jid), "ok presence " + bob_jid)
      << alice.Transcript();
  EXPECT_EQ(bob.Command("expect-event presence " + alice_jid), "ok presence " + alice_jid)
      << bob.Transcript();

  ASSERT_EQ(alice.Command("send-chat " + bob_jid + " hello  Bob, from Alice"), "ok");
  EXPECT_EQ(bob.Command("expect-event chat " + alice_jid),
            "ok chat " + alice_jid + " hello  Bob, from Alice")
      << bob.Transcript();

  // A wrong command gets an error, and the driver goes on.
  EXPECT_EQ(bob.Command("send-chat").rfind("error", 0), 0u);
  EXPECT_EQ(bob.Command("expect-event chat nobody@localhost 1"),
            "error timeout waiting for chat nobody@localhost");
  EXPECT_EQ(bob.Command("quit"), "ok");
  EXPECT_EQ(alice.Command("quit"), "ok");
  // Both released the library cleanly (sanitizers included).
  for (testsupport::ClientDriver* driver : {&alice, &bob}) {
    const int status = driver->Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << driver->Transcript();
  }
}

}  // namespace
