/*
 * Answers a connection challenge with HMAC-SHA1, raw or as Base64, and keeps the one key the whole
 * process shares. The answer functions take the key as an argument, so a caller fetches it first.
 */
#include "crypto/ConnectionChallenge.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <mutex>
#include <stdexcept>

#include "crypto/Encoding.h"

namespace crypto {

namespace {

struct KeyHolder {
  std::mutex lock;
  std::string key{kDefaultConnectionKey};
};

// A function-local static is built on first use, and the language makes that step thread-safe.
KeyHolder& Holder() {
  static KeyHolder holder;
  return holder;
}

}  // namespace

std::string ChallengeAnswerRaw(std::string_view key, std::string_view challenge) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest,
           &length) == nullptr) {
    throw std::runtime_error("HMAC-SHA1 of the connection challenge failed");
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string ChallengeAnswerBase64(std::string_view key, std::string_view challenge) {
  return Base64Encode(ChallengeAnswerRaw(key, challenge));
}

// The sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both sides; its run
// time does not depend on where they differ.
bool ChallengeAnswersEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void SetConnectionKey(std::string key) {
  KeyHolder& holder = Holder();
  std::lock_guard<std::mutex> lock(holder.lock);
  holder.key = std::move(key);
}

// The copy is made while the lock is held.
std::string GetConnectionKey() {
  KeyHolder& holder = Holder();
  std::lock_guard<std::mutex> lock(holder.lock);
  return holder.key;
}

}  // namespace crypto
