#include "properties/PasswordDigest.h"

#include "os/Md5.h"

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
