// PBKDF2 with HMAC-SHA1, the derivation SQLCipher 3 applies to a passphrase.
//
// The library call allocates and copies digest contexts twice per round;
// here the keyed inner and outer states are computed once and each round
// continues a plain copy of them, which gives the same bytes several times
// faster (the client derives two keys before its login window shows), and
// the output blocks are derived side by side.
#pragma once

#include <cstddef>
#include <string_view>

namespace storage_keys {

// Fills `out` (`outLength` bytes) with PBKDF2-HMAC-SHA1 of `passphrase` over
// `salt` with `rounds` rounds (at least 1). Returns false when it cannot.
bool Pbkdf2HmacSha1(std::string_view passphrase, const unsigned char* salt, size_t saltLength,
                    int rounds, unsigned char* out, size_t outLength);

}  // namespace storage_keys
