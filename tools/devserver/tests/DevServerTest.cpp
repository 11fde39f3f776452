// The local server stack comes up on free ports, and a demo account logs in
// through the gateway with the password digest, as the client does.
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "imcore/Protocol.h"
#include "os/PasswordDigest.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/Process.h"
#include "testsupport/RawXmpp.h"
#include "testsupport/TempDir.h"

namespace {

// Waits until the stack prints the port called `name`; 0 when it does not.
uint16_t WaitForPort(const std::filesystem::path& output, testsupport::ProcessGuard& stack,
                     const std::string& name = "gate-port") {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const std::regex line(name + R"( (\d+))");
  while (std::chrono::steady_clock::now() < deadline && stack.running()) {
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    std::smatch m;
    const std::string s = text.str();
    if (std::regex_search(s, m, line)) return static_cast<uint16_t>(std::stoi(m[1]));
    // The stack prints once; re-reading its output file is the only signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

std::string Output(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stack on free ports, its output (both streams) in one file.
struct RunningStack {
  RunningStack() : stack(Start(dir, output)) { port = WaitForPort(output, stack); }
  static testsupport::ProcessGuard Start(testsupport::TempDir& dir,
                                         std::filesystem::path& output) {
    output = dir.path() / "stack.out";
    testsupport::ProcessGuard::Options opts;
    opts.stdout_file = output;
    opts.stderr_file = output;
    return testsupport::ProcessGuard({testsupport::ToolPath("devserver"), "--ephemeral"}, opts);
  }
  testsupport::TempDir dir;
  std::filesystem::path output;
  testsupport::ProcessGuard stack;
  uint16_t port = 0;
};

TEST(DevServer, DemoAccountLogsInThroughTheGate) {
  RunningStack running;
  testsupport::ProcessGuard& stack = running.stack;
  const uint16_t port = running.port;
  ASSERT_NE(port, 0) << "the stack did not start";

  testsupport::RawConnection conn(port);
  const std::string challenge = conn.ReadExactly(26);
  ASSERT_EQ(challenge.size(), 26u);
  conn.Send(testsupport::AnswerChallenge(challenge, testsupport::ChallengeGate::DefaultKey()) +
            "<?xml version='1.0'?><stream:stream to='" +
            std::string(im::protocol::kDefaultImDomain) +
            "' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
  ASSERT_NE(conn.ReadUntil("<stream:stream"), "");
  conn.Send("<iq type='set' id='login'><query xmlns='jabber:iq:auth'><username>alice</username>"
            "<password>" + os::HashPassword("alice123") +
            "</password><resource>test</resource></query></iq>");
  EXPECT_NE(conn.ReadUntil("'login'").find("type='result'"), std::string::npos);

  // The file and avatar service opens its connections with the challenge,
  // and the server tells a logged-in user where it listens.
  const uint16_t files = WaitForPort(running.output, stack, "file-service-port");
  ASSERT_NE(files, 0);
  conn.Send("<iq type='get' id='addr' to='" + std::string(im::protocol::kDefaultImDomain) +
            "'><query xmlns='quorvane:iq:file'/></iq>");
  const std::string answer = conn.ReadUntil("</iq>");
  EXPECT_NE(answer.find("port='" + std::to_string(files) + "'"), std::string::npos) << answer;
  EXPECT_NE(answer.find("ip='127.0.0.1'"), std::string::npos) << answer;
  testsupport::RawConnection file_conn(files);
  EXPECT_EQ(file_conn.ReadExactly(26).size(), 26u);
  // The conference hall's ports are printed with the others; its control
  // socket names the chat and whiteboard halls it drives.
  EXPECT_NE(WaitForPort(running.output, stack, "hall-discovery-port"), 0);
  const uint16_t chat_discovery = WaitForPort(running.output, stack, "hall-chat-discovery-port");
  EXPECT_NE(chat_discovery, 0);
  EXPECT_NE(WaitForPort(running.output, stack, "hall-wb-discovery-port"), 0);
  const uint16_t control_port = WaitForPort(running.output, stack, "hall-control-port");
  ASSERT_NE(control_port, 0);
  testsupport::RawConnection control(control_port);
  control.Send("ports\n");
  const std::string ports = control.ReadUntil("\n");
  EXPECT_NE(ports.find(" chat-discovery=" + std::to_string(chat_discovery)), std::string::npos)
      << ports;
  // The STUN and TURN directories name coturn and the relay for calls.
  for (const auto& [directory, port_name] :
       {std::pair{std::string("stun."), "stun-port"}, std::pair{std::string("turn."), "relay-port"}}) {
    const uint16_t server_port = WaitForPort(running.output, stack, port_name);
    ASSERT_NE(server_port, 0) << port_name;
    conn.Send("<iq type='get' id='" + directory + "' to='" + directory +
              im::protocol::kDefaultImDomain +
              "'><query xmlns='http://jabber.org/protocol/disco#items'/></iq>");
    const std::string items = conn.ReadUntil("</iq>");
    EXPECT_NE(items.find("port='" + std::to_string(server_port) + "'"), std::string::npos)
        << items;
    EXPECT_NE(items.find("ip='127.0.0.1'"), std::string::npos) << items;
  }

  EXPECT_NE(stack.Stop(), -1);
}

// What a new user reads at start: the library's own domain, the digest a
// stock client needs, and no alarming line from the stack's own checks.
TEST(DevServer, StartOutputAgreesWithTheLibraryDefaultsAndIsCalm) {
  RunningStack running;
  ASSERT_NE(running.port, 0u) << "the stack did not start";
  EXPECT_NE(running.stack.Stop(), -1);
  const std::string output = Output(running.output);
  EXPECT_NE(output.find(std::string("domain ") + im::protocol::kDefaultImDomain),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("alice@" + std::string(im::protocol::kDefaultImDomain) +
                        "  password alice123  digest " + os::HashPassword("alice123")),
            std::string::npos)
      << output;
  for (const char* alarming : {"no answer", "error", "refused"}) {
    EXPECT_EQ(output.find(alarming), std::string::npos) << alarming << " in:\n" << output;
  }
}

}  // namespace
