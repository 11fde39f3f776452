// Members of one meeting draw together through the whiteboard hall stand-in,
// each with its own session, history and host; a late joiner catches up from
// the others' histories.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BoardRecords.h"
#include "FakeBoard.h"
#include "HallLink.h"
#include "HallMember.h"
#include "hall/DataHall.h"
#include "net/base/Sigslot.h"
#include "network/session/ConferenceSession.h"
#include "network/session/MeetingDataSessions.h"
#include "network/session/SessionEntry.h"
#include "network/session/WhiteBoardRecord.h"
#include "testsupport/TempDir.h"
#include "wbhost/EBoardHost.h"

namespace {

using namespace network::session;
using ::hall::DataHall;
using R = wbhost_test::Record;

const std::string kMeeting = "12";

// The network layer's process-wide singletons stay until the process ends,
// as in the program; its test run tells LSan so (lsan-network-singletons.txt).

struct Member : wbhost_test::HallMember {
  Member(DataHall& hall, uint16_t channel)
      : HallMember(hall, channel, kMeeting, "member " + std::to_string(channel)) {}
  // Meeting start: replay the local history, then ask for the rest.
  void Join() {
    host->SetMeeting(kMeeting, 1);
    host->StartHistoryReplay();
    while (host->Replaying()) host->OnReplayTick();
  }
  void Draw(const R& record) {
    host->SendWBData(record.data(), static_cast<int>(record.size()), record.data()[17]);
    drawn.insert(Guid(record.bytes(), 0));
  }
  // The board: what it drew itself and what it applied, by packet GUID.
  std::set<std::string> Board() {
    std::set<std::string> board = drawn;
    pane.events.Read([&] {
      for (const auto& packet : pane.applied) board.insert(Guid(packet, 15));
    });
    return board;
  }
  static std::string Guid(const std::vector<uint8_t>& bytes, size_t at) {
    return std::string(bytes.begin() + static_cast<long>(at) + 1,
                       bytes.begin() + static_cast<long>(at) + 17);
  }

  std::set<std::string> drawn;
};

class BoardHallTest : public ::testing::Test {
 protected:
  void TearDown() override {
    members_.clear();
    ShutdownSingletons();
  }
  Member& Add(DataHall& hall) {
    members_.push_back(std::make_unique<Member>(hall, static_cast<uint16_t>(21 + members_.size())));
    EXPECT_TRUE(members_.back()->link.WaitUntilValidated());
    return *members_.back();
  }
  // Runs every member's drain timer until `done` holds (bounded only
  // against a hang).
  bool DrainUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      for (auto& member : members_) {
        member->host->OnDrainTick();
        member->pane.events.WaitFor([] { return false; }, std::chrono::milliseconds(1));
      }
    }
    return true;
  }
  std::vector<std::unique_ptr<Member>> members_;
};

TEST_F(BoardHallTest, ThreeMembersDrawTogetherAndALateJoinerCatchesUp) {
  DataHall::Options options;
  options.content = DataHall::Content::kWhiteboard;
  options.acknowledge_whiteboard = true;
  DataHall hall(options);
  for (int i = 0; i < 3; ++i) Add(hall).Join();
  for (auto& member : members_) {
    // Nobody had history to give: the wait ends after 5 s without an answer.
    member->now += 5001;
    member->host->OnWatchdogTick();
    ASSERT_FALSE(member->host->SyncInProgress());
  }
  uint8_t tag = 1;
  for (auto& member : members_) {
    for (int op : {DRAW_LINE, DRAW_PEN, DRAW_SHAPE}) {
      member->Draw(R(op, 240).PacketGuid(tag).Object(tag));
      ++tag;
    }
  }
  auto all_alike = [&](size_t count) {
    return [&, count] {
      for (auto& member : members_) {
        if (member->Board().size() != count) return false;
      }
      return true;
    };
  };
  ASSERT_TRUE(DrainUntil(all_alike(9)));
  for (auto& member : members_) {
    EXPECT_EQ(member->Board(), members_[0]->Board());
    // Every own record was acknowledged and saved; every other one saved.
    EXPECT_TRUE(DrainUntil([&] { return member->host->QueuedRecords() == 0; }));
    ASSERT_TRUE(member->history.WaitUntilSaved());
    EXPECT_EQ(member->history.LoadHistory(true, kMeeting, false, 0, 0).size(), 9u);
  }

  // A fourth member joins late with nothing local and asks for the history.
  Member& late = Add(hall);
  late.Join();
  ASSERT_TRUE(DrainUntil([&] { return late.Board().size() == 9 && !late.host->SyncInProgress(); }));
  EXPECT_EQ(late.Board(), members_[0]->Board());
  EXPECT_EQ(late.pane.Applied(), 9u) << "each record drawn once, whoever answered";
  EXPECT_TRUE(late.host->SendEnabled());
}

