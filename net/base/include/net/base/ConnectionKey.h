// The connection key and the challenge answer under the network layer's
// names: every TCP connection of the layer answers the server's 26-byte
// challenge with the 20 raw bytes of HMAC-SHA1 of it under the process's
// connection key (crypto/ConnectionChallenge.h holds both, for the XMPP
// client and the tools as well). The key is a setting; the IM library's root
// object sets it from the configuration. It is never logged.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "crypto/ConnectionChallenge.h"

namespace network::base {

using crypto::GetConnectionKey;
using crypto::kChallengeAnswerSize;
using crypto::kChallengeSize;
using crypto::kDefaultConnectionKey;
using crypto::SetConnectionKey;

// The 20 raw bytes of HMAC-SHA1(key, challenge).
inline std::array<uint8_t, kChallengeAnswerSize> AnswerChallenge(std::string_view key,
                                                                 const uint8_t* challenge,
                                                                 size_t size) {
  const std::string raw = crypto::ChallengeAnswerRaw(
      key, std::string_view(reinterpret_cast<const char*>(challenge), size));
  std::array<uint8_t, kChallengeAnswerSize> digest{};
  std::memcpy(digest.data(), raw.data(), digest.size());
  return digest;
}

}  // namespace network::base
