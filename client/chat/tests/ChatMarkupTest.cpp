#include <gtest/gtest.h>

#include <random>

#include "chat/ChatMarkup.h"

namespace {

using Part = ChatMarkupPart;

ChatMarkupTag Tag(std::string kind, std::string name, std::string detail) {
  return ChatMarkupTag{std::move(kind), std::move(name), std::move(detail)};
}

struct ParseCase {
  const char* text;
  std::vector<Part> parts;
};

// One tag split into its fields: empty pieces take no place, later pieces
// overwrite the second field, the last character ends the tag whatever it
// is, and escaped characters come back.
TEST(ChatMarkup, ParseTagFields) {
  const std::string colon = ChatMarkup::EscapeField(":");
  const std::string bracket = ChatMarkup::EscapeField("]");
  ASSERT_NE(colon, ":");
  const std::pair<std::string, ChatMarkupTag> cases[] = {
      {"[a:b:c]", Tag("a", "b", "c")},
      {"[a::c]", Tag("a", "c", "")},
      {"[a:b:c:d]", Tag("a", "b", "d")},
      {"[:a:b]", Tag("a", "b", "")},
      {"[a:b:]", Tag("a", "b", "")},
      {"[a:b:c)", Tag("a", "b", "c")},
      {"[]", Tag("", "", "")},
      {"[x" + colon + "y:" + bracket + "]", Tag("x:y", "]", "")},
  };
  for (const auto& [text, expected] : cases) {
    ChatMarkupTag tag;
    ChatMarkup::ParseTag(text, tag);
    EXPECT_EQ(tag, expected) << text;
  }
  // Shorter than two characters: the fields are left as they were.
  for (const char* text : {"", "["}) {
    ChatMarkupTag tag = Tag("k", "n", "d");
    ChatMarkup::ParseTag(text, tag);
    EXPECT_EQ(tag, Tag("k", "n", "d")) << text;
  }
}

TEST(ChatMarkup, ParsesTextRunsAndTags) {
  const ParseCase cases[] = {
      {"", {}},
      {"hi [i:X1:jpg] there", {Part::Text("hi "), Part::Tag(Tag("i", "X1", "jpg")), Part::Text(" there")}},
      {"[e]", {Part::Tag(Tag("e", "", ""))}},
      {"[]", {Part::Tag(Tag("", "", ""))}},
      {"[a::5]", {Part::Tag(Tag("a", "5", ""))}},
      {"[k:1:2:3]", {Part::Tag(Tag("k", "1", "3"))}},
      {"a[b", {Part::Text("a"), Part::Text("[b")}},
      {"[a[b]", {Part::Text("[a"), Part::Tag(Tag("b", "", ""))}},
      {"x]y", {Part::Tag(Tag("", "", "")), Part::Text("y")}},
      {"]y", {Part::Text("y")}},
      {"[e:a:][e:b:]", {Part::Tag(Tag("e", "a", "")), Part::Tag(Tag("e", "b", ""))}},
      {"ab[", {Part::Text("ab"), Part::Text("[")}},
      {"[a:X:qva&amp;900]", {Part::Tag(Tag("a", "X", "qva&900"))}},
      {"&qvlsb;e&qvco;x&qvrsb;", {Part::Text("[e:x]")}},
      {"你好[e:微笑:]", {Part::Text("你好"), Part::Tag(Tag("e", "微笑", ""))}},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(ChatMarkup::Parse(c.text).Parts(), c.parts) << c.text;
  }
}

// A tag segment the scan did not start at "[" loses its first character
// whole, whatever its length in bytes: no field holds a piece of it, and
// non-ASCII kinds, names and details stay whole.
TEST(ChatMarkup, ASegmentsFirstCharacterGoesWholeAndNonAsciiFieldsStay) {
  const ParseCase cases[] = {
      {"汉e:x]", {Part::Tag(Tag("e", "x", ""))}},
      {"éa:b]", {Part::Tag(Tag("a", "b", ""))}},
      {"😀k:n:d]", {Part::Tag(Tag("k", "n", "d"))}},
      {"汉语:x]", {Part::Tag(Tag("语", "x", ""))}},
      {"汉]", {Part::Tag(Tag("", "", ""))}},
      {"汉:]", {Part::Tag(Tag("", "", ""))}},
      {"[语音:名:细]", {Part::Tag(Tag("语音", "名", "细"))}},
      {"[é:ü:😀]", {Part::Tag(Tag("é", "ü", "😀"))}},
      // After "[" a stray continuation byte is text of the kind, as before.
      {"[\xBDk:n]", {Part::Tag(Tag("\xBDk", "n", ""))}},
      {"文[汉:x]", {Part::Text("文"), Part::Tag(Tag("汉", "x", ""))}},
      {"[e:a:]汉e:b]", {Part::Tag(Tag("e", "a", "")), Part::Tag(Tag("e", "b", ""))}},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(ChatMarkup::Parse(c.text).Parts(), c.parts) << c.text;
  }
}

TEST(ChatMarkup, SerialisesWithEscapedFields) {
  ChatMarkup m;
  EXPECT_EQ(m.ToString(), "");

  m.AddPart(Part::Text("a[b]:c<d>&e"));
  EXPECT_EQ(m.ToString(), "a&qvlsb;b&qvrsb;&qvco;c&lt;d&gt;&amp;e");
  EXPECT_EQ(ChatMarkup::Parse(m.ToString()).Parts(), m.Parts());

  m.Clear();
  m.AddPart(Part::Tag(Tag("a", "X", FormatVoiceDetail("qva", 900))));
  EXPECT_EQ(m.ToString(), "[a:X:qva&amp;900]");

  m.Clear();
  m.AddPart(Part::Tag(Tag("e", "smile", "")));
  m.AddPart(Part::Tag(Tag("", "", "")));
  EXPECT_EQ(m.ToString(), "[e:smile:][::]");

  // Adjacent runs stay two parts, and are read back as one.
  m.Clear();
  m.AddPart(Part::Text("a"));
  m.AddPart(Part::Text("b"));
  EXPECT_EQ(m.Parts().size(), 2u);
  EXPECT_EQ(ChatMarkup::Parse(m.ToString()).Parts(), std::vector<Part>{Part::Text("ab")});

  // A tag whose name is empty loses its place: "[a::5]" reads back as name 5.
  EXPECT_EQ(ChatMarkup::Parse("[a::5]").ToString(), "[a:5:]");
}

TEST(ChatMarkup, AnEscapedEntityIsNotUnescapedTwice) {
  EXPECT_EQ(ChatMarkup::EscapeField("&gt;"), "&amp;gt;");
  EXPECT_EQ(ChatMarkup::UnescapeField("&amp;gt;"), "&gt;");
  EXPECT_EQ(ChatMarkup::UnescapeField("&amp;amp;&qvco"), "&amp;&qvco");
  EXPECT_EQ(ChatMarkup::FormatTag(Tag("i", "&gt;", "a:b")), "[i:&amp;gt;:a&qvco;b]");
}

// The unescaping is specified as one full replacement pass per entity; the
// single pass must agree with that on any text.
std::string UnescapeByPasses(std::string text) {
  const std::pair<std::string, std::string> passes[] = {
      {"&gt;", ">"}, {"&lt;", "<"}, {"&qvco;", ":"}, {"&qvlsb;", "["}, {"&qvrsb;", "]"}, {"&amp;", "&"}};
  for (const auto& [from, to] : passes) {
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
      out.append(text, pos, hit - pos).append(to);
    }
    out.append(text, pos);
    text = std::move(out);
  }
  return text;
}

