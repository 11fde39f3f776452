// Three members hold a whole meeting, each in its own client-driver process
// linked against the IM library, through Prosody, the meeting service and
// the halls, with the real media engine of each process: they arrange,
// start and join it, open microphones and cameras (the service gives each
// camera a position), see each other's pictures and hear each other's
// voices, chat, exchange whiteboard records, follow the spokesman, the
// layout and a manager's commands, ask for screen sharing, and leave, are
// kicked and end it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <sstream>

#include "MeetingHallStack.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/TempDir.h"

namespace {

using meetingtest::MeetingHallStack;
using testsupport::ClientDriver;

constexpr auto kMediaWait = std::chrono::seconds(60);

struct Member {
  std::string user;
  ClientDriver* driver;
};

// Waits for an event; a trailing time-out keeps an event that ends in a
// number from being read as one.
void Expect(ClientDriver& driver, const std::string& event) {
  EXPECT_EQ(driver.Command("expect-event " + event + " 30000"), "ok " + event)
      << driver.Transcript();
}

// Asks until `done` holds for the answer, bounded against a hang.
bool AskUntil(ClientDriver& driver, const std::string& command,
              const std::function<bool(const std::string&)>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kMediaWait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done(driver.Command(command))) return true;
  }
  return false;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// The speech level of `user` in a "meeting-levels" answer, -1 when absent.
int LevelOf(const std::string& reply, const std::string& user) {
  std::istringstream words(reply);
  std::string word;
  while (words >> word) {
    if (word.rfind(user + "=", 0) == 0) return std::stoi(word.substr(user.size() + 1));
  }
  return -1;
}

