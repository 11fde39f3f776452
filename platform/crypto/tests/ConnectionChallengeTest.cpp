// The answer to the servers' connection challenge and the process's key.
#include <gtest/gtest.h>

#include <thread>

#include "crypto/ConnectionChallenge.h"
#include "crypto/Encoding.h"

namespace crypto {
namespace {

std::string Alphabet26() {
  std::string c;
  for (int i = 0; i < 26; ++i) c.push_back(static_cast<char>('a' + i));
  return c;
}

// Each row gives one digest in both text forms. Its 20 bytes make six groups of three and a rest
// of two, so the Base64 text has 28 characters and ends in one "=".
TEST(ChallengeAnswer, KnownAnswersInBothForms) {
  struct Case {
    std::string key, challenge, raw_hex, base64;
  };
  const Case cases[] = {
      // RFC 2202, HMAC-SHA1 test case 2.
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79",
       "7/zfauXrL6LSdBbV8YTfnCWafHk="},
      // openssl dgst -sha1 -hmac quorvane-dev-key-000 -binary | base64
      {std::string(kDefaultConnectionKey), Alphabet26(), "c2c564e36e209ede619bfc9b4a1a53c21ddbfcd7",
       "wsVk424gnt5hm/ybShpTwh3b/Nc="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string raw = ChallengeAnswerRaw(c.key, c.challenge);
    ASSERT_EQ(raw.size(), kChallengeAnswerSize);
    EXPECT_EQ(HexEncode(raw), c.raw_hex);
    const std::string text = ChallengeAnswerBase64(c.key, c.challenge);
    EXPECT_EQ(text, c.base64);
    EXPECT_EQ(text.size(), kChallengeAnswerBase64Size);
    EXPECT_EQ(Base64Decode(text), raw);
  }
}

TEST(ChallengeAnswer, ComparisonNeedsEveryByteAndTheLength) {
  const std::string answer = ChallengeAnswerRaw(kDefaultConnectionKey, Alphabet26());
  std::string last_differs = answer;
  // Flipping the lowest bit of the last byte catches a comparison that stops early.
  last_differs.back() ^= 1;
  EXPECT_TRUE(ChallengeAnswersEqual(answer, answer));
  EXPECT_FALSE(ChallengeAnswersEqual(answer, last_differs));
  // A prefix of 19 matching bytes must still fail on its length.
  EXPECT_FALSE(ChallengeAnswersEqual(answer, answer.substr(0, 19)));
  EXPECT_FALSE(ChallengeAnswersEqual("", answer));
}

// The process holds one key: what one thread sets, every connection reads.
TEST(ConnectionKey, OneKeyPerProcessWithTheDefaultUntilSet) {
  // This holds only while nothing earlier in the process has set a key.
  EXPECT_EQ(GetConnectionKey(), "quorvane-dev-key-000");
  EXPECT_EQ(kDefaultConnectionKey.size(), 20u);
  // Setting the key on another thread shows that it is not kept per thread; the join puts the
  // write before the read.
  std::thread setter([] { SetConnectionKey("another-key-00000000"); });
  setter.join();
  EXPECT_EQ(GetConnectionKey(), "another-key-00000000");
  // The key outlives this test, so the default is put back for whatever runs next in the process.
  SetConnectionKey(std::string(kDefaultConnectionKey));
}

}  // namespace
}  // namespace crypto
