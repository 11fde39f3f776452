// The history store and its folding rules, checked through the store's own
// reads and through the sqlcipher command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BoardRecords.h"
#include "network/session/WhiteBoardRecord.h"
#include "storage/SQLite3.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"
#include "wbhost/EboardHistoryDB.h"
#include "wbhost/HistoryFolding.h"

namespace {

using namespace network::session;
using wbhost::EboardHistoryDB;
using wbhost::EboardHistoryRecord;
using wbhost_test::At;
using wbhost_test::GuidText;
using R = wbhost_test::Record;

constexpr const char* kKey = "board key";

// A stored row cut down to what the folding cases compare. The number is the server packet number
// and the op is byte 17 of the stored packet.
struct Row {
  std::string key;
  int number;
  int op;
  // Lets EXPECT_EQ compare whole vectors of rows, so a surplus row, a missing one or a different
  // row order fails the case.
  bool operator==(const Row&) const = default;
};

// GoogleTest finds this through the namespace of Row and prints readable rows on a failure instead
// of raw bytes.
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "{" << row.key << ", " << row.number << ", op " << row.op << "}";
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running on a store that did not open.
  void SetUp() override { ASSERT_EQ(store_.Open(File().u16string(), kKey), 0); }
  std::filesystem::path File() const { return dir_.path() / "simple.db"; }

  // The result says whether the record was accepted, not whether a row was written: some accepted
  // records only patch, delete or do nothing.
  bool Keep(const wbhost_test::Record& record, uint32_t number) {
    return wbhost::RecordIntoHistory(store_, record.data(), record.size(), number);
  }
  // The bounds 0 and 0 select the whole store in row order, which differs from number order once a
  // row is renumbered in place.
  std::vector<EboardHistoryRecord> All() {
    std::vector<EboardHistoryRecord> rows;
    EXPECT_EQ(store_.ReadRange(0, 0, &rows), 0);
    return rows;
  }
  std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (const EboardHistoryRecord& row : All()) {
      rows.push_back({row.FObjID, row.FServerPktID, row.packet[17]});
    }
    return rows;
  }
  // Used for objects that have a single row. The parts of a picture share one object key, so the
  // tests read those through All().
  EboardHistoryRecord Stored(uint8_t object) {
    EboardHistoryRecord row;
    EXPECT_EQ(store_.ReadObject(GuidText(object), &row), 0);
    return row;
  }

  // Declared before the store so that it is destroyed after it; the directory outlives the open
  // database.
  testsupport::TempDir dir_;
  EboardHistoryDB store_;
};

std::string Sqlcipher(const std::filesystem::path& file, const std::string& sql) {
  auto run = testsupport::RunProgram(
      {"sqlcipher", file.string()},
      std::string("PRAGMA key = '") + kKey + "';\n" + CSQLite3DB::kCommandLineSettings + sql);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  return run.output;
}

TEST_F(HistoryStoreTest, TablesAreTheExactStatementsAndCommittedRowsReadInTheCommandLine) {
  ASSERT_TRUE(Keep(R(DRAW_LINE, 123).Object(0x31), 5));
  ASSERT_EQ(store_.WriteSessionGuid(12, "{SESSION}"), 0);
  // The store stays open while the command line, a second process, reads the same file below.
  ASSERT_EQ(store_.Checkpoint(), 0);
  // SQLite keeps a table's statement without "IF NOT EXISTS" and the schema.
  auto kept = [](std::string sql) {
    // The text cut out is 19 characters long, so "CREATE TABLE IF NOT EXISTS main.X" becomes
    // "CREATE TABLE X". If a statement lost that wording, find would return npos and replace would
    // throw.
    sql.replace(sql.find("IF NOT EXISTS main."), 19, "");
    sql.pop_back();  // the semicolon
    return sql;
  };
  // Sorting by name puts TbEboardHistory before TbEboardInfo, the order in which the expected
  // statements are joined.
  EXPECT_EQ(
      Sqlcipher(File(),
                "SELECT sql FROM sqlite_master WHERE name LIKE 'TbEboard%' ORDER BY name;\n"),
      kept(EboardHistoryDB::kCreateHistory) + "\n" + kept(EboardHistoryDB::kCreateInfo) + "\n");
  // SQL's substr counts from 1, so position 18 is packet byte 17: hex 35 is the op and the 01
  // after it the history flag. The ids 0x22 and 0x11 are the canvas and view a test record carries
  // unless told otherwise.
  EXPECT_EQ(Sqlcipher(File(),
                      "SELECT FServerPktID, FCanvasID, FViewID, FObjID, length(FPacket), "
                      "hex(substr(FPacket, 18, 2)) FROM TbEboardHistory;\n"
                      "SELECT * FROM TbEboardInfo;\n"),
            "5|" + GuidText(0x22) + "|" + GuidText(0x11) + "|" + GuidText(0x31) + "|123|3501\n" +
                "12|{SESSION}\n");
  EXPECT_EQ(GuidText(0xAB), "{ABABABAB-ABAB-ABAB-ABAB-ABABABABABAB}");
}

