/*
 * Checks Pbkdf2HmacSha1 in three ways: against fixed vectors, against OpenSSL's own derivation for
 * the same input, and with arguments it must refuse. Both comparisons go through Derive, which
 * returns lowercase hex so that a mismatch prints readably.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "Pbkdf2Sha1.h"
#include "crypto/Encoding.h"

namespace {

std::string Derive(const std::string& passphrase, const std::string& salt, int rounds,
                   size_t length) {
  std::string out(length, '\0');
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns a string.
  EXPECT_TRUE(storage_keys::Pbkdf2HmacSha1(
      passphrase, reinterpret_cast<const unsigned char*>(salt.data()), salt.size(), rounds,
      reinterpret_cast<unsigned char*>(out.data()), out.size()));
  return crypto::HexEncode(out, crypto::HexCase::kLower);
}

TEST(Pbkdf2HmacSha1, GivesThePublishedTestVectors) {
  struct Case {
    std::string passphrase, salt;
    int rounds;
    size_t length;
    const char* hex;
  };
  // SHA-1 gives 20 bytes a block, so the 25-byte case needs a second block cut to 5. The last case
  // passes explicit lengths 9 and 5, since a plain literal would end at its embedded zero.
  const Case cases[] = {
      {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16,
       "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Derive(c.passphrase, c.salt, c.rounds, c.length), c.hex) << c.passphrase;
  }
}

// The stores' keys (64000 rounds, 32 bytes, 16-byte salt) and passphrases
// around the digest's block size, as the encryption library derives them.
TEST(Pbkdf2HmacSha1, MatchesTheLibraryDerivation) {
  const std::string salt16 = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\xff";
  struct Case {
    std::string passphrase;
    int rounds;
    size_t length;
  };
  // HMAC-SHA1 hashes a key longer than 64 bytes first, hence the sizes 63, 64 and 65. The output
  // lengths cut blocks at different places: 1 uses part of one block, 48 is 20 + 20 + 8, and 61
  // takes a single byte of a fourth.
  const std::vector<Case> cases = {
      {"3B7E19C4-A05D-2F86-e41b-93C70D6A52F8", 64000, 32},
      {"", 3, 32},
      {std::string(63, 'a'), 5, 32},
      {std::string(64, 'b'), 5, 32},
      {std::string(65, 'c'), 5, 32},
      {std::string(200, 'd'), 5, 48},
      {"\xE5\xAF\x86\xE7\xA0\x81", 7, 1},
      {"key", 1, 61},
  };
  for (const Case& c : cases) {
    std::string expected(c.length, '\0');
    // ASSERT stops here because without OpenSSL's result there is nothing to compare with.
    ASSERT_EQ(PKCS5_PBKDF2_HMAC_SHA1(c.passphrase.data(), static_cast<int>(c.passphrase.size()),
                                     reinterpret_cast<const unsigned char*>(salt16.data()),
                                     static_cast<int>(salt16.size()), c.rounds,
                                     static_cast<int>(c.length),
                                     reinterpret_cast<unsigned char*>(expected.data())),
              1);
    EXPECT_EQ(Derive(c.passphrase, salt16, c.rounds, c.length),
              crypto::HexEncode(expected, crypto::HexCase::kLower))
        << c.passphrase.size() << " bytes, " << c.rounds << " rounds";
  }
}

TEST(Pbkdf2HmacSha1, RefusesNoRoundsAndMissingBuffers) {
  unsigned char out[20];
  const unsigned char salt[4] = {1, 2, 3, 4};
  EXPECT_FALSE(storage_keys::Pbkdf2HmacSha1("p", salt, sizeof salt, 0, out, sizeof out));
  EXPECT_FALSE(storage_keys::Pbkdf2HmacSha1("p", nullptr, 4, 1, out, sizeof out));
  EXPECT_FALSE(storage_keys::Pbkdf2HmacSha1("p", salt, sizeof salt, 1, nullptr, sizeof out));
  // A null salt is accepted only with length 0; the same pointer with length 4 is refused above.
  EXPECT_TRUE(storage_keys::Pbkdf2HmacSha1("p", nullptr, 0, 1, out, sizeof out));
}

}  // namespace
