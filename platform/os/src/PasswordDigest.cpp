/*
 * Turns a password into hex text by converting it from UTF-8 to GBK, hashing with SHA-256,
 * swapping neighbouring bytes and hashing again. The steps and their order define the result:
 * changing one gives a different hash for the same password.
 */
#include "os/PasswordDigest.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>
#include <utility>

#include "crypto/Encoding.h"
#include "os/CodePage.h"

namespace os {

namespace {

using Sha256 = std::array<unsigned char, 32>;

Sha256 Sha256Of(const unsigned char* bytes, size_t length) {
  Sha256 digest{};
  unsigned int digest_length = 0;
  if (EVP_Digest(bytes, length, digest.data(), &digest_length, EVP_sha256(), nullptr) != 1 ||
      digest_length != digest.size()) {
    throw std::runtime_error("SHA-256 digest failed");
  }
  return digest;
}

}  // namespace

std::string HashPasswordBytes(std::string_view codePageBytes) {
  Sha256 first =
      Sha256Of(reinterpret_cast<const unsigned char*>(codePageBytes.data()), codePageBytes.size());
  // Bytes 01 02 03 04 become 02 01 04 03; the 16 swaps cover all 32 bytes.
  for (size_t k = 0; k < first.size() / 2; ++k) std::swap(first[2 * k], first[2 * k + 1]);
  const Sha256 second = Sha256Of(first.data(), first.size());
  return crypto::HexEncode(
      std::string_view(reinterpret_cast<const char*>(second.data()), second.size()));
}

std::string HashPassword(std::string_view password) {
  return HashPasswordBytes(Utf8ToGbk(password));
}

}  // namespace os
