// The connection key: every TCP connection of the network layer answers the
// server's 26-byte challenge with HMAC-SHA1 of it under this key. It is a
// setting shared with the servers; the caller sets it from the installed
// configuration before connecting. The key is never logged.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace network::base {

inline constexpr std::string_view kDefaultConnectionKey = "quorvane-dev-key-000";
inline constexpr size_t kChallengeSize = 26;
inline constexpr size_t kChallengeAnswerSize = 20;

// Thread-safe; applies to connections whose challenge arrives afterwards.
void SetConnectionKey(std::string key);
std::string GetConnectionKey();

// The 20 raw bytes of HMAC-SHA1(key, challenge).
std::array<uint8_t, kChallengeAnswerSize> AnswerChallenge(std::string_view key,
                                                          const uint8_t* challenge, size_t size);

}  // namespace network::base
