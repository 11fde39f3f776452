/*
 * Checks Crc32Update against one known value and against zlib's crc32, in one call and with a
 * running value carried from piece to piece.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "net/transport/Crc32.h"

namespace network::transport {
namespace {

TEST(Crc32, MatchesZlibAndContinuesAcrossPieces) {
  EXPECT_EQ(Crc32Update(0, "abc", 3), 0x352441C2u);
  EXPECT_EQ(Crc32Update(0, "", 0), 0u);
  std::string text;
  for (int i = 0; i < 1000; ++i) text.push_back(static_cast<char>(i * 7));
  const uint32_t whole = Crc32Update(0, text.data(), text.size());
  EXPECT_EQ(whole, crc32(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
  // The first call's result seeds the second, so 333 and then 667 bytes must give the value of all
  // 1000.
  EXPECT_EQ(Crc32Update(Crc32Update(0, text.data(), 333), text.data() + 333, text.size() - 333),
            whole);
  // Every length up to a few folding blocks, from every alignment, and a
  // datagram-sized buffer: the same value as zlib's.
  std::string big(70000, '\0');
  // i * 131 alone repeats every 256 bytes; adding i >> 8 makes each block differ from the one
  // before it, so mixed-up blocks show.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 8));
  for (size_t start = 0; start < 16; ++start) {
    for (size_t length = 0; length < 300; ++length) {
      const auto* at = reinterpret_cast<const Bytef*>(big.data() + start);
      ASSERT_EQ(Crc32Update(0x12345678u, at, length),
                crc32(0x12345678u, at, static_cast<uInt>(length)))
          << start << " " << length;
    }
  }
  EXPECT_EQ(Crc32Update(0, big.data(), big.size()),
            crc32(0, reinterpret_cast<const Bytef*>(big.data()), static_cast<uInt>(big.size())));
}

}  // namespace
}  // namespace network::transport
