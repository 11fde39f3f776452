/*
 * Tests reading through cursors, moving them, scalar queries and the exact error texts, against a
 * small keyed database. The fixture builds that database afresh for each test, with one complete
 * row and one that is NULL apart from its id. The tests on error names and exception copies need
 * no database and run without the fixture.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ExceptionText.h"
#include "TestFiles.h"
#include "storage/SQLite3.h"

namespace {

using storage_test::MessageOf;
using storage_test::ScratchDir;

class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.open(dir.Wide("cursor.db").c_str(), "cursor key");
    db.execDML("create table t(id integer primary key, name text, score real, data blob);");
    // The tests depend on these values: row 1 supplies one value of each type, and row 2 drives
    // the NULL handling.
    db.execDML("insert into t values(1, 'one', 1.5, x'0001'), (2, null, null, null);");
  }
  // Members are destroyed in reverse order, so the connection goes before the directory that holds
  // its file.
  ScratchDir dir;
  CSQLite3DB db;
};

TEST_F(CursorTest, QueryWithoutRowsIsAtItsEndAndKeepsItsColumns) {
  CSQLite3Query query = db.execQuery("select id, name from t where id > 99;");
  EXPECT_TRUE(query.eof());
  // The column count comes from the compiled statement, so it is known even when no row matches.
  EXPECT_EQ(query.numFields(), 2);
}

TEST_F(CursorTest, ReadsTypedFieldsAndNulls) {
  CSQLite3Query query = db.execQuery("select id, name, score, data from t order by id;");
  ASSERT_FALSE(query.eof());
  EXPECT_EQ(query.getIntField("id"), 1);
  EXPECT_STREQ(query.getStringField(1), "one");
  EXPECT_DOUBLE_EQ(query.getFloatField("score"), 1.5);
  int length = 0;
  const unsigned char* blob = query.getBlobField("data", length);
  // The blob begins with a zero byte, so reading it as text would give length 0; the reported size
  // must be used.
  ASSERT_EQ(length, 2);
  EXPECT_EQ(blob[1], 1);
  EXPECT_STREQ(query.fieldDeclType(1), "text");
  EXPECT_EQ(query.fieldIndex("score"), 2);

  query.nextRow();
  ASSERT_FALSE(query.eof());
  EXPECT_TRUE(query.fieldIsNull("name"));
  // 5 is the value of SQLITE_NULL.
  EXPECT_EQ(query.fieldDataType(1), 5);
  EXPECT_STREQ(query.getStringField("name", "none"), "none");
  // Column 2 is score, which is NULL in this row, so the caller's fallback comes back instead of
  // 0.
  EXPECT_EQ(query.getIntField(2, -7), -7);
  EXPECT_DOUBLE_EQ(query.getFloatField(2, 2.5), 2.5);

  query.nextRow();
  EXPECT_TRUE(query.eof());
}

TEST_F(CursorTest, BadIndexesAndNamesAreReported) {
  CSQLite3Query query = db.execQuery("select id, name from t;");
  // The query has two columns, so 2 is the first index past the end.
  EXPECT_EQ(MessageOf([&] { query.fieldValue(2); }),
            "CPPSQLITE_ERROR[1000]: Invalid field index requested");
  EXPECT_EQ(MessageOf([&] { query.getIntField(-1); }),
            "CPPSQLITE_ERROR[1000]: Invalid field index requested");
  // Names compare exactly, case included.
  EXPECT_EQ(MessageOf([&] { query.fieldIndex("ID"); }),
            "CPPSQLITE_ERROR[1000]: Invalid field name requested");
  // A null name is reported just like an unknown one instead of being compared.
  EXPECT_EQ(MessageOf([&] { query.fieldIndex(nullptr); }),
            "CPPSQLITE_ERROR[1000]: Invalid field name requested");
}

TEST_F(CursorTest, MovingTakesTheStatementAndLeavesTheSourceEmpty) {
  CSQLite3Query source = db.execQuery("select id from t order by id;");
  CSQLite3Query target(std::move(source));
  // The move cleared the source's statement pointer, so each checked call on it throws.
  EXPECT_EQ(MessageOf([&] { source.nextRow(); }),
            "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
  EXPECT_EQ(MessageOf([&] { source.eof(); }),
            "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
  // Finalizing an empty cursor returns early, so it is allowed at any time.
  EXPECT_NO_THROW(source.finalize());
  EXPECT_EQ(target.getIntField(0), 1);

  // Assignment releases what the target held first.
  CSQLite3Query other = db.execQuery("select name from t where id = 2;");
  other = std::move(target);
  // The position moves with the statement: the value 1 is read without another step, and nextRow
  // then goes on to 2.
  EXPECT_EQ(other.getIntField(0), 1);
  other.nextRow();
  EXPECT_EQ(other.getIntField(0), 2);
}

TEST_F(CursorTest, ScalarQueries) {
  EXPECT_EQ(db.execScalar("select count(*) from t;"), 2);
  // A NULL first cell reads as 0.
  EXPECT_EQ(db.execScalar("select name from t where id = 2;"), 0);
  // A query without rows is an error, unlike a row whose first cell is NULL.
  EXPECT_EQ(MessageOf([&] { db.execScalar("select id from t where id = 99;"); }),
            "CPPSQLITE_ERROR[1000]: Invalid scalar query");
  // For SQL that does not compile, execScalar gives only the code, with nothing after the colon.
  EXPECT_EQ(MessageOf([&] { db.execScalar("select nothing from t;"); }), "SQLITE_ERROR[1]: ");
}

TEST_F(CursorTest, FailedStatementsCarryTheLibraryText) {
  // The fixture has already inserted id 1, so the primary key is violated.
  EXPECT_EQ(MessageOf([&] { db.execDML("insert into t(id) values(1);"); }),
            "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: t.id");
  EXPECT_EQ(MessageOf([&] { db.getTable("select * from missing;"); }),
            "SQLITE_ERROR[1]: no such table: missing");
  // SQLite compiles a text holding only a comment without error but yields no statement, so the
  // wrapper reports the null pointer itself.
  EXPECT_EQ(MessageOf([&] { db.compileStatement("  -- only a comment"); }),
            "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
}

TEST_F(CursorTest, ClosedConnectionIsReported) {
  db.close();
  EXPECT_FALSE(db.isOpen());
  // Each lambda has a type of its own; std::function gives them the common type the list needs.
  for (auto action : std::initializer_list<std::function<void()>>{
           [&] { db.execDML("select 1;"); }, [&] { db.execQuery("select 1;"); },
           [&] { db.getTable("select 1;"); }, [&] { db.compileStatement("select 1;"); },
           [&] { db.tableExists("t"); }}) {
    EXPECT_EQ(MessageOf(action), "CPPSQLITE_ERROR[1000]: Database not open");
  }
}

struct NameCase {
  int code;
  const char* name;
};

TEST(ErrorNames, TableOfCodes) {
  // Includes the ends of the known range and codes outside it. 2067 is an extended code, 8 * 256 +
  // 19, and is not reduced to SQLITE_CONSTRAINT.
  const NameCase cases[] = {
      {0, "SQLITE_OK"},          {1, "SQLITE_ERROR"},       {5, "SQLITE_BUSY"},
      {14, "SQLITE_CANTOPEN"},   {19, "SQLITE_CONSTRAINT"}, {25, "SQLITE_RANGE"},
      {26, "UNKNOWN_ERROR"},     {100, "SQLITE_ROW"},       {101, "SQLITE_DONE"},
      {1000, "CPPSQLITE_ERROR"}, {-1, "UNKNOWN_ERROR"},     {2067, "UNKNOWN_ERROR"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(CSQLite3Exception::ErrorCodeAsString(c.code), c.name) << c.code;
  }
  // Codes 2 to 24 must all have a name; 0, 1 and 25 are checked exactly above.
  for (int code = 2; code <= 24; ++code) {
    EXPECT_STRNE(CSQLite3Exception::ErrorCodeAsString(code), "UNKNOWN_ERROR") << code;
  }
}

TEST(ErrorNames, CopiesOwnTheirMessage) {
  CSQLite3Exception original(26, "file is encrypted or is not a database");
  CSQLite3Exception copy(original);
  // This object starts with a message of its own, so the assignment has to replace an existing
  // text.
  CSQLite3Exception assigned(0, nullptr);
  assigned = original;
  EXPECT_STREQ(copy.errorMessage(), "UNKNOWN_ERROR[26]: file is encrypted or is not a database");
  // Compares the pointers, not the texts: a shared buffer would be freed twice.
  EXPECT_NE(copy.errorMessage(), original.errorMessage());
  EXPECT_STREQ(assigned.errorMessage(), original.errorMessage());
  EXPECT_EQ(assigned.errorCode(), 26);
  // A null detail leaves nothing after the colon.
  EXPECT_STREQ(CSQLite3Exception(3, nullptr).errorMessage(), "SQLITE_PERM[3]: ");
}

}  // namespace
