/*
 * Makes the random challenge and computes the answer and answer length that Gateway checks a
 * client against.
 */
#include "ChallengeAnswer.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace gate {

Challenge NewChallenge() {
  Challenge c;
  // Throwing keeps an unfilled challenge from being sent; Admit catches it and refuses that one
  // connection.
  if (RAND_bytes(c.data(), static_cast<int>(c.size())) != 1) {
    throw std::runtime_error("no random bytes for the challenge");
  }
  return c;
}

std::string ExpectedAnswer(const Challenge& challenge, std::string_view key, AnswerMode mode) {
  const std::string_view bytes(reinterpret_cast<const char*>(challenge.data()), challenge.size());
  return mode == AnswerMode::kRaw ? crypto::ChallengeAnswerRaw(key, bytes)
                                  : crypto::ChallengeAnswerBase64(key, bytes);
}

size_t AnswerSize(AnswerMode mode) {
  return mode == AnswerMode::kRaw ? kDigestSize : kBase64AnswerSize;
}

}  // namespace gate
