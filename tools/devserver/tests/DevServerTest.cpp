// The local server stack comes up on free ports, its demo accounts log in
// through the gateway with the password digest as the client does (by
// account, e-mail address or phone), find each other as online friends with
// nicknames and their chat group, and the stack ends on a stop signal.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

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
  // Bounds a hang only: on a loaded machine the stack's servers took over
  // 20 s to come up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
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
  explicit RunningStack(std::vector<std::string> more = {})
      : stack(Start(dir, output, std::move(more))) {
    port = WaitForPort(output, stack);
  }
  static testsupport::ProcessGuard Start(testsupport::TempDir& dir, std::filesystem::path& output,
                                         std::vector<std::string> more) {
    output = dir.path() / "stack.out";
    testsupport::ProcessGuard::Options opts;
    opts.stdout_file = output;
    opts.stderr_file = output;
    std::vector<std::string> argv{testsupport::ToolPath("devserver"), "--ephemeral"};
    argv.insert(argv.end(), more.begin(), more.end());
    return testsupport::ProcessGuard(argv, opts);
  }
  testsupport::TempDir dir;
  std::filesystem::path output;
  testsupport::ProcessGuard stack;
  uint16_t port = 0;
};

const std::string kDomain = im::protocol::kDefaultImDomain;

// Opens a stream through the gate and logs in with `identity`
// ("<username>10001</username>", "<email>…</email>" or "<phone>…</phone>");
// the login's answer.
std::string LogIn(testsupport::RawConnection& conn, const std::string& identity,
                  const std::string& password) {
  const std::string challenge = conn.ReadExactly(26);
  if (challenge.size() != 26u) return "no challenge";
  conn.Send(testsupport::AnswerChallenge(challenge, testsupport::ChallengeGate::DefaultKey()) +
            "<?xml version='1.0'?><stream:stream to='" + kDomain +
            "' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
  if (conn.ReadUntil("<stream:stream").empty()) return "no stream";
  conn.Send("<iq type='set' id='login'><query xmlns='jabber:iq:auth'>" + identity + "<password>" +
            os::HashPassword(password) + "</password><resource>test</resource></query></iq>");
  return conn.ReadUntil("'login'");
}

TEST(DevServer, DemoAccountLogsInThroughTheGate) {
  RunningStack running;
  testsupport::ProcessGuard& stack = running.stack;
  const uint16_t port = running.port;
  ASSERT_NE(port, 0) << "the stack did not start";

  testsupport::RawConnection conn(port);
  EXPECT_NE(LogIn(conn, "<username>10001</username>", "alice123").find("type='result'"),
            std::string::npos);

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
  // The same service keeps the avatars, and the server names it for them.
  conn.Send("<iq type='get' id='avatar' to='" + std::string(im::protocol::kDefaultImDomain) +
            "'><query xmlns='quorvane:iq:avatar'/></iq>");
  const std::string avatars = conn.ReadUntil("</iq>");
  EXPECT_NE(avatars.find("port='" + std::to_string(files) + "'"), std::string::npos) << avatars;
  EXPECT_NE(avatars.find("ip='127.0.0.1'"), std::string::npos) << avatars;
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
  for (const auto& [directory, port_name] : {std::pair{std::string("stun."), "stun-port"},
                                             std::pair{std::string("turn."), "relay-port"}}) {
    const uint16_t server_port = WaitForPort(running.output, stack, port_name);
    ASSERT_NE(server_port, 0) << port_name;
    conn.Send("<iq type='get' id='" + directory + "' to='" + directory +
              im::protocol::kDefaultImDomain +
              "'><query xmlns='http://jabber.org/protocol/disco#items'/></iq>");
    const std::string items = conn.ReadUntil("</iq>");
    EXPECT_NE(items.find("port='" + std::to_string(server_port) + "'"), std::string::npos) << items;
    EXPECT_NE(items.find("ip='127.0.0.1'"), std::string::npos) << items;
  }

  EXPECT_NE(stack.Stop(), -1);
}

// The demo accounts are shaped like the operator's: numbers of 5 to 10
// digits, logged in also by e-mail address or phone, with the account named
// in the answer.
TEST(DevServer, DemoAccountsLogInByAccountEmailOrPhone) {
  RunningStack running;
  ASSERT_NE(running.port, 0) << "the stack did not start";
  struct Case {
    std::string identity, password, uid;
  };
  const Case cases[] = {
      {"<username>10002</username>", "bob12345", "10002"},
      {"<email>carol@example.org</email>", "carol123", "10003"},
      {"<phone>13800000001</phone>", "alice123", "10001"},
      {"<email>alice@example.org</email>", "wrong", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identity);
    testsupport::RawConnection conn(running.port);
    const std::string answer = LogIn(conn, c.identity, c.password);
    if (c.uid.empty()) {
      EXPECT_NE(answer.find("type='error'"), std::string::npos) << answer;
    } else {
      EXPECT_NE(answer.find("uid='" + c.uid + "'"), std::string::npos) << answer;
      EXPECT_NE(answer.find("type='result'"), std::string::npos) << answer;
    }
  }
}

// A fresh stack is not empty: alice's friends are in her roster's
// "我的好友" and online, they have nicknames, and the three share a chat group.
TEST(DevServer, DemoFriendsAreOnlineWithNicknamesAndShareAGroup) {
  RunningStack running;
  ASSERT_NE(running.port, 0) << "the stack did not start";
  testsupport::RawConnection conn(running.port);
  ASSERT_NE(LogIn(conn, "<email>alice@example.org</email>", "alice123").find("type='result'"),
            std::string::npos);

  conn.Send("<iq type='get' id='roster'><query xmlns='jabber:iq:roster'/></iq>");
  const std::string roster = conn.ReadUntil("</iq>");
  for (const std::string& friend_jid : {"10002@" + kDomain, "10003@" + kDomain}) {
    const std::regex item("<item[^>]*jid='" + friend_jid +
                          "'[^>]*subscription='both'[^>]*>\\s*<group>我的好友</group>");
    const std::regex item_other_order("<item[^>]*subscription='both'[^>]*jid='" + friend_jid +
                                      "'[^>]*>\\s*<group>我的好友</group>");
    EXPECT_TRUE(std::regex_search(roster, item) || std::regex_search(roster, item_other_order))
        << friend_jid << " in " << roster;
  }
  // Named by their nicknames.
  EXPECT_NE(roster.find("name='鲍勃'"), std::string::npos) << roster;
  EXPECT_NE(roster.find("name='卡萝尔'"), std::string::npos) << roster;
  // The initial presence brings the friends' presence: both are online.
  conn.Send("<presence/>");
  std::string presences;
  // Bounds a hang only: on a loaded machine the stack's servers took over
  // 20 s to come up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline &&
         (presences.find("10002@" + kDomain + "/demo") == std::string::npos ||
          presences.find("10003@" + kDomain + "/demo") == std::string::npos)) {
    presences += conn.ReadUntil("</presence>");
  }
  EXPECT_NE(presences.find("10002@" + kDomain + "/demo"), std::string::npos) << presences;
  EXPECT_NE(presences.find("10003@" + kDomain + "/demo"), std::string::npos) << presences;

  for (const auto& [account, nickname] :
       {std::pair{"10001", "爱丽丝"}, std::pair{"10002", "鲍勃"}, std::pair{"10003", "卡萝尔"}}) {
    conn.Send("<iq type='get' id='card-" + std::string(account) + "' to='" + account + "@" +
              kDomain + "'><vCard xmlns='vcard-temp'/></iq>");
    const std::string card = conn.ReadUntil("'card-" + std::string(account) + "'");
    EXPECT_NE(card.find("<NICKNAME>" + std::string(nickname) + "</NICKNAME>"), std::string::npos)
        << card;
  }

  conn.Send("<iq type='get' id='groups' to='group." + kDomain +
            "'><query xmlns='http://jabber.org/protocol/disco#items' node='member'/></iq>");
  const std::string groups = conn.ReadUntil("</iq>");
  EXPECT_NE(groups.find("name='演示群'"), std::string::npos) << groups;
}

