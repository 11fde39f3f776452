// IQ ids: "uid" and eight lowercase hex digits. The number is a counter
// passed through a keyed 32-bit permutation (a four-round Feistel network
// with SHA-256 rounds under a random per-process key): ids never repeat
// before 2^32 requests, whatever thread asks, and an outsider who sees some
// ids cannot tell the next one.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "xmpp/ClientBase.h"

namespace gloox {
inline namespace quorvane {
namespace {

struct IdKey {
  unsigned char bytes[32];
  uint32_t start;
};

const IdKey& Key() {
  static const IdKey key = [] {
    IdKey k{};
    if (RAND_bytes(k.bytes, sizeof k.bytes) != 1 ||
        RAND_bytes(reinterpret_cast<unsigned char*>(&k.start), sizeof k.start) != 1) {
      // Without a random source the ids stay unique but become predictable.
      std::memset(&k, 0, sizeof k);
    }
    return k;
  }();
  return key;
}

uint16_t Round(const IdKey& key, int round, uint16_t half) {
  unsigned char input[sizeof key.bytes + 3];
  std::memcpy(input, key.bytes, sizeof key.bytes);
  input[sizeof key.bytes] = static_cast<unsigned char>(round);
  input[sizeof key.bytes + 1] = static_cast<unsigned char>(half >> 8);
  input[sizeof key.bytes + 2] = static_cast<unsigned char>(half & 0xFF);
  // Fetched once: an implicit fetch per digest cost more than the digest.
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE] = {};
  unsigned int length = 0;
  EVP_Digest(input, sizeof input, digest, &length, sha256 != nullptr ? sha256 : EVP_sha256(),
             nullptr);
  return static_cast<uint16_t>((digest[0] << 8) | digest[1]);
}

uint32_t Permute(uint32_t value) {
  const IdKey& key = Key();
  uint16_t left = static_cast<uint16_t>(value >> 16);
  uint16_t right = static_cast<uint16_t>(value & 0xFFFF);
  for (int round = 0; round < 4; ++round) {
    const uint16_t next = static_cast<uint16_t>(left ^ Round(key, round, right));
    left = right;
    right = next;
  }
  return (static_cast<uint32_t>(left) << 16) | right;
}

std::atomic<uint32_t> g_next_id{0};

}  // namespace

std::string ClientBase::getID() {
  const uint32_t number = Permute(Key().start + g_next_id.fetch_add(1));
  char text[16];
  std::snprintf(text, sizeof text, "uid%08x", number);
  return text;
}

}  // namespace quorvane
}  // namespace gloox
