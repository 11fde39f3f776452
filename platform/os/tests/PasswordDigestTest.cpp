// The login's password digest, checked against the system's own tools.
#include <gtest/gtest.h>

#include <string>

#include "os/PasswordDigest.h"
#include "testsupport/Process.h"

namespace os {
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

}  // namespace
}  // namespace os
