// Files written through the wrapper against the sqlcipher and sqlite3 tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TestFiles.h"
#include "storage/SQLite3.h"
#include "testsupport/Process.h"

namespace {

using storage_test::ScratchDir;
using testsupport::RunProgram;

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

// A key prepared ahead of the open (for a file not made yet, for a file that
// exists, twice, and from another thread than the open's) gives the same
// files: the command line reads them with the passphrase, and a wrong
// passphrase prepared for a file does not open it.
TEST(CommandLine, FilesOpenedWithAPreparedKeyOpenInSqlcipherWithThePassphrase) {
  ScratchDir dir;
  const std::u16string fresh = dir.Wide("fresh.db");
  CSQLite3DB::prepareKey(fresh.c_str(), "prepared key");
  CSQLite3DB::prepareKey(fresh.c_str(), "prepared key");
  {
    CSQLite3DB db;
    db.open(fresh.c_str(), "prepared key");
    db.execDML("create table t(x text); insert into t values('first');");
  }
  CSQLite3DB::prepareKey(fresh.c_str(), "prepared key");
  CSQLite3DB::prepareKey(fresh.c_str(), "a wrong key");
  {
    CSQLite3DB db;
    EXPECT_THROW(db.open(fresh.c_str(), "a wrong key"), CSQLite3Exception);
    db.open(fresh.c_str(), "prepared key");
    db.execDML("insert into t values('second');");
  }
  // Prepared under one passphrase, the new file is made under another: its
  // salt and key are its own.
  const std::u16string other = dir.Wide("other.db");
  CSQLite3DB::prepareKey(other.c_str(), "not this key");
  {
    CSQLite3DB db;
    db.open(other.c_str(), "this key");
    db.execDML("create table t(x text); insert into t values('other');");
  }
  CSQLite3DB::prepareKey(nullptr, "key");  // nothing to do
  CSQLite3DB::prepareKey(fresh.c_str(), nullptr);

  auto read = RunProgram({"sqlcipher", dir.File("fresh.db").string()},
                         KeyLines("prepared key") + "SELECT x FROM t;\n");
  EXPECT_EQ(read.exit_code, 0) << read.output;
  EXPECT_EQ(read.output, "first\nsecond\n");
  auto readOther = RunProgram({"sqlcipher", dir.File("other.db").string()},
                              KeyLines("this key") + "SELECT x FROM t;\n");
  EXPECT_EQ(readOther.output, "other\n");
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

namespace {

// New files are made with UTF-8 text, whether keyed or not, and a file made
// with UTF-16 text before keeps it and reads back whole; the command line
// reports each file's encoding.
TEST(CommandLine, NewFilesAreUtf8AndOlderUtf16FilesKeepTheirEncoding) {
  ScratchDir dir;
  const std::string text = "你好, 世界";
  struct Case {
    const char* file;
    const char* key;
    const char* madeWith;  // statement run before the first table, or ""
    const char* expected;
  };
  const Case cases[] = {
      {"keyed.db", "Qv-key 1", "", "UTF-8"},
      {"plain.db", nullptr, "", "UTF-8"},
      {"older16.db", "Qv-key 1", "PRAGMA encoding = 'UTF-16le';", "UTF-16le"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    {
      CSQLite3DB db;
      db.open(dir.Wide(c.file).c_str(), c.key);
      if (*c.madeWith) db.execDML(c.madeWith);
      db.execDML(("create table t(x text); insert into t values('" + text + "');").c_str());
    }
    CSQLite3DB db;
    db.open(dir.Wide(c.file).c_str(), c.key);
    CSQLite3Query row = db.execQuery("select x from t;");
    ASSERT_FALSE(row.eof());
    EXPECT_EQ(std::string(row.getStringField(0)), text);

    std::string lines = c.key ? KeyLines(c.key) : std::string();
    auto cli = RunProgram({"sqlcipher", dir.File(c.file).string()},
                          lines + "PRAGMA encoding;\nSELECT x FROM t;\n");
    EXPECT_EQ(cli.exit_code, 0) << cli.output;
    EXPECT_EQ(cli.output, std::string(c.expected) + "\n" + text + "\n");
  }
}

}  // namespace