// Tests that make their own contacts get the named accounts and nothing else.
TEST(DevServer, NamedAccountsStartWithoutContacts) {
  RunningStack running({"--named-accounts"});
  ASSERT_NE(running.port, 0) << "the stack did not start";
  testsupport::RawConnection conn(running.port);
  const std::string answer = LogIn(conn, "<email>alice@example.org</email>", "alice123");
  EXPECT_NE(answer.find("uid='alice'"), std::string::npos) << answer;
  conn.Send("<iq type='get' id='roster'><query xmlns='jabber:iq:roster'/></iq>");
  const std::string roster = conn.ReadUntil("</iq>");
  EXPECT_EQ(roster.find("<item"), std::string::npos) << roster;
}

// Ctrl-C or a stop signal ends the stack and everything it started
// (Prosody and the services among them) by themselves and at once, not
// after the stack gave up waiting on each: its children see the signal.
TEST(DevServer, StopSignalsEndTheWholeStack) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    RunningStack running;
    ASSERT_NE(running.port, 0) << "the stack did not start:\n" << Output(running.output);
    kill(running.stack.pid(), signal_number);
    // Bounds a hang only; a child that ignored the signal would cost the
    // stack three seconds each, and it has nine.
    const int status = running.stack.Wait(std::chrono::seconds(10));
    ASSERT_NE(status, -1) << "the stack did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// What a new user reads at start: the library's own domain, the digest a
