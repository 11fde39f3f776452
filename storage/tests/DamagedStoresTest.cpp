/*
 * Damages store files in the ways kEveryDamage lists and checks that OpenSettingAsideDamaged keeps
 * each one byte for byte under another name, puts a working store in its place and reports the
 * move to the listener. The listener outlives a single open, so tests that install one also clear
 * it before the objects its lambda captured go away. The last two tests cover a failure that is
 * not damage and the naming of kept files.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "storage/DamagedStores.h"
#include "storage/SQLite3.h"
#include "testsupport/DamagedFiles.h"

namespace {

using storage_test::ScratchDir;
using testsupport::Damage;

constexpr const char* kKey = "store key";

void MakeTable(CSQLite3DB& db) { db.execDML("CREATE TABLE IF NOT EXISTS t(x TEXT);"); }

// A store big enough to span many pages, so half of it loses some.
void MakeStore(const std::filesystem::path& file) {
  CSQLite3DB db;
  storage::OpenSettingAsideDamaged(db, file, kKey, MakeTable);
  db.execDML("BEGIN;");
  // 400 rows of 200 letters make 80,000 bytes of text; the surrounding transaction commits them at
  // once instead of one by one.
  for (int i = 0; i < 400; ++i) {
    db.execDML(("INSERT INTO t VALUES('" + std::string(200, 'a' + i % 26) + "');").c_str());
  }
  db.execDML("COMMIT;");
}

class DamagedStore : public ::testing::TestWithParam<Damage> {
 protected:
  void SetUp() override {
    storage::SetSetAsideListener(
        [this](const storage::SetAsideFile& file) { told_.push_back(file); });
  }
  void TearDown() override { storage::SetSetAsideListener({}); }

  ScratchDir dir_;
  std::vector<storage::SetAsideFile> told_;
};

TEST_P(DamagedStore, IsKeptAsideAndANewOneTakesTheNextWrite) {
  const std::filesystem::path file = dir_.File("history.db");
  MakeStore(file);
  const std::string damaged = testsupport::DamageFile(file, GetParam());

  {
    CSQLite3DB db;
    storage::OpenSettingAsideDamaged(db, file, kKey, MakeTable);
    db.execDML("INSERT INTO t VALUES('after');");
  }
  CSQLite3DB again;
  // Opening once more shows that the replacement is readable with the same key: were it set aside
  // too, told_ would hold two entries.
  storage::OpenSettingAsideDamaged(again, file, kKey, MakeTable);
  EXPECT_EQ(again.execScalar("SELECT count(*) FROM t WHERE x = 'after';"), 1);
  // One row in all, so none of the 400 old ones came across.
  EXPECT_EQ(again.execScalar("SELECT count(*) FROM t;"), 1);

  const std::vector<std::filesystem::path> kept = testsupport::KeptBeside(file);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(testsupport::FileBytes(kept[0]), damaged);
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_EQ(told_[0].file, file);
  EXPECT_EQ(told_[0].keptAs, kept[0]);
}

INSTANTIATE_TEST_SUITE_P(Each, DamagedStore, ::testing::ValuesIn(testsupport::kEveryDamage),
                         [](const auto& info) { return testsupport::DamageName(info.param); });

TEST(DamagedStores, FilesSetAsideBeforeTheListenerAreToldToItOnce) {
  ScratchDir dir;
  const std::filesystem::path file = dir.File("login.db");
  std::ofstream(file, std::ios::binary) << std::string(5000, 'x');
  {
    CSQLite3DB db;
    storage::OpenSettingAsideDamaged(db, file, kKey, MakeTable);
  }
  std::vector<std::filesystem::path> told;
  storage::SetSetAsideListener([&](const storage::SetAsideFile& f) { told.push_back(f.keptAs); });
  // A second listener must be told nothing more, or told would hold the same path twice.
  storage::SetSetAsideListener([&](const storage::SetAsideFile& f) { told.push_back(f.keptAs); });
  storage::SetSetAsideListener({});
  EXPECT_EQ(told, testsupport::KeptBeside(file));
}

TEST(DamagedStores, OtherFailuresPassThroughAndSetNothingAside) {
  ScratchDir dir;
  CSQLite3DB db;
  // The folder does not exist, so the open fails without any damaged file to move.
  EXPECT_THROW(storage::OpenSettingAsideDamaged(db, dir.File("missing/a.db"), kKey, MakeTable),
               CSQLite3Exception);
  EXPECT_TRUE(testsupport::KeptBeside(dir.File("missing/a.db")).empty());
}

TEST(DamagedStores, KeptNamesAreDatedAndNeverTaken) {
  ScratchDir dir;
  const std::filesystem::path file = dir.File("profile.db");
  std::tm when{};
  when.tm_year = 2026 - 1900;
  // Months count from 0, so 11 is December.
  when.tm_mon = 11;
  when.tm_mday = 29;
  when.tm_hour = 2;
  when.tm_min = 34;
  when.tm_sec = 55;
  // -1 lets mktime work out daylight saving for the local zone.
  when.tm_isdst = -1;
  const std::time_t t = std::mktime(&when);
  const std::filesystem::path first = storage::KeptNameFor(file, t);
  EXPECT_EQ(first.filename(), "profile.damaged-20261229-023455.db");
  // This takes the first name, so asking again for the same second must give the suffix -2.
  std::ofstream(first) << "kept";
  EXPECT_EQ(storage::KeptNameFor(file, t).filename(), "profile.damaged-20261229-023455-2.db");
}

}  // namespace
