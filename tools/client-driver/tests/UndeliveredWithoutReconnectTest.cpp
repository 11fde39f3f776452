// Chat messages on their way when the server is killed and no new session
// follows: once the sender quits, each reached the receiver or the sender
// was told it was not delivered.
#include <gtest/gtest.h>
#include <signal.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/ChallengeGate.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"

namespace {

const std::string kAliceDigest(64, 'a');
const std::string kBobDigest(64, 'b');
constexpr long long kMessages = 3000;

// The times in the sender's "event undelivered JID TIME" and "event
// send-refused TIME" lines.
std::set<long long> MarkedTimes(const std::vector<std::string>& events) {
  std::set<long long> times;
  for (const std::string& line : events) {
    std::istringstream words(line);
    std::string event, kind, jid;
    long long time = 0;
    words >> event >> kind;
    if (kind == "undelivered") {
      words >> jid >> time;
    } else if (kind == "send-refused") {
      words >> time;
    } else {
      continue;
    }
    times.insert(time);
  }
  return times;
}

std::set<long long> ReceivedTimes(const std::vector<std::string>& events, const std::string& from) {
  std::set<long long> times;
  const std::string prefix = "event message " + from + " ";
  for (const std::string& line : events)
    if (line.rfind(prefix, 0) == 0) times.insert(std::stoll(line.substr(prefix.size())));
  return times;
}

TEST(ChatDelivery, MessagesInFlightWhenTheServerDiesArriveOrAreMarkedWhenTheSenderQuits) {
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
  ASSERT_EQ(bob.Command(connect), "ok") << bob.Transcript();
  ASSERT_EQ(bob.Command("login 10002 " + kBobDigest), "ok") << bob.Transcript();
  ASSERT_EQ(alice.Command(connect), "ok") << alice.Transcript();
  ASSERT_EQ(alice.Command("login 10001 " + kAliceDigest), "ok") << alice.Transcript();

  // Every message is taken by the library ("ok"); the server is killed once
  // the first have arrived, with the rest on their way, and never returns.
  ASSERT_EQ(alice.Command("send-chats " + bob_jid + " 1 " + std::to_string(kMessages)),
            "ok " + std::to_string(kMessages) + " 0")
      << alice.Transcript();
  ASSERT_EQ(bob.Command("expect-chats " + alice_jid + " 100 60000").rfind("ok ", 0), 0u);
  ASSERT_EQ(::kill(server.pid(), SIGKILL), 0);
  ASSERT_EQ(alice.Command("expect-event disconnect").rfind("ok disconnect false", 0), 0u)
      << alice.Transcript();
  ASSERT_EQ(bob.Command("expect-event disconnect").rfind("ok disconnect false", 0), 0u);

  EXPECT_EQ(alice.Command("quit"), "ok") << alice.Transcript();
  EXPECT_EQ(alice.Finish(), 0);
  EXPECT_EQ(bob.Finish(), 0);
  const std::set<long long> marked = MarkedTimes(alice.events());
  const std::set<long long> arrived = ReceivedTimes(bob.events(), alice_jid);
  std::vector<long long> missing;
  for (long long time = 1; time <= kMessages; ++time)
    if (arrived.count(time) == 0 && marked.count(time) == 0) missing.push_back(time);
  EXPECT_TRUE(missing.empty()) << missing.size() << " of " << kMessages
                               << " neither arrived nor were marked, the first " << missing[0]
                               << "; arrived " << arrived.size() << ", marked " << marked.size();
}

}  // namespace
