/*
 * Checks GetPinyinInitials against hand-picked names, then against each code point from U+4E00 to
 * U+9FA5, comparing keys and, for the names, the returned length.
 */
#include <gtest/gtest.h>

#include "chat/PinyinInitials.h"

namespace {

TEST(PinyinInitials, NamesBecomeTheirInitials) {
  const std::pair<const char*, const char*> cases[] = {
      {"张三", "ZS"},
      {"李Lei", "LLei"},
      {"Ｚｓ１", "ZS1"},
      {"Zs1", "Zs"},
      {"一", "Y"},
      {"王 小-明 2", "WXM"},
      {"\xE5\x90\x96", ""},  // U+5416 stands under no initial
      {"ひらがな", ""},
      {"", ""},
      {"阿哦", "AO"},
      {"辪袰桛", "UUU"},  // read in no Mandarin syllable
      {"行长重朝单弹", "HZZCDD"},
      {"\xFF\xFE" "a", "a"},  // invalid text is replaced, never fails
      {"\xF0\x9F\x98\x80" "b", "b"},
  };
  for (const auto& [name, key] : cases) {
    // Stale text shows that the call replaces the output, even when the key is empty.
    std::string out = "old";
    EXPECT_EQ(GetPinyinInitials(name, out), std::string(key).size()) << name;
    EXPECT_EQ(out, key) << name;
  }
}

TEST(PinyinInitials, EveryIdeographButFourHasACapitalInitial) {
  int without = 0;
  for (char32_t c = 0x4E00; c <= 0x9FA5; ++c) {
    // The whole range takes three UTF-8 bytes: U+4E00 gives E4 B8 80.
    const char utf8[] = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (c & 0x3F)), 0};
    std::string key;
    GetPinyinInitials(utf8, key);
    if (key.empty()) {
      ++without;
      continue;
    }
    ASSERT_EQ(key.size(), 1u);
    // No pinyin syllable starts with I, U or V, but U is let through because it marks ideographs
    // without a Mandarin reading.
    ASSERT_TRUE(key[0] >= 'A' && key[0] <= 'Z' && key[0] != 'I' && key[0] != 'V') << std::hex << uint32_t(c);
  }
  EXPECT_EQ(without, 4);
}

}  // namespace
