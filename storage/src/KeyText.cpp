#include "KeyText.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "crypto/Encoding.h"

namespace storage_keys {
namespace {

// SQLCipher 3.x defaults: PBKDF2-HMAC-SHA1, 64000 rounds, 256-bit key, 16-byte
// salt at the start of the file.
constexpr int kKdfIterations = 64000;
constexpr size_t kKeyBytes = 32;
constexpr size_t kSaltBytes = 16;
// Derived keys kept at most; a process opens a handful of files.
constexpr size_t kCacheLimit = 256;

using Key = std::array<unsigned char, kKeyBytes>;
using Salt = std::array<unsigned char, kSaltBytes>;

std::string Hex(const unsigned char* bytes, size_t length) {
  return crypto::HexEncode(std::string_view(reinterpret_cast<const char*>(bytes), length),
                           crypto::HexCase::kUpper);
}

// The file's salt, or false when the file is missing or too short to hold one.
bool ReadSalt(const std::filesystem::path& path, Salt& salt) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  file.read(reinterpret_cast<char*>(salt.data()), static_cast<std::streamsize>(salt.size()));
  return file.gcount() == static_cast<std::streamsize>(salt.size());
}

class KeyCache {
 public:
  Key Derive(const std::string& passphrase, const Salt& salt) {
    // The cache is indexed by a hash of the passphrase, so it keeps no copy of it.
    std::string index(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size(),
           reinterpret_cast<unsigned char*>(index.data()));
    index.append(reinterpret_cast<const char*>(salt.data()), salt.size());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = keys_.find(index);
      if (found != keys_.end()) return found->second;
    }
    // Derived outside the lock: other files need not wait for this one.
    Key key{};
    if (PKCS5_PBKDF2_HMAC_SHA1(passphrase.data(), static_cast<int>(passphrase.size()), salt.data(),
                               static_cast<int>(salt.size()), kKdfIterations,
                               static_cast<int>(key.size()), key.data()) != 1) {
      throw std::runtime_error("key derivation failed");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (keys_.size() >= kCacheLimit) keys_.clear();
    keys_.emplace(std::move(index), key);
    return key;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Key> keys_;
};

KeyCache& Cache() {
  static KeyCache cache;
  return cache;
}

}  // namespace

bool IsRawKeyText(const std::string& key) {
  if (key.size() != kKeyBytes * 2 + 3 && key.size() != (kKeyBytes + kSaltBytes) * 2 + 3) {
    return false;
  }
  if ((key[0] != 'x' && key[0] != 'X') || key[1] != '\'' || key.back() != '\'') return false;
  for (size_t i = 2; i + 1 < key.size(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(key[i]))) return false;
  }
  return true;
}

RawKey RawKeyForFile(const std::filesystem::path& path, const std::string& passphrase) {
  RawKey raw;
  Salt salt{};
  if (!ReadSalt(path, salt)) {
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
      throw std::runtime_error("no random salt for a new database");
    }
    raw.freshSalt = true;
  }
  Key key = Cache().Derive(passphrase, salt);
  raw.text = "x'" + Hex(key.data(), key.size());
  if (raw.freshSalt) raw.text += Hex(salt.data(), salt.size());
  raw.text += "'";
  OPENSSL_cleanse(key.data(), key.size());
  return raw;
}

std::string WithFileSalt(const std::string& rawKeyText, const std::filesystem::path& path) {
  Salt salt{};
  if (rawKeyText.size() != kKeyBytes * 2 + 3 || !IsRawKeyText(rawKeyText) ||
      !ReadSalt(path, salt)) {
    return rawKeyText;
  }
  return rawKeyText.substr(0, rawKeyText.size() - 1) + Hex(salt.data(), salt.size()) + "'";
}

void Wipe(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

}  // namespace storage_keys
