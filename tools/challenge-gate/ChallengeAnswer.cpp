#include "ChallengeAnswer.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace gate {

Challenge NewChallenge() {
  Challenge c;
  if (RAND_bytes(c.data(), static_cast<int>(c.size())) != 1) {
    throw std::runtime_error("no random bytes for the challenge");
  }
  return c;
}

std::string ExpectedAnswer(const Challenge& challenge, std::string_view key, AnswerMode mode) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), challenge.data(), challenge.size(),
       digest, &len);
  if (mode == AnswerMode::kRaw) return std::string(reinterpret_cast<char*>(digest), len);
  unsigned char text[64];
  int n = EVP_EncodeBlock(text, digest, static_cast<int>(len));
  return std::string(reinterpret_cast<char*>(text), static_cast<size_t>(n));
}

size_t AnswerSize(AnswerMode mode) {
  return mode == AnswerMode::kRaw ? kDigestSize : kBase64AnswerSize;
}

bool AnswersEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace gate
