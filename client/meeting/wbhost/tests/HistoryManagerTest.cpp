// The history manager: its queue, save thread, loads, folders and deletion.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BoardRecords.h"
#include "network/session/WhiteBoardRecord.h"
#include "storage/SQLite3.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"
#include "wbhost/EBoardMgr.h"

namespace {

using namespace network::session;
using wbhost::BoardAccount;
using wbhost::CEBoardMgr;
using wbhost::EboardHistoryEntry;
using R = wbhost_test::Record;

constexpr const char* kKey = "account key";

class HistoryManagerTest : public ::testing::Test {
 protected:
  wbhost::BoardAccountSource Account() {
    return [this]() -> std::optional<BoardAccount> {
      if (!window_) return std::nullopt;
      return BoardAccount{dir_.path(), kKey};
    };
  }
  std::filesystem::path Store(const std::string& meeting) const {
    return dir_.path() / "Meeting" / meeting / "WhiteBoard" / "simple.db";
  }
  static bool Add(CEBoardMgr& manager, const std::string& meeting, const R& record,
                  uint32_t number) {
    return manager.AddRecord(static_cast<int>(record.size()), meeting, record.data(), number);
  }
  static std::vector<uint32_t> Numbers(const std::vector<EboardHistoryEntry>& entries) {
    std::vector<uint32_t> out;
    for (const auto& entry : entries) out.push_back(entry.number);
    return out;
  }
  std::string Sqlcipher(const std::string& meeting, const std::string& sql) {
    auto run = testsupport::RunProgram(
        {"sqlcipher", Store(meeting).string()},
        std::string("PRAGMA key = '") + kKey + "';\n" + CSQLite3DB::kCommandLineSettings + sql);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    return run.output;
  }

  testsupport::TempDir dir_;
  std::atomic<bool> window_{true};
};

TEST_F(HistoryManagerTest, RefusedRecordsAreNotQueued) {
  CEBoardMgr manager(Account());
  const R line = R(DRAW_LINE, 123).Object(1);
  EXPECT_FALSE(manager.AddRecord(0, "12", line.data(), 1));
  EXPECT_FALSE(manager.AddRecord(123, "12", nullptr, 1));
  // The meeting id names a folder: only a positive decimal number does.
  for (const char* id : {"", "0", "../12", "12/..", "-4", "1e3"}) {
    EXPECT_FALSE(manager.AddRecord(123, id, line.data(), 1)) << id;
  }
  EXPECT_TRUE(manager.WaitUntilSaved());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "Meeting"));
}

TEST_F(HistoryManagerTest, DestroyingTheManagerRecordsEveryQueuedRequestAndCommits) {
  {
    CEBoardMgr manager(Account());
    manager.HoldSaving(true);
    for (uint32_t n = 1; n <= 200; ++n) {
      ASSERT_TRUE(Add(manager, "12", R(DRAW_LINE, 123).Object(static_cast<uint8_t>(n)), n));
    }
  }
  EXPECT_EQ(
      Sqlcipher("12",
                "SELECT count(*), min(FServerPktID), max(FServerPktID) FROM TbEboardHistory;\n"),
      "200|1|200\n");
}

TEST_F(HistoryManagerTest,
       ALoadMergesTheQueuedRecordsAboveTheStoredOnesAndFiltersDocumentPictures) {
  CEBoardMgr manager(Account());
  for (uint32_t n : {5u, 6u})
    ASSERT_TRUE(Add(manager, "12", R(DRAW_LINE, 123).Object(static_cast<uint8_t>(n)), n));
  // A document picture part (whole, at 103 = 1 with 83 = 2) is left out by
  // the filter; a plain one (1 at both) is kept.
  ASSERT_TRUE(
      Add(manager, "12", R(DRAW_PIC, 170).Object(7).Set<uint32_t>(103, 1).Set<uint32_t>(83, 2), 7));
  ASSERT_TRUE(
      Add(manager, "12", R(DRAW_PIC, 170).Object(8).Set<uint32_t>(103, 1).Set<uint32_t>(83, 1), 8));
  ASSERT_TRUE(manager.WaitUntilSaved());
  manager.HoldSaving(true);
  for (uint32_t n : {9u, 4u, 10u, 11u}) {
    ASSERT_TRUE(Add(manager, "12", R(DRAW_PEN, 120).Object(static_cast<uint8_t>(20 + n)), n));
  }
  ASSERT_TRUE(Add(manager, "13", R(DRAW_PEN, 120).Object(40), 12));

  const auto filtered = manager.LoadHistory(true, "12", true, 0, 0);
  EXPECT_EQ(Numbers(filtered), (std::vector<uint32_t>{5, 6, 8, 9, 10, 11}));
  for (size_t i = 3; i < filtered.size(); ++i)
    EXPECT_EQ(filtered[i].id, 5u) << "largest row id + 1";
  EXPECT_EQ(filtered[3].data.size(), 120u);
  EXPECT_EQ(Numbers(manager.LoadHistory(true, "12", false, 6, 7)),
            (std::vector<uint32_t>{6, 7, 9, 10, 11}));

  manager.HoldSaving(false);
  ASSERT_TRUE(manager.WaitUntilSaved());
  EXPECT_EQ(Numbers(manager.LoadHistory(true, "12", false, 9, 0)),
            (std::vector<uint32_t>{9, 10, 11}));
}

