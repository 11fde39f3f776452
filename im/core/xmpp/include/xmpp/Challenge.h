// The operator's connection challenge under the XMPP client's names: every
// TCP connection to its servers starts with 26 bytes from the server,
// answered with an HMAC-SHA1 of them under the connection key shared with
// the servers (crypto/ConnectionChallenge.h computes it and holds the
// process's key).
#pragma once

#include <string>
#include <string_view>

#include "crypto/ConnectionChallenge.h"

namespace gloox {
inline namespace quorvane {

// Length of the server's challenge in bytes.
inline constexpr size_t kChallengeBytes = crypto::kChallengeSize;
// The connection key used unless the configuration gives another one.
inline constexpr const char* kDefaultConnectionKey = crypto::kDefaultConnectionKey.data();

// Standard Base64 (with "=" padding, 28 characters) of
// HMAC-SHA1(key, challenge): the answer on the XMPP connection.
using crypto::ChallengeAnswerBase64;
// The 20 raw HMAC-SHA1 bytes: the answer on the other servers' connections.
using crypto::ChallengeAnswerRaw;

}  // namespace quorvane
}  // namespace gloox
