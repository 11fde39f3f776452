#include "KeyText.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "Pbkdf2Sha1.h"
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

// The derived keys, each as a shared result: a derivation started ahead of
// time (Prepare) is waited for by the open that needs it instead of being
// done twice.
class KeyCache {
 public:
  Key Derive(const std::string& passphrase, const Salt& salt) {
    const std::string index = IndexOf(passphrase, salt);
    std::shared_future<Key> result;
    std::promise<Key> promise;
    bool ours = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = keys_.find(index);
      if (found != keys_.end()) {
        result = found->second;
      } else {
        if (keys_.size() >= kCacheLimit) keys_.clear();
        result = promise.get_future().share();
        keys_.emplace(index, result);
        ours = true;
      }
    }
    // Derived outside the lock: other files need not wait for this one.
    if (ours) {
      try {
        promise.set_value(Compute(passphrase, salt));
      } catch (...) {
        promise.set_exception(std::current_exception());
      }
    }
    return Wait(index, result);
  }

  // Starts the derivation on a worker thread unless the key is known or
  // being derived already.
  void Prepare(const std::string& passphrase, const Salt& salt) {
    std::string index = IndexOf(passphrase, salt);
    std::lock_guard<std::mutex> lock(mutex_);
    if (keys_.count(index) != 0) return;
    // Beyond a handful at once, the opens derive for themselves.
    if (workers_->running.load() >= kWorkerLimit) return;
    if (keys_.size() >= kCacheLimit) keys_.clear();
    auto promise = std::make_shared<std::promise<Key>>();
    keys_.emplace(index, promise->get_future().share());
    workers_->running.fetch_add(1);
    try {
      // Detached: the derivation touches nothing but its own copies, so it
      // may still run while the process ends, and nobody joins it (a forked
      // child could not: the thread is not there).
      std::thread([promise, workers = workers_, secret = std::string(passphrase), salt]() mutable {
        try {
          promise->set_value(Compute(secret, salt));
        } catch (...) {
          promise->set_exception(std::current_exception());
        }
        OPENSSL_cleanse(secret.data(), secret.size());
        workers->running.fetch_sub(1);
      }).detach();
    } catch (...) {
      // No thread: the open derives the key itself.
      workers_->running.fetch_sub(1);
      keys_.erase(index);
    }
  }

 private:
  // A process prepares a handful of files; more are derived where opened.
  static constexpr int kWorkerLimit = 16;

  // Shared with the workers, which may outlive the cache at exit.
  struct Workers {
    std::atomic<int> running{0};
  };

  // The cache is indexed by a hash of the passphrase, so it keeps no copy of it.
  static std::string IndexOf(const std::string& passphrase, const Salt& salt) {
    std::string index(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size(),
           reinterpret_cast<unsigned char*>(index.data()));
    index.append(reinterpret_cast<const char*>(salt.data()), salt.size());
    return index;
  }

  static Key Compute(const std::string& passphrase, const Salt& salt) {
    Key key{};
    if (!Pbkdf2HmacSha1(passphrase, salt.data(), salt.size(), kKdfIterations, key.data(),
                        key.size())) {
      throw std::runtime_error("key derivation failed");
    }
    return key;
  }

  Key Wait(const std::string& index, const std::shared_future<Key>& result) {
    try {
      return result.get();
    } catch (...) {
      // A failed derivation is not kept: the next open tries again.
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = keys_.find(index);
      if (found != keys_.end() &&
          found->second.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        keys_.erase(found);
      }
      throw;
    }
  }

  std::mutex mutex_;
  std::map<std::string, std::shared_future<Key>> keys_;
  std::shared_ptr<Workers> workers_ = std::make_shared<Workers>();
};

KeyCache& Cache() {
  static KeyCache cache;
  return cache;
}

// Salts chosen ahead of time for files that do not exist yet, so that the key
// prepared for such a file is the one its first open uses. Each is taken once.
class FreshSalts {
 public:
  // The salt chosen for `path` under `passphrase` before, else a new one.
  Salt Choose(const std::filesystem::path& path, const std::string& passphrase) {
    std::string digest = PassphraseDigest(passphrase);
    Salt salt = Random();
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = salts_.find(path.native());
    if (found != salts_.end() && found->second.passphraseDigest == digest) {
      return found->second.salt;
    }
    if (salts_.size() >= kCacheLimit) salts_.clear();
    salts_[path.native()] = Entry{std::move(digest), salt};
    return salt;
  }

  // The salt chosen for `path` under `passphrase`, else a new random one.
  Salt Take(const std::filesystem::path& path, const std::string& passphrase) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = salts_.find(path.native());
      if (found != salts_.end()) {
        const Entry entry = found->second;
        salts_.erase(found);
        if (entry.passphraseDigest == PassphraseDigest(passphrase)) return entry.salt;
      }
    }
    return Random();
  }

  // The file exists now: a salt chosen for it earlier is of no use.
  void Forget(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    salts_.erase(path.native());
  }

 private:
  struct Entry {
    std::string passphraseDigest;
    Salt salt;
  };

  static Salt Random() {
    Salt salt{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
      throw std::runtime_error("no random salt for a new database");
    }
    return salt;
  }

  static std::string PassphraseDigest(const std::string& passphrase) {
    std::string digest(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size(),
           reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
  }

  std::mutex mutex_;
  std::map<std::filesystem::path::string_type, Entry> salts_;
};

FreshSalts& PendingSalts() {
  static FreshSalts salts;
  return salts;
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
  if (ReadSalt(path, salt)) {
    PendingSalts().Forget(path);
  } else {
    salt = PendingSalts().Take(path, passphrase);
    raw.freshSalt = true;
  }
  Key key = Cache().Derive(passphrase, salt);
  raw.text = "x'" + Hex(key.data(), key.size());
  if (raw.freshSalt) raw.text += Hex(salt.data(), salt.size());
  raw.text += "'";
  OPENSSL_cleanse(key.data(), key.size());
  return raw;
}

void PrepareKeyForFile(const std::filesystem::path& path, const std::string& passphrase) {
  if (passphrase.empty() || IsRawKeyText(passphrase)) return;
  Salt salt{};
  if (!ReadSalt(path, salt)) salt = PendingSalts().Choose(path, passphrase);
  Cache().Prepare(passphrase, salt);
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
