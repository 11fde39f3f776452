// The connection challenge that the operator's servers put in front of every
// TCP connection: 26 random bytes from the server, answered by the client
// with HMAC-SHA1 of those bytes under the shared connection key, as Base64
// text (XMPP connection) or as the 20 raw digest bytes (other connections).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace gate {

constexpr size_t kChallengeSize = 26;
constexpr size_t kDigestSize = 20;
constexpr size_t kBase64AnswerSize = 28;  // 20 bytes in Base64 with padding

enum class AnswerMode { kBase64, kRaw };

using Challenge = std::array<uint8_t, kChallengeSize>;

Challenge NewChallenge();
// The answer a client must send for `challenge` under `key`.
std::string ExpectedAnswer(const Challenge& challenge, std::string_view key, AnswerMode mode);
size_t AnswerSize(AnswerMode mode);
// Compares without leaking the position of the first difference.
bool AnswersEqual(std::string_view a, std::string_view b);

}  // namespace gate
