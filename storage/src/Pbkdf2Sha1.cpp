#include "Pbkdf2Sha1.h"

// The one-block SHA-1 functions are what makes the rounds cheap; OpenSSL 3
// keeps them, marked as superseded by its provider interface.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>

namespace storage_keys {
namespace {

constexpr size_t kBlockBytes = SHA_CBLOCK;          // 64
constexpr size_t kDigestBytes = SHA_DIGEST_LENGTH;  // 20
constexpr unsigned char kInnerPad = 0x36;
constexpr unsigned char kOuterPad = 0x5C;

using Digest = std::array<unsigned char, kDigestBytes>;

// HMAC-SHA1 with the key's inner and outer states made once.
class KeyedSha1 {
 public:
  explicit KeyedSha1(std::string_view key) {
    std::array<unsigned char, kBlockBytes> block{};
    if (key.size() > kBlockBytes) {
      SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), block.data());
    } else {
      std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<unsigned char, kBlockBytes> pad{};
    for (size_t i = 0; i < kBlockBytes; ++i) pad[i] = block[i] ^ kInnerPad;
    SHA1_Init(&inner_);
    SHA1_Update(&inner_, pad.data(), pad.size());
    for (size_t i = 0; i < kBlockBytes; ++i) pad[i] = block[i] ^ kOuterPad;
    SHA1_Init(&outer_);
    SHA1_Update(&outer_, pad.data(), pad.size());
    OPENSSL_cleanse(block.data(), block.size());
    OPENSSL_cleanse(pad.data(), pad.size());
  }
  ~KeyedSha1() {
    OPENSSL_cleanse(&inner_, sizeof inner_);
    OPENSSL_cleanse(&outer_, sizeof outer_);
  }
  KeyedSha1(const KeyedSha1&) = delete;
  KeyedSha1& operator=(const KeyedSha1&) = delete;

  // HMAC of the two pieces one after the other.
  void Mac(const unsigned char* first, size_t firstLength, const unsigned char* second,
           size_t secondLength, Digest& out) const {
    SHA_CTX context = inner_;
    SHA1_Update(&context, first, firstLength);
    if (secondLength != 0) SHA1_Update(&context, second, secondLength);
    Digest innerDigest;
    SHA1_Final(innerDigest.data(), &context);
    context = outer_;
    SHA1_Update(&context, innerDigest.data(), innerDigest.size());
    SHA1_Final(out.data(), &context);
    OPENSSL_cleanse(&context, sizeof context);
  }

 private:
  SHA_CTX inner_;
  SHA_CTX outer_;
};

}  // namespace

bool Pbkdf2HmacSha1(std::string_view passphrase, const unsigned char* salt, size_t saltLength,
                    int rounds, unsigned char* out, size_t outLength) {
  if (rounds < 1 || (salt == nullptr && saltLength != 0) || out == nullptr) return false;
  const KeyedSha1 mac(passphrase);
  Digest u;
  Digest t;
  size_t done = 0;
  for (uint32_t blockIndex = 1; done < outLength; ++blockIndex) {
    const unsigned char index[4] = {
        static_cast<unsigned char>(blockIndex >> 24), static_cast<unsigned char>(blockIndex >> 16),
        static_cast<unsigned char>(blockIndex >> 8), static_cast<unsigned char>(blockIndex)};
    mac.Mac(salt, saltLength, index, sizeof index, u);
    t = u;
    for (int round = 1; round < rounds; ++round) {
      mac.Mac(u.data(), u.size(), nullptr, 0, u);
      for (size_t i = 0; i < kDigestBytes; ++i) t[i] ^= u[i];
    }
    const size_t take = std::min(kDigestBytes, outLength - done);
    std::copy_n(t.begin(), take, out + done);
    done += take;
  }
  OPENSSL_cleanse(u.data(), u.size());
  OPENSSL_cleanse(t.data(), t.size());
  return true;
}

}  // namespace storage_keys
