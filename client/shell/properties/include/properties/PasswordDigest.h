// The password digest that the login sends and the saved logins keep (made
// in platform/os, so tools need not link the shell), and the MD5 helper that
// names cached avatar pictures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "os/PasswordDigest.h"

// The digest under the names the shell's callers use.
using os::HashPassword;
using os::HashPasswordBytes;

namespace security {

// MD5 (RFC 1321) of one message: construct, Update any number of times, then
// ToHexString. Not reset for a second message. One thread at a time. The
// object holds only the running state (chaining words, bit count, one
// partial block), so its size does not grow with the message.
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
  static constexpr size_t kBlockBytes = 64;
  void Transform(const uint8_t* block);

  std::array<uint32_t, 4> m_state{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
  uint64_t m_bitCount = 0;
  std::array<uint8_t, kBlockBytes> m_buffer{};
  std::string m_hex;
  bool m_finalized = false;
};

}  // namespace security
