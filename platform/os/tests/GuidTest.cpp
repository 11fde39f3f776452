/*
 * Checks the text form of GUIDs in both directions, with new values and with a fixed one that pins
 * the field order. Parsing accepts more than printing produces: lower case and missing braces are
 * fine.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "os/Guid.h"

namespace {

TEST(Guid, TextFormIsBracedUpperCaseAndParsesBack) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    os::Guid guid = os::NewGuid();
    std::string text = os::GuidToString(guid);
    EXPECT_TRUE(std::regex_match(
        text, std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})")))
        << text;
    auto parsed = os::GuidFromString(text);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(*parsed == guid);
    seen.insert(text);
  }
  // The set drops duplicates, so 50 entries mean that all the new GUIDs differ.
  EXPECT_EQ(seen.size(), 50u);
}

TEST(Guid, FieldsMapToTextInOrder) {
  // The eight array bytes print in order, with a dash after the second: 1032, then 547698BADCFE.
  os::Guid guid{0x01234567, 0x89AB, 0xCDEF, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}};
  EXPECT_EQ(os::GuidToString(guid), "{01234567-89AB-CDEF-1032-547698BADCFE}");
  auto bare = os::GuidFromString("01234567-89ab-cdef-1032-547698badcfe");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(*bare == guid);
}

TEST(Guid, MalformedTextIsRefused) {
  for (const char* text :
       {"", "{01234567-89AB-CDEF-1032-547698BADCFE", "01234567-89AB-CDEF-1032-547698BADCF",
        "01234567+89AB-CDEF-1032-547698BADCFE", "0123456G-89AB-CDEF-1032-547698BADCFE",
        "(01234567-89AB-CDEF-1032-547698BADCFE)"}) {
    EXPECT_FALSE(os::GuidFromString(text)) << text;
  }
}

}  // namespace