// Each case records its records in order and expects the rows left, in row
// order, as {object key, number, op}.
TEST_F(HistoryStoreTest, RecordsFoldIntoOneRowPerObjectAndSupersededRowsGo) {
  const std::string view = GuidText(0x11);
  // A pointer row is keyed by its view and the pointer's id joined with "&", so one pointer seen
  // in two views has two rows.
  const std::string point_key = view + "&" + GuidText(0x77);
  struct Case {
    const char* name;
    std::vector<std::pair<wbhost_test::Record, uint32_t>> records;
    // In row order, which shows whether a row was replaced or updated: a replaced row moves to the
    // end, an updated one keeps its place.
    std::vector<Row> rows;
  };
  const std::vector<Case> cases = {
      {"a second line of one object replaces the first",
       {{R(DRAW_LINE, 123).Object(1), 3},
        {R(DRAW_PEN, 123).Object(2), 4},
        {R(DRAW_LINE, 123).Object(1), 9}},
       {{GuidText(2), 4, DRAW_PEN}, {GuidText(1), 9, DRAW_LINE}}},
      {"picture parts keep a row each",
       {{R(DRAW_PIC, 200).Object(5), 1}, {R(DRAW_PIC, 200).Object(5), 2}},
       {{GuidText(5), 1, DRAW_PIC}, {GuidText(5), 2, DRAW_PIC}}},
      {"a page selection replaces the previous one; an added view is never replaced",
       {{R(DRAW_ADDVIEW, 53), 1},
        {R(DRAW_SELVIEW, 51), 2},
        {R(DRAW_ADDVIEW, 53), 3},
        {R(DRAW_SELVIEW, 51), 4}},
       {{"", 1, DRAW_ADDVIEW}, {"", 3, DRAW_ADDVIEW}, {"draw_selview", 4, DRAW_SELVIEW}}},
      {"a clear keeps the view's added-view rows and other views, and stores itself",
       {{R(DRAW_ADDVIEW, 53), 1},
        {R(DRAW_LINE, 123).Object(1), 2},
        {R(DRAW_POINT, 79).Put(63, wbhost_test::Guid(0x77)), 3},
        {R(DRAW_CLEAR, 51), 4},
        {R(DRAW_SELVIEW, 51), 5},
        {R(DRAW_LINE, 123, 0x12).Object(2), 6},
        {R(DRAW_CLEAR, 51), 7}},
       {{"", 1, DRAW_ADDVIEW}, {GuidText(2), 6, DRAW_LINE}, {"no", 7, DRAW_CLEAR}}},
      {"deleting a view removes all its rows, canvas close all of the canvas",
       {{R(DRAW_ADDVIEW, 53), 1},
        {R(DRAW_LINE, 123).Object(1), 2},
        {R(DRAW_ADDVIEW, 53, 0x12), 3},
        {R(DRAW_ADDVIEW, 53, 0x13, 0x23), 4},
        {R(DRAW_DELVIEW, 51), 5},
        {R(DRAW_LINE, 123, 0x12).Object(2), 6},
        {R(DRAW_CLOSECANVAS, 51, 0x12), 7}},
       {{"", 4, DRAW_ADDVIEW}, {"no", 7, DRAW_CLOSECANVAS}}},
      {"a deletion removes the objects it names and is stored",
       {{R(DRAW_LINE, 123).Object(1), 1},
        {R(DRAW_LINE, 123).Object(2), 2},
        {R(DRAW_DEL, 87).List(51, 55, {1, 9}), 3}},
       {{GuidText(2), 2, DRAW_LINE}, {"no", 3, DRAW_DEL}}},
      {"a pointer keeps one row per view and pointer, updated in place",
       {{R(DRAW_POINT, 79).Put(63, wbhost_test::Guid(0x77)), 1},
        {R(DRAW_POINT, 79, 0x12).Put(63, wbhost_test::Guid(0x77)), 2},
        {R(DRAW_POINT, 79).Put(63, wbhost_test::Guid(0x77)), 8}},
       {{point_key, 8, DRAW_POINT}, {GuidText(0x12) + "&" + GuidText(0x77), 2, DRAW_POINT}}},
      {"text for an object without a row stores nothing",
       {{R(DRAW_STRING, 80).Put(51, wbhost_test::Guid(4)).Set<int32_t>(67, 9), 1}},
       {}},
      {"a node move of a picture is a row of its own; of a text only renumbers it",
       {{R(DRAW_PIC, 200).Object(5), 1},
        {R(DRAW_TEXT, 200).Object(6), 2},
        {R(DRAW_MOVENODE, 91).Put(51, wbhost_test::Guid(5)), 3},
        {R(DRAW_MOVENODE, 91).Put(51, wbhost_test::Guid(6)), 4},
        {R(DRAW_MOVENODE, 91).Put(51, wbhost_test::Guid(7)), 5}},
       {{GuidText(5), 1, DRAW_PIC}, {GuidText(6), 4, DRAW_TEXT}, {"no", 3, DRAW_MOVENODE}}},
      {"change records are never rows of their own",
       {{R(DRAW_COLORS, 95).List(59, 63, {1, 2}), 1},
        {R(DRAW_LINESTYLE, 95).List(59, 63, {1}), 2},
        {R(DRAW_FONTS, 143).List(123, 127, {1}), 3},
        {R(DRAW_SHAPES, 75).List(55, 59, {1}), 4},
        {R(DRAW_MOVE, 79).List(59, 63, {1}), 5}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty store. SetUp or the previous case left one open, so it is closed
    // before its file is removed and made anew.
    store_.Close();
    std::filesystem::remove(File());
    ASSERT_EQ(store_.Open(File().u16string(), kKey), 0);
    // Accepted is expected even in the cases that leave no rows, such as text for an unknown
    // object.
    for (const auto& [record, number] : c.records) EXPECT_TRUE(Keep(record, number));
    EXPECT_EQ(Rows(), c.rows);
    for (const EboardHistoryRecord& row : All()) EXPECT_EQ(row.packet[18], 1) << "history flag";
  }
}

TEST_F(HistoryStoreTest, ChangesPatchTheStoredObjectsInsideTheirBytes) {
  // Object 1 a shape, 2 a pen stroke, 3 a picture of three parts.
  ASSERT_TRUE(Keep(R(DRAW_SHAPE, 240).Object(1).Set<int32_t>(219, 17), 10));
  // Rows now stand as shape 0, stroke 1 and picture parts 2 to 4; the indexes into All() below
  // rely on this order.
  ASSERT_TRUE(Keep(R(DRAW_PEN, 115).Object(2).Set<float>(71, 1.0f), 11));
  // The parts take the numbers 12, 13 and 14 and share one object key.
  for (uint32_t part = 0; part < 3; ++part) {
    ASSERT_TRUE(
        Keep(R(DRAW_PIC, 170).Object(3).Set<float>(71, 5.0f).Set<uint32_t>(95, part), 12 + part));
  }
  const std::vector<uint8_t> picture_before = All()[2].packet;

  // Colours naming an unknown object, the stroke and the picture: only the
  // stroke changes, with the record's own number; picture parts stay whole.
  ASSERT_TRUE(Keep(R(DRAW_COLORS, 111)
                       .Set<uint32_t>(51, 0)
                       .Set<uint32_t>(55, 0xFF112233)
                       .List(59, 63, {9, 2, 3}),
                   40));
  // The value at 51 chooses the colour to change: 0 writes the one at byte 91, while 1, used on
  // the shape below, writes the fill at byte 99.
  EXPECT_EQ(At<uint32_t>(Stored(2).packet, 91), 0xFF112233u);
  EXPECT_EQ(Stored(2).FServerPktID, 40);
  EXPECT_EQ(All()[2].packet, picture_before);

  // A fill colour and line style of the shape, a font change with a long
  // family name (64 bytes) and a new text longer than the old one.
  ASSERT_TRUE(
      Keep(R(DRAW_COLORS, 79).Set<uint32_t>(51, 1).Set<uint32_t>(55, 0xAA).List(59, 63, {1}), 41));
  ASSERT_TRUE(
      Keep(R(DRAW_LINESTYLE, 79).Set<uint32_t>(51, 3).Set<float>(55, 2.5f).List(59, 63, {1}), 42));
  // The family name fills bytes 55 to 118 with no terminator, and the size follows at 119. In the
  // shape they land at 111 to 174 and at 175.
  R fonts(DRAW_FONTS, 143);
  for (size_t i = 55; i < 119; ++i) fonts.Set<uint8_t>(i, 'F');
  ASSERT_TRUE(Keep(fonts.Set<float>(119, 30.0f).List(123, 127, {1}), 43));
  R text(DRAW_STRING, 71 + 40);
  text.Put(51, wbhost_test::Guid(1)).Set<int32_t>(67, 40);
  for (size_t i = 71; i < 111; ++i) text.Set<uint8_t>(i, 'T');
  ASSERT_TRUE(Keep(text, 44));
  // Read once after all four changes, so it also shows that a later patch does not undo an earlier
  // one.
  const std::vector<uint8_t> shape = Stored(1).packet;
  EXPECT_EQ(At<uint32_t>(shape, 99), 0xAAu);
  // The line style record carries the style at 51 and the width at 55, but the shape holds them
  // the other way round: width at 87, style at 91.
  EXPECT_EQ(At<uint32_t>(shape, 91), 3u);
  EXPECT_EQ(At<float>(shape, 87), 2.5f);
  EXPECT_EQ(std::string(shape.begin() + 111, shape.begin() + 175), std::string(64, 'F'));
  EXPECT_EQ(At<float>(shape, 175), 30.0f);
  EXPECT_EQ(At<int32_t>(shape, 219), 40) << "the text's length follows the text";
  // The shape began at 240 bytes, 223 before the text and 17 of text. The 40 new bytes end at 263
  // and two more bytes follow them.
  EXPECT_EQ(shape.size(), 265u);
  EXPECT_EQ(std::string(shape.begin() + 223, shape.begin() + 263), std::string(40, 'T'));
  EXPECT_EQ(Stored(1).FServerPktID, 44);

  // A move shifts every part of the picture, numbering each updated row.
  ASSERT_TRUE(
      Keep(R(DRAW_MOVE, 95).Set<float>(51, 2.0f).Set<float>(55, 3.0f).List(59, 63, {3, 2}), 50));
  std::vector<Row> rows = Rows();
  const auto all = All();
  // One move numbers its rows upwards from its own number, in the order it names the objects: the
  // picture's parts get 50, 51 and 52, then the stroke 53. Their value at 71 goes from 5 to 7, the
  // move's 2 being added.
  for (size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(At<float>(all[i].packet, 71), 7.0f) << "part " << i;
    EXPECT_EQ(all[i].FServerPktID, static_cast<int>(48 + i));
  }
  EXPECT_EQ(At<float>(Stored(2).packet, 71), 3.0f);
  EXPECT_EQ(Stored(2).FServerPktID, 53);

  // Counts and node counts beyond the record's bytes read only what is
  // there (the sanitizers watch the rest).
  ASSERT_TRUE(Keep(R(DRAW_MOVENODE, 99)
                       .Put(51, wbhost_test::Guid(2))
                       .Set<int16_t>(81, 30000)
                       .Set<float>(83, 9.0f),
                   60));
  // The record claims 30000 nodes but holds only 16 bytes of them, from 83 to 98. These fit the
  // stroke's bytes 99 to 114 exactly, so its size must stay 115.
  EXPECT_EQ(At<float>(Stored(2).packet, 99), 9.0f);
  EXPECT_EQ(Stored(2).packet.size(), 115u);
  // The list would start at 63 and the record ends at 70, too short for even one 16-byte id, yet
  // the record is accepted and names no object.
  ASSERT_TRUE(Keep(R(DRAW_COLORS, 70).Set<int32_t>(59, 1000000), 61));
  EXPECT_FALSE(Keep(R(DRAW_LINE, 40), 62)) << "shorter than the head";
}

TEST_F(HistoryStoreTest, ReadsAndArgumentsGiveTheirResultCodes) {
  // Stored out of number order so that row order and number order give different results below.
  for (uint32_t n : {9u, 7u, 500u, 6u})
    ASSERT_TRUE(Keep(R(DRAW_LINE, 123).Object(static_cast<uint8_t>(n)), n));
  auto numbers = [&](uint32_t from, uint32_t to, int expected_result) {
    std::vector<EboardHistoryRecord> rows;
    EXPECT_EQ(store_.ReadRange(from, to, &rows), expected_result);
    std::vector<int> out;
    for (const auto& row : rows) out.push_back(row.FServerPktID);
    return out;
  };
  // A lower bound of 0 returns every row in row order; the other successful reads come back sorted
  // by number.
  EXPECT_EQ(numbers(0, 500, 0), (std::vector<int>{9, 7, 500, 6}));
  EXPECT_EQ(numbers(600, 500, -1), std::vector<int>{});
  // An upper bound of 0 means no upper limit, and the bounds are inclusive, as the next check
  // shows by returning both 7 and 9.
  EXPECT_EQ(numbers(7, 0, 0), (std::vector<int>{7, 9, 500}));
  EXPECT_EQ(numbers(7, 9, 0), (std::vector<int>{7, 9}));

  EboardHistoryRecord empty_ids;
  empty_ids.FViewID = "v";
  empty_ids.packet = {1};
  // Only the view id and the packet are filled in. Result 1 also answers the meeting number 0
  // below and the empty path further down.
  EXPECT_EQ(store_.Insert(empty_ids), 1);
  EXPECT_EQ(store_.WriteSessionGuid(0, "{G}"), 1);
  EXPECT_EQ(store_.DeleteByObject(""), -1);
  EboardHistoryRecord missing;
  // Result 3 means that no such row exists, for objects and for session guids alike.
  EXPECT_EQ(store_.ReadObject(GuidText(0x99), &missing), 3);
  std::string guid;
  EXPECT_EQ(store_.ReadSessionGuid(5, &guid), 3);

  EboardHistoryDB closed;
  // The closed state is reported before the arguments are looked at: the same record gave 1 on the
  // open store, and the null output pointer in the next call gives 5 too.
  EXPECT_EQ(closed.Insert(empty_ids), 5);
  EXPECT_EQ(closed.ReadRange(0, 0, nullptr), 5);
  EXPECT_EQ(closed.Open(u"", kKey), 1);
  // A store whose key does not open the file stays closed.
  EXPECT_EQ(closed.Open(File().u16string(), "other key"), -1);
  // SQLCipher notices a wrong key only when it first reads the file, so a failed Open has to leave
  // the object closed rather than holding an unusable connection.
  EXPECT_FALSE(closed.opened());
}

}  // namespace
