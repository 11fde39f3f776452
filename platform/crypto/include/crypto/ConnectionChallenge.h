// The connection challenge the operator's servers put in front of every TCP
// connection: the server sends 26 random bytes, the client answers with
// HMAC-SHA1 of them under the connection key shared with the servers — as
// Base64 text on the XMPP connection, as the 20 raw digest bytes on the
// others (files, avatars, the meeting hall).
//
// The connection key is a setting: the process holds one, which the IM
// library's root object sets from the configuration when it starts and
// every connection reads when its challenge arrives. It is never logged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace crypto {

inline constexpr size_t kChallengeSize = 26;
inline constexpr size_t kChallengeAnswerSize = 20;        // raw HMAC-SHA1
inline constexpr size_t kChallengeAnswerBase64Size = 28;  // 20 bytes in Base64 with padding
// The key used unless the configuration gives another one.
inline constexpr std::string_view kDefaultConnectionKey = "quorvane-dev-key-000";

// The 20 raw bytes of HMAC-SHA1(key, challenge).
std::string ChallengeAnswerRaw(std::string_view key, std::string_view challenge);
// Standard Base64 of the same 20 bytes (28 characters).
std::string ChallengeAnswerBase64(std::string_view key, std::string_view challenge);
// Compares two answers without leaking the position of the first difference.
bool ChallengeAnswersEqual(std::string_view a, std::string_view b);

// The process's connection key. Thread-safe; a new key applies to the
// challenges that arrive afterwards.
void SetConnectionKey(std::string key);
std::string GetConnectionKey();

}  // namespace crypto
