// 10,000 chat messages from one driver process to another while Prosody is
// killed and started again in the middle: every message reaches the
// receiver exactly once, or the sender is told it was not delivered. None
// is lost without a sign, none shown twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <iostream>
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
constexpr long long kMessages = 10000;

// The times of the sender's events "event <kind> <jid> <time>" or
// "event <kind> <time>".
std::set<long long> MarkedTimes(const testsupport::ClientDriver& sender) {
  std::set<long long> times;
  for (const std::string& line : sender.events()) {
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

// The times of the receiver's "event message FROM TIME …" lines from `from`.
std::vector<long long> ReceivedTimes(const testsupport::ClientDriver& receiver,
                                     const std::string& from) {
  std::vector<long long> times;
  const std::string prefix = "event message " + from + " ";
  for (const std::string& line : receiver.events()) {
    if (line.rfind(prefix, 0) != 0) continue;
    times.push_back(std::stoll(line.substr(prefix.size())));
  }
  return times;
}

TEST(ChatDelivery, TenThousandMessagesAcrossAKilledServerArriveOnceOrAreMarked) {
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
  const auto log_in = [&](testsupport::ClientDriver& driver, const std::string& user,
                          const std::string& digest) {
    ASSERT_EQ(driver.Command(connect), "ok") << driver.Transcript();
    ASSERT_EQ(driver.Command("login " + user + " " + digest), "ok") << driver.Transcript();
  };
  log_in(bob, "10002", kBobDigest);
  log_in(alice, "10001", kAliceDigest);

  // The first 4,000; once the 1,000th has arrived the server is killed with
  // the rest on their way.
  ASSERT_EQ(alice.Command("send-chats " + bob_jid + " 1 4000").rfind("ok ", 0), 0u)
      << alice.Transcript();
  ASSERT_EQ(bob.Command("expect-chats " + alice_jid + " 1000 60000").rfind("ok ", 0), 0u);
  ASSERT_EQ(::kill(server.pid(), SIGKILL), 0);
  // Sent while the server is gone: refused, or taken and sent again later.
  ASSERT_EQ(alice.Command("send-chats " + bob_jid + " 4001 1000").rfind("ok ", 0), 0u);
  ASSERT_EQ(alice.Command("expect-event disconnect").rfind("ok disconnect false", 0), 0u);
  ASSERT_EQ(bob.Command("expect-event disconnect").rfind("ok disconnect false", 0), 0u);
  server.Restart();
  log_in(bob, "10002", kBobDigest);
  log_in(alice, "10001", kAliceDigest);
  ASSERT_EQ(alice.Command("send-chats " + bob_jid + " 5001 5000").rfind("ok ", 0), 0u);

  // Until every message has arrived or been marked (the deadline bounds a
  // hang): each round waits for the receiver to get one more message.
  std::set<long long> missing;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  for (;;) {
    alice.Command("expect-event undelivered-or-nothing 1");  // collects the sender's events
    const std::set<long long> marked = MarkedTimes(alice);
    const std::vector<long long> received = ReceivedTimes(bob, alice_jid);
    const std::set<long long> arrived(received.begin(), received.end());
    missing.clear();
    for (long long time = 1; time <= kMessages; ++time) {
      if (arrived.count(time) == 0 && marked.count(time) == 0) missing.insert(time);
    }
    if (missing.empty() || std::chrono::steady_clock::now() > deadline) break;
    bob.Command("expect-chats " + alice_jid + " " + std::to_string(arrived.size() + 1) + " 5000");
  }
  EXPECT_TRUE(missing.empty()) << missing.size() << " messages neither arrived nor marked, first "
                               << *missing.begin();
  // Exactly once: no message was shown twice.
  const std::vector<long long> received = ReceivedTimes(bob, alice_jid);
  const std::set<long long> distinct(received.begin(), received.end());
  EXPECT_EQ(received.size(), distinct.size());
  // Most messages got through: only those sent while the server was gone
  // (at most 1,000) may have been refused.
  const std::set<long long> marked = MarkedTimes(alice);
  EXPECT_GE(distinct.size(), 8000u);
  std::cout << "arrived " << distinct.size() << ", marked not delivered " << marked.size() << "\n";
  EXPECT_EQ(alice.Finish(), 0) << alice.Transcript();
  EXPECT_EQ(bob.Finish(), 0) << bob.Transcript();
}

}  // namespace
