#include <gtest/gtest.h>

#include <string>

#include "testsupport/Process.h"
#include "properties/PasswordDigest.h"

namespace {

using testsupport::RunProgram;

// SHA-256 as sha256sum computes it, in lowercase hex.
std::string Sha256Hex(const std::string& bytes) {
  auto result = RunProgram({"sha256sum"}, bytes);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  return result.output.substr(0, 64);
}

std::string HexToBytes(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The digest made with the system's tools: iconv for the GBK bytes,
// sha256sum for both hashes; only the byte-pair swap is done here.
std::string ExpectedDigest(const std::string& utf8Password) {
  auto gbk = RunProgram({"iconv", "-f", "UTF-8", "-t", "GBK"}, utf8Password);
  EXPECT_EQ(gbk.exit_code, 0);
  std::string first = HexToBytes(Sha256Hex(gbk.output));
  for (size_t k = 0; k + 1 < first.size(); k += 2) std::swap(first[k], first[k + 1]);
  return Sha256Hex(first);
}

TEST(PasswordDigest, MatchesDigestsMadeWithSystemTools) {
  for (const std::string password : {"Secret123", "密码测试abc", " padded ", ""}) {
    std::string digest = HashPassword(password);
    EXPECT_EQ(digest, ExpectedDigest(password)) << password;
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

TEST(PasswordDigest, ChineseTextIsHashedAsGbkBytes) {
  // "中文" is D6 D0 CE C4 in GBK; its UTF-8 bytes would give another digest.
  EXPECT_EQ(HashPassword("中文"), HashPasswordBytes("\xD6\xD0\xCE\xC4"));
  EXPECT_NE(HashPassword("中文"), HashPasswordBytes("中文"));
}

TEST(PasswordDigest, SwapAndCaseMatter) {
  std::string unswapped = Sha256Hex(HexToBytes(Sha256Hex("Secret123")));
  EXPECT_NE(HashPassword("Secret123"), unswapped);
  EXPECT_NE(HashPassword("Secret123"), HashPassword("secret123"));
  EXPECT_NE(HashPassword("abc"), HashPassword("abc "));
}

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