// stock client needs, and no alarming line from the stack's own checks.
TEST(DevServer, StartOutputAgreesWithTheLibraryDefaultsAndIsCalm) {
  RunningStack running;
  ASSERT_NE(running.port, 0u) << "the stack did not start";
  EXPECT_NE(running.stack.Stop(), -1);
  const std::string output = Output(running.output);
  EXPECT_NE(output.find(std::string("domain ") + im::protocol::kDefaultImDomain), std::string::npos)
      << output;
  EXPECT_NE(output.find("10001@" + std::string(im::protocol::kDefaultImDomain) +
                        "  password alice123  digest " + os::HashPassword("alice123") +
                        "  e-mail alice@example.org  phone 13800000001  nickname 爱丽丝"),
            std::string::npos)
      << output;
  for (const char* alarming : {"no answer", "error", "refused"}) {
    EXPECT_EQ(output.find(alarming), std::string::npos) << alarming << " in:\n" << output;
  }
}

// The stack's time server answers SNTP with its clock the asked number of
// seconds ahead, and the settings it writes into a program folder name it,
// so that the program there corrects its clock by it.
TEST(DevServer, TheProgramFolderNamesTheStacksTimeServerWhichRunsAhead) {
  testsupport::TempDir program("qv-devserver-program");
  RunningStack running(
      {"--named-accounts", "--program-dir", program.path().string(), "--clock-ahead", "7200"});
  ASSERT_NE(running.port, 0) << Output(running.output);
  const uint16_t time_port = WaitForPort(running.output, running.stack, "time-server-port");
  ASSERT_NE(time_port, 0) << Output(running.output);
  const std::string settings = Output(program.path() / "quorvane.xml");
  for (const std::string& entry :
       {std::string("<property key=\"app_net_time_server_1\">127.0.0.1</property>"),
        "<property key=\"app_net_time_server_port\">" + std::to_string(time_port) +
            "</property>"}) {
    EXPECT_NE(settings.find(entry), std::string::npos) << settings;
  }

  // One SNTP exchange: version 3, client mode, a transmit time to echo.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(time_port);
  unsigned char request[48] = {0x1B};
  request[47] = 7;
  ASSERT_EQ(sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            48);
  pollfd wait{fd, POLLIN, 0};
  // Bounds a hang only.
  ASSERT_EQ(poll(&wait, 1, 60000), 1);
  unsigned char reply[64] = {};
  const ssize_t got = recv(fd, reply, sizeof reply, 0);
  close(fd);
  ASSERT_EQ(got, 48);
  EXPECT_EQ(reply[0] & 7, 4);  // server mode
  EXPECT_GE(reply[1], 1);      // a stratum, not a refusal
  EXPECT_EQ(reply[31], 7);     // our transmit time as its originate time
  const uint32_t ntp_seconds = (uint32_t{reply[40]} << 24) | (uint32_t{reply[41]} << 16) |
                               (uint32_t{reply[42]} << 8) | uint32_t{reply[43]};
  const int64_t served = int64_t{ntp_seconds} - 2208988800LL;
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  EXPECT_NEAR(static_cast<double>(served - now), 7200.0, 60.0);
  EXPECT_NE(running.stack.Stop(), -1);
}

}  // namespace
