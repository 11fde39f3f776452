// Record texts (GBK) as the whiteboard draws and edits them (UTF-8).
#include <gtest/gtest.h>

#include <string>

#include "network/session/WhiteBoardRecordText.h"

namespace {

namespace wb = network::session::wb;

TEST(WhiteBoardRecordText, ToUtf8ForDrawing) {
  struct Case {
    std::string gbk;
    std::string utf8;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a\xB0\xD7", "a\xE7\x99\xBD"},                       // a白
      {"\xB0\xD7\x81\x20z", "\xE7\x99\xBD\xEF\xBF\xBD z"},  // a bad pair: U+FFFD, then on
      {"a\xB0", "a\xEF\xBF\xBD"},                           // cut inside a character
      {"\xFF\xB0\xD7", "\xEF\xBF\xBD\xE7\x99\xBD"},         // no lead byte
  };
  for (const Case& c : cases) EXPECT_EQ(wb::RecordTextToUtf8(c.gbk), c.utf8) << c.gbk;
}

TEST(WhiteBoardRecordText, FromUtf8ForTheRecord) {
  struct Case {
    std::string utf8;
    size_t limit;
    std::string gbk;
  } cases[] = {
      {"a\xE7\x99\xBD", 6099, "a\xB0\xD7"},
      {"a\xE7\x99\xBD", 2, "a"},  // never half a character
      {"a\xE7\x99\xBD", 3, "a\xB0\xD7"},
      {"\xF0\x9F\x98\x80!", 6099, "?!"},  // an emoji has no GBK form
      {"x\xC0", 6099, "x?"},              // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(wb::Utf8ToRecordText(c.utf8, c.limit), c.gbk) << c.utf8;
  // The default limit is the text layouts' own.
  std::string long_text;
  for (int i = 0; i < 4000; ++i) long_text += "\xE7\x99\xBD";
  const std::string record = wb::Utf8ToRecordText(long_text);
  EXPECT_EQ(record.size(), 6098u);
  EXPECT_EQ(wb::RecordTextToUtf8(record), long_text.substr(0, 3049 * 3));
}

}  // namespace
