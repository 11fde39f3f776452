#include <gtest/gtest.h>

#include <string>

#include "properties/PasswordDigest.h"

namespace {

TEST(Md5, Rfc1321Vectors) {
  struct Case {
    const char* text;
    const char* hex;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    security::MD5 md5;
    std::string text = c.text;
    // In two pieces, to use more than one update.
    md5.Update(text.data(), text.size() / 2);
    md5.Update(text.data() + text.size() / 2, text.size() - text.size() / 2);
    EXPECT_EQ(md5.ToHexString(), c.hex) << c.text;
    EXPECT_EQ(md5.ToHexString(), c.hex) << "second call";
  }
}

}  // namespace
