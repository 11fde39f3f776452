#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "testsupport/Process.h"
#include "properties/AccountFolder.h"
#include "properties/DatabaseKeys.h"
#include "properties/SavedLogins.h"
#include "properties/DamagedStoreNotice.h"
#include "testsupport/DamagedFiles.h"
#include "storage/SQLite3.h"

namespace {

using testsupport::RunProgram;
using storage_test::ScratchDir;

const std::string kDigestA(64, 'a');
const std::string kDigestB(64, 'b');

class SavedLoginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data root follows the XDG data folder; each test has its own.
    setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
  }
  std::filesystem::path LoginDb() const { return AccountDataFolder("All Users") / "login.db"; }

  // Runs SQL on login.db with the shared key, as another program would.
  void Tamper(const std::string& sql) {
    CSQLite3DB db;
    db.open(LoginDb().u16string().c_str(), GetSharedDatabaseKey().c_str());
    db.execDML(sql.c_str());
  }
  ScratchDir dir;
};

TEST_F(SavedLoginsTest, SaveListReplaceForgetAndDelete) {
  EXPECT_TRUE(LoadLoginRecords().empty());  // creates login.db
  EXPECT_TRUE(SaveLoginRecord("20002", kDigestA, true, 2, true));
  EXPECT_TRUE(SaveLoginRecord("10001", kDigestB, true, 1, false));
  EXPECT_TRUE(SaveLoginRecord("o'neil\"x@example.org", kDigestA, false, 3, false));

  auto records = LoadLoginRecords();
  ASSERT_EQ(records.size(), 3u);
  auto it = records.begin();  // ordered by account bytes
  EXPECT_EQ(it->first, "10001");
  EXPECT_EQ((++it)->first, "20002");
  EXPECT_EQ((++it)->first, "o'neil\"x@example.org");
  EXPECT_EQ(records["20002"].digest, kDigestA);
  EXPECT_EQ(records["20002"].state, 2);
  EXPECT_TRUE(records["20002"].autoLogin);
  // Without the save flag the digest is stored as an empty text.
  EXPECT_EQ(records["o'neil\"x@example.org"].digest, "");

  // Saving again replaces the row: forget the password, clear auto-login.
  EXPECT_TRUE(SaveLoginRecord("20002", kDigestA, false, 4, false));
  records = LoadLoginRecords();
  EXPECT_EQ(records.size(), 3u);
  EXPECT_EQ(records["20002"].digest, "");
  EXPECT_EQ(records["20002"].state, 4);
  EXPECT_FALSE(records["20002"].autoLogin);

  EXPECT_TRUE(DeleteLoginRecord("10001"));
  EXPECT_FALSE(DeleteLoginRecord("10001"));
  EXPECT_FALSE(SaveLoginRecord("", kDigestA, true, 1, false));
  EXPECT_EQ(LoadLoginRecords().count("10001"), 0u);

  // The file is SQLCipher's, with the shared key.
  auto ok = RunProgram({"sqlcipher", LoginDb().string()},
                    "PRAGMA key = '" + GetSharedDatabaseKey() + "';\n" +
                        CSQLite3DB::kCommandLineSettings +
                        "SELECT PKUserName, FSavePwd, FLoginState FROM TbLogin ORDER BY 1;\n");
  EXPECT_EQ(ok.output, "20002|0|4\no'neil\"x@example.org|0|3\n");
  EXPECT_NE(RunProgram({"sqlite3", LoginDb().string(), "SELECT 1 FROM TbLogin;"}).exit_code, 0);
}

