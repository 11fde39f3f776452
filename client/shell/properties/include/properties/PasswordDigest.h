// The password digest that the login sends and the saved logins keep, and the
// MD5 helper that names cached avatar pictures.
//
// The digest is a contract with the server: SHA-256 of the password's bytes
// in the GBK code page (the bytes Windows clients hash), every pair of digest
// bytes swapped, SHA-256 of those 32 bytes, as 64 lowercase hex digits.
// Thread-safe; no state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// `password` is UTF-8 as the window gives it. Throws os::CodePageError when
// it holds a character GBK cannot represent (CheckPasswordInput refuses such
// passwords before a digest is asked for).
std::string HashPassword(std::string_view password);

// The same digest over bytes already in the code page.
std::string HashPasswordBytes(std::string_view codePageBytes);

namespace security {

// MD5 (RFC 1321) of one message: construct, Update any number of times, then
// ToHexString. Not reset for a second message. One thread at a time.
class MD5 {
 public:
  MD5() = default;
  virtual ~MD5() = default;

  void Update(const void* bytes, size_t length);
  // Completes the digest; later calls do nothing.
  void Final();
  // 32 lowercase hex digits; completes the digest first when needed.
  std::string ToHexString();

 private:
  std::string m_message;
  std::string m_hex;
  bool m_finalized = false;
};

}  // namespace security
