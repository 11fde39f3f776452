/*
 * Computes MD5 digests through OpenSSL, as 16 raw bytes or as hex text, and throws when OpenSSL
 * reports a failure, so a caller never receives a digest that was not computed.
 */
#include "os/Md5.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "crypto/Encoding.h"

namespace os {

std::array<uint8_t, 16> Md5(std::string_view bytes) {
  std::array<uint8_t, 16> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 ||
      length != digest.size()) {
    throw std::runtime_error("MD5 digest failed");
  }
  return digest;
}

std::string Md5Hex(std::string_view bytes) {
  const std::array<uint8_t, 16> digest = Md5(bytes);
  return crypto::HexEncode(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace os
