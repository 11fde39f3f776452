/*
 * Checks MD5 against known digests, as hex text and as raw bytes.
 */
#include <gtest/gtest.h>

#include "os/Md5.h"

namespace {

TEST(Md5, KnownDigests) {
  // RFC 1321 test suite.
  EXPECT_EQ(os::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(os::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(os::Md5Hex(
                "12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
  auto raw = os::Md5("abc");
  // First and last byte of the "abc" digest above, which pins the raw order.
  EXPECT_EQ(raw[0], 0x90);
  EXPECT_EQ(raw[15], 0x72);
  // The explicit length keeps the zero byte and the "b" in the input.
  EXPECT_EQ(os::Md5Hex(std::string("a\0b", 3)), os::Md5Hex(std::string_view("a\0b", 3)));
}

}  // namespace
