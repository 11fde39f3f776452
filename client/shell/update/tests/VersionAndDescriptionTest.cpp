/*
 * Checks the update code in the order an update passes through it: a version text is parsed and
 * compared, an action is chosen from the result, the server's description and the local record are
 * read, and the downloaded installer is checked. The version, action and trust functions take
 * plain values, so tables of rows drive them without any file. The readers and the digest check
 * work on real files, which each test puts in a temporary directory of its own. The readers return
 * 0 or -1 and fill the object they are given, so the tests look at both the result and what was
 * left in the object.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "testsupport/TempDir.h"
#include "update/InstallerCheck.h"
#include "update/UpdateDecision.h"
#include "update/UpdateDescription.h"
#include "update/UpdateRecord.h"
#include "update/Version.h"

namespace {

using update::Version;

TEST(VersionTest, ParseVersionTextTable) {
  struct Case {
    const char* text;
    bool ok;
    Version expected;  // starting from {9, 9, 9, 9}
  };
  // Four numbers are enough for true, so the fifth in "1.2.3.4.5" is ignored. Blanks before a
  // number are skipped and a minus sign is accepted. A number too large for 32 bits counts as
  // unreadable: 1.99999999999.0.0 keeps the 1 and leaves the other three at 9.
  const Case cases[] = {
      {"2.0.1.5", true, {2, 0, 1, 5}},   {"3.5.1.10227", true, {3, 5, 1, 10227}},
      {"-1.0.0.0", true, {-1, 0, 0, 0}}, {" 1. 2. 3. 4", true, {1, 2, 3, 4}},
      {"1.2.3.4.5", true, {1, 2, 3, 4}}, {"1.2", false, {1, 2, 9, 9}},
      {"3.5.1", false, {3, 5, 1, 9}},    {"a.b.c.d", false, {9, 9, 9, 9}},
      {"", false, {9, 9, 9, 9}},         {"1.99999999999.0.0", false, {1, 9, 9, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Version v{9, 9, 9, 9};
    EXPECT_EQ(update::ParseVersionText(c.text, v), c.ok);
    EXPECT_EQ(v, c.expected);
  }
}

TEST(VersionTest, IsVersionNewerTable) {
  struct Case {
    Version a, b;
    bool newer;
  };
  const Case cases[] = {
      {{1, 2, 3, 40}, {1, 2, 3, 9}, true},   {{1, 2, 3, 40}, {1, 3, 0, 0}, false},
      {{0, 0, 0, 0}, {-1, 0, 0, 0}, true},   {{-1, 0, 0, 0}, {0, 0, 0, 0}, false},
      {{3, 10, 0, 0}, {3, 9, 99, 99}, true}, {{2, 0, 1, 5}, {2, 0, 1, 5}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(update::IsVersionNewer(c.a, c.b), c.newer);
}

TEST(UpdateDecisionTest, Table) {
  struct Case {
    const char* name;
    Version running, compatible, latest;
    update::UpdateAction action;
  };
  const Case cases[] = {
      {"below the compatible version",
       {1, 0, 0, 0},
       {1, 5, 0, 0},
       {2, 0, 0, 0},
       update::UpdateAction::kCompulsory},
      {"only a newer version",
       {1, 6, 0, 0},
       {1, 5, 0, 0},
       {2, 0, 0, 0},
       update::UpdateAction::kBackground},
      {"no compatible version given",
       {1, 6, 0, 0},
       {0, 0, 0, 0},
       {2, 0, 0, 0},
       update::UpdateAction::kBackground},
      {"up to date", {2, 0, 0, 0}, {1, 5, 0, 0}, {2, 0, 0, 0}, update::UpdateAction::kNone},
      {"newer than the server",
       {2, 1, 0, 0},
       {1, 5, 0, 0},
       {2, 0, 0, 0},
       update::UpdateAction::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    update::UpdateInfo info;
    info.compatible = c.compatible;
    info.latest = c.latest;
    EXPECT_EQ(update::ChooseUpdateAction(c.running, info), c.action);
  }
  // Null and the empty string mean different things here: a compulsory update has an argument that
  // is empty, while kNone has no argument at all. EXPECT_STREQ keeps the two apart, and callers
  // must test for null before using the text.
  EXPECT_STREQ(update::UpdaterArgument(update::UpdateAction::kBackground), "Task");
  EXPECT_STREQ(update::UpdaterArgument(update::UpdateAction::kCompulsory), "");
  EXPECT_EQ(update::UpdaterArgument(update::UpdateAction::kNone), nullptr);
}

// GoogleTest builds a new fixture object for each TEST_F, so each test gets its own directory and
// sees no file of another.
class DescriptionTest : public ::testing::Test {
 protected:
  // Every call overwrites the same file, so a path returned earlier then names the new text. That
  // suits the table tests, which parse each text before writing the next.
  std::string Write(const std::string& text) {
    auto path = dir_.path() / "latestVersion.xml";
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and closed before the parser opens the file. Binary mode keeps the bytes as given, which the
    // tests of the size bound and of broken UTF-8 depend on.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  testsupport::TempDir dir_{"quorvane-update"};
};

TEST_F(DescriptionTest, ReadsEveryPart) {
  // Upper case on purpose: the parsed digest is expected in lower case.
  const std::string sha(64, 'A');
  auto path = Write(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<update><latest><stable version=\"2.0.1.5\" compatible=\"1.9.0.0\">"
      "<installer><url>http://h/Setup.exe</url><size> 1234 </size><sha256>" +
      sha +
      "</sha256></installer>"
      "<changes><item type=\"add\">新功能</item><group><item type=\"Fix\">nested</item></group>"
      "<item>no type</item><item type=\"del\"/></changes>"
      "</stable></latest>"
      "<history><changes version=\"1.9.0.0\"><item type=\"mod\">old</item>"
      "<other><item type=\"fix\">not direct</item></other></changes>"
      "<year><changes version=\"1.2\"><item type=\"fix\">deep</item></changes></year>"
      "</history></update>");
  update::UpdateDescription d;
  ASSERT_EQ(update::ParseUpdateDescription(path, d), 0);
  EXPECT_EQ(d.latest, (Version{2, 0, 1, 5}));
  EXPECT_EQ(d.latestAgain, d.latest);
  EXPECT_EQ(d.compatible, (Version{1, 9, 0, 0}));
  EXPECT_EQ(d.installerUrl, "http://h/Setup.exe");
  // The blanks around the number in " 1234 " are accepted, whereas "39 bytes" is refused in the
  // table further down.
  EXPECT_EQ(d.installerSize, 1234);
  EXPECT_EQ(d.installerSha256, std::string(64, 'a'));
  // Items of the latest version are collected at any depth and in document order, so "nested"
  // inside the group comes second. An item without text or without a type still counts, as the
  // last two show. The check is an ASSERT because the lines around it index into the list.
  ASSERT_EQ(d.changes.size(), 4u);
  EXPECT_EQ(d.changes[0].type, update::kChangeAdd);
  EXPECT_EQ(d.changes[0].text, u"新功能");
  EXPECT_EQ(d.changes[1].type, update::kChangeUnknown);  // "Fix": exact comparison
  EXPECT_EQ(d.changes[1].text, u"nested");
  EXPECT_EQ(d.changes[2].type, update::kChangeUnknown);
  EXPECT_EQ(d.changes[3].type, update::kChangeDel);
  EXPECT_EQ(d.changes[3].text, u"");
  // The history is searched at two different depths: a changes element is found even inside the
  // year element, but within it only its direct items count, so "not direct" is dropped.
  ASSERT_EQ(d.history.size(), 2u);
  EXPECT_EQ(d.history[0].version, (Version{1, 9, 0, 0}));
  ASSERT_EQ(d.history[0].changes.size(), 1u);  // only direct children
  EXPECT_EQ(d.history[0].changes[0].text, u"old");
  // ParseVersionText returns false for "1.2", yet the history entry is kept, with the two absent
  // numbers at 0.
  EXPECT_EQ(d.history[1].version, (Version{1, 2, 0, 0}));  // "1.2" fills two numbers
  ASSERT_EQ(d.history[1].changes.size(), 1u);
}

// A description of version 3.0.0.0 whose installer element holds `parts`
// besides its URL.
std::string Installer(const std::string& parts) {
  // There is no compatible version and no change list, so the result of a row depends on `parts`
  // alone. The URL "u" is enough, since only its presence is required.
  return "<update><latest><stable version=\"3.0.0.0\"><installer><url>u</url>" + parts +
         "</installer></stable></latest></update>";
}

// The version and the installer URL are required; the compatible version, size and digest may be
// absent. Absent and unreadable are different cases: without a size element the description is
// accepted with -1, but an empty size element makes the whole description fail.
TEST_F(DescriptionTest, OptionalAndBrokenParts) {
  struct Case {
    const char* name;
    std::string text;
    int result;
  };
  const Case cases[] = {
      {"no compatible version",
       "<update><latest><stable version=\"2.0.1.5\"><installer><url>u</url></installer>"
       "</stable></latest></update>",
       0},
      {"no version",
       "<update><latest><stable><installer><url>u</url></installer></stable></latest></update>",
       -1},
      {"no installer url", "<update><latest><stable version=\"1.0.0.0\"/></latest></update>", -1},
      {"not XML at all", "this is not a description", -1},
      {"empty file", "", -1},
      // Damaged descriptions are refused, not used as far as they could be read.
      {"cut short",
       "<update><latest><stable version=\"3.0.0.0\"><installer><url>u</url></installer>", -1},
      {"cut inside the digest",
       "<update><latest><stable version=\"3.0.0.0\"><installer><url>u</url><size>3</size>"
       "<sha256>ba7816bf8f01",
       -1},
      {"two roots", "<update/><update/>", -1},
      // A size or digest that is there must be readable.
      {"empty size", Installer("<size></size><sha256>" + std::string(64, 'a') + "</sha256>"), -1},
      {"size that is not a number", Installer("<size>39 bytes</size>"), -1},
      {"negative size", Installer("<size>-39</size>"), -1},
      {"size of twenty digits", Installer("<size>12345678901234567890</size>"), -1},
      {"empty digest", Installer("<size>3</size><sha256/>"), -1},
      {"digest of 63 digits", Installer("<sha256>" + std::string(63, 'a') + "</sha256>"), -1},
      {"digest that is not hex", Installer("<sha256>" + std::string(64, 'g') + "</sha256>"), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    update::UpdateDescription d;
    EXPECT_EQ(update::ParseUpdateDescription(Write(c.text), d), c.result);
    // The first row is the only one that succeeds, and it gives none of the optional parts, so
    // these are the defaults. Another successful row that states a size, digest or compatible
    // version would need its own expectations. The -1 is the value VerifyInstaller takes as "no
    // size given".
    if (c.result == 0) {
      EXPECT_EQ(d.compatible, (Version{0, 0, 0, 0}));
      EXPECT_EQ(d.installerSize, -1);
      EXPECT_TRUE(d.installerSha256.empty());
    }
  }
  update::UpdateDescription d;
  // A file that isn't there gives the same -1 as a damaged one, so the result alone doesn't tell
  // them apart.
  EXPECT_EQ(update::ParseUpdateDescription((dir_.path() / "missing.xml").string(), d), -1);
}

TEST_F(DescriptionTest, ADescriptionLargerThanTheBoundIsRefusedUnread) {
  // Well-formed and complete, only padded past the bound with a comment.
  const std::string head =
      "<update><latest><stable version=\"3.0.0.0\"><installer><url>u</url></installer>"
      "</stable></latest></update><!--";
  const std::string tail = "-->";
  // The bound itself is still allowed and one byte more is refused, so the two sizes pin the
  // comparison to "larger than".
  for (const int64_t size : {update::kMaxDescriptionBytes, update::kMaxDescriptionBytes + 1}) {
    SCOPED_TRACE(size);
    // The padding is what remains after head and tail, so the text is exactly `size` bytes long.
    // XML allows a comment after the root element, so only the length can make the second text
    // fail.
    const std::string text =
        head + std::string(static_cast<size_t>(size) - head.size() - tail.size(), ' ') + tail;
    update::UpdateDescription d;
    EXPECT_EQ(update::ParseUpdateDescription(Write(text), d),
              size <= update::kMaxDescriptionBytes ? 0 : -1);
  }
}

TEST_F(DescriptionTest, BytesThatAreNotUtf8MakeTheDescriptionDamaged) {
  // Read as UTF-8 whatever it declares: bytes that are no UTF-8 make the
  // document not well-formed, and a damaged description is not used.
  auto path = Write(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><update><latest><stable version=\"1.0.0.0\">"
      "<installer><url>u</url></installer><changes><item type=\"add\">ok</item>"
      "<item type=\"fix\">bad \xff\xfe</item></changes></stable></latest></update>");
  update::UpdateDescription d;
  EXPECT_EQ(update::ParseUpdateDescription(path, d), -1);
  // The item "ok" stands before the bad bytes, so the empty list shows that a failed parse doesn't
  // hand over the items read up to the damage.
  EXPECT_TRUE(d.changes.empty());
}

TEST(UpdateRecordTest, SavesAndLoadsEveryKey) {
  testsupport::TempDir dir("quorvane-update");
  const auto path = dir.path() / "updater.xml";
  update::UpdateRecord record;
  // The characters & and < have a meaning in XML, so this URL comes back unchanged only if Save
  // escapes them and Load undoes it.
  record.updateUrl = "http://h/latestVersion.xml?a=1&b=<2>";
  record.currentVersion = {3, 5, 1, 10227};
  record.needToInstall = true;
  record.installerExists = true;
  record.downloadedVersion = {3, 6, 0, 1};
  record.downloadedInstaller = dir.path() / "Update" / "Setup 3.6.exe";
  record.downloadedInstallerSize = 42;
  record.downloadedInstallerSha256 = std::string(64, 'b');
  ASSERT_EQ(record.Save(path), 0);
  // After a successful Save no file of this temporary name may remain beside the record.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "updater.xml.tmp"));

  // A fresh object, so every value checked below comes from the file and not from the record that
  // was saved.
  update::UpdateRecord read;
  ASSERT_EQ(read.Load(path), 0);
  EXPECT_TRUE(read.loaded);
  EXPECT_EQ(read.updateUrl, record.updateUrl);
  EXPECT_EQ(read.currentVersion, record.currentVersion);
  EXPECT_TRUE(read.needToInstall);
  EXPECT_TRUE(read.installerExists);
  EXPECT_EQ(read.downloadedVersion, record.downloadedVersion);
  EXPECT_EQ(read.downloadedInstaller, record.downloadedInstaller);
  EXPECT_EQ(read.downloadedInstallerSize, 42);
  EXPECT_EQ(read.downloadedInstallerSha256, record.downloadedInstallerSha256);
}

// The "minimal" row shows that four keys are enough: the current version, the update URL and the
// two flags. The fields about a downloaded installer may be absent. Unlike a history entry, the
// record needs all four numbers of its version, so "1.0.0" fails.
TEST(UpdateRecordTest, RequiredKeys) {
  testsupport::TempDir dir("quorvane-update");
  const auto path = dir.path() / "updater.xml";
  struct Case {
    const char* name;
    std::string body;
    int result;
  };
  // Leaves out the installer flag, so a row can add a good one, a bad one or none.
  const std::string base =
      "<property key=\"update_current_version\">1.0.0.0</property>"
      "<property key=\"update_update_url\">http://h/x.xml</property>"
      "<property key=\"update_need_to_install\">0</property>";
  const Case cases[] = {
      {"minimal", base + "<property key=\"update_exist_installer\">0</property>", 0},
      {"no exist flag", base, -1},
      {"bad bool", base + "<property key=\"update_exist_installer\">yes</property>", -1},
      {"three-number version",
       "<property key=\"update_current_version\">1.0.0</property>"
       "<property key=\"update_update_url\">u</property>"
       "<property key=\"update_need_to_install\">0</property>"
       "<property key=\"update_exist_installer\">0</property>",
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><properties>" << c.body
                        << "</properties>";
    update::UpdateRecord record;
    EXPECT_EQ(record.Load(path), c.result);
    // `loaded` must agree with the result, so that code holding only the record can tell whether
    // it was read.
    EXPECT_EQ(record.loaded, c.result == 0);
  }
  update::UpdateRecord record;
  EXPECT_EQ(record.Load(dir.path() / "missing.xml"), -1);
}

// The steps build on each other: nothing shipped, a first shipped record, a change by the user,
// then a newer shipped record. The file times decide which record wins, so the order of the writes
// matters.
TEST(UpdateRecordTest, TheUsersRecordStartsFromTheProgramFoldersAndIsKeptInTheUsersFolder) {
  testsupport::TempDir dir("quorvane-update");
  const auto program = dir.path() / "lib" / "quorvane";
  const auto user = dir.path() / "data" / "Update";
  std::filesystem::create_directories(program);
  const auto mine = user / "updater.xml";
  // Nothing shipped: the user's record, which is not there yet.
  EXPECT_EQ(update::UserUpdateRecord(program, user), mine);
  // The path is returned although nothing exists there, so a caller must expect Load to fail on
  // it.
  EXPECT_FALSE(std::filesystem::exists(mine));

  update::UpdateRecord shipped;
  shipped.updateUrl = "https://updates.example/latestVersion.xml";
  shipped.currentVersion = {3, 5, 1, 10227};
  ASSERT_EQ(shipped.Save(program / "updater.xml"), 0);
  // The program folder is only read from here on.
  std::filesystem::permissions(
      program, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // The test never creates the user's folder, so this call has to make it as well as copy the
  // shipped record into it.
  ASSERT_EQ(update::UserUpdateRecord(program, user), mine);
  update::UpdateRecord read;
  ASSERT_EQ(read.Load(mine), 0);
  EXPECT_EQ(read.updateUrl, shipped.updateUrl);

  // What the updater writes stays the user's...
  read.installerExists = true;
  ASSERT_EQ(read.Save(mine), 0);
  // The shipped file is not newer than the one just saved, so this call must leave the user's
  // record, with its changed flag, in place.
  ASSERT_EQ(update::UserUpdateRecord(program, user), mine);
  ASSERT_EQ(read.Load(mine), 0);
  EXPECT_TRUE(read.installerExists);
  // ...until a newer one is shipped (a new installation).
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  // The time is set one second past the user's record instead of writing the file again, since two
  // quick writes could carry the same time on a coarse file system.
  std::filesystem::last_write_time(
      program / "updater.xml", std::filesystem::last_write_time(mine) + std::chrono::seconds(1));
  ASSERT_EQ(update::UserUpdateRecord(program, user), mine);
  ASSERT_EQ(read.Load(mine), 0);
  // The shipped record never set this flag, so false shows that the user's record was replaced as
  // a whole and not merged. `read` still held true from before, so Load must also overwrite it.
  EXPECT_FALSE(read.installerExists);
  EXPECT_EQ(std::filesystem::directory_iterator(program)->path().filename(), "updater.xml");
}

// The size is an extra check that -1 turns off; the digest can't be turned off. An empty digest
// fails even when the size of 3 is right, so a caller without a digest can't use VerifyInstaller
// to accept a file.
TEST(InstallerCheckTest, TheDigestAndAGivenSizeMustMatch) {
  testsupport::TempDir dir("quorvane-update");
  const auto file = dir.path() / "Setup.exe";
  std::ofstream(file, std::ios::binary) << "abc";
  const std::string sha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(update::FileSha256Hex(file), sha);
  EXPECT_TRUE(update::VerifyInstaller(file, 3, sha));
  std::string upper = sha;
  // FileSha256Hex gives lower case, while a stated digest may use either, so the comparison has to
  // ignore case.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(ch));
  EXPECT_TRUE(update::VerifyInstaller(file, 3, upper));
  EXPECT_FALSE(update::VerifyInstaller(file, 4, sha));
  EXPECT_TRUE(update::VerifyInstaller(file, -1, sha));  // no size given: the digest decides
  EXPECT_FALSE(update::VerifyInstaller(file, -1, std::string(64, '0')));
  EXPECT_FALSE(update::VerifyInstaller(file, 3, ""));
  EXPECT_FALSE(update::VerifyInstaller(file, 3, std::string(64, '0')));
  EXPECT_FALSE(update::VerifyInstaller(dir.path() / "missing", 3, sha));
}

// The digest is looked at first, and only a full one of 64 digits counts: the row with 63 falls
// back to the links and ends at kNone. Without a digest both links must be https for kTransport,
// so one http link on either side gives kNone. The case of the scheme doesn't matter, but "ftps"
// doesn't pass for "https", and an empty description link counts as not https.
TEST(InstallerCheckTest, WhatVouchesForAnInstaller) {
  using update::InstallerTrust;
  const std::string sha(64, 'a');
  struct Case {
    std::string sha256, description, installer;
    InstallerTrust trust;
  };
  const Case cases[] = {
      // A stated digest is always checked, whatever the links.
      {sha, "http://u/d.xml", "http://u/s.exe", InstallerTrust::kDigest},
      {sha, "https://u/d.xml", "https://u/s.exe", InstallerTrust::kDigest},
      {sha, "https:/u/d.xml", "https://u/s.exe", InstallerTrust::kDigest},
      {"", "https://u/d.xml", "https://u/s.exe", InstallerTrust::kTransport},
      {"", "HTTPS://u/d.xml", "Https://u/s.exe", InstallerTrust::kTransport},
      {"", "https://u/d.xml", "http://u/s.exe", InstallerTrust::kNone},
      {"", "http://u/d.xml", "https://u/s.exe", InstallerTrust::kNone},
      {std::string(63, 'a'), "http://u/d.xml", "http://u/s.exe", InstallerTrust::kNone},
      {"", "", "https://u/s.exe", InstallerTrust::kNone},
      {"", "ftps://u/d.xml", "https://u/s.exe", InstallerTrust::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description + " " + c.installer);
    EXPECT_EQ(update::InstallerTrustFor(c.sha256, c.description, c.installer), c.trust);
  }
}

}  // namespace

