#include "properties/PasswordDigest.h"

#include <cryptopp/sha.h>

#include <array>
#include <cstdio>
#include <utility>

#include "os/CodePage.h"
#include "os/Md5.h"

std::string HashPasswordBytes(std::string_view codePageBytes) {
  CryptoPP::SHA256 sha;
  std::array<CryptoPP::byte, CryptoPP::SHA256::DIGESTSIZE> digest{};
  sha.Update(reinterpret_cast<const CryptoPP::byte*>(codePageBytes.data()), codePageBytes.size());
  sha.Final(digest.data());  // leaves the object ready for the next message
  for (size_t k = 0; k < digest.size() / 2; ++k) std::swap(digest[2 * k], digest[2 * k + 1]);
  sha.Update(digest.data(), digest.size());
  sha.Final(digest.data());

  std::string hex;
  hex.reserve(digest.size() * 2);
  for (CryptoPP::byte b : digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex.append(pair, 2);
  }
  return hex;
}

std::string HashPassword(std::string_view password) {
  return HashPasswordBytes(os::Utf8ToGbk(password));
}

namespace security {

void MD5::Update(const void* bytes, size_t length) {
  if (m_finalized || length == 0) return;
  // The texts hashed here are short (names of cached pictures): keep the
  // message and digest it whole.
  m_message.append(static_cast<const char*>(bytes), length);
}

void MD5::Final() {
  if (m_finalized) return;
  m_hex = os::Md5Hex(m_message);
  m_message.clear();
  m_finalized = true;
}

std::string MD5::ToHexString() {
  Final();
  return m_hex;
}

}  // namespace security