// The hall as a meeting service that keeps the board: it numbers the
// records, and a member that joins asks it (not the others) for what came
// after its highest number.
TEST_F(BoardHallTest, TheHallNumbersTheRecordsAndHandsAJoinerWhatItLacks) {
  DataHall::Options options;
  options.content = DataHall::Content::kWhiteboard;
  options.keep_whiteboard_history = true;
  DataHall hall(options);
  // Nothing kept yet: the end marker alone ends each synchronisation (the
  // clock never moves, so the watchdog cannot).
  for (int i = 0; i < 2; ++i) Add(hall).Join();
  ASSERT_TRUE(DrainUntil([&] {
    for (auto& member : members_)
      if (member->host->SyncInProgress()) return false;
    return true;
  }));
  uint8_t tag = 1;
  for (auto& member : members_) {
    for (int op : {DRAW_LINE, DRAW_PEN, DRAW_SHAPE}) {
      member->Draw(R(op, 240).PacketGuid(tag).Object(tag));
      ++tag;
    }
  }
  // Each member's history holds every record under the hall's number.
  auto numbers = [&](Member& member) {
    std::map<std::string, uint32_t> by_packet;
    for (const auto& entry : member.history.LoadHistory(true, kMeeting, false, 0, 0))
      by_packet[Member::Guid(entry.data, 0)] = entry.number;
    return by_packet;
  };
  ASSERT_TRUE(DrainUntil([&] {
    for (auto& member : members_) {
      if (member->host->QueuedRecords() != 0 || !member->history.WaitUntilSaved() ||
          numbers(*member).size() != 6)
        return false;
    }
    return true;
  }));
  const auto kept = numbers(*members_[0]);
  std::set<uint32_t> given;
  for (const auto& [packet, number] : kept) given.insert(number);
  EXPECT_EQ(given, (std::set<uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(numbers(*members_[1]), kept);

  // A joiner with nothing local gets all six from the hall, each once, and
  // the end marker ends its synchronisation; the others are not asked.
  const uint64_t before = members_[0]->link.Arrived();
  Member& late = Add(hall);
  late.Join();
  ASSERT_TRUE(DrainUntil([&] { return late.Board().size() == 6 && !late.host->SyncInProgress(); }));
  EXPECT_EQ(late.pane.Applied(), 6u);
  EXPECT_EQ(late.Board(), members_[0]->Board());
  EXPECT_EQ(members_[0]->link.Arrived(), before);
  ASSERT_TRUE(late.history.WaitUntilSaved());
  EXPECT_EQ(numbers(late), kept);

  // What it draws next is number 7 everywhere.
  late.Draw(R(DRAW_LINE, 240).PacketGuid(tag).Object(tag));
  ASSERT_TRUE(DrainUntil([&] {
    for (auto& member : members_) {
      if (!member->history.WaitUntilSaved() || numbers(*member).size() != 7) return false;
    }
    return true;
  }));
  for (auto& member : members_) {
    std::set<uint32_t> all;
    for (const auto& [packet, number] : numbers(*member)) all.insert(number);
    EXPECT_EQ(*all.rbegin(), 7u);
    EXPECT_EQ(all.size(), 7u);
  }
}

}  // namespace
