/*
 * Tests the CCommon helpers and the map lookups on Linux: data folders, listings, tree deletion,
 * whole-file access, GUID texts, page opening and system descriptions. Tests that work on folders
 * and files use the Folders fixture, which points XDG_DATA_HOME at a temporary folder, so expected
 * paths can be built from Root(). The others use plain TEST.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>

#include "testsupport/TempDir.h"
#include "os/Shell.h"
#include "shell/Common.h"

namespace fs = std::filesystem;
using CommonUI::CCommon;

namespace {

class Folders : public ::testing::Test {
 protected:
  // The variable belongs to the whole process, so it is overwritten before each test; a value left
  // by an earlier test would name another folder.
  void SetUp() override { setenv("XDG_DATA_HOME", data_.path().c_str(), 1); }
  std::string Root() const { return (data_.path() / "Quorvane" / "Quorvane Standard").string(); }
  testsupport::TempDir data_;
};

void Touch(const fs::path& file, const std::string& content = "x") {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

std::set<std::string> AsSet(const std::vector<std::string>& items) {
  return {items.begin(), items.end()};
}

TEST_F(Folders, DataRootAndItsFoldersAreMadeWhenMissing) {
  EXPECT_EQ(CCommon::GetDataRoot(), Root());
  EXPECT_TRUE(fs::is_directory(Root()));
  EXPECT_EQ(CCommon::GetUpdateDir(), Root() + "/Update");
  EXPECT_EQ(CCommon::GetDebugDir(), Root() + "/Debug");
  EXPECT_EQ(CCommon::GetTempImagesDir(), Root() + "/Users/All Users/TempImages");
  EXPECT_TRUE(fs::is_directory(Root() + "/Users/All Users/TempImages"));

  EXPECT_FALSE(fs::exists(Root() + "/Users/10001"));
  EXPECT_EQ(CCommon::GetUserSubDir("10001", "Avatars"), Root() + "/Users/10001/Avatars");
  EXPECT_TRUE(fs::is_directory(Root() + "/Users/10001/Avatars"));
  EXPECT_EQ(CCommon::GetUserDataDir("a@example.com"), Root() + "/Users/a@example.com");
  EXPECT_EQ(CCommon::MakeSubDir(Root(), "Logs"), Root() + "/Logs");
  // The module folder depends on where the test runs, so only a leading slash and the converted
  // separators are checked.
  EXPECT_EQ(CCommon::GetModuleDir("Resource\\Sound\\msg.wav").substr(0, 1), "/");
  EXPECT_NE(CCommon::GetModuleDir("Resource\\Sound\\msg.wav").find("/Resource/Sound/msg.wav"),
            std::string::npos);
}

TEST_F(Folders, AccountTextsNeverLeaveTheUsersFolder) {
  const std::string users = Root() + "/Users";
  std::set<std::string> seen;
  // Each text is tried both as an account and as a subfolder name; either way the result must be a
  // direct child of the expected parent, so separators and dot names cannot climb out.
  for (const char* account :
       {"../../escape", "..", ".", "a/b", "a\\b", ".hidden", "x%2Fy", "line\nbreak", "a/../../b"}) {
    std::string dir = CCommon::GetUserDataDir(account);
    EXPECT_EQ(fs::path(dir).parent_path().string(), users) << account;
    EXPECT_TRUE(fs::is_directory(dir)) << account;
    seen.insert(dir);
    std::string sub = CCommon::GetUserSubDir("10001", account);
    EXPECT_EQ(fs::path(sub).parent_path().string(), users + "/10001") << account;
  }
  EXPECT_EQ(seen.size(), 9u);  // different accounts, different folders
  EXPECT_FALSE(fs::exists(data_.path() / "escape"));
  EXPECT_FALSE(fs::exists(Root() + "/b"));
  // The leading dot becomes %2E and the slash %2F, while the second dot stays, giving one folder
  // name in place of a climb.
  EXPECT_EQ(CCommon::MakeSubDir(Root(), "../out"), Root() + "/%2E.%2Fout");
}

TEST_F(Folders, FolderThatCannotBeMadeFallsBackToAPrivateFolder) {
  // The data home is a file: no folder can be made under it.
  Touch(data_.path() / "not-a-folder");
  setenv("XDG_DATA_HOME", (data_.path() / "not-a-folder").c_str(), 1);
  std::string root = CCommon::GetDataRoot();
  std::string fallback = CCommon::FallbackDir();
  EXPECT_EQ(root, fallback);
  ASSERT_FALSE(fallback.empty());
  EXPECT_NE(fallback, "/");
  struct stat info {};
  // lstat does not follow links, so a link to a folder would fail the S_ISDIR check below.
  ASSERT_EQ(lstat(fallback.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_uid, geteuid());
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The fallback stands in for the data root: the folders go inside it.
  EXPECT_EQ(CCommon::GetUserSubDir("10001", "Avatars"), fallback + "/Users/10001/Avatars");
  EXPECT_EQ(CCommon::GetUpdateDir(), fallback + "/Update");
  // An explicit parent gets no fallback: the failure shows as an empty string.
  EXPECT_EQ(CCommon::MakeSubDir((data_.path() / "not-a-folder").string(), "Blocked"), "");
  setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
  // An empty account yields the fallback folder even though the data home is usable again.
  EXPECT_EQ(CCommon::GetUserDataDir(""), fallback);
}

TEST_F(Folders, ListingsSkipDotFoldersAndLinks) {
  const fs::path top = data_.path() / "tree";
  Touch(top / "a.PNG");
  Touch(top / "b.txt");
  Touch(top / "sub" / "c.png");
  Touch(top / "sub" / "deeper" / "d.png");
  Touch(top / ".git" / "e.png");
  Touch(data_.path() / "outside" / "f.png");
  fs::create_directory_symlink(data_.path() / "outside", top / "link");

  EXPECT_EQ(AsSet(CCommon::ListFilesRecursive(top.string(), "*.*")),
            (std::set<std::string>{(top / "a.PNG").string(), (top / "b.txt").string(),
                                   (top / "sub" / "c.png").string(),
                                   (top / "sub" / "deeper" / "d.png").string()}));
  // The match ignores case, as a.PNG shows, and sub/c.png is not listed, though "*.*" above did
  // reach into sub.
  EXPECT_EQ(AsSet(CCommon::ListFilesRecursive(top.string(), "*.png")),
            (std::set<std::string>{(top / "a.PNG").string()}));
  EXPECT_EQ(AsSet(CCommon::ListFolder(top.string())), (std::set<std::string>{"sub"}));
  EXPECT_TRUE(CCommon::ListFolder((top / "missing").string()).empty());
}

TEST_F(Folders, DeletingATreeRemovesReadOnlyFilesButNotWhatLinksPointTo) {
  const fs::path top = data_.path() / "tree";
  Touch(top / "readonly.txt");
  chmod((top / "readonly.txt").c_str(), 0400);
  Touch(top / "sub" / "file.txt");
  // Without write permission on the folder an ordinary user cannot remove the file in it, so the
  // deletion has to change the mode first.
  chmod((top / "sub").c_str(), 0500);
  Touch(data_.path() / "outside" / "keep.txt");
  fs::create_directory_symlink(data_.path() / "outside", top / "link");
  CCommon::DeleteFolderTree(top.string());
  EXPECT_FALSE(fs::exists(top));
  EXPECT_TRUE(fs::exists(data_.path() / "outside" / "keep.txt"));
  CCommon::DeleteFolderTree((top / "missing").string());  // failures are ignored
  // A link given as the folder: the link goes, its target stays.
  fs::create_directory_symlink(data_.path() / "outside", data_.path() / "alias");
  CCommon::DeleteFolderTree((data_.path() / "alias").string());
  // symlink_status looks at the link itself, so a remaining link would be seen whatever its
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(data_.path() / "alias")));
  EXPECT_TRUE(fs::exists(data_.path() / "outside" / "keep.txt"));
}

TEST_F(Folders, WholeFileReadAndWrite) {
  const std::string file = (data_.path() / "data.bin").string();
  // The length is given because the data holds a zero byte, and the literal is split so that "def"
  // is not read as more digits of \xFF: 3 + 1 + 1 + 3 = 8 bytes.
  const std::string content(
      "abc\0\xFF"
      "def",
      8);
  EXPECT_EQ(CCommon::WriteWholeFile(file, reinterpret_cast<const uint8_t*>(content.data()), 8), 8);
  std::unique_ptr<uint8_t[]> bytes;
  ASSERT_EQ(CCommon::ReadWholeFile(file, bytes), 8);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.get()), 8), content);

  Touch(data_.path() / "empty.bin", "");
  EXPECT_EQ(CCommon::ReadWholeFile((data_.path() / "empty.bin").string(), bytes), 0);
  // The pointer still held the eight bytes read above, so null here shows that the call cleared
  // it.
  EXPECT_FALSE(bytes);
  EXPECT_EQ(CCommon::ReadWholeFile((data_.path() / "missing.bin").string(), bytes), 0);
  EXPECT_EQ(CCommon::ReadWholeFile(data_.path().string(), bytes), 0);  // a folder
  EXPECT_EQ(CCommon::WriteWholeFile((data_.path() / "no" / "such" / "dir").string(),
                                    reinterpret_cast<const uint8_t*>("x"), 1),
            0);
}

TEST(Common, GuidTexts) {
  std::regex braced(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
  std::regex bare(R"([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})");
  EXPECT_TRUE(std::regex_match(CCommon::NewGuidString(false), braced));
  EXPECT_TRUE(std::regex_match(CCommon::NewGuidString(true), bare));
  EXPECT_NE(CCommon::NewGuidString(true), CCommon::NewGuidString(true));
}

TEST(Common, MapLookups) {
  std::map<std::string, std::string> map{
      {"port", "5222"}, {"mixed", "42abc"}, {"blank", "  7"}, {"word", "abc"}};
  EXPECT_EQ(GetMapString(map, "port"), "5222");
  EXPECT_EQ(GetMapString(map, "missing"), "");
  EXPECT_EQ(map.count("missing"), 1u);  // inserted empty

  struct Case {
    const char* key;
    bool result;
    int32_t value;
  } cases[] = {{"port", true, 5222},
               {"mixed", true, 42},
               {"blank", true, 7},
               {"word", true, 0},
               {"absent", false, 0}};
  for (const auto& c : cases) {
    // Starts at -1, so the 0 expected for "word" and "absent" must have been written by the call;
    // only the result tells the two apart.
    int32_t value = -1;
    EXPECT_EQ(GetMapInt(map, c.key, value), c.result) << c.key;
    EXPECT_EQ(value, c.value) << c.key;
  }
  int32_t untouched = 99;
  // An empty key differs from an absent one: the value is left as it was.
  EXPECT_FALSE(GetMapInt(map, "", untouched));
  EXPECT_EQ(untouched, 99);
}

TEST(Common, WebPagesOnlyForWebAddressesAndPaths) {
  // The true command ignores its arguments and succeeds, so addresses that pass the checks report
  // success without a browser.
  os::SetDesktopOpener("true");
  EXPECT_TRUE(CCommon::OpenWebPage("https://example.test/a?b=c&d='e'"));
  EXPECT_TRUE(CCommon::OpenWebPage("mailto:someone@example.test"));
  EXPECT_TRUE(CCommon::OpenWebPage("/tmp/report.html"));
  EXPECT_TRUE(CCommon::OpenInDefaultBrowser("HTTP://example.test/"));
  // The opener would succeed, so each false comes from the address check: empty and option-like
  // texts, other schemes, a relative path and a web scheme with no host.
  for (const char* refused : {"", "-x", "--help", "javascript:alert(1)", "relative/page.html",
                              "file:///etc/passwd", "http:"}) {
    EXPECT_FALSE(CCommon::OpenWebPage(refused)) << refused;
  }
  EXPECT_FALSE(CCommon::OpenInDefaultBrowser("/tmp/report.html"));
  // Here the address is acceptable and the opener is missing, so false comes from the failed
  // launch.
  os::SetDesktopOpener("no-such-opener-quorvane");
  EXPECT_FALSE(CCommon::OpenInDefaultBrowser("https://example.test/"));
}

TEST(Common, SystemDescription) {
  EXPECT_TRUE(CCommon::IsVistaOrLater());
  // rfind with position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(CCommon::GetWindowsName().rfind("Linux ", 0), 0u);
  EXPECT_NE(CCommon::GetVersionInfoHtml().find("release="), std::string::npos);
  std::string info = CCommon::GetSystemInfoHtml();
  EXPECT_TRUE(std::regex_match(
      info,
      std::regex("dwPageSize=\\d+<br/>dwActiveProcessorMask=\\d+<br/>dwNumberOfProcessors=\\d+"
                 "<br/>dwProcessorType=\\d+<br/>dwAllocationGranularity=\\d+"
                 "<br/>wProcessorLevel=\\d+<br/>wProcessorRevision=\\d+")))
      << info;
  EXPECT_TRUE(LoadSystemMd5());
}

}  // namespace
