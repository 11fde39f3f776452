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
  EXPECT_EQ(Crc32Update(Crc32Update(0, text.data(), 333), text.data() + 333, text.size() - 333),
            whole);
}

}  // namespace
}  // namespace network::transport
