/*
 * Tests the client's settings from the public XML file and the encrypted databases through to the
 * fields of ClientConfig. The fixture gives each test a scratch directory with a program folder
 * and a Users folder, and notes each account folder that is asked for. Most round trips save with
 * one ClientConfig and read with a fresh one, so the values compared come from disk and not from
 * memory. Some tests also open the database with command-line tools, damage it, or make it refuse
 * a write. Saves on worker threads must be waited for before their results are read.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "testsupport/Process.h"
#include "properties/AccountFolder.h"
#include "properties/ClientConfig.h"
#include "properties/DamagedStoreNotice.h"
#include "testsupport/DamagedFiles.h"
#include "properties/DatabaseKeys.h"
#include "storage/SQLite3.h"

namespace {

using testsupport::RunProgram;
using storage_test::ScratchDir;

class ClientConfigTest : public ::testing::Test {
 protected:
  ClientConfig::Folders Folders() {
    std::filesystem::create_directories(dir.File("program"));
    // The callback stands where the real lookup of account folders would be. It records the name
    // before it creates the folder, so a test can prove that a refused name never got this far. It
    // holds the fixture's this pointer and must not outlive the test.
    return ClientConfig::Folders{dir.File("program"), [this](const std::string& name) {
                                   requestedFolders.insert(name);
                                   auto folder = dir.File("Users") / name;
                                   std::filesystem::create_directories(folder);
                                   return folder;
                                 }};
  }
  // Folders() has to run first, because it creates the program folder that this file goes into.
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // when a ClientConfig reads it. A second call replaces the earlier content.
  void WritePublicFile(const std::string& properties) {
    std::ofstream(dir.File("program") / "quorvane.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<properties>\n"
        << properties << "</properties>\n";
  }
  ScratchDir dir;
  std::set<std::string> requestedFolders;
};

TEST_F(ClientConfigTest, FirstStartHasTheConstructionValues) {
  ClientConfig config(Folders());
  EXPECT_TRUE(config.LoadShared());
  EXPECT_EQ(config.m_loginServerHost, "localhost");
  EXPECT_EQ(config.m_loginServerPort, 5222);
  EXPECT_EQ(config.m_dispatchServerHost, "");
  EXPECT_EQ(config.m_dispatchServerPort, 0);
  EXPECT_EQ(config.m_lastActiveUser, "");
  EXPECT_EQ(config.m_loginWndPt, -100);
  EXPECT_EQ(config.m_loginWndSize, 0);
  EXPECT_FALSE(config.m_autoInstallUpdate);
  EXPECT_TRUE(config.m_enableAec && config.m_enableAgc && config.m_enableDenoising);
  EXPECT_EQ(config.m_closeAction, -1);
  EXPECT_EQ(config.m_audioInputVolume, 255);
  EXPECT_EQ(config.m_audioOutputVolume, 255);
  // An ASSERT, because the lines below index into the list and would read past its end if it were
  // shorter.
  ASSERT_EQ(config.m_resolutions.size(), 7u);
  EXPECT_EQ(config.m_resolutions[0].resolutionText, "320x240");
  // No stored choice: -1 maps to code 1 ("320x240"); unlisted ids still map.
  EXPECT_EQ(config.FindResolution(config.m_videoResolution), 1);
  EXPECT_EQ(config.FindResolution(0), 1);
  EXPECT_EQ(config.FindResolution(4), 4);
  EXPECT_FALSE(config.m_resolutions[3].listed);
  // No account: nothing is opened.
  EXPECT_FALSE(config.LoadUser());
  EXPECT_FALSE(config.SaveUser());
  // The shared load asked for its own folder. The refused LoadUser and SaveUser added no other
  // name, so an empty account is turned away before any folder is looked up.
  EXPECT_EQ(requestedFolders, std::set<std::string>{"All Users"});
}

TEST_F(ClientConfigTest, PublicFileWithOnlyTheXmppHost) {
  auto folders = Folders();
  // A single key in the file must change its own field and leave the others at their first-start
  // values, such as port 5222.
  WritePublicFile("<property key=\"app_net_primary_loginserver_ip\">xmpp.example.org</property>\n");
  ClientConfig config(folders);
  config.LoadShared();
  EXPECT_EQ(config.m_loginServerHost, "xmpp.example.org");
  EXPECT_EQ(config.m_loginServerPort, 5222);
  EXPECT_EQ(config.m_dispatchServerHost, "");
  EXPECT_EQ(config.m_dispatchServerPort, 0);
}

TEST_F(ClientConfigTest, PortTextsOfThePublicFile) {
  struct Case {
    const char* text;
    int port;
  };
  auto folders = Folders();
  // A text without leading digits gives 0, not the 5222 that applies when the key is missing.
  // "6000x" gives 6000, since reading stops at the first character that is no digit. The dispatch
  // values stay the same in each case, to show that a bad login port does not disturb them.
  for (const Case& c : {Case{"5223", 5223}, Case{"abc", 0}, Case{"6000x", 6000}}) {
    WritePublicFile(std::string("<property key=\"app_net_primary_loginserver_port\">") + c.text +
                    "</property>\n<property key=\"app_net_primary_dispatchserver_ip\">ctl."
                    "example.org</property>\n<property key=\"app_net_primary_dispatchserver_"
                    "port\">8888</property>\n");
    ClientConfig config(folders);
    config.LoadShared();
    EXPECT_EQ(config.m_loginServerPort, c.port) << c.text;
    EXPECT_EQ(config.m_dispatchServerHost, "ctl.example.org");
    EXPECT_EQ(config.m_dispatchServerPort, 8888);
  }
}

// A position holds the top in its high 16 bits and the left in its low 16; a size holds height and
// width the same way.
TEST(WindowPlacement, PackingClampsAndUnpacks) {
  // The left edge of -20 is clamped to 0, but the width is still taken from the given rectangle:
  // 380 - (-20) = 400. The window therefore moves right without shrinking and comes back with
  // right 400. Its height is 530 - 30 = 500.
  WindowRect rect{-20, 30, 380, 530};
  int64_t position = PackWindowPosition(rect);
  int64_t size = PackWindowSize(rect);
  WindowRect back = UnpackWindowPlacement(position, size);
  EXPECT_EQ(back.left, 0);
  EXPECT_EQ(back.top, 30);
  EXPECT_EQ(back.right, 400);
  EXPECT_EQ(back.bottom, 530);
  EXPECT_EQ(position, (30 << 16) | 0);
  EXPECT_EQ(size, (500 << 16) | 400);

  // Either half missing is enough to give an empty rectangle: a position that was never stored, or
  // a size of 0. The caller can take that as having no saved placement.
  WindowRect empty = UnpackWindowPlacement(kWindowNeverPlaced, size);
  EXPECT_EQ(empty.right - empty.left, 0);
  empty = UnpackWindowPlacement(position, 0);
  EXPECT_EQ(empty.bottom - empty.top, 0);

  // A top at or above 0x8000 sets the sign bit of the 32-bit value.
  WindowRect low{10, 40000, 110, 40100};
  // 40000 << 16 is 2621440000, above the 32-bit maximum of 2147483647, so the packed value is
  // negative. Unpacking must read the high half as unsigned to get 40000 back.
  EXPECT_LT(PackWindowPosition(low), 0);
  back = UnpackWindowPlacement(PackWindowPosition(low), PackWindowSize(low));
  EXPECT_EQ(back.top, 40000);
  EXPECT_EQ(back.bottom, 40100);

  // The folder callback is null because this part works on the fields alone and opens no store.
  ClientConfig config(ClientConfig::Folders{"/nonexistent", nullptr});
  PackWindowRect(WindowRect{5, 6, 105, 206}, &config);
  // Packing fills the main window's fields, while unpacking reads the login window's. The values
  // are carried over by hand so that one rectangle can pass through both functions.
  config.m_loginWndPt = config.m_mainWndPt;
  config.m_loginWndSize = config.m_mainWndSize;
  WindowRect login;
  UnpackWindowRect(&config, login);
  EXPECT_EQ(login.left, 5);
  EXPECT_EQ(login.bottom, 206);
}

TEST_F(ClientConfigTest, SharedSettingsRoundTripAndOpenInSqlcipher) {
  auto folders = Folders();
  {
    // The block destroys the saving object before another one reads the same file. The values
    // chosen differ from the defaults, so a setting that was not stored would show.
    ClientConfig config(folders);
    config.LoadShared();
    config.m_loginWndPt = 123;
    config.m_loginWndSize = 456;
    config.m_autoInstallUpdate = true;
    config.m_enableAgc = false;
    config.m_lastActiveUser = "user@example.org";
    EXPECT_TRUE(config.SaveShared());
    config.SaveLastActiveUser();
  }
  ClientConfig config(folders);
  EXPECT_TRUE(config.LoadShared());
  EXPECT_EQ(config.m_loginWndPt, 123);
  EXPECT_EQ(config.m_loginWndSize, 456);
  EXPECT_TRUE(config.m_autoInstallUpdate);
  EXPECT_FALSE(config.m_enableAgc);
  EXPECT_TRUE(config.m_enableAec);
  EXPECT_EQ(config.m_lastActiveUser, "user@example.org");

  std::string file = (dir.File("Users") / "All Users" / "profile.db").string();
  // The key has to be given before the first statement that reads the database, and the cipher
  // settings before that read as well. This proves that the file can be opened outside the program
  // with the key and those settings.
  auto ok = RunProgram({"sqlcipher", file}, "PRAGMA key = '" + GetSharedDatabaseKey() + "';\n" +
                                             CSQLite3DB::kCommandLineSettings +
                                             "SELECT FValue FROM TbPrivatePrefs WHERE "
                                             "PKKey = 'user_login_wnd_pt';\n");
  EXPECT_EQ(ok.output, "123\n");
  // Plain sqlite3 has no key and must fail; if it could read the table, the file would not be
  // encrypted.
  EXPECT_NE(RunProgram({"sqlite3", file, "SELECT 1 FROM TbPrivatePrefs;"}).exit_code, 0);
}

TEST_F(ClientConfigTest, AccountSettingsLiveInTheAccountsFolder) {
  auto folders = Folders();
  {
    ClientConfig config(folders);
    config.m_account = "10001";
    config.m_fontStyle = "宋体;13;0";
    // The left edge of -5 is clamped to 0, so what is stored is the top alone: 7 << 16.
    config.m_mainWndPt = PackWindowPosition(WindowRect{-5, 7, 0, 0});
    config.m_mainWndSize = 99;
    config.m_mainWndSimple = true;
    config.m_sendMsgType = 1;
    config.m_closeAction = 1;
    config.m_audioInputVolume = 17;
    config.m_videoResolution = 3;
    config.m_audioInputDevice = "麦克风 (USB)";
    config.m_videoCaptureDevice = "Camera 1";
    EXPECT_TRUE(config.SaveUser());
  }
  ClientConfig config(folders);
  config.m_account = "10001";
  EXPECT_TRUE(config.LoadUser());
  EXPECT_EQ(config.m_fontStyle, "宋体;13;0");
  EXPECT_EQ(config.m_mainWndPt, 7 << 16);
  EXPECT_EQ(config.m_mainWndSize, 99);
  EXPECT_TRUE(config.m_mainWndSimple);
  EXPECT_FALSE(config.m_mainWndMaximize);
  EXPECT_EQ(config.m_sendMsgType, 1);
  EXPECT_EQ(config.m_closeAction, 1);
  EXPECT_EQ(config.m_audioInputVolume, 17);
  // Not set before the save, so it must come back as its default and not as 0 or as the input
  // volume.
  EXPECT_EQ(config.m_audioOutputVolume, 255);
  EXPECT_EQ(config.FindResolution(config.m_videoResolution), 3);
  EXPECT_EQ(config.m_audioInputDevice, "麦克风 (USB)");
  EXPECT_EQ(config.m_audioOutputDevice, "");
  EXPECT_EQ(config.GetVideoCaptureDevice(), "Camera 1");

  std::string file = (dir.File("Users") / "10001" / "profile.db").string();
  auto ok = RunProgram({"sqlcipher", file}, "PRAGMA key = '" + GetAccountDatabaseKey("10001") +
                                             "';\n" + CSQLite3DB::kCommandLineSettings +
                                             "SELECT count(*) FROM TbPrivatePrefs;\n");
  // Ten fields were set above but 14 rows are stored: SaveUser also writes settings that still
  // have their defaults. A new account setting that is saved there changes this number.
  EXPECT_EQ(ok.output, "14\n");
  // Another account's key does not read it: the file is kept aside unread
  // and the account starts with the defaults.
  ClientConfig other(folders);
  other.m_account = "10002";
  // The folder is made by hand because the copy has to be in place before LoadUser asks for it.
  std::filesystem::create_directories(dir.File("Users") / "10002");
  std::filesystem::copy_file(file, dir.File("Users") / "10002" / "profile.db");
  // The load succeeds although the copied file cannot be read: the account gets a new store. The
  // account name is part of the key, so the file of 10001 does not open for 10002.
  EXPECT_TRUE(other.LoadUser());
  EXPECT_EQ(other.m_fontStyle, ClientConfig(folders).m_fontStyle);
  EXPECT_EQ(other.m_mainWndSize, 0);
  EXPECT_EQ(testsupport::KeptBeside(dir.File("Users") / "10002" / "profile.db").size(), 1u);
}

// Runs the same steps for the shared store and an account's store. In each, a trigger refuses one
// key, and the save has to report the failure yet still store the other values.
TEST_F(ClientConfigTest, AFailedWriteFailsTheSaveAndLosesNothingElse) {
  auto folders = Folders();
  struct Case {
    const char* name;
    std::string account;  // empty: the shared settings
    const char* refusedKey;
  };
  const Case cases[] = {
      {"shared", "", "app_device_enable_agc"},
      {"account", "10001", "user_close_action"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool shared = c.account.empty();
    const auto file = dir.File("Users") / (shared ? "All Users" : c.account) / "profile.db";
    {
      // The store creates its table; a trigger then refuses one key.
      ClientConfig config(folders);
      config.m_account = c.account;
      ASSERT_TRUE(shared ? config.LoadShared() : config.LoadUser());
      CSQLite3DB db;
      db.open(file.u16string().c_str(),
              (shared ? GetSharedDatabaseKey() : GetAccountDatabaseKey(c.account)).c_str());
      // ABORT undoes the refused statement alone and leaves earlier changes of the same
      // transaction in place. The trigger is stored in the database file, so it still applies when
      // the next ClientConfig opens it.
      db.execDML((std::string("CREATE TRIGGER refuse BEFORE INSERT ON TbPrivatePrefs WHEN "
                              "NEW.PKKey = '") +
                  c.refusedKey + "' BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                     .c_str());
    }
    {
      // Fields of both stores are set in either case; the save that runs picks those that belong
      // to it.
      ClientConfig config(folders);
      config.m_account = c.account;
      config.m_loginWndPt = 11;
      config.m_enableAgc = false;
      config.m_enableDenoising = false;
      config.m_fontStyle = "Serif;12;0";
      config.m_closeAction = 1;
      config.m_videoCaptureDevice = "Camera 2";
      EXPECT_FALSE(shared ? config.SaveShared() : config.SaveUser());
      // Copying the values and then writing the copy is a separate way to save, and it must report
      // the refused key as well.
      EXPECT_FALSE(shared ? config.WriteShared(config.CopySharedValues())
                          : config.WriteUser(config.CopyUserValues()));
    }
    // The values before and after the refused one are stored.
    ClientConfig config(folders);
    config.m_account = c.account;
    // The load itself must succeed: a key that was not stored is no error and leaves its default.
    ASSERT_TRUE(shared ? config.LoadShared() : config.LoadUser());
    if (shared) {
      EXPECT_EQ(config.m_loginWndPt, 11);
      EXPECT_TRUE(config.m_enableAgc);  // refused: still the default
      // The default is true, so false proves that saving went on after the refused key.
      EXPECT_FALSE(config.m_enableDenoising);
    } else {
      EXPECT_EQ(config.m_fontStyle, "Serif;12;0");
      EXPECT_EQ(config.m_closeAction, -1);  // refused: still the default
      EXPECT_EQ(config.m_videoCaptureDevice, "Camera 2");
    }
  }
}

TEST_F(ClientConfigTest, AccountNamesBecomeFoldersOnlyAfterTheCheck) {
  auto folders = Folders();
  // The last name is built with its length of 8 because a plain C string would end at the NUL, and
  // the test would check "nul" instead. The 65 digits test the length limit with characters that
  // are allowed in themselves.
  for (const std::string& bad :
       std::vector<std::string>{"../escape", "a/b", "..", ".hidden", std::string(65, '1'),
                                "line\nbreak", "with space", "中文", std::string("nul\0byte", 8)}) {
    ClientConfig config(folders);
    config.m_account = bad;
    EXPECT_FALSE(config.LoadUser()) << bad;
    EXPECT_FALSE(config.SaveUser()) << bad;
    config.StartUserSave();  // the worker refuses the name too
    config.WaitForSaves();
  }
  // The names were refused before the callback was asked, not after a folder had been created.
  // "../escape" under Users would have led to the "escape" folder checked next.
  EXPECT_TRUE(requestedFolders.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("escape")));
  for (const std::string good : {"10001", "user.name+tag@example.org", "a_b-c"}) {
    EXPECT_TRUE(IsValidAccountFolderName(good)) << good;
  }
}

// A worker has to write the values as they were when it was started, whatever happens to the
// fields afterwards.
TEST_F(ClientConfigTest, SaveWorkersWriteTheValuesOfTheirStart) {
  auto folders = Folders();
  {
    ClientConfig config(folders);
    config.m_account = "10001";
    config.m_audioOutputVolume = 100;
    config.m_loginWndPt = 1;
    ASSERT_TRUE(config.StartUserSave());
    ASSERT_TRUE(config.StartSharedSave());
    // The UI thread goes on changing fields while the workers write.
    for (int i = 0; i < 1000; ++i) {
      config.m_audioOutputVolume = 200 + i % 50;
      config.m_fontStyle = std::string(static_cast<size_t>(i % 64), 'x');
      config.m_loginWndPt = 1000 + i;
    }
    // The file may be incomplete until the workers are done, so this must come before the second
    // ClientConfig loads.
    config.WaitForSaves();
    EXPECT_FALSE(ClientConfig(folders).StartUserSave());  // no account, no worker
  }
  ClientConfig config(folders);
  config.m_account = "10001";
  config.LoadShared();
  config.LoadUser();
  EXPECT_EQ(config.m_audioOutputVolume, 100);
  EXPECT_EQ(config.m_loginWndPt, 1);
}

// Saves started one after another end with the values of the last one, as
// a user who applies twice expects.
TEST_F(ClientConfigTest, SaveWorkersWriteInTheOrderTheyStarted) {
  auto folders = Folders();
  {
    ClientConfig config(folders);
    config.m_account = "10001";
    // Each round starts its saves without waiting for those of the round before. If a later save
    // could overtake an earlier one, a value below 8 might be left in the file.
    for (int i = 1; i <= 8; ++i) {
      config.m_audioOutputVolume = i;
      config.m_loginWndPt = i;
      ASSERT_TRUE(config.StartUserSave());
      ASSERT_TRUE(config.StartSharedSave());
    }
    config.WaitForSaves();
  }
  ClientConfig config(folders);
  config.m_account = "10001";
  ASSERT_TRUE(config.LoadShared());
  ASSERT_TRUE(config.LoadUser());
  EXPECT_EQ(config.m_audioOutputVolume, 8);
  EXPECT_EQ(config.m_loginWndPt, 8);
}

TEST_F(ClientConfigTest, DatabaseKeysAreSettings) {
  auto folders = Folders();
  // The mixed letter case is deliberate test data: the keys must reach the database exactly as
  // written, since a passphrase in another case is a different key.
  WritePublicFile(
      "<property key=\"app_security_shared_db_key\">00000000-1111-2222-aaaa-BBBBBBBBBBBB</"
      "property>\n<property key=\"app_security_account_db_key\">C0FFEE00-1111-2222-bbbb-"
      "CCCCCCCCCCCC</property>\n");
  // Keys are fixed for a process once used, so the check runs in a freshly
  // started copy of this test program (the "threadsafe" style re-executes it),
  // whatever ran before it in this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process reports through its exit code, 0 when each check held. LoadShared comes
  // first in the chain because it takes the keys from the public file; asking for a key earlier
  // would fix the built-in one. The count of 0 shows that loading creates the table without
  // storing rows. _Exit runs no destructors, so the child removes its own scratch directory.
  EXPECT_EXIT(
      {
        ClientConfig config(folders);
        bool ok = config.LoadShared() &&
                  GetSharedDatabaseKey() == "00000000-1111-2222-aaaa-BBBBBBBBBBBB" &&
                  GetAccountDatabaseKey("10001") == "C0FFEE00-1111-2222-bbbb-CCCCCCCCCCCC-10001" &&
                  !SetDatabaseKeySettings("other", "other");  // fixed once in use
        std::string file = (dir.File("Users") / "All Users" / "profile.db").string();
        ok = ok && RunProgram({"sqlcipher", file},
                           std::string("PRAGMA key = '00000000-1111-2222-aaaa-BBBBBBBBBBBB';\n") +
                               CSQLite3DB::kCommandLineSettings +
                               "SELECT count(*) FROM TbPrivatePrefs;\n")
                           .output == "0\n";
        std::error_code ignored;
        std::filesystem::remove_all(dir.File(""), ignored);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(DatabaseKeys, BuiltInKeysHaveTheGuidForm) {
  std::string shared = GetSharedDatabaseKey();
  ASSERT_EQ(shared.size(), 36u);
  // Dashes at 8, 13, 18 and 23 split the 36 characters into groups of 8, 4, 4, 4 and 12.
  for (size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(shared[i], '-');
  // The fourth group has lower-case letters and the last one upper-case. The case is part of the
  // key, so changing it would leave existing databases unreadable.
  EXPECT_EQ(shared.substr(19, 4).find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(shared.substr(24).find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(shared, GetSharedDatabaseKey());
  std::string account = GetAccountDatabaseKey("10001");
  // An account's key is 36 characters of its own followed by a dash and the account name. Those 36
  // must differ from the shared key.
  EXPECT_EQ(account.substr(36), "-10001");
  EXPECT_NE(account.substr(0, 36), shared);
}

}  // namespace

namespace {

// Both settings stores (the shared one and an account's), each damaged in
// each way: the damaged file is kept beside a new one, the user's notice
// names both, and what is saved next is read back.
TEST_F(ClientConfigTest, ADamagedSettingsStoreIsKeptAsideAndTheNextSaveKept) {
  auto folders = Folders();
  std::vector<storage::SetAsideFile> told;
  // The listener writes into a local vector of this test, so it must be taken out again before the
  // vector is gone.
  storage::SetSetAsideListener([&](const storage::SetAsideFile& file) { told.push_back(file); });
  for (const std::string account : {"", "10001"}) {
    for (const testsupport::Damage damage : testsupport::kEveryDamage) {
      SCOPED_TRACE((account.empty() ? "shared " : "account ") +
                   std::string(testsupport::DamageName(damage)));
      const bool shared = account.empty();
      const auto file = dir.File("Users") / (shared ? "All Users" : account) / "profile.db";
      // Each pass starts with an empty folder. Otherwise files kept aside by the pass before would
      // be counted, and the check for exactly one would fail.
      std::filesystem::remove_all(file.parent_path());
      told.clear();
      {
        ClientConfig config(folders);
        config.m_account = account;
        // The first values differ from those saved after the damage, 77 and 1, so the final check
        // shows which save it is reading.
        config.m_loginWndPt = 5;
        config.m_closeAction = 0;
        ASSERT_TRUE(shared ? config.SaveShared() : config.SaveUser());
      }
      // The bytes after the damage are kept, to be compared later with the file that was set
      // aside.
      const std::string damaged = testsupport::DamageFile(file, damage);
      {
        ClientConfig config(folders);
        config.m_account = account;
        // A damaged store must not make the load fail: the client goes on with a new, empty one.
        EXPECT_TRUE(shared ? config.LoadShared() : config.LoadUser());
        config.m_loginWndPt = 77;
        config.m_closeAction = 1;
        EXPECT_TRUE(shared ? config.SaveShared() : config.SaveUser());
      }
      ClientConfig config(folders);
      config.m_account = account;
      ASSERT_TRUE(shared ? config.LoadShared() : config.LoadUser());
      // The login window's position belongs to the shared store and the close action to the
      // account's, so each case checks a field that its own save wrote.
      EXPECT_EQ(shared ? config.m_loginWndPt : config.m_closeAction, shared ? 77 : 1);

      const auto kept = testsupport::KeptBeside(file);
      ASSERT_EQ(kept.size(), 1u);
      // The file set aside must be unchanged byte for byte, so that nothing that might still be
      // recovered from it is lost.
      EXPECT_EQ(testsupport::FileBytes(kept[0]), damaged);
      // One report for each damaged file: the loads and saves that follow use the new store and
      // must not tell the user again.
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].file, file);
      const std::string notice = DamagedStoreNoticeText(told[0]);
      // The notice has to say in the user's language that the settings are affected, and give the
      // full path of the kept file.
      EXPECT_NE(notice.find("设置"), std::string::npos) << notice;
      EXPECT_NE(notice.find(kept[0].string()), std::string::npos) << notice;
    }
  }
  // An empty listener replaces the one that refers to this test's vector, so later tests do not
  // call into it.
  storage::SetSetAsideListener({});
}

}  // namespace
