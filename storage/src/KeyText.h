// Turns a database passphrase into the raw key text SQLCipher accepts.
//
// SQLCipher 3 derives the page key from a passphrase with PBKDF2 on every
// open (64000 rounds of HMAC-SHA1 over the file's 16-byte salt), which costs
// tens of milliseconds, and the stores open their files per use. The same
// derivation is done here once per passphrase and file salt and kept for the
// life of the process; SQLCipher then gets the raw key x'<key>' (or, for a
// new file, x'<key><salt>' with a fresh salt) and skips its own derivation.
// The file is the same as if SQLCipher had derived the key itself, so the
// sqlcipher command line opens it with the passphrase.
//
// Thread-safe: the cache has its own lock; prepared keys are derived on
// worker threads of their own.
#pragma once

#include <filesystem>
#include <string>

namespace storage_keys {

struct RawKey {
  std::string text;        // the x'…' text for sqlite3_key
  bool freshSalt = false;  // the file had no salt yet; a new one was chosen
};

// True for texts already in the raw form x'<64 hex>' or x'<96 hex>'.
bool IsRawKeyText(const std::string& key);

// The raw key for `passphrase` on the file at `path`. Throws std::runtime_error
// when the random salt of a new file cannot be made.
RawKey RawKeyForFile(const std::filesystem::path& path, const std::string& passphrase);

// Starts deriving the key for `passphrase` on the file at `path` on a worker
// thread, so that a later RawKeyForFile for them waits for that derivation
// (or finds it done) instead of deriving on its own thread. For a file that
// does not exist yet, the salt is chosen now and its first RawKeyForFile
// takes it. Nothing happens for an empty or raw key text. Throws
// std::runtime_error when no random salt can be made.
void PrepareKeyForFile(const std::filesystem::path& path, const std::string& passphrase);

// `rawKeyText` (the x'<64 hex>' form) with the salt of the file at `path`
// appended, so a copy of that file under this key keeps the salt (and so
// stays readable with the passphrase). Unchanged for other forms or when the
// file has no salt.
std::string WithFileSalt(const std::string& rawKeyText, const std::filesystem::path& path);

// Overwrites a key text before it is released.
void Wipe(std::string& text);

}  // namespace storage_keys