TEST(MeetingRoad, ThreeMembersSeeAndHearEachOtherChatDrawFollowRolesAndEndIt) {
  testsupport::TempDir dir;
  MeetingHallStack stack({"10001", "10002", "10003"});
  const std::string domain = stack.server.domain();
  ClientDriver alice({dir.path() / "alice", {}});
  ClientDriver bob({dir.path() / "bob", {}});
  ClientDriver carol({dir.path() / "carol", {}});
  const Member members[] = {{"10001", &alice}, {"10002", &bob}, {"10003", &carol}};
  for (const Member& m : members) {
    ASSERT_EQ(m.driver->Command(stack.ConnectCommand()), "ok");
    ASSERT_EQ(m.driver->Command("login " + m.user + " " + MeetingHallStack::Digest(m.user)), "ok")
        << m.driver->Transcript();
  }

  // Alice arranges the meeting with both and starts it; everybody joins.
  const std::string created = alice.Command("meeting-create Plan 10002 10003");
  ASSERT_EQ(created.rfind("ok ", 0), 0u) << alice.Transcript();
  const std::string mid = created.substr(3);
  ASSERT_EQ(alice.Command("meeting-start " + mid + " welcome"), "ok") << alice.Transcript();
  for (ClientDriver* invited : {&bob, &carol}) Expect(*invited, "meeting-started " + mid + " welcome");
  for (const Member& m : members) {
    ASSERT_EQ(m.driver->Command("meeting-join " + mid), "ok") << m.driver->Transcript();
  }
  // Those in hear of each newcomer (the newcomer learns of them by its probe).
  for (size_t in = 0; in < std::size(members); ++in) {
    for (size_t later = in + 1; later < std::size(members); ++later) {
      Expect(*members[in].driver, "meeting-presence " + mid + " " + members[later].user + " in");
    }
  }

  // Microphones and cameras: each camera gets the next free position, and
  // every member is told of the others'.
  for (const Member& m : members) {
    ASSERT_EQ(m.driver->Command("meeting-mic " + mid + " " + m.user + "@" + domain + " on"), "ok")
        << m.driver->Transcript();
  }
  int position = 0;
  for (const Member& m : members) {
    ASSERT_EQ(m.driver->Command("meeting-camera " + mid + " " + m.user + "@" + domain + " on"),
              "ok")
        << m.driver->Transcript();
    ++position;
    for (const Member& other : members) {
      if (other.user == m.user) continue;
      Expect(*other.driver, "meeting-audio " + mid + " " + m.user + " opened");
      Expect(*other.driver,
             "meeting-video " + mid + " " + m.user + " opened " + std::to_string(position));
    }
  }

  // Each decodes three pictures (its own at its position and the two
  // others') and hears the two others' tones.
  for (const Member& m : members) {
    EXPECT_TRUE(AskUntil(*m.driver, "meeting-showing 10",
                         [](const std::string& reply) { return reply.rfind("ok 3 ", 0) == 0; }))
        << m.user << " sees " << m.driver->Command("meeting-showing 10");
    EXPECT_TRUE(AskUntil(*m.driver, "meeting-levels " + mid, [&](const std::string& reply) {
      for (const Member& other : members) {
        if (other.user != m.user && LevelOf(reply, other.user) <= 0) return false;
      }
      return true;
    })) << m.user << " hears " << m.driver->Command("meeting-levels " + mid);
  }

  // Chat and a whiteboard record reach the two others.
  ASSERT_EQ(bob.Command("meeting-say " + mid + " hello from bob"), "ok");
  for (ClientDriver* other : {&alice, &carol}) Expect(*other, "meeting-chat " + mid + " 10002 hello from bob");
  const std::string body = "c0ffee00c0ffee";
  const std::string record = Hex(std::string(
      "\x00\x00\x00\x00\x16\x00\x00\x00\x01\x07\x00\x00\x00\x00\x00", 15)) + body;
  ASSERT_EQ(carol.Command("meeting-wb-send " + mid + " " + record), "ok") << carol.Transcript();
  for (ClientDriver* other : {&alice, &bob}) {
    const std::string got = other->Command("expect-event meeting-wb " + mid + " 30000");
    ASSERT_EQ(got.rfind("ok meeting-wb " + mid + " ", 0), 0u) << other->Transcript();
    // The frame pads a short record with zeros.
    EXPECT_NE(got.find("00000000070000000000" + body), std::string::npos) << got;
  }

  // Roles: Bob becomes spokesman and switches the layout; the others follow.
  ASSERT_EQ(alice.Command("meeting-spokesman " + mid + " 10002"), "ok") << alice.Transcript();
  for (ClientDriver* other : {&bob, &carol}) Expect(*other, "meeting-spokesman " + mid + " 10002");
  ASSERT_EQ(bob.Command("meeting-layout " + mid + " fullscreen whiteboard"), "ok")
      << bob.Transcript();
  for (ClientDriver* other : {&alice, &carol}) {
    Expect(*other, "meeting-layout " + mid + " fullscreen whiteboard");
  }
  ASSERT_EQ(bob.Command("meeting-ui " + mid + " page next"), "ok");
  for (ClientDriver* other : {&alice, &carol}) Expect(*other, "meeting-ui " + mid + " 10002 page next");
  // Carol may not switch the layout.
  EXPECT_EQ(carol.Command("meeting-layout " + mid + " default video"), "error 1004")
      << carol.Transcript();

  // Alice, the owner, closes Carol's microphone; Carol's client closes it
  // and tells the others.
  ASSERT_EQ(alice.Command("meeting-mic " + mid + " 10003@" + domain + " off"), "ok")
      << alice.Transcript();
  Expect(carol, "meeting-audio-by " + mid + " 10001 available");
  Expect(bob, "meeting-audio " + mid + " 10003 available");
  // Carol closes her camera; the others stop showing it.
  ASSERT_EQ(carol.Command("meeting-camera " + mid + " 10003@" + domain + " off"), "ok")
      << carol.Transcript();
  for (ClientDriver* other : {&alice, &bob}) {
    Expect(*other, "meeting-video " + mid + " 10003 available 3");
  }

  // Screen sharing: Carol asks, Alice agrees.
  ASSERT_EQ(carol.Command("meeting-screen-apply " + mid), "ok");
  Expect(alice, "meeting-screen-apply " + mid + " 10003");
  ASSERT_EQ(alice.Command("meeting-screen-approve " + mid + " 10003@" + domain + " yes"), "ok");
  Expect(carol, "meeting-screen-approved " + mid + " 10001 yes");

  // Carol leaves, Alice sends Bob out, and ends the meeting.
  ASSERT_EQ(carol.Command("meeting-leave " + mid), "ok");
  for (ClientDriver* other : {&alice, &bob}) Expect(*other, "meeting-presence " + mid + " 10003 out");
  ASSERT_EQ(alice.Command("meeting-kick " + mid + " 10002@" + domain), "ok") << alice.Transcript();
  Expect(alice, "meeting-member-deleted " + mid + " 10002 kicked");
  Expect(bob, "meeting-deleted " + mid);
  ASSERT_EQ(alice.Command("meeting-stop " + mid), "ok") << alice.Transcript();

  for (const Member& m : members) {
    EXPECT_EQ(m.driver->Command("quit"), "ok");
    const int status = m.driver->Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << m.driver->Transcript();
  }
}

}  // namespace
