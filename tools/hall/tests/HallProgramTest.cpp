// The hall program as the local server stack and scripts run it: it prints
// its ports, its control socket drives the halls it runs, members relay
// media through it, and it ends when its input closes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>

#include "HallMember.h"
#include "hall/ConferenceHall.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/Process.h"
#include "testsupport/RawXmpp.h"

namespace hall {
namespace {

using test::Member;
using test::Payload;

TEST(HallProgramTest, PrintsItsPortsRelaysAdmittedMembersAndEndsWithItsInput) {
  int input[2], output[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  testsupport::ProcessGuard::Options options;
  options.stdin_fd = input[0];
  options.stdout_fd = output[1];
  testsupport::ProcessGuard program(
      {testsupport::ToolPath("hall"), "--hall-session", "7001", "--video-hall-session", "7003"},
      options);
  ::close(input[0]);
  ::close(output[1]);

  // Eight port lines, then the program waits on its input.
  std::map<std::string, uint16_t> ports;
  FILE* lines = ::fdopen(output[0], "r");
  ASSERT_NE(lines, nullptr);
  const std::regex port_line(R"(([a-z-]+) (\d+)\n)");
  char buffer[256];
  while (ports.size() < 8 && std::fgets(buffer, sizeof buffer, lines) != nullptr) {
    std::cmatch match;
    ASSERT_TRUE(std::regex_match(buffer, match, port_line)) << buffer;
    ports[match[1]] = static_cast<uint16_t>(std::stoi(match[2]));
  }
  ASSERT_EQ(ports.size(), 8u);

  testsupport::RawConnection control(ports["hall-control-port"]);
  control.Send("ports\n");
  EXPECT_EQ(control.ReadUntil("\n"),
            "ok discovery=" + std::to_string(ports["hall-discovery-port"]) +
                " rtp=" + std::to_string(ports["hall-rtp-port"]) +
                " rtcp=" + std::to_string(ports["hall-rtcp-port"]) +
                " chat-discovery=" + std::to_string(ports["hall-chat-discovery-port"]) +
                " chat=" + std::to_string(ports["hall-chat-port"]) +
                " wb-discovery=" + std::to_string(ports["hall-wb-discovery-port"]) +
                " wb=" + std::to_string(ports["hall-wb-port"]) + "\n");
  control.Send("admit 7003 31 0123456789abcdef0123456789abcdef\n");
  EXPECT_EQ(control.ReadUntil("\n"), "ok\n");

  // Two members' video: one admitted with its meeting's pass, one with the
  // hall's password.
  Member first(ports["hall-rtp-port"]), second(ports["hall-rtp-port"]);
  ASSERT_TRUE(first.LoginAndWait(7003, 31, "0123456789abcdef0123456789abcdef"));
  ASSERT_TRUE(second.LoginAndWait(7003, 32, "hall-secret"));
  first.Send(ConferenceHall::MediaRecord(31, "picture"));
  EXPECT_EQ(Payload(second.Receive()), "picture");

  ::close(input[1]);
  const int status = program.Wait(std::chrono::seconds(20));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::fclose(lines);
}

}  // namespace
}  // namespace hall
