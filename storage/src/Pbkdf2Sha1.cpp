#include "Pbkdf2Sha1.h"

// The one-block SHA-1 functions are what makes the rounds cheap; OpenSSL 3
// keeps them, marked as superseded by its provider interface.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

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

// One output block: the XOR of the rounds' digests over the salt and the
// block's index.
void DeriveBlock(const KeyedSha1& mac, const unsigned char* salt, size_t saltLength, int rounds,
                 uint32_t blockIndex, Digest& result) {
  const unsigned char index[4] = {
      static_cast<unsigned char>(blockIndex >> 24), static_cast<unsigned char>(blockIndex >> 16),
      static_cast<unsigned char>(blockIndex >> 8), static_cast<unsigned char>(blockIndex)};
  // Summed in locals: the blocks' results share a cache line, which two
  // threads writing every round would pass back and forth.
  Digest u;
  mac.Mac(salt, saltLength, index, sizeof index, u);
  Digest t = u;
  for (int round = 1; round < rounds; ++round) {
    mac.Mac(u.data(), u.size(), nullptr, 0, u);
    for (size_t i = 0; i < kDigestBytes; ++i) t[i] ^= u[i];
  }
  result = t;
  OPENSSL_cleanse(u.data(), u.size());
  OPENSSL_cleanse(t.data(), t.size());
}

}  // namespace

bool Pbkdf2HmacSha1(std::string_view passphrase, const unsigned char* salt, size_t saltLength,
                    int rounds, unsigned char* out, size_t outLength) {
  if (rounds < 1 || (salt == nullptr && saltLength != 0) || out == nullptr) return false;
  const KeyedSha1 mac(passphrase);
  const size_t blocks = (outLength + kDigestBytes - 1) / kDigestBytes;
  std::vector<Digest> digests(blocks);
  // The blocks do not depend on each other: a database key (two blocks)
  // takes the time of one when the later blocks run on threads of their own.
  // Without a thread a block is derived here.
  std::vector<std::thread> helpers;
  for (size_t block = 1; block < blocks; ++block) {
    try {
      helpers.emplace_back(DeriveBlock, std::cref(mac), salt, saltLength, rounds,
                           static_cast<uint32_t>(block + 1), std::ref(digests[block]));
    } catch (const std::system_error&) {
      DeriveBlock(mac, salt, saltLength, rounds, static_cast<uint32_t>(block + 1), digests[block]);
    }
  }
  if (blocks > 0) DeriveBlock(mac, salt, saltLength, rounds, 1, digests[0]);
  for (std::thread& helper : helpers) helper.join();
  for (size_t block = 0, done = 0; block < blocks; ++block) {
    const size_t take = std::min(kDigestBytes, outLength - done);
    std::copy_n(digests[block].begin(), take, out + done);
    done += take;
    OPENSSL_cleanse(digests[block].data(), digests[block].size());
  }
  return true;
}

}  // namespace storage_keys