TEST_F(SavedLoginsTest, AnotherMachineLosesThePasswordsButKeepsTheRows) {
  LoadLoginRecords();  // first open: TbLogin only
  ASSERT_TRUE(SaveLoginRecord("10001", kDigestA, true, 2, true));
  ASSERT_TRUE(SaveLoginRecord("10002", kDigestB, true, 1, false));
  ASSERT_EQ(LoadLoginRecords()["10001"].digest, kDigestA);  // same machine: kept

  // The file as it would arrive from another computer or user.
  Tamper("UPDATE TbAppEnv SET FValue = '{0000-OTHER-MACHINE}' WHERE PKKey = 'RUNNING_ENV';");
  auto records = LoadLoginRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records["10001"].digest, "");
  EXPECT_EQ(records["10002"].digest, "");
  EXPECT_EQ(records["10001"].state, 2);
  EXPECT_TRUE(records["10001"].autoLogin);

  // A save here binds the file to this computer again; no further wipe.
  ASSERT_TRUE(SaveLoginRecord("10001", kDigestB, true, 2, true));
  EXPECT_EQ(LoadLoginRecords()["10001"].digest, kDigestB);
  LoginRecordStore store;
  ASSERT_EQ(store.Open(LoginDb().u16string(), GetSharedDatabaseKey()), 0);
  std::string stored;
  EXPECT_TRUE(store.GetAppEnv("RUNNING_ENV", stored));
  EXPECT_EQ(stored, ComputeMachineFingerprint());
}

TEST_F(SavedLoginsTest, AWipeThatFailsFailsTheOpen) {
  LoadLoginRecords();
  ASSERT_TRUE(SaveLoginRecord("10001", kDigestA, true, 1, false));
  LoadLoginRecords();  // stores the fingerprint
  Tamper(
      "UPDATE TbAppEnv SET FValue = 'elsewhere';"
      "CREATE TRIGGER keep BEFORE UPDATE OF FPwd ON TbLogin BEGIN SELECT RAISE(ABORT, 'no'); END;");
  EXPECT_TRUE(LoadLoginRecords().empty());
  LoginRecordStore store;
  EXPECT_EQ(store.Open(LoginDb().u16string(), GetSharedDatabaseKey()), 2);
}

TEST_F(SavedLoginsTest, StoreResultCodes) {
  LoginRecordStore store;
  std::vector<LoginRecordStore::Row> rows(1);
  EXPECT_EQ(store.SaveRecord(rows[0]), -1);
  EXPECT_EQ(store.DeleteRecord("x"), 1);
  EXPECT_EQ(store.ClearPasswords(), 5);
  EXPECT_EQ(store.LoadAll(rows), -1);
  EXPECT_EQ(store.Open(u"", "k"), -1);
  ASSERT_EQ(store.Open(LoginDb().u16string(), GetSharedDatabaseKey()), 0);
  EXPECT_EQ(store.Open(LoginDb().u16string(), GetSharedDatabaseKey()), -1);
  EXPECT_EQ(store.LoadAll(rows), -1);  // no rows: list untouched
  EXPECT_EQ(rows.size(), 1u);
  EXPECT_EQ(store.SaveRecord(rows[0]), 1);  // empty user name
  EXPECT_EQ(store.DeleteRecord(""), 1);
  EXPECT_EQ(store.ClearPasswords(), -1);
  EXPECT_FALSE(store.SetAppEnv("", "v"));
  EXPECT_FALSE(store.SetAppEnv("n", ""));
  std::string value;
  EXPECT_FALSE(store.GetAppEnv("RUNNING_ENV", value));  // no TbAppEnv on a new file yet
  store.Close();

  // A file this key cannot read is kept aside, unread, and a new one made.
  LoginRecordStore wrongKey;
  EXPECT_EQ(wrongKey.Open(LoginDb().u16string(), "wrong key"), 0);
  EXPECT_EQ(wrongKey.LoadAll(rows), -1);
  EXPECT_EQ(testsupport::KeptBeside(LoginDb()).size(), 1u);
}

