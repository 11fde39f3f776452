/*
 * Exercises the encrypted key and value store kept in an SQLite file: result codes, defaults, text
 * round trips, reopening, batches and two connections at once. The fixture opens a fresh
 * profile.db in a scratch folder, and tests that must know what really reached the file open it
 * again through a second store or an outside program. A getter's code and its output are checked
 * together, because a missing key still writes the default while a store that is not open leaves
 * the output alone.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

#include "TestFiles.h"
#include "testsupport/DamagedFiles.h"
#include "properties/PrivatePropertiesFile.h"
#include "storage/SQLite3.h"
#include "testsupport/Process.h"

namespace {

using storage_test::ScratchDir;
using testsupport::RunProgram;

class PrivateFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(store.Open(dir.Wide("profile.db")), 0); }
  ScratchDir dir;
  // Declared after dir, so it is destroyed first, while the folder object still exists.
  data::PrivatePropertiesFile store{"store key"};
};

TEST(PrivateFile, EveryOperationBeforeOpenIsRefused) {
  data::PrivatePropertiesFile store("k");
  bool flag = true;
  int32_t number = 7;
  int64_t big = 7;
  std::string text = "kept";
  std::u16string wide = u"kept";
  std::map<std::string, std::string> all{{"a", "b"}};
  std::map<std::string, int64_t> allNumbers{{"a", 1}};
  // 4 is the answer of a store that is not open. It differs from a missing key, which gives -1 or
  // 3 and writes the default.
  EXPECT_EQ(store.GetBool("k", flag, false), 4);
  EXPECT_EQ(store.GetInt("k", number, 0), 4);
  EXPECT_EQ(store.GetInt64("k", big, 0), 4);
  EXPECT_EQ(store.GetString("k", text, ""), 4);
  EXPECT_EQ(store.GetWString("k", wide, u""), 4);
  EXPECT_EQ(store.SetBool("k", true), 4);
  EXPECT_EQ(store.SetString("k", "v"), 4);
  EXPECT_EQ(store.Save(), 4);
  EXPECT_EQ(store.SaveAs(u"x"), 4);
  EXPECT_EQ(store.GetAll(all), 4);
  EXPECT_EQ(store.GetAllInt64(allNumbers), 4);
  // Nothing was touched.
  EXPECT_TRUE(flag);
  EXPECT_EQ(number, 7);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(all.size(), 1u);
  EXPECT_EQ(allNumbers.size(), 1u);
}

TEST_F(PrivateFileTest, GetterRules) {
  ASSERT_EQ(store.SetString("letters", "abc"), 0);
  ASSERT_EQ(store.SetString("word", "yes"), 0);
  ASSERT_EQ(store.SetInt64("big", -1234567890123LL), 0);
  ASSERT_EQ(store.SetBool("flag", true), 0);

  int32_t number = 9;
  EXPECT_EQ(store.GetInt("letters", number, 5), 0);  // read as a number whatever it holds
  EXPECT_EQ(number, 0);
  EXPECT_EQ(store.GetInt("missing", number, 5), -1);
  EXPECT_EQ(number, 5);
  int64_t big = 0;
  EXPECT_EQ(store.GetInt64("big", big, 0), 0);
  EXPECT_EQ(big, -1234567890123LL);
  bool flag = false;
  // Text that is not a switch value counts as a failure and gives the default, unlike GetInt
  // above, which accepts "abc" as 0.
  EXPECT_EQ(store.GetBool("word", flag, false), -1);
  EXPECT_FALSE(flag);
  EXPECT_EQ(store.GetBool("missing", flag, true), -1);
  EXPECT_TRUE(flag);
  // The default is false here, so a true result can only come from the stored row.
  EXPECT_EQ(store.GetBool("flag", flag, false), 0);
  EXPECT_TRUE(flag);
  std::string text;
  // Missing texts give 3 where missing numbers and switches give -1, so a caller cannot test for
  // one code across the getters.
  EXPECT_EQ(store.GetString("missing", text, "default"), 3);
  EXPECT_EQ(text, "default");
  std::u16string wide;
  EXPECT_EQ(store.GetWString("missing", wide, u"默认"), 3);
  EXPECT_EQ(wide, u"默认");

  // Empty keys: refused by all but the wide getter, which looks them up.
  EXPECT_EQ(store.GetString("", text, ""), 1);
  EXPECT_EQ(store.SetInt("", 1), 1);
  EXPECT_EQ(store.GetWString("", wide, u"x"), 3);
  EXPECT_EQ(store.Save(), 0);
  // Refused with -1 although the store is open; a store that is not open answers 4 instead.
  EXPECT_EQ(store.SaveAs(u"elsewhere.db"), -1);
}

TEST_F(PrivateFileTest, ValuesWithQuotesAndWideTextsRoundTrip) {
  const std::string tricky = "a\"b'c;d); DROP TABLE TbPrivatePrefs; --";
  // The same text is both key and value, so a quoting mistake in either place would break the
  // round trip or the table it names.
  ASSERT_EQ(store.SetString(tricky, tricky), 0);
  ASSERT_EQ(store.SetWString("wide", u"中文 Ünïcode"), 0);
  std::string text;
  EXPECT_EQ(store.GetString(tricky, text, ""), 0);
  EXPECT_EQ(text, tricky);
  std::u16string wide;
  EXPECT_EQ(store.GetWString("wide", wide, u""), 0);
  EXPECT_EQ(wide, u"中文 Ünïcode");
  // Replacing keeps one row per key.
  ASSERT_EQ(store.SetString("wide", "second"), 0);
  std::map<std::string, std::string> all;
  EXPECT_EQ(store.GetAll(all), 0);
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(all["wide"], "second");
}

TEST_F(PrivateFileTest, GetAllOnAnEmptyTableAndSkippedRows) {
  std::map<std::string, std::string> all{{"kept", "yes"}};
  // With no rows, GetAll reports 3 and leaves the caller's map as it was, while GetAllInt64 below
  // also reports 3 but empties the map.
  EXPECT_EQ(store.GetAll(all), 3);
  EXPECT_EQ(all.size(), 1u);
  std::map<std::string, int64_t> numbers{{"gone", 1}};
  EXPECT_EQ(store.GetAllInt64(numbers), 3);
  EXPECT_TRUE(numbers.empty());

  store.SetString("n", "12");
  store.SetString("blank", "");
  // The blank row is left out without spoiling the result: two rows are stored, one number comes
  // back and the code is still 0.
  EXPECT_EQ(store.GetAllInt64(numbers), 0);
  EXPECT_EQ(numbers, (std::map<std::string, int64_t>{{"n", 12}}));
}

TEST_F(PrivateFileTest, ReopeningKeepsRowsAndAWrongKeyFails) {
  store.SetInt("kept", 42);
  store.Close();
  data::PrivatePropertiesFile again("store key");
  ASSERT_EQ(again.Open(dir.Wide("profile.db")), 0);
  int32_t value = 0;
  EXPECT_EQ(again.GetInt("kept", value, 0), 0);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(again.Open(dir.Wide("profile.db")), -1);  // open already

  // A wrong key reads none of it: the file is kept aside unread and the
  // store starts empty.
  again.Close();
  data::PrivatePropertiesFile wrong("not the key");
  // Open reports success even with the wrong key, so the missing row and the file set aside are
  // the only signs of it here.
  EXPECT_EQ(wrong.Open(dir.Wide("profile.db")), 0);
  EXPECT_EQ(wrong.GetInt("kept", value, 7), -1);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(testsupport::KeptBeside(dir.File("profile.db")).size(), 1u);
}

TEST_F(PrivateFileTest, FileIsReadableBySqlcipherWithTheKeyOnly) {
  store.SetString("greeting", "hello");
  store.Close();
  std::string file = dir.File("profile.db").string();
  auto ok = RunProgram({"sqlcipher", file},
                       std::string("PRAGMA key = 'store key';\n") +
                           CSQLite3DB::kCommandLineSettings +
                           "SELECT FValue FROM TbPrivatePrefs WHERE PKKey = 'greeting';\n");
  EXPECT_EQ(ok.output, "hello\n");
  // Without the key the encrypted header is not an SQLite header, so the plain shell rejects the
  // file.
  auto plain = RunProgram({"sqlite3", file, "SELECT count(*) FROM TbPrivatePrefs;"});
  EXPECT_NE(plain.exit_code, 0);
  EXPECT_NE(plain.output.find("file is not a database"), std::string::npos) << plain.output;
}

TEST_F(PrivateFileTest, TwoStoresOnOneFileInTwoThreads) {
  data::PrivatePropertiesFile second("store key");
  ASSERT_EQ(second.Open(dir.Wide("profile.db")), 0);
  std::thread other([&] {
    // Results are not checked in this thread; a write lost here shows in the final count, which
    // must be 50 + 50 = 100.
    for (int i = 0; i < 50; ++i) second.SetInt("other" + std::to_string(i), i);
  });
  for (int i = 0; i < 50; ++i) ASSERT_EQ(store.SetInt("mine" + std::to_string(i), i), 0);
  other.join();
  std::map<std::string, std::string> all;
  EXPECT_EQ(store.GetAll(all), 0);
  EXPECT_EQ(all.size(), 100u);
}

}  // namespace

namespace {

TEST_F(PrivateFileTest, ABatchIsWrittenWholeOrNotAtAll) {
  ASSERT_EQ(store.SetString("a", "old"), 0);
  enum class End { kCommit, kCancel, kClose, kScope };
  // Commit has to come last: the three earlier rounds expect "a" to be "old" and "b" to be absent,
  // which would no longer hold after a committed round.
  for (End end : {End::kCancel, End::kClose, End::kScope, End::kCommit}) {
    SCOPED_TRACE(static_cast<int>(end));
    if (end == End::kScope) {
      // Nothing commits this batch, so leaving the block must undo both writes.
      data::PropertiesBatch batch(store);
      ASSERT_EQ(batch.begun(), 0);
      EXPECT_EQ(store.SetString("a", "new"), 0);
      EXPECT_EQ(store.SetInt("b", 2), 0);
    } else {
      ASSERT_EQ(store.BeginBatch(), 0);
      EXPECT_EQ(store.BeginBatch(), -1);  // one batch at a time
      EXPECT_EQ(store.SetString("a", "new"), 0);
      EXPECT_EQ(store.SetInt("b", 2), 0);
      if (end == End::kCommit) {
        EXPECT_EQ(store.CommitBatch(), 0);
      }
      if (end == End::kCancel) store.CancelBatch();
      // Closing with a batch open discards it, just as cancelling does.
      if (end == End::kClose) store.Close();
    }
    // A second connection sees the file as a new process would.
    data::PrivatePropertiesFile other("store key");
    ASSERT_EQ(other.Open(dir.Wide("profile.db")), 0);
    std::string a;
    int32_t b = 0;
    other.GetString("a", a, "");
    EXPECT_EQ(a, end == End::kCommit ? "new" : "old");
    // "b" is set only inside the batches, so -1 shows that the second write was dropped along with
    // the first.
    EXPECT_EQ(other.GetInt("b", b, 0), end == End::kCommit ? 0 : -1);
    if (end == End::kClose) {
      // The next round needs an open store again.
      ASSERT_EQ(store.Open(dir.Wide("profile.db")), 0);
    }
  }
  EXPECT_EQ(store.CommitBatch(), -1);  // none open
  store.Close();
  // On a closed store the code is 4, not the -1 given for a batch call made at the wrong moment.
  EXPECT_EQ(store.BeginBatch(), 4);
}

}  // namespace
