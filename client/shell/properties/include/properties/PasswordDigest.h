// The password digest that the login sends and the saved logins keep (made
// in platform/os, so tools need not link the shell), and the MD5 helper that
// names cached avatar pictures.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "os/PasswordDigest.h"

// The digest under the names the shell's callers use.
using os::HashPassword;
using os::HashPasswordBytes;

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
