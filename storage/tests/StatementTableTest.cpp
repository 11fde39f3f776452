/*
 * Exercises the SQLite wrapper's statements, cursors, result tables and locking on a real keyed
 * database. The fixture gives each test a new file with an empty table t, and the tests then
 * follow a statement through binding, running, failing, moving and finalizing. Several expect
 * exact error texts, so a change of wording in the wrapper shows up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "ExceptionText.h"
#include "TestFiles.h"
#include "storage/SQLite3.h"

namespace {

using storage_test::MessageOf;
using storage_test::ScratchDir;

class StatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.open(dir.Wide("statement.db").c_str(), "statement key");
    db.execDML("create table t(k text primary key, n integer, f real, b blob);");
  }
  // Declared before db, so it is destroyed after it and the folder outlasts the connection object.
  ScratchDir dir;
  CSQLite3DB db;
};

TEST_F(StatementTest, BindingsStayUntilRebound) {
  CSQLite3Statement insert = db.compileStatement("insert into t values(?, ?, ?, ?);");
  // The quotes and the semicolon would end a literal in SQL text; as a bound value they are stored
  // as they are.
  insert.bind(1, "a'b\";c");
  insert.bind(2, 7);
  insert.bind(3, 0.25);
  const unsigned char bytes[] = {0, 1, 2};
  // The blob starts with a zero byte, so its length must come from the argument; length(b) = 3
  // below confirms it.
  insert.bind(4, bytes, 3);
  EXPECT_EQ(insert.execDML(), 1);
  // Only the key changes; the other values are still bound.
  insert.bind(1, "second");
  EXPECT_EQ(insert.execDML(), 1);
  // SQLite refuses a bind on a statement that was stepped and not reset, so this also shows that
  // execDML leaves it reset.
  insert.bind(1, "third");
  insert.bindNull(2);
  EXPECT_EQ(insert.execDML(), 1);
  EXPECT_EQ(db.lastRowId(), 3);

  // Rows one and two share 7, 0.25 and the blob; the third had its 7 replaced by NULL, which
  // leaves 2.
  EXPECT_EQ(db.execScalar("select count(*) from t where n = 7 and f = 0.25 and length(b) = 3;"), 2);
  EXPECT_EQ(db.execScalar("select count(*) from t where k = 'a''b\";c';"), 1);
  EXPECT_EQ(db.execScalar("select count(*) from t where n is null;"), 1);
}

TEST_F(StatementTest, FailedStepResetsAndTheStatementRunsAgain) {
  CSQLite3Statement insert = db.compileStatement("insert into t(k) values(?);");
  insert.bind(1, "x");
  EXPECT_EQ(insert.execDML(), 1);
  EXPECT_EQ(MessageOf([&] { insert.execDML(); }),
            "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: t.k");
  // Without a reset after the failed step this bind would be refused as misuse.
  insert.bind(1, "y");
  EXPECT_EQ(insert.execDML(), 1);
}

TEST_F(StatementTest, SharedCursorLeavesTheStatementUsable) {
  db.execDML("insert into t(k, n) values('a', 1), ('b', 2), ('c', 3);");
  CSQLite3Statement select = db.compileStatement("select k from t where n >= ? order by n;");
  select.bind(1, 2);
  {
    // execQuery already stands on the first row, so a field can be read before any nextRow.
    CSQLite3Query rows = select.execQuery();
    ASSERT_FALSE(rows.eof());
    EXPECT_STREQ(rows.getStringField(0), "b");
  }  // the cursor does not finalize the shared statement
  // The cursor stopped on row b with the statement still running; it must be reset before a new
  // value can be bound.
  select.reset();
  select.bind(1, 3);
  CSQLite3Query rows = select.execQuery();
  ASSERT_FALSE(rows.eof());
  EXPECT_STREQ(rows.getStringField(0), "c");
  rows.nextRow();
  EXPECT_TRUE(rows.eof());
}

TEST_F(StatementTest, BindErrorsAndMissingStatement) {
  CSQLite3Statement insert = db.compileStatement("insert into t(k) values(?);");
  // The statement has one parameter and numbering starts at 1, so 0, 2, 3 and 9 are all out of
  // range. The argument types pick the overload, and with it the message.
  EXPECT_EQ(MessageOf([&] { insert.bind(2, 1); }), "SQLITE_RANGE[25]: Error binding int param");
  EXPECT_EQ(MessageOf([&] { insert.bind(0, "x"); }),
            "SQLITE_RANGE[25]: Error binding string param");
  EXPECT_EQ(MessageOf([&] { insert.bind(3, 1.0); }),
            "SQLITE_RANGE[25]: Error binding double param");
  EXPECT_EQ(MessageOf([&] { insert.bindNull(9); }), "SQLITE_RANGE[25]: Error binding NULL param");
  EXPECT_EQ(MessageOf([&] { insert.bind(9, nullptr, 0); }),
            "SQLITE_RANGE[25]: Error binding blob param");

  // The move leaves insert without a compiled statement: using it throws, while reset does
  // nothing.
  CSQLite3Statement moved(std::move(insert));
  EXPECT_EQ(MessageOf([&] { insert.bind(1, 1); }),
            "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
  EXPECT_EQ(MessageOf([&] { insert.execDML(); }),
            "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
  EXPECT_NO_THROW(insert.reset());
  moved.bind(1, "kept");
  EXPECT_EQ(moved.execDML(), 1);
  moved.finalize();
  EXPECT_EQ(MessageOf([&] { moved.execQuery(); }),
            "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");

  // Never compiled, so it has no connection either, and that is what gets reported.
  CSQLite3Statement empty;
  EXPECT_EQ(MessageOf([&] { empty.execDML(); }), "CPPSQLITE_ERROR[1000]: Database not open");
}

TEST_F(StatementTest, CloseWithOpenStatementsFinishesWhenTheyGo) {
  db.execDML("insert into t(k) values('a');");
  CSQLite3Statement select = db.compileStatement("select k from t;");
  // The compiled statement and this cursor are both unfinalized when close runs; plain
  // sqlite3_close would answer SQLITE_BUSY.
  CSQLite3Query rows = db.execQuery("select k from t;");
  db.close();
  EXPECT_FALSE(db.isOpen());
  // The statements are still valid and are finalized without error.
  EXPECT_NO_THROW(rows.finalize());
  EXPECT_NO_THROW(select.finalize());
  // The file is free again for a new connection that writes.
  db.open(dir.Wide("statement.db").c_str(), "statement key");
  // A read lock left behind by the old connection could block this write.
  EXPECT_EQ(db.execDML("insert into t(k) values('b');"), 1);
}

TEST_F(StatementTest, TableNamesAreBound) {
  db.execDML("create view v as select k from t;");
  db.execDML("create table \"it's\"(x);");
  // A long name shows that the lookup does not cut it short.
  std::string longName(200, 'n');
  db.execDML(("create table " + longName + "(x);").c_str());
  EXPECT_TRUE(db.tableExists("t"));
  EXPECT_FALSE(db.tableExists("v"));
  EXPECT_TRUE(db.tableExists("it's"));
  EXPECT_TRUE(db.tableExists(longName.c_str()));
  // Pasted into the query text this would match any table; bound, it is just a name no table has.
  EXPECT_FALSE(db.tableExists("t' or '1'='1"));
}

TEST_F(StatementTest, TablesReadByRowAndMove) {
  db.execDML("insert into t(k, n, f) values('a', 1, 0.5), ('b', null, null);");
  CSQLite3Table table = db.getTable("select k, n, f from t order by k;");
  EXPECT_EQ(table.numRows(), 2);
  EXPECT_EQ(table.numFields(), 3);
  EXPECT_STREQ(table.fieldName(1), "n");
  EXPECT_STREQ(table.fieldValue("k"), "a");
  EXPECT_EQ(table.getIntField(1), 1);
  EXPECT_DOUBLE_EQ(table.getFloatField("f"), 0.5);
  table.setRow(1);
  EXPECT_TRUE(table.fieldIsNull("n"));
  EXPECT_EQ(table.fieldValue(1), nullptr);
  // A NULL field gives the caller's default instead of 0.
  EXPECT_EQ(table.getIntField("n", -1), -1);
  EXPECT_STREQ(table.getStringField(2, "none"), "none");
  EXPECT_EQ(MessageOf([&] { table.setRow(2); }),
            "CPPSQLITE_ERROR[1000]: Invalid row index requested");
  EXPECT_EQ(MessageOf([&] { table.fieldValue(3); }),
            "CPPSQLITE_ERROR[1000]: Invalid field index requested");
  // Field names are matched by case: "k" exists, "K" does not.
  EXPECT_EQ(MessageOf([&] { table.fieldValue("K"); }),
            "CPPSQLITE_ERROR[1000]: Invalid field name requested");

  CSQLite3Table moved(std::move(table));
  EXPECT_STREQ(moved.fieldValue(0), "b");  // the current row moves along
  EXPECT_EQ(MessageOf([&] { table.numRows(); }), "CPPSQLITE_ERROR[1000]: Null Results pointer");
  CSQLite3Table other = db.getTable("select 1;");
  // Assignment replaces the one-row result that other held with the two-row one.
  other = std::move(moved);
  EXPECT_EQ(other.numRows(), 2);
}

TEST_F(StatementTest, SecondConnectionWaitsForTheBusyTimeOut) {
  // Immediate takes the write lock at once but still lets others read, which the second
  // connection's open needs.
  db.execDML("begin immediate;");
  db.execDML("insert into t(k) values('first');");

  CSQLite3DB second;
  // With 0 the locked write fails at once instead of waiting.
  second.setBusyTimeout(0);
  second.open(dir.Wide("statement.db").c_str(), "statement key");
  EXPECT_EQ(MessageOf([&] { second.execDML("insert into t(k) values('second');"); }),
            "SQLITE_BUSY[5]: database is locked");

  second.setBusyTimeout(CSQLite3DB::kDefaultBusyTimeoutMs);
  int changed = -1;
  // The thread may reach its insert before or after the commit; either way it must succeed within
  // the time-out. changed is read only after join, so the two threads never touch it together.
  std::thread writer([&] { changed = second.execDML("insert into t(k) values('second');"); });
  db.execDML("commit;");
  writer.join();
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(db.execScalar("select count(*) from t;"), 2);
}

}  // namespace
