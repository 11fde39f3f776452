// The whiteboard host's link through the meeting manager, and the meeting's
// whiteboard data handed to the host.
#include <gtest/gtest.h>

#include <thread>

#include "FakeMeetingManager.h"
#include "meetingwindow/MeetingBoardLink.h"

namespace {

// Follows whiteboard data both ways. Outgoing packets pass through MeetingBoardLink, which borrows
// the manager through a callable and returns what the manager answered; incoming data passes
// through MeetingBoardData, which hands the meeting id as text, the bytes and their length to a
// function.
TEST(MeetingBoardLink, PacketsGoThroughTheMeetingsWhiteboardOperations) {
  meetingtest::FakeMeetingManager manager;
  MeetingBoardLink link(
      [&](const std::function<void(meeting::MeetingManager*)>& call) { call(&manager); });
  // The first byte is the one the fake logs, hence the 7 in the expected lines.
  uint8_t packet[20] = {7};
  EXPECT_EQ(link.SendWBPacket("42", packet, 20), 20);
  EXPECT_EQ(link.SendWBPacketTo("42", "bob@localhost", packet, 20), -1);
  EXPECT_EQ(link.RequestWBHistory("42", "bob@localhost", packet, 20), -1);
  EXPECT_EQ(manager.Calls(),
            (std::vector<std::string>{"SendWBData(42,20,7)", "SendWBData2(42,bob@localhost,20,7)",
                                      "SyncWBHistory(42,bob@localhost,20,7)"}));

  // The callable still runs its argument, but with no manager.
  MeetingBoardLink none(
      [](const std::function<void(meeting::MeetingManager*)>& call) { call(nullptr); });
  EXPECT_EQ(none.SendWBPacket("42", packet, 20), -1) << "no library, nothing sent";
}

TEST(MeetingBoardData, TheMeetingsDataReachesTheHostWithItsMeetingId) {
  std::vector<std::string> got;
  MeetingBoardData data([&](const std::string& mid, const uint8_t* p, int n) {
    got.push_back(mid + ":" + std::string(reinterpret_cast<const char*>(p), n));
  });
  std::thread network([&] {
    data.OnWBData(meeting::MID(42), im::UID(), "abc", 3);
    // Null data, and length 0 on the next line, must not reach the function, so one entry remains.
    data.OnWBData(meeting::MID(42), im::UID(), nullptr, 3);
    data.OnWBData(meeting::MID(42), im::UID(), "abc", 0);
  });
  // got has no lock of its own; joining first makes it readable here.
  network.join();
  EXPECT_EQ(got, std::vector<std::string>{"42:abc"});
}

}  // namespace