TEST(LoginForm, PasswordChecks) {
  struct Case {
    std::string password;
    bool ok;
    const char* message;
  };
  const Case cases[] = {
      {"", false, "请输入密码."},
      {"12345", false, "密码长度不能小于6位."},
      {"123456", true, ""},
      {std::string(16, 'p'), true, ""},
      {std::string(17, 'p'), false, "密码长度不能大于16位."},
      {"密码密码密码密码", true, ""},  // 16 GBK bytes
      {"密码密码密码密码x", false, "密码长度不能大于16位."},
      {"密码", false, "密码长度不能小于6位."},  // 4 GBK bytes
      {"emoji😀pass", false, "密码含有不能使用的字符."},
  };
  for (const Case& c : cases) {
    std::string message = "untouched";
    EXPECT_EQ(CheckPasswordInput(c.password, message), c.ok) << c.password;
    EXPECT_EQ(message, c.ok ? "untouched" : c.message) << c.password;
  }
}

TEST(LoginForm, AccountChecks) {
  struct Case {
    const char* account;
    bool ok;
  };
  const Case cases[] = {
      {"10001", true},
      {"01234", false},
      {"1234", false},
      {"12345678901", true},
      {"22345678901", false},
      {"123456789012", false},
      {"a.b-c@example.com", true},
      {"a@b.example.com", true},
      {"a@b.c.d.example.com", false},
      {"10001\n", false},
      {"user@example.c", false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(CheckAccountInput(c.account, message), c.ok) << c.account;
    if (!c.ok) {
      EXPECT_EQ(message, "请输入正确的邮箱/手机号/5-10位数字账号.");
    }
  }
}

TEST(MachineFingerprint, FormAndStability) {
  std::string fingerprint = ComputeMachineFingerprint();
  EXPECT_EQ(fingerprint, ComputeMachineFingerprint());
  ASSERT_GE(fingerprint.size(), 35u);
  EXPECT_EQ(fingerprint.front(), '{');
  EXPECT_EQ(fingerprint.back(), '}');
  EXPECT_EQ(fingerprint[33], '-');
  EXPECT_EQ(fingerprint.substr(1, 32).find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // Host and user parts are non-empty hex of UTF-16LE units.
  std::string rest = fingerprint.substr(34, fingerprint.size() - 35);
  auto dash = rest.find('-');
  ASSERT_NE(dash, std::string::npos);
  EXPECT_GT(dash, 0u);
  EXPECT_EQ(dash % 4, 0u);
  EXPECT_EQ((rest.size() - dash - 1) % 4, 0u);
}

}  // namespace

namespace {

// A damaged login.db, each way: kept beside a new one, the user's notice
// names it, and the next remembered login is saved and read back.
TEST_F(SavedLoginsTest, ADamagedStoreIsKeptAsideAndTheNextLoginRemembered) {
  std::vector<storage::SetAsideFile> told;
  storage::SetSetAsideListener([&](const storage::SetAsideFile& file) { told.push_back(file); });
  for (const testsupport::Damage damage : testsupport::kEveryDamage) {
    SCOPED_TRACE(testsupport::DamageName(damage));
    std::filesystem::remove_all(LoginDb().parent_path());
    told.clear();
    ASSERT_TRUE(SaveLoginRecord("10001", kDigestA, true, 1, true));
    LoadLoginRecords();  // the second open stores the fingerprint
    const std::string damaged = testsupport::DamageFile(LoginDb(), damage);

    EXPECT_TRUE(LoadLoginRecords().empty());
    EXPECT_TRUE(SaveLoginRecord("20002", kDigestB, true, 2, false));
    const auto records = LoadLoginRecords();
    ASSERT_EQ(records.count("20002"), 1u);
    EXPECT_EQ(records.at("20002").digest, kDigestB);

    const auto kept = testsupport::KeptBeside(LoginDb());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(testsupport::FileBytes(kept[0]), damaged);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].file, LoginDb());
    const std::string notice = DamagedStoreNoticeText(told[0]);
    EXPECT_NE(notice.find("登录帐号"), std::string::npos) << notice;
    EXPECT_NE(notice.find(kept[0].string()), std::string::npos) << notice;
  }
  storage::SetSetAsideListener({});
}

}  // namespace