TEST_F(HistoryManagerTest, FoldersSessionGuidsAndDeletionKeepToTheirMeeting) {
  CEBoardMgr manager(Account());
  EXPECT_TRUE(manager.GetMeetingFolder(false, "12").empty());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "Meeting"));

  EXPECT_EQ(manager.GetSessionGuid("12"), "");
  EXPECT_TRUE(std::filesystem::exists(Store("12"))) << "the store is made on the way";
  manager.SetSessionGuid("12", "{0D9E1B52-3C44-4F7A-9E21-6B1C2D3E4F50}");
  EXPECT_EQ(manager.GetSessionGuid("12"), "{0D9E1B52-3C44-4F7A-9E21-6B1C2D3E4F50}");

  ASSERT_TRUE(Add(manager, "12", R(DRAW_LINE, 123).Object(1), 1));
  ASSERT_TRUE(Add(manager, "112", R(DRAW_LINE, 123).Object(1), 1));
  ASSERT_TRUE(manager.WaitUntilSaved());
  // Records of meeting 12 still queued when its history goes are dropped
  // with it instead of making a new store.
  manager.HoldSaving(true);
  ASSERT_TRUE(Add(manager, "12", R(DRAW_LINE, 123).Object(2), 2));
  manager.DeleteHistory("12");
  manager.HoldSaving(false);
  ASSERT_TRUE(Add(manager, "112", R(DRAW_LINE, 123).Object(2), 2));
  ASSERT_TRUE(manager.WaitUntilSaved());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "Meeting" / "12" / "WhiteBoard"));
  EXPECT_EQ(Numbers(manager.LoadHistory(true, "112", false, 0, 0)), (std::vector<uint32_t>{1, 2}));

  // Without the main window nothing is recorded or read.
  window_ = false;
  ASSERT_TRUE(Add(manager, "14", R(DRAW_LINE, 123).Object(1), 1));
  ASSERT_TRUE(manager.WaitUntilSaved());
  window_ = true;
  EXPECT_TRUE(manager.LoadHistory(true, "14", false, 0, 0).empty());
}

// Callers on several threads queue records in bursts of 1 to 4 while the
// save thread records them, so the queue runs dry and fills again many
// times; then one record comes alone to a save thread asleep on the empty
// queue. Every record is stored and each wait for the save thread ends.
TEST_F(HistoryManagerTest, RecordsQueuedInBurstsFromSeveralThreadsAreAllRecorded) {
  constexpr uint32_t kThreads = 4, kEach = 120;
  CEBoardMgr manager(Account());
  // One object per record: the store folds the records of an object.
  auto add = [&](uint32_t n) {
    return Add(manager, "12", R(DRAW_LINE, 123).Object(1).Set<uint32_t>(55, n), n);
  };
  std::atomic<int> refused{0};
  std::vector<std::thread> callers;
  for (uint32_t t = 0; t < kThreads; ++t) {
    callers.emplace_back([&, t] {
      for (uint32_t i = 0; i < kEach; ++i) {
        if (!add(t * kEach + i + 1)) ++refused;
        if (i % (t + 1) == t) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(refused.load(), 0);
  ASSERT_TRUE(manager.WaitUntilSaved(std::chrono::seconds(30)));
  const uint32_t last = kThreads * kEach + 1;
  ASSERT_TRUE(add(last));
  ASSERT_TRUE(manager.WaitUntilSaved(std::chrono::seconds(10)));
  std::vector<uint32_t> numbers = Numbers(manager.LoadHistory(true, "12", false, 0, 0));
  std::sort(numbers.begin(), numbers.end());
  std::vector<uint32_t> expected(last);
  for (uint32_t n = 0; n < last; ++n) expected[n] = n + 1;
  EXPECT_EQ(numbers, expected);
}

// A program killed mid-meeting leaves the records saved before the kill
// readable in the command line.
TEST_F(HistoryManagerTest, HistorySurvivesAKilledProgram) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* manager = new CEBoardMgr(Account());  // never destroyed: the process dies
    for (uint32_t n = 1; n <= 20; ++n)
      Add(*manager, "77", R(DRAW_PEN, 120).Object(static_cast<uint8_t>(n)), n);
    manager->WaitUntilSaved();
    kill(getpid(), SIGKILL);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(Sqlcipher("77", "SELECT count(*), max(FServerPktID) FROM TbEboardHistory;\n"),
            "20|20\n");
}

}  // namespace
