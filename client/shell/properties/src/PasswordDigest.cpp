/*
 * Computes an MD5 digest over data given in pieces and returns it as 32 lower-case hexadecimal
 * digits. Update collects bytes into blocks, Transform folds each full block into the four state
 * words, and Final pads the rest and formats the result. Once Final has run, further data is
 * ignored, so an object serves for one digest.
 */
#include "properties/PasswordDigest.h"

#include <algorithm>
#include <cstring>

namespace security {

namespace {

// Per-step shift amounts and sine-derived constants of RFC 1321.
constexpr uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// bits must lie between 1 and 31, since a shift by 32 is undefined; the table's amounts run from 4
// to 23.
uint32_t RotateLeft(uint32_t value, uint32_t bits) {
  return (value << bits) | (value >> (32 - bits));
}

}  // namespace

void MD5::Transform(const uint8_t* block) {
  uint32_t words[16];
  for (size_t i = 0; i < 16; ++i) {
    // Bytes are joined low byte first whatever the host's byte order: 01 02 03 04 becomes
    // 0x04030201.
    words[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
               static_cast<uint32_t>(block[4 * i + 2]) << 16 |
               static_cast<uint32_t>(block[4 * i + 3]) << 24;
  }
  uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
  for (uint32_t step = 0; step < 64; ++step) {
    uint32_t mix, index;
    // Each group of 16 steps has its own mixing function and its own order of reading the words;
    // step 17, for example, reads word (5 * 17 + 1) % 16 = 6.
    if (step < 16) {
      mix = (b & c) | (~b & d);
      index = step;
    } else if (step < 32) {
      mix = (d & b) | (~d & c);
      index = (5 * step + 1) % 16;
    } else if (step < 48) {
      mix = b ^ c ^ d;
      index = (3 * step + 5) % 16;
    } else {
      mix = c ^ (b | ~d);
      index = (7 * step) % 16;
    }
    const uint32_t next = d;
    d = c;
    c = b;
    // a and mix still hold values from before the registers moved, which the algorithm requires.
    b = b + RotateLeft(a + mix + kSine[step] + words[index], kShift[step]);
    a = next;
  }
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}

void MD5::Update(const void* bytes, size_t length) {
  if (m_finalized || length == 0) return;
  const auto* in = static_cast<const uint8_t*>(bytes);
  // Must be worked out before the count grows: after 70 bytes, 6 are waiting in the buffer.
  size_t filled = static_cast<size_t>((m_bitCount / 8) % kBlockBytes);
  m_bitCount += static_cast<uint64_t>(length) * 8;
  if (filled > 0) {
    const size_t take = std::min(length, kBlockBytes - filled);
    std::memcpy(m_buffer.data() + filled, in, take);
    in += take;
    length -= take;
    filled += take;
    // The block is still not full, so its bytes wait for the next call.
    if (filled < kBlockBytes) return;
    Transform(m_buffer.data());
  }
  for (; length >= kBlockBytes; in += kBlockBytes, length -= kBlockBytes) Transform(in);
  if (length > 0) std::memcpy(m_buffer.data(), in, length);
}

void MD5::Final() {
  if (m_finalized) return;
  // Saved first, because the Update call below adds the padding to m_bitCount as well.
  const uint64_t bits = m_bitCount;
  // One 0x80 byte, zeros up to 56 modulo 64, then the bit count little-endian.
  uint8_t padding[kBlockBytes + 8] = {0x80};
  const size_t filled = static_cast<size_t>((bits / 8) % kBlockBytes);
  // With 3 bytes waiting, 53 bytes of padding and 8 of count fill one block. With 60 waiting the
  // count no longer fits, so 60 + 60 + 8 = 128 fills two.
  const size_t pad = filled < 56 ? 56 - filled : 120 - filled;
  for (size_t i = 0; i < 8; ++i) padding[pad + i] = static_cast<uint8_t>(bits >> (8 * i));
  Update(padding, pad + 8);
  static constexpr char kDigits[] = "0123456789abcdef";
  m_hex.clear();
  for (uint32_t word : m_state) {
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<uint8_t>(word >> (8 * i));
      m_hex.push_back(kDigits[byte >> 4]);
      m_hex.push_back(kDigits[byte & 0x0F]);
    }
  }
  // Set last: Update ignores input once this is true and would drop the padding.
  m_finalized = true;
}

std::string MD5::ToHexString() {
  Final();
  return m_hex;
}

}  // namespace security
