// The operator's connection challenge: every TCP connection to its servers
// starts with 26 bytes from the server, answered with an HMAC-SHA1 of them
// under a 20-character connection key shared with the servers.
#pragma once

#include <string>
#include <string_view>

namespace gloox {
inline namespace quorvane {

// Length of the server's challenge in bytes.
inline constexpr size_t kChallengeBytes = 26;
// The connection key used unless the configuration gives another one.
inline constexpr const char* kDefaultConnectionKey = "quorvane-dev-key-000";

// Standard Base64 (with "=" padding, 28 characters) of
// HMAC-SHA1(key, challenge): the answer on the XMPP connection.
std::string ChallengeAnswerBase64(std::string_view key, std::string_view challenge);
// The 20 raw HMAC-SHA1 bytes: the answer on the other servers' connections.
std::string ChallengeAnswerRaw(std::string_view key, std::string_view challenge);

}  // namespace quorvane
}  // namespace gloox
