/*
 * Runs EmotionCatalogue against real files in a temporary directory and compares what it writes
 * byte for byte with golden files. The fixture lays out an installed default group and an empty
 * folder for the catalogue, and each test calls Load before it works with groups. Tests then
 * change the files behind the catalogue's back, or load a second catalogue, to tell what is on
 * disk from what is held in memory. The path and picture format helpers are checked last from
 * tables.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "emotion/EmotionCatalogue.h"
#include "testsupport/TempDir.h"

namespace fs = std::filesystem;
using emotion::EmotionCatalogue;

namespace {

// Binary mode keeps CR LF as it is. A missing file reads as an empty string, so tests that care
// about the difference ask fs::exists.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Golden(const std::string& name) {
  return ReadFile(fs::path(EMOTION_GOLDEN_DIR) / name);
}

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";
// A real PNG signature followed by plain text. No decoder would take it, so tests using it also
// show that the catalogue stores picture bytes without decoding them.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "rest of the picture";

class EmotionCatalogueTest : public ::testing::Test {
 protected:
  // The default group file and the catalogue's folder have to exist before Load, which fails
  // without either. The catalogue file itself is left out, so the first Load creates it.
  void SetUp() override {
    fs::create_directories(installed());
    WriteFile(defaultGroupFile(),
              kDeclaration +
                  "<emotions sizex=\"24\" sizey=\"24\" count=\"1\">\r\n"
                  "    <emotion file=\"smile.png\" tipmsg=\"微笑\" name=\"smile\" />\r\n"
                  "</emotions>\r\n");
    fs::create_directories(folder());
  }

  fs::path installed() const { return dir_.path() / "program" / "Resource" / "Emotion"; }
  fs::path defaultGroupFile() const { return installed() / "emotions.xml"; }
  fs::path folder() const { return dir_.path() / "Emotions"; }
  fs::path cataloguePath() const { return folder() / "EmotionConfig.xml"; }
  bool Load() { return catalogue_.Load(cataloguePath().string(), defaultGroupFile()); }

  testsupport::TempDir dir_;
  EmotionCatalogue catalogue_;
};

TEST_F(EmotionCatalogueTest, MissingCatalogueIsCreatedAsTheEmptyTwoLineFile) {
  ASSERT_TRUE(Load());
  EXPECT_EQ(ReadFile(cataloguePath()), Golden("new-catalogue.xml"));
  // With no group added, the list still holds the default one.
  EXPECT_EQ(catalogue_.GroupNames(), std::vector<std::string>{"默认"});
}

TEST_F(EmotionCatalogueTest, UnreadableCatalogueIsReplacedByTheEmptyOne) {
  // An empty file, a cut-off tag and plain text. Each round overwrites the file the round before
  // restored and loads it into the same catalogue object.
  for (std::string bad :
       {std::string(""), std::string("<groups><group"), std::string("not xml at all")}) {
    WriteFile(cataloguePath(), bad);
    ASSERT_TRUE(Load()) << bad;
    EXPECT_EQ(ReadFile(cataloguePath()), Golden("new-catalogue.xml")) << bad;
  }
}

TEST_F(EmotionCatalogueTest, LoadFailsWithoutDefaultGroupOrWritableCatalogueFolder) {
  // The parent folder "missing" does not exist, so the new catalogue file has nowhere to go.
  EXPECT_FALSE(catalogue_.Load((dir_.path() / "missing" / "EmotionConfig.xml").string(),
                               defaultGroupFile()));
  // The catalogue folder exists for this second try, so the missing default group file alone makes
  // it fail.
  fs::remove(defaultGroupFile());
  EXPECT_FALSE(Load());
}

TEST_F(EmotionCatalogueTest, AddGroupWritesCatalogueAndGroupFileByteForByte) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(catalogue_.AddGroup("abc"));
  EXPECT_EQ(ReadFile(cataloguePath()), Golden("catalogue-abc.xml"));
  EXPECT_EQ(ReadFile(folder() / "abc" / "emotions.xml"), Golden("new-group.xml"));
  // The extra parentheses stop the preprocessor from splitting the braces at the comma into two
  // macro arguments.
  EXPECT_EQ(catalogue_.GroupNames(), (std::vector<std::string>{"默认", "abc"}));

  // The second time nothing changes on disk.
  EXPECT_FALSE(catalogue_.AddGroup("abc"));
  EXPECT_EQ(ReadFile(cataloguePath()), Golden("catalogue-abc.xml"));
  EXPECT_EQ(ReadFile(folder() / "abc" / "emotions.xml"), Golden("new-group.xml"));

  // A fresh load reads back what was written.
  EmotionCatalogue again;
  ASSERT_TRUE(again.Load(cataloguePath().string(), defaultGroupFile()));
  EXPECT_TRUE(again.HasGroupDocument("abc"));
}

TEST_F(EmotionCatalogueTest, GroupNamesThatCannotBeFoldersOfOursAreRefused) {
  ASSERT_TRUE(Load());
  // This folder is on disk but not in the catalogue. AddGroup must refuse its name and leave it
  // empty rather than take it over.
  fs::create_directory(folder() / "exists");
  for (const char* name : {"", "默认", ".", "..", "a/b", "a\\b", "../up", "a:b", "a*b", "a?b",
                           "a|b", "a\"b", "a<b", "tab\there", "dot.", " lead", "exists"}) {
    EXPECT_FALSE(catalogue_.AddGroup(name)) << name;
  }
  EXPECT_EQ(ReadFile(cataloguePath()), Golden("new-catalogue.xml"));
  // Had "../up" been joined to the emoticon folder, it would have made this directory beside it.
  EXPECT_FALSE(fs::exists(dir_.path() / "up"));
  EXPECT_TRUE(fs::is_empty(folder() / "exists"));
}

TEST_F(EmotionCatalogueTest, StoredEmotionIsWrittenByteForByteAndFoundAgain) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(catalogue_.AddGroup("abc"));
  // The digest is of "abc", not of the picture, so StoreEmotion takes the name it is given. The
  // next check fixes the digest as upper case, which matters because it becomes the file name.
  const std::string md5 = emotion::Md5Hex("abc");
  ASSERT_EQ(md5, "900150983CD24FB0D6963F7D28E17F72");
  ASSERT_TRUE(catalogue_.StoreEmotion(md5, "png", kPng, "hello", "abc"));
  EXPECT_EQ(ReadFile(folder() / "abc" / "emotions.xml"), Golden("group-one.xml"));
  EXPECT_EQ(ReadFile(folder() / "abc" / (md5 + ".png")), kPng);

  std::string tip, path;
  ASSERT_TRUE(catalogue_.FindTooltip("abc", md5, tip));
  EXPECT_EQ(tip, "hello");
  ASSERT_TRUE(catalogue_.FindFilePath("abc", md5, path));
  EXPECT_EQ(path, (folder() / "abc" / (md5 + ".png")).string());

  // The same picture once per group, silently; another group takes it.
  EXPECT_FALSE(catalogue_.StoreEmotion(md5, "png", kPng, "again", "abc"));
  ASSERT_TRUE(catalogue_.AddGroup("xyz"));
  EXPECT_TRUE(catalogue_.StoreEmotion(md5, "png", kPng, "again", "xyz"));
  // Neither the refused second store nor the one into "xyz" may touch this group's file.
  EXPECT_EQ(ReadFile(folder() / "abc" / "emotions.xml"), Golden("group-one.xml"));
}

TEST_F(EmotionCatalogueTest, TipTextsAreEscapedAsThePrinterDoes) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(catalogue_.AddGroup("abc"));
  ASSERT_TRUE(
      catalogue_.StoreEmotion(emotion::Md5Hex("abc"), "gif", "GIF89a", "a&b<\"'>\t", "abc"));
  EXPECT_EQ(ReadFile(folder() / "abc" / "emotions.xml"), Golden("group-entities.xml"));
  std::string tip;
  // A second catalogue reads the tip from disk, so it goes through escaping and back. The text
  // holds & < \" ' > and a tab.
  EmotionCatalogue again;
  ASSERT_TRUE(again.Load(cataloguePath().string(), defaultGroupFile()));
  ASSERT_TRUE(again.FindTooltip("abc", emotion::Md5Hex("abc"), tip));
  EXPECT_EQ(tip, "a&b<\"'>\t");
}

TEST_F(EmotionCatalogueTest, DefaultGroupIsOnlyReadAndRefusesPicturesWithAMessage) {
  std::vector<std::pair<std::string, std::string>> shown;
  catalogue_.SetMessageSink([&](const std::string& text, const std::string& caption) {
    shown.emplace_back(text, caption);
  });
  ASSERT_TRUE(Load());
  std::string tip, path;
  ASSERT_TRUE(catalogue_.FindTooltip("默认", "smile", tip));
  EXPECT_EQ(tip, "微笑");
  ASSERT_TRUE(catalogue_.FindFilePath("默认", "smile", path));
  EXPECT_EQ(path, (installed() / "smile.png").string());
  // Names are matched by case: "smile" is found and "Smile" is not.
  EXPECT_FALSE(catalogue_.FindTooltip("默认", "Smile", tip));
  EXPECT_FALSE(catalogue_.FindFilePath("nosuch", "smile", path));

  EXPECT_FALSE(catalogue_.StoreEmotion(emotion::Md5Hex(kPng), "png", kPng, "x", "默认"));
  // The count is asserted first because the next lines index into the vector.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, "不允许添加到系统表情，请添加到自定义分组.");
  EXPECT_EQ(shown[0].second, "Quorvane");
  EXPECT_FALSE(catalogue_.DeleteGroup("默认"));
  EXPECT_TRUE(fs::exists(defaultGroupFile()));
}

TEST_F(EmotionCatalogueTest, CountFollowsAdditionsAndRemovalsOfAHandMadeFile) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(catalogue_.AddGroup("abc"));
  // Hand-made layout with a byte-order mark: read back normalised, mark kept.
  WriteFile(folder() / "abc" / "emotions.xml",
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<emotions sizex=\"24\"  "
            "sizey=\"24\" count=\"7\">\n"
            "\t<emotion name=\"old\" tipmsg=\"t\" file=\"old.png\"/>\n</emotions>\n");
  // Deleting an emoticon whose picture file is gone fails, so "old" needs a real file for the
  // deletion further down.
  WriteFile(folder() / "abc" / "old.png", kPng);
  // The group file was rewritten on disk, so the documents held in memory have to be read again
  // before the next store.
  ASSERT_TRUE(catalogue_.LoadGroupDocuments());
  const std::string md5 = emotion::Md5Hex(kPng);
  // The file claims 7 emoticons but lists one. Storing makes the count 8, not 2, and the two
  // deletions bring it to 6: the number is moved by one each time, not recounted from the entries.
  ASSERT_TRUE(catalogue_.StoreEmotion(md5, "png", kPng, "new", "abc"));
  EXPECT_EQ(ReadFile(folder() / "abc" / "emotions.xml"),
            "\xEF\xBB\xBF" + kDeclaration + "<emotions sizex=\"24\" sizey=\"24\" count=\"8\">\r\n" +
                "    <emotion name=\"old\" tipmsg=\"t\" file=\"old.png\" />\r\n" +
                "    <emotion name=\"" + md5 + "\" tipmsg=\"new\" file=\"" + md5 +
                ".png\" />\r\n</emotions>\r\n");
  ASSERT_TRUE(catalogue_.DeleteEmotion("abc", "old"));
  ASSERT_TRUE(catalogue_.DeleteEmotion("abc", md5));
  EXPECT_FALSE(fs::exists(folder() / "abc" / "old.png"));
  EXPECT_FALSE(fs::exists(folder() / "abc" / (md5 + ".png")));
  // With its last entry gone the element has no children and is printed as a single closed tag.
  EXPECT_EQ(
      ReadFile(folder() / "abc" / "emotions.xml"),
      "\xEF\xBB\xBF" + kDeclaration + "<emotions sizex=\"24\" sizey=\"24\" count=\"6\" />\r\n");
}

TEST_F(EmotionCatalogueTest, DeleteEmotionWhosePictureIsGoneKeepsTheEntryAndSaysSo) {
  std::vector<std::string> shown;
  catalogue_.SetMessageSink(
      [&](const std::string& text, const std::string&) { shown.push_back(text); });
  ASSERT_TRUE(Load());
  ASSERT_TRUE(catalogue_.AddGroup("abc"));
  const std::string md5 = emotion::Md5Hex(kPng);
  ASSERT_TRUE(catalogue_.StoreEmotion(md5, "png", kPng, "new", "abc"));
  fs::remove(folder() / "abc" / (md5 + ".png"));
  // Taken after the picture was removed, so the comparison at the end covers just what the failed
  // deletion does to the group file.
  const std::string before = ReadFile(folder() / "abc" / "emotions.xml");
  EXPECT_FALSE(catalogue_.DeleteEmotion("abc", md5));
  EXPECT_EQ(shown, std::vector<std::string>{"删除表情文件失败."});
  EXPECT_EQ(ReadFile(folder() / "abc" / "emotions.xml"), before);
}

TEST_F(EmotionCatalogueTest, DeleteGroupRemovesEntryAndFolder) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(catalogue_.AddGroup("abc"));
  ASSERT_TRUE(catalogue_.StoreEmotion(emotion::Md5Hex(kPng), "png", kPng, "x", "abc"));
  ASSERT_TRUE(catalogue_.DeleteGroup("abc"));
  // Taking out the one group brings the catalogue back to the same bytes as a new one.
  EXPECT_EQ(ReadFile(cataloguePath()), Golden("new-catalogue.xml"));
  EXPECT_FALSE(fs::exists(folder() / "abc"));
  EXPECT_FALSE(catalogue_.HasGroupDocument("abc"));
  EXPECT_FALSE(catalogue_.DeleteGroup("abc"));
  // The folder is gone, so the group can be made again.
  EXPECT_TRUE(catalogue_.AddGroup("abc"));
}

// Two kinds of edit are tried: a group whose name and file lead out of the folder, and an ordinary
// group with an entry whose file does.
TEST_F(EmotionCatalogueTest, NamesFromAHandEditedCatalogueNeverLeaveTheEmoticonFolder) {
  const fs::path victim = dir_.path() / "victim";
  fs::create_directories(victim);
  WriteFile(victim / "keep.txt", "data");
  WriteFile(cataloguePath(), kDeclaration +
                                 "<groups>\r\n"
                                 "    <group name=\"..\" file=\"..\\victim\\emotions.xml\" />\r\n"
                                 "    <group name=\"ok\" file=\"ok\\emotions.xml\" />\r\n"
                                 "</groups>\r\n");
  fs::create_directories(folder() / "ok");
  WriteFile(folder() / "ok" / "emotions.xml",
            kDeclaration +
                "<emotions sizex=\"24\" sizey=\"24\" count=\"1\">\r\n"
                "    <emotion name=\"evil\" tipmsg=\"t\" file=\"../../victim/keep.txt\" />\r\n"
                "</emotions>\r\n");
  // A readable group file waits at the outside path. Were the \"..\" entry followed, its document
  // would load, so the check below shows the name being refused and not merely a file that was not
  // found.
  WriteFile(victim / "emotions.xml", ReadFile(folder() / "ok" / "emotions.xml"));
  ASSERT_TRUE(Load());
  EXPECT_FALSE(catalogue_.HasGroupDocument(".."));
  std::string path;
  EXPECT_FALSE(catalogue_.FindFilePath("ok", "evil", path));
  EXPECT_FALSE(catalogue_.DeleteEmotion("ok", "evil"));
  EXPECT_TRUE(catalogue_.DeleteGroup(".."));  // the entry goes, nothing else
  EXPECT_TRUE(fs::exists(victim / "keep.txt"));
  EXPECT_TRUE(fs::exists(folder()));
  // Extensions are plain too.
  EXPECT_FALSE(catalogue_.StoreEmotion(emotion::Md5Hex(kPng), "png/../../x", kPng, "x", "ok"));
  EXPECT_FALSE(catalogue_.StoreEmotion("../x", "png", kPng, "x", "ok"));
}

TEST_F(EmotionCatalogueTest, OversizedXmlFilesAreNotRead) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(catalogue_.AddGroup("abc"));
  // The padding alone is as long as the limit, so with the tags around it the file is just over.
  WriteFile(folder() / "abc" / "emotions.xml", kDeclaration + "<emotions count=\"0\">" +
                                                   std::string(emotion::kMaxXmlFileBytes, ' ') +
                                                   "</emotions>");
  // One group that is too large to read does not make the whole reload fail; it is left without a
  // document.
  ASSERT_TRUE(catalogue_.LoadGroupDocuments());
  EXPECT_FALSE(catalogue_.HasGroupDocument("abc"));
  // Its tab stays.
  EXPECT_EQ(catalogue_.GroupNames(), (std::vector<std::string>{"默认", "abc"}));
}

// The cut is made at the last slash or backslash, whichever comes later, and takes the separator
// too. With no separator, or one at the very start, nothing is left.
TEST(EmotionHelpersTest, CutLastPathPart) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\a\\b\\EmotionConfig.xml", "C:\\a\\b"},
      {"/a/b/c.xml", "/a/b"},
      {"a\\b/c", "a\\b"},
      {"name.xml", ""},
      {"/top", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    // CutLastPathPart changes its argument in place and the table is const, so it works on a copy.
    std::string path = in;
    emotion::CutLastPathPart(path);
    EXPECT_EQ(path, out) << in;
  }
}

// Strings with zero bytes are given a length, as the literal would otherwise end at the first
// zero. An icon header whose image count is 0 is not taken for an icon, and a bare \"BM\" is too
// short for a bitmap.
TEST(EmotionHelpersTest, PictureFormatFromLeadingBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string("BM") + std::string(40, '\0'), "bmp"},
      {"GIF89a....", "gif"},
      {"GIF87a....", "gif"},
      {"\xFF\xD8\xFF\xE0....", "jpg"},
      {kPng, "png"},
      {std::string("\0\0\1\0\1\0", 6) + "....", "ico"},
      {std::string("\0\0\1\0\0\0", 6), ""},
      {"BM", ""},
      {"hello", ""},
      {"", ""},
  };
  for (const auto& [bytes, ext] : cases)
    EXPECT_EQ(emotion::DetectPictureExtension(bytes), ext) << bytes;
}

}  // namespace