TEST(ChatMarkup, RandomTextsRoundTripAndUnescapeAsThePassesDo) {
  const std::string alphabet = "ab&[]:<>;gtlqvcosbrmp\xE4\xBD\xA0";
  std::mt19937 random(20261217);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) {
      text.push_back(alphabet[random() % alphabet.size()]);
    }
    ASSERT_EQ(ChatMarkup::UnescapeField(text), UnescapeByPasses(text)) << text;
    ASSERT_EQ(ChatMarkup::UnescapeField(ChatMarkup::EscapeField(text)), text) << text;

    // Whatever a text parses to serialises to a text that parses the same.
    const ChatMarkup parsed = ChatMarkup::Parse(text);
    const std::string once = parsed.ToString();
    ASSERT_EQ(ChatMarkup::Parse(once).ToString(), once) << text;

    // Tags with non-empty fields survive a round trip exactly.
    ChatMarkup built;
    built.AddPart(ChatMarkupPart::Text(text));
    built.AddPart(ChatMarkupPart::Tag(Tag("k" + text, "n" + text, "d" + text)));
    const ChatMarkup back = ChatMarkup::Parse(built.ToString());
    ASSERT_EQ(back.Parts().back(), built.Parts().back()) << text;
  }
}

TEST(ChatMarkup, KindsCompareExactly) {
  const ChatMarkup m = ChatMarkup::Parse("[E:smile:][e:smile:]");
  ASSERT_EQ(m.Parts().size(), 2u);
  EXPECT_NE(m.Parts()[0].tag.kind, MarkupKindEmotion);
  EXPECT_EQ(m.Parts()[1].tag.kind, MarkupKindEmotion);
}

TEST(ChatMarkup, VoiceDetailsAndDurations) {
  std::string extension;
  int32_t ms = -1;
  ASSERT_TRUE(ParseVoiceDetail("qva&900", extension, ms));
  EXPECT_EQ(extension, "qva");
  EXPECT_EQ(ms, 900);
  EXPECT_EQ(VoiceDurationSeconds(ms), 1);
  EXPECT_EQ(VoiceDurationSeconds(499), 0);
  EXPECT_EQ(VoiceDurationSeconds(60499), 60);
  EXPECT_EQ(VoiceDurationSeconds(INT32_MAX), 2147484);

  ASSERT_TRUE(ParseVoiceDetail("qva&5&x", extension, ms));  // split at the first "&"
  EXPECT_EQ(ms, 5);
  for (const char* bad : {"qva", "qva&", "qva&x", "qva&99999999999"}) {
    extension = "kept";
    EXPECT_FALSE(ParseVoiceDetail(bad, extension, ms)) << bad;
    EXPECT_EQ(extension, "kept");
  }
}

}  // namespace
