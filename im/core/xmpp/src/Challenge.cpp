/*
 * Computes the HMAC-SHA1 of a challenge under a key, as raw bytes or, built on those, as the
 * base64 text that the client base sends.
 */
#include "xmpp/Challenge.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace gloox {
inline namespace quorvane {

std::string ChallengeAnswerRaw(std::string_view key, std::string_view challenge) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest, &length);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string ChallengeAnswerBase64(std::string_view key, std::string_view challenge) {
  const std::string raw = ChallengeAnswerRaw(key, challenge);
  // A SHA-1 digest is 20 bytes, which encode to 28 characters; EVP_EncodeBlock adds a terminating
  // NUL that n does not count.
  unsigned char text[64] = {};
  const int n = EVP_EncodeBlock(text, reinterpret_cast<const unsigned char*>(raw.data()),
                                static_cast<int>(raw.size()));
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
}

}  // namespace quorvane
}  // namespace gloox
