// The operator's services attach again when the XMPP server restarts: a
// client that logs in afterwards reaches its groups and meetings instead of
// the server's "component not connected" bounce.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "testsupport/ChallengeGate.h"
#include "testsupport/GroupServiceProcess.h"
#include "testsupport/MeetingServiceProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/RawXmpp.h"

namespace {

using namespace std::chrono_literals;

// Bounds a hang only: the services are back well within it.
constexpr auto kReattachDeadline = 30s;

class LoggedIn {
 public:
  LoggedIn(const testsupport::ProsodyServer& server, const testsupport::ChallengeGate& gate)
      : conn_(gate.port()) {
    const std::string challenge = conn_.ReadExactly(26);
    conn_.Send(testsupport::AnswerChallenge(challenge, gate.key()) +
               "<?xml version='1.0'?><stream:stream to='" + server.domain() +
               "' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
    conn_.ReadUntil("<stream:stream");
    conn_.Send(
        "<iq type='set' id='login'><query xmlns='jabber:iq:auth'><username>alice</username>"
        "<password>secret</password><resource>r</resource></query></iq>");
    logged_in_ = conn_.ReadUntil("'login'").find("type='result'") != std::string::npos;
  }
  bool logged_in() const { return logged_in_; }
  // The answer to a query of the service's items: a result from the
  // service, or an error.
  std::string AskItems(const std::string& domain, const std::string& node, int n) {
    const std::string id = "q" + std::to_string(n);
    conn_.Send("<iq type='get' id='" + id + "' to='" + domain +
               "'><query xmlns='http://jabber.org/protocol/disco#items'" +
               (node.empty() ? "" : " node='" + node + "'") + "/></iq>");
    return conn_.ReadUntil("'" + id + "'");
  }

 private:
  testsupport::RawConnection conn_;
  bool logged_in_ = false;
};

bool Answers(LoggedIn& client, const std::string& domain, const std::string& node) {
  const auto deadline = std::chrono::steady_clock::now() + kReattachDeadline;
  for (int n = 0; std::chrono::steady_clock::now() < deadline; ++n) {
    const std::string answer = client.AskItems(domain, node, n);
    if (answer.find("type='result'") != std::string::npos) return true;
    // The server bounces while the component is away; ask again shortly.
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

TEST(ComponentReconnect, GroupAndMeetingServicesAttachAgainAfterTheServerRestarts) {
  testsupport::ProsodyOptions options;
  options.extra_component_domains = {"group.localhost", "meeting.localhost"};
  testsupport::ProsodyServer server(options);
  server.CreateAccount("alice", "secret");
  testsupport::GroupServiceProcess groups(server, {}, "group.localhost");
  testsupport::MeetingServiceProcess meetings(server, {.domain = "meeting.localhost"});
  {
    testsupport::ChallengeGate gate(server.c2s_port());
    LoggedIn before(server, gate);
    ASSERT_TRUE(before.logged_in());
    EXPECT_TRUE(Answers(before, "group.localhost", "member"));
    EXPECT_TRUE(Answers(before, "meeting.localhost", ""));
  }

  server.Restart();

  testsupport::ChallengeGate gate(server.c2s_port());
  LoggedIn after(server, gate);
  ASSERT_TRUE(after.logged_in());
  EXPECT_TRUE(Answers(after, "group.localhost", "member")) << server.ReadLog();
  EXPECT_TRUE(Answers(after, "meeting.localhost", "")) << server.ReadLog();
}

}  // namespace
