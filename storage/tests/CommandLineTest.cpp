// Files written through the wrapper against the sqlcipher and sqlite3 tools.
#include <gtest/gtest.h>

#include <string>

#include "TestFiles.h"
#include "testsupport/Process.h"
#include "storage/SQLite3.h"

namespace {

using testsupport::RunProgram;
using storage_test::ScratchDir;

TEST(CommandLine, WrapperFileOpensInSqlcipherWithThePassphraseOnly) {
  ScratchDir dir;
  {
    CSQLite3DB db;
    db.open(dir.Wide("made.db").c_str(), "Qv-key 1");
    db.execDML("create table t(x text); insert into t values('written by the wrapper');");
  }
  // A second open in this process takes the kept key; the file stays the same.
  {
    CSQLite3DB db;
    db.open(dir.Wide("made.db").c_str(), "Qv-key 1");
    db.execDML("insert into t values('second row');");
  }
  std::string file = dir.File("made.db").string();
  auto ok = RunProgram({"sqlcipher", file}, "PRAGMA key = 'Qv-key 1';\nSELECT x FROM t;\n");
  EXPECT_EQ(ok.exit_code, 0) << ok.output;
  EXPECT_EQ(ok.output, "written by the wrapper\nsecond row\n");

  auto wrong = RunProgram({"sqlcipher", file}, "PRAGMA key = 'other';\nSELECT x FROM t;\n");
  EXPECT_NE(wrong.output.find("file is encrypted or is not a database"), std::string::npos)
      << wrong.output;

  auto plain = RunProgram({"sqlite3", file, "SELECT x FROM t;"});
  EXPECT_NE(plain.exit_code, 0);
  EXPECT_NE(plain.output.find("file is not a database"), std::string::npos) << plain.output;
}

TEST(CommandLine, SqlcipherFileOpensInTheWrapper) {
  ScratchDir dir;
  std::string file = dir.File("cli.db").string();
  auto made = RunProgram({"sqlcipher", file},
                      "PRAGMA key = 'cli key';\nCREATE TABLE t(x);\nINSERT INTO t VALUES(7);\n");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  CSQLite3DB db;
  db.open(dir.Wide("cli.db").c_str(), "cli key");
  EXPECT_EQ(db.execScalar("select x from t;"), 7);
  db.rekey("changed key");
  db.close();
  auto reread = RunProgram({"sqlcipher", file}, "PRAGMA key = 'changed key';\nSELECT x FROM t;\n");
  EXPECT_EQ(reread.output, "7\n");
}

}  // namespace
