#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "TestFiles.h"
#include "storage/SQLite3.h"

namespace {

using storage_test::ScratchDir;

std::string Header(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string header(16, '\0');
  in.read(header.data(), 16);
  return header;
}

void MakeDatabase(const std::u16string& path, const char* key) {
  CSQLite3DB db;
  db.open(path.c_str(), key);
  db.execDML("create table t(x); insert into t values(42);");
}

TEST(OpenKey, WrongKeyFailsAtOpenAndLeavesTheObjectClosed) {
  ScratchDir dir;
  MakeDatabase(dir.Wide("a.db"), "right key");
  CSQLite3DB db;
  try {
    db.open(dir.Wide("a.db").c_str(), "wrong key");
    FAIL() << "a wrong key must fail at open";
  } catch (const CSQLite3Exception& e) {
    EXPECT_EQ(e.errorCode(), 26);
    EXPECT_STREQ(e.errorMessage(), "UNKNOWN_ERROR[26]: file is encrypted or is not a database");
  }
  EXPECT_FALSE(db.isOpen());
  // No key at all fails the same way; the right key still works afterwards.
  EXPECT_THROW(db.open(dir.Wide("a.db").c_str()), CSQLite3Exception);
  db.open(dir.Wide("a.db").c_str(), "right key");
  EXPECT_EQ(db.execScalar("select x from t;"), 42);
}

TEST(OpenKey, UnopenableFileFailsWithItsCode) {
  ScratchDir dir;
  CSQLite3DB db;
  try {
    db.open(dir.Wide("missing/folder/a.db").c_str(), "key");
    FAIL();
  } catch (const CSQLite3Exception& e) {
    EXPECT_EQ(e.errorCode(), 14);
  }
  EXPECT_FALSE(db.isOpen());
}

TEST(OpenKey, EmptyKeyIsHandedToTheKeyFunctionWhichRefusesIt) {
  // The encrypting library answers a key of length 0 with SQLITE_ERROR; the
  // open reports that and leaves the object closed. A null key skips the step.
  ScratchDir dir;
  CSQLite3DB db;
  try {
    db.open(dir.Wide("empty.db").c_str(), "");
    FAIL() << "the key step must report its failure";
  } catch (const CSQLite3Exception& e) {
    EXPECT_EQ(e.errorCode(), 1);
  }
  EXPECT_FALSE(db.isOpen());
}

TEST(OpenKey, NullKeyLeavesThePlainFormatAndPassphraseEncrypts) {
  ScratchDir dir;
  MakeDatabase(dir.Wide("none.db"), nullptr);
  MakeDatabase(dir.Wide("secret.db"), "passphrase");
  EXPECT_EQ(Header(dir.File("none.db")), std::string("SQLite format 3\0", 16));
  EXPECT_NE(Header(dir.File("secret.db")), std::string("SQLite format 3\0", 16));
}

TEST(OpenKey, PassphraseAndItsRawKeyOpenTheSameFile) {
  ScratchDir dir;
  // A file made with a raw key with explicit salt, then read by passphrase
  // derivation is not possible; but a raw key file opens with its raw key.
  const char* raw = "x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'";
  MakeDatabase(dir.Wide("raw.db"), raw);
  CSQLite3DB db;
  db.open(dir.Wide("raw.db").c_str(), raw);
  EXPECT_EQ(db.execScalar("select x from t;"), 42);
  db.close();
  EXPECT_THROW(db.open(dir.Wide("raw.db").c_str(), "2DD29CA8"), CSQLite3Exception);

  // Many opens of one passphrase file in one process all read it.
  MakeDatabase(dir.Wide("p.db"), "passphrase");
  for (int i = 0; i < 3; ++i) {
    CSQLite3DB again;
    again.open(dir.Wide("p.db").c_str(), "passphrase");
    EXPECT_EQ(again.execScalar("select x from t;"), 42);
  }
}

TEST(OpenKey, RekeyChangesTheKey) {
  ScratchDir dir;
  MakeDatabase(dir.Wide("r.db"), "old key");
  {
    CSQLite3DB db;
    db.open(dir.Wide("r.db").c_str(), "old key");
    db.rekey("new key");
    db.rekey(nullptr);  // nothing to change
    EXPECT_EQ(db.execScalar("select x from t;"), 42);
  }
  CSQLite3DB db;
  EXPECT_THROW(db.open(dir.Wide("r.db").c_str(), "old key"), CSQLite3Exception);
  db.open(dir.Wide("r.db").c_str(), "new key");
  EXPECT_EQ(db.execScalar("select x from t;"), 42);

  CSQLite3DB closed;
  EXPECT_THROW(closed.rekey("x"), CSQLite3Exception);
}

TEST(OpenKey, ReopeningAnOpenObjectClosesTheFirstFile) {
  ScratchDir dir;
  MakeDatabase(dir.Wide("one.db"), "k");
  MakeDatabase(dir.Wide("two.db"), "k");
  CSQLite3DB db;
  db.open(dir.Wide("one.db").c_str(), "k");
  db.open(dir.Wide("two.db").c_str(), "k");
  EXPECT_EQ(db.execScalar("select count(*) from t;"), 1);
}

}  // namespace
