// Files written through the wrapper against the sqlcipher and sqlite3 tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TestFiles.h"
#include "testsupport/Process.h"
#include "storage/SQLite3.h"

namespace {

using testsupport::RunProgram;
using storage_test::ScratchDir;

// The lines the command line needs to read a keyed store of the wrapper.
std::string KeyLines(const std::string& key) {
  return "PRAGMA key = '" + key + "';\n" + CSQLite3DB::kCommandLineSettings;
}

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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
  auto ok = RunProgram({"sqlcipher", file}, KeyLines("Qv-key 1") + "SELECT x FROM t;\n");
  EXPECT_EQ(ok.exit_code, 0) << ok.output;
  EXPECT_EQ(ok.output, "written by the wrapper\nsecond row\n");

  auto wrong = RunProgram({"sqlcipher", file}, KeyLines("other") + "SELECT x FROM t;\n");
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
  auto reread = RunProgram({"sqlcipher", file}, KeyLines("changed key") + "SELECT x FROM t;\n");
  EXPECT_EQ(reread.output, "7\n");
}

// A store written in the encrypting library's older default layout (as the
// command line writes without the settings) is moved into the current one on
// its first open with the right key: rows and user version stay, and the
// command line then needs the settings. A wrong key leaves the file as it was.
TEST(CommandLine, OlderLayoutIsMovedIntoTheCurrentOneOnOpen) {
  ScratchDir dir;
  std::string file = dir.File("old.db").string();
  auto made = RunProgram({"sqlcipher", file},
                         "PRAGMA key = 'old key';\nCREATE TABLE t(x);\n"
                         "INSERT INTO t VALUES('a');\nINSERT INTO t VALUES('b');\n"
                         "PRAGMA user_version = 7;\n");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const std::string before = ReadAll(file);

  {
    CSQLite3DB db;
    try {
      db.open(dir.Wide("old.db").c_str(), "not the key");
      ADD_FAILURE() << "a wrong key opened the file";
    } catch (const CSQLite3Exception& e) {
      EXPECT_EQ(e.errorCode(), 26);
    }
    EXPECT_FALSE(db.isOpen());
  }
  EXPECT_EQ(ReadAll(file), before);
  EXPECT_FALSE(std::filesystem::exists(file + "-migrating"));

  for (int pass = 0; pass < 2; ++pass) {  // the second open finds the new layout
    CSQLite3DB db;
    db.open(dir.Wide("old.db").c_str(), "old key");
    EXPECT_EQ(db.execScalar("select count(*) from t;"), 2);
    EXPECT_EQ(db.execScalar("PRAGMA user_version;"), 7);
  }
  EXPECT_FALSE(std::filesystem::exists(file + "-migrating"));
  auto current =
      RunProgram({"sqlcipher", file}, KeyLines("old key") + "SELECT x FROM t ORDER BY x;\n");
  EXPECT_EQ(current.output, "a\nb\n");
  auto older = RunProgram({"sqlcipher", file}, "PRAGMA key = 'old key';\nSELECT x FROM t;\n");
  EXPECT_NE(older.output.find("file is encrypted or is not a database"), std::string::npos)
      << older.output;
}

}  // namespace
