// The server fixtures the other suites rely on: Prosody behind the challenge
// gateway accepts a login made with raw bytes, a wrong answer is refused, and
// no server outlives a test process that is killed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "crypto/ConnectionChallenge.h"
#include "testsupport/RawXmpp.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/PrivateDisplay.h"
#include "testsupport/Process.h"
#include "testsupport/ProsodyServer.h"

namespace testsupport {
namespace {

// Without a version attribute the stream counts as older than XMPP 1.0, which suits the
// jabber:iq:auth logins below.
std::string StreamHeader(const std::string& domain) {
  return "<?xml version='1.0'?><stream:stream to='" + domain +
         "' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";
}

TEST(Fixtures, LegacyLoginThroughTheGate) {
  ProsodyServer server;
  server.CreateAccount("alice", "pa ss<1>");
  ChallengeGate gate(server.c2s_port());

  RawConnection conn(gate.port());
  // The gate speaks first: its challenge comes before any XMPP, and the answer must precede the
  // stream header.
  const std::string challenge = conn.ReadExactly(26);
  ASSERT_EQ(challenge.size(), 26u);
  conn.Send(AnswerChallenge(challenge, gate.key()) + StreamHeader(server.domain()));
  ASSERT_NE(conn.ReadUntil("<stream:stream"), "");
  // The password is the account's "pa ss<1>" with its angle brackets escaped for XML; the space
  // stays as it is.
  conn.Send(
      "<iq type='set' id='auth1'><query xmlns='jabber:iq:auth'><username>alice</username>"
      "<password>pa ss&lt;1&gt;</password><resource>test</resource></query></iq>");
  // The reply carries the id of its request, so waiting for auth1 skips whatever the server sent
  // earlier.
  const std::string reply = conn.ReadUntil("auth1");
  EXPECT_NE(reply.find("type='result'"), std::string::npos) << reply;
}

TEST(Fixtures, OffersStartTlsWithTheTestCertificate) {
  ProsodyServer server;
  ChallengeGate gate(server.c2s_port());
  RawConnection conn(gate.port());
  const std::string challenge = conn.ReadExactly(26);
  ASSERT_EQ(challenge.size(), 26u);
  std::string header = StreamHeader(server.domain());
  // size() - 1 is the index of the closing '>', so the attribute lands inside the tag. A server
  // owes stream features, STARTTLS among them, only to a stream with version 1.0.
  header.insert(header.size() - 1, " version='1.0'");
  conn.Send(AnswerChallenge(challenge, gate.key()) + header);
  const std::string features = conn.ReadUntil("</stream:features>");
  EXPECT_NE(features.find("urn:ietf:params:xml:ns:xmpp-tls"), std::string::npos) << features;
  // Strict on purpose of the check: a log line with this word fails the test, whatever its level.
  EXPECT_EQ(server.ReadLog().find("certificate"), std::string::npos) << server.ReadLog();
}

TEST(Fixtures, GateClosesOnAWrongAnswer) {
  ProsodyServer server;
  ChallengeGate gate(server.c2s_port());
  RawConnection conn(gate.port());
  ASSERT_EQ(conn.ReadExactly(26).size(), 26u);
  // The gate may close while part of these bytes is unread, which can reach the client as a reset;
  // WaitClosed accepts that as well as a plain close.
  conn.Send(std::string(28, 'A') + StreamHeader(server.domain()));
  EXPECT_TRUE(conn.WaitClosed());
}

TEST(Fixtures, GateRawModeAcceptsTheDigestBytes) {
  ProsodyServer server;
  ChallengeGate gate(server.c2s_port(), ChallengeGate::DefaultKey(), "raw");
  RawConnection conn(gate.port());
  const std::string challenge = conn.ReadExactly(26);
  ASSERT_EQ(challenge.size(), 26u);
  // Raw mode takes the digest bytes themselves, where AnswerChallenge would give their base64
  // text.
  conn.Send(crypto::ChallengeAnswerRaw(gate.key(), challenge) + StreamHeader(server.domain()));
  EXPECT_NE(conn.ReadUntil("<stream:stream"), "");
}

// A process is gone when kill() cannot find it or it is a zombie waiting for
// a reaper that is not ours.
bool ProcessGone(pid_t pid) {
  // Signal 0 sends nothing and only checks that the process can be found.
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  // The state is the third field: from "1234 (name) S" the loop reads 1234, then (name), and
  // leaves S in field. This counts on a program name without spaces.
  for (int i = 0; i < 3 && stat >> field; ++i) {
  }
  // If the process vanishes after the kill() check, field stays empty and the result is false; the
  // next call then finds it gone.
  return field == "Z" || field == "X";
}

TEST(Fixtures, KilledTestLeavesNoServerBehind) {
  int pids[2];
  ASSERT_EQ(pipe(pids), 0);
  pid_t test_process = fork();
  ASSERT_GE(test_process, 0);
  // The child plays the test process: it starts both servers, reports their pids and then sleeps,
  // so their destructors do not run before the kill.
  if (test_process == 0) {
    close(pids[0]);
    ProsodyServer server;
    ChallengeGate gate(server.c2s_port());
    pid_t started[2] = {server.pid(), gate.pid()};
    (void)!write(pids[1], started, sizeof started);
    for (;;) pause();
  }
  // While the parent held a write end itself, read could never see the end of input if the child
  // died before writing.
  close(pids[1]);
  pid_t started[2] = {0, 0};
  ASSERT_EQ(read(pids[0], started, sizeof started), static_cast<ssize_t>(sizeof started));
  close(pids[0]);
  // Both must be alive here, or their absence after the kill would prove nothing.
  ASSERT_FALSE(ProcessGone(started[0]));
  ASSERT_FALSE(ProcessGone(started[1]));

  // SIGKILL cannot be caught, so the child gets no chance to stop its servers.
  kill(test_process, SIGKILL);
  waitpid(test_process, nullptr, 0);

  // The servers end on their own time after the child does, so their state is polled for up to 10
  // seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(ProcessGone(started[0]) && ProcessGone(started[1])) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ProcessGone(started[0])) << "Prosody survived its test";
  EXPECT_TRUE(ProcessGone(started[1])) << "the gate survived its test";
}

TEST(Fixtures, RestartKeepsPortsAndAccounts) {
  ProsodyServer server;
  server.CreateAccount("bob", "secret");
  const uint16_t port = server.c2s_port();
  server.Restart();
  EXPECT_EQ(server.c2s_port(), port);
  // The gate targets the port noted before the restart, so the login below also shows that Prosody
  // listens there again.
  ChallengeGate gate(port);
  RawConnection conn(gate.port());
  const std::string challenge = conn.ReadExactly(26);
  conn.Send(AnswerChallenge(challenge, gate.key()) + StreamHeader(server.domain()));
  ASSERT_NE(conn.ReadUntil("<stream:stream"), "");
  conn.Send(
      "<iq type='set' id='a2'><query xmlns='jabber:iq:auth'><username>bob</username>"
      "<password>secret</password><resource>r</resource></query></iq>");
  // Bob was created before the restart and not again, so a result here means the account was kept.
  EXPECT_NE(conn.ReadUntil("a2").find("type='result'"), std::string::npos);
}

}  // namespace
}  // namespace testsupport

// Two private displays side by side, each reachable as soon as it is made.
TEST(Fixtures, PrivateDisplaysAreSeparateAndReady) {
  testsupport::PrivateDisplay a;
  testsupport::PrivateDisplay b;
  EXPECT_NE(a.name(), b.name());
  for (const auto* d : {&a, &b}) {
    // xprop has to connect to the display to look at its root window. It runs once, without a
    // retry, so a display that is not ready yet fails the test.
    auto r = testsupport::RunProgram({"xprop", "-display", d->name(), "-root", "-len", "0"});
    EXPECT_EQ(r.exit_code, 0) << d->name() << ": " << r.output;
  }
}
