/*
 * Exercises the store that reads an XML file of keyed properties, changes values in memory and
 * writes them back with Save or SaveAs. The fixture writes a sample file and opens it; tests of
 * saving then close and reopen, so that the values they compare come from disk. Others feed in
 * damaged files, documents with a DTD and two threads saving to one path. Setters change
 * properties the file already has and refuse unknown keys, so a key must be in the sample before a
 * test can set it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "TestFiles.h"
#include "properties/PublicPropertiesFile.h"

namespace {

using storage_test::ScratchDir;

void Write(const std::filesystem::path& file, const std::string& text) {
  // The stream is a temporary, closed at the end of this statement, so the text is in the file
  // before a store opens it. Binary mode keeps the bytes exact.
  std::ofstream(file, std::ios::binary) << text;
}

std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Most entries serve one particular rule: a zero spelled two ways, a number with text around it,
// an empty element, a quote in a key, a key given twice. Changing one changes what the tests below
// prove.
const char kFile[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<properties>\n"
    "<property key=\"zero\">0</property>\n"
    "<property key=\"zeros\">00</property>\n"
    "<property key=\"letters\">abc</property>\n"
    "<property key=\"number\"> -42xyz</property>\n"
    "<property key=\"flag\">1</property>\n"
    "<property key=\"word\">yes</property>\n"
    "<property key=\"empty\"></property>\n"
    "<property key=\"it's\">quoted</property>\n"
    "<property key=\"chinese\">中文</property>\n"
    "<property key=\"twice\">first</property>\n"
    "<property key=\"twice\">second</property>\n"
    "</properties>\n";

class PublicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file must exist before Open, which fails on an absent one.
    Write(dir.File("p.xml"), kFile);
    ASSERT_EQ(store.Open(dir.Wide("p.xml")), 0);
  }
  ScratchDir dir;
  data::PublicPropertiesFile store;
};

TEST_F(PublicFileTest, IntegerRules) {
  struct Case {
    const char* key;
    int result;
    // What the output holds after the call, which is the default of 77 wherever the result is -1.
    int32_t value;
  };
  // "0" is zero; other texts that read as zero are unusable.
  for (const Case& c : {Case{"zero", 0, 0}, Case{"zeros", -1, 77}, Case{"letters", -1, 77},
                        Case{"number", 0, -42}, Case{"missing", -1, 77}}) {
    // Starts as neither the default nor an expected value, so an output left unwritten would show.
    int32_t value = 1;
    EXPECT_EQ(store.GetInt(c.key, value, 77), c.result) << c.key;
    EXPECT_EQ(value, c.value) << c.key;
  }
  int64_t big = 5;
  // Looser than GetInt, which refuses the same "abc" and gives its default.
  EXPECT_EQ(store.GetInt64("letters", big, 9), 0);  // any present text is taken
  EXPECT_EQ(big, 0);
  EXPECT_EQ(store.GetInt64("missing", big, 9), -1);
  EXPECT_EQ(big, 9);
}

TEST_F(PublicFileTest, TextAndSwitchRules) {
  bool flag = false;
  EXPECT_EQ(store.GetBool("flag", flag, false), 0);
  EXPECT_TRUE(flag);
  // The flag is true from the call before, so false here shows that the default was written.
  EXPECT_EQ(store.GetBool("word", flag, false), -1);
  EXPECT_FALSE(flag);
  std::string text;
  EXPECT_EQ(store.GetString("it's", text, "d"), 0);  // the key is bound, quotes and all
  EXPECT_EQ(text, "quoted");
  // Of two properties with the same key, the first one is read.
  EXPECT_EQ(store.GetString("twice", text, "d"), 0);
  EXPECT_EQ(text, "first");
  EXPECT_EQ(store.GetString("empty", text, "d"), -1);  // no text node
  EXPECT_EQ(text, "d");
  std::u16string wide;
  EXPECT_EQ(store.GetWString("chinese", wide, u"d"), 0);
  EXPECT_EQ(wide, u"中文");
  EXPECT_EQ(store.GetWString("missing", wide, u"默认"), -1);
  EXPECT_EQ(wide, u"默认");
}

TEST_F(PublicFileTest, OnlyExistingValuesAreWrittenAndSaveWritesThemBack) {
  EXPECT_EQ(store.SetInt("zeros", 12), 0);
  // The characters < & > must be escaped on saving and restored on reading for this to come back
  // equal.
  EXPECT_EQ(store.SetWString("chinese", u"新值 <&>"), 0);
  EXPECT_EQ(store.SetBool("flag", false), 0);
  EXPECT_EQ(store.SetString("missing", "x"), -1);
  EXPECT_EQ(store.Save(), 0);
  store.Close();

  data::PublicPropertiesFile again;
  ASSERT_EQ(again.Open(dir.Wide("p.xml")), 0);
  int32_t number = 0;
  EXPECT_EQ(again.GetInt("zeros", number, 0), 0);
  EXPECT_EQ(number, 12);
  std::u16string wide;
  again.GetWString("chinese", wide, u"");
  EXPECT_EQ(wide, u"新值 <&>");
  std::string text;
  EXPECT_EQ(again.GetString("missing", text, ""), -1);
  EXPECT_EQ(again.GetString("empty", text, ""), -1);
  // The folder may hold p.xml and nothing else. This has to run before SaveAs below adds a second
  // file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("")),
                          std::filesystem::directory_iterator()),
            1)
      << "a temporary file was left behind";

  EXPECT_EQ(again.SaveAs(dir.Wide("copy.xml")), 0);
  EXPECT_NE(Read(dir.File("copy.xml")).find("<property key=\"zeros\">12</property>"),
            std::string::npos);
}

TEST_F(PublicFileTest, AValueClearedToEmptyCanBeWrittenAgain) {
  // Saved empty, the value has no text node in the file; each step reopens.
  for (const char* value : {"", "again <&>", "", "third"}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(store.SetString("word", value), 0);
    ASSERT_EQ(store.Save(), 0);
    store.Close();
    ASSERT_EQ(store.Open(dir.Wide("p.xml")), 0);
    std::string text = "unset";
    // The result is not compared, because an element without text reads as missing. The empty
    // default then makes the text equal to the cleared value, and "unset" would show an output
    // left alone.
    store.GetString("word", text, "");
    EXPECT_EQ(text, value);
  }
  // A key the file never held is still not added.
  EXPECT_EQ(store.SetString("missing", "x"), -1);
}

TEST(PublicFile, ConcurrentSavesOfOneFileEachReplaceItWhole) {
  ScratchDir dir;
  Write(dir.File("p.xml"), kFile);
  // Two stores, as two processes would have, save the same file in turns
  // that overlap; every save succeeds and the file is always one of them.
  auto saver = [&](const char* value, int& failures) {
    // Each thread has its own store, so the two meet only at the file.
    data::PublicPropertiesFile own;
    if (own.Open(dir.Wide("p.xml")) != 0) {
      ++failures;
      return;
    }
    own.SetString("word", value);
    // Each thread counts into its own int, and the sum is read after both joins, so the counters
    // need no lock.
    for (int round = 0; round < 200; ++round) failures += own.Save() != 0;
  };
  int failures[2] = {0, 0};
  std::thread first(saver, "first", std::ref(failures[0]));
  std::thread second(saver, "second", std::ref(failures[1]));
  first.join();
  second.join();
  EXPECT_EQ(failures[0] + failures[1], 0);
  data::PublicPropertiesFile result;
  ASSERT_EQ(result.Open(dir.Wide("p.xml")), 0);
  std::string text;
  // Neither thread changes "letters", so reading it back shows that the rest of the document
  // survived the overlapping saves.
  EXPECT_EQ(result.GetString("letters", text, ""), 0);
  EXPECT_EQ(text, "abc");
  result.GetString("word", text, "");
  // Either thread may save last, so both values are right, but nothing else is.
  EXPECT_TRUE(text == "first" || text == "second") << text;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("")),
                          std::filesystem::directory_iterator()),
            1)
      << "a temporary file was left behind";
}

TEST_F(PublicFileTest, OpenTwiceAndClosedStoreFail) {
  // An open store refuses a second Open, even of the same file; it has to be closed first.
  EXPECT_EQ(store.Open(dir.Wide("p.xml")), -1);
  store.Close();
  std::string text;
  // A closed store still hands out the default and reports -1, the same code as a missing key.
  EXPECT_EQ(store.GetString("flag", text, "d"), -1);
  EXPECT_EQ(text, "d");
  EXPECT_EQ(store.Save(), -1);
  EXPECT_EQ(store.Open(dir.Wide("absent.xml")), -1);
}

TEST(PublicFile, DocumentsWithADtdAreRefused) {
  ScratchDir dir;
  Write(dir.File("secret.txt"), "SECRET");
  // The entity points at a file that does exist, so the refusal cannot come from a failed lookup.
  Write(dir.File("xxe.xml"),
        "<?xml version=\"1.0\"?>\n<!DOCTYPE properties [<!ENTITY e SYSTEM \"" +
            dir.File("secret.txt").string() +
            "\">]>\n<properties><property key=\"k\">&e;</property></properties>\n");
  // Fully expanded, this is only 10 times 10 = 100 characters, so the refusal comes from the DTD
  // and not from the size.
  Write(dir.File("laughs.xml"),
        "<?xml version=\"1.0\"?>\n<!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n"
        "<properties><property key=\"k\">&b;</property></properties>\n");
  for (const char* name : {"xxe.xml", "laughs.xml"}) {
    data::PublicPropertiesFile store;
    EXPECT_EQ(store.Open(dir.Wide(name)), -1) << name;
  }
}

TEST(PublicFile, ValuesAfterAnErrorKeepTheirReferences) {
  // A value after the point where a hand-edited file goes wrong still reads
  // as written, references included.
  ScratchDir dir;
  const std::string value = "<property key=\"k\">a &amp; b &lt;c&gt; &quot;&apos; &#38;</property>";
  // In order: a sound file, an XML version of 2.0, a mistyped closing tag, a byte that is not
  // UTF-8, and a root that is not closed. The value follows the fault except in the first and
  // last.
  const std::string files[] = {
      "<properties>" + value + "</properties>",
      "<?xml version=\"2.0\"?><properties>" + value + "</properties>",
      "<properties><property key=\"x\">1</propertyy>" + value + "</properties>",
      "<properties><property key=\"x\">\xff</property>" + value + "</properties>",
      "<properties>" + value,
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    Write(dir.File("v.xml"), file);
    data::PublicPropertiesFile store;
    // Damage of these kinds does not make Open fail, unlike a DTD.
    ASSERT_EQ(store.Open(dir.Wide("v.xml")), 0);
    std::string text;
    EXPECT_EQ(store.GetString("k", text, ""), 0);
    // The references stand for one character each, and the numeric &#38; is another spelling of
    // the ampersand.
    EXPECT_EQ(text, "a & b <c> \"' &");
  }
}

TEST(PublicFile, RecoversFromABrokenFileAndReadsBadUtf8AsReplacement) {
  ScratchDir dir;
  // Two faults in one file: bytes that are not UTF-8 in the middle and no closing tag for the
  // root.
  Write(dir.File("broken.xml"),
        "<properties><property key=\"a\">1</property><property key=\"bad\">\xff\xfe</property>"
        "<property key=\"after\">x &lt;&amp;&gt; \xe4\xb8\xad</property>");
  data::PublicPropertiesFile store;
  ASSERT_EQ(store.Open(dir.Wide("broken.xml")), 0);
  int32_t value = 0;
  EXPECT_EQ(store.GetInt("a", value, 0), 0);
  EXPECT_EQ(value, 1);
  // Only the bad bytes are lost; the values after them read as written.
  std::u16string wide;
  EXPECT_EQ(store.GetWString("bad", wide, u"d"), 0);
  // Each bad byte becomes its own replacement character, so two bytes give two.
  EXPECT_EQ(wide, u"\uFFFD\uFFFD");
  std::string text;
  EXPECT_EQ(store.GetString("after", text, ""), 0);
  // The three bytes at the end are valid UTF-8 for one Chinese character and must pass through
  // unchanged after the bad ones.
  EXPECT_EQ(text, "x <&> \xe4\xb8\xad");
}

}  // namespace
