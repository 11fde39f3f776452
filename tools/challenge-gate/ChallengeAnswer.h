// The gateway's side of the connection challenge: it sends 26 random bytes
// and expects HMAC-SHA1 of them under the shared connection key, as Base64
// text (XMPP connection) or as the 20 raw digest bytes (other connections).
// The answer itself is computed by crypto/ConnectionChallenge.h, the code
// the clients answer with.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/ConnectionChallenge.h"

namespace gate {

constexpr size_t kChallengeSize = crypto::kChallengeSize;
constexpr size_t kDigestSize = crypto::kChallengeAnswerSize;
constexpr size_t kBase64AnswerSize = crypto::kChallengeAnswerBase64Size;

enum class AnswerMode { kBase64, kRaw };

using Challenge = std::array<uint8_t, kChallengeSize>;

Challenge NewChallenge();
// The answer a client must send for `challenge` under `key`.
std::string ExpectedAnswer(const Challenge& challenge, std::string_view key, AnswerMode mode);
size_t AnswerSize(AnswerMode mode);
// Compares without leaking the position of the first difference.
inline bool AnswersEqual(std::string_view a, std::string_view b) {
  return crypto::ChallengeAnswersEqual(a, b);
}

}  // namespace gate
