/*
 * Keeps one process-wide connection key behind a mutex, and computes the HMAC-SHA1 of a challenge.
 * AnswerChallenge uses the key its caller passes, not the stored one.
 */
#include "net/base/ConnectionKey.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <mutex>

namespace network::base {

namespace {
std::mutex& KeyLock() {
  static std::mutex lock;
  return lock;
}
std::string& KeyValue() {
  static std::string key(kDefaultConnectionKey);
  return key;
}
}  // namespace

void SetConnectionKey(std::string key) {
  std::lock_guard<std::mutex> lock(KeyLock());
  KeyValue() = std::move(key);
}

std::string GetConnectionKey() {
  std::lock_guard<std::mutex> lock(KeyLock());
  // The copy is made before the lock is released, so a later SetConnectionKey cannot change it.
  return KeyValue();
}

std::array<uint8_t, kChallengeAnswerSize> AnswerChallenge(std::string_view key,
                                                          const uint8_t* challenge, size_t size) {
  std::array<uint8_t, kChallengeAnswerSize> digest{};
  unsigned int digest_len = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), challenge, size, digest.data(),
       &digest_len);
  return digest;
}

}  // namespace network::base
