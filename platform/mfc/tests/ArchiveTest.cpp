// The archive encoding: values, counts and string lengths in their long
// forms, narrow and wide strings, and archives that end early.
#include <gtest/gtest.h>

#include <functional>

#include "mfc/Archive.h"

namespace {

// Collects what `write` stores. A CArchive made from a vector pointer stores, and one made from a
// span loads.
std::vector<uint8_t> Stored(const std::function<void(CArchive&)>& write) {
  std::vector<uint8_t> bytes;
  CArchive ar(&bytes);
  write(ar);
  return bytes;
}

TEST(ArchiveTest, ValuesAreLittleEndianWithoutPadding) {
  const auto bytes =
      Stored([](CArchive& ar) { ar << uint8_t(1) << int32_t(-2) << uint16_t(0x0304) << 1.0f; });
  // By field: 1; then -2 as FE FF FF FF; then 0x0304 as 04 03; then 1.0f, whose bits are
  // 0x3F800000, as 00 00 80 3F.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 0, 0, 0x80, 0x3F}));
  CArchive in{std::span<const uint8_t>(bytes)};
  uint8_t a = 0;
  int32_t b = 0;
  uint16_t c = 0;
  float d = 0;
  in >> a >> b >> c >> d;
  EXPECT_EQ(b, -2);
  EXPECT_EQ(d, 1.0f);
  EXPECT_EQ(in.Remaining(), 0u);
  // Nothing remains after the four values, so even one more byte must throw.
  EXPECT_THROW(in >> a, CArchiveException);
}

TEST(ArchiveTest, CountForms) {
  struct Case {
    uint32_t count;
    std::vector<uint8_t> bytes;
  };
  // Two bytes hold counts up to 0xFFFE. FF FF announces a four-byte count, so 0xFFFF itself needs
  // the long form. 70000 is 0x11170, stored as 70 11 01 00.
  const Case cases[] = {{0, {0, 0}},
                        {0xFFFE, {0xFE, 0xFF}},
                        {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
                        {70000, {0xFF, 0xFF, 0x70, 0x11, 1, 0}}};
  for (const Case& c : cases) {
    const auto bytes = Stored([&](CArchive& ar) { ar.WriteCount(c.count); });
    EXPECT_EQ(bytes, c.bytes) << c.count;
    CArchive in{std::span<const uint8_t>(bytes)};
    EXPECT_EQ(in.ReadCount(), c.count);
  }
}

TEST(ArchiveTest, StringLengthForms) {
  struct Case {
    size_t length;
    std::vector<uint8_t> prefix;
  };
  // One byte holds lengths up to 254, FF brings in two bytes and FF FF FF four. 0xFFFE skips the
  // two-byte form because FF FE FF is the mark of a wide string.
  const Case cases[] = {{0, {0}},
                        {254, {254}},
                        {255, {0xFF, 0xFF, 0}},
                        {0xFFFD, {0xFF, 0xFD, 0xFF}},
                        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0, 0}},
                        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 1, 0}}};
  for (const Case& c : cases) {
    const std::string text(c.length, 'q');
    const auto bytes = Stored([&](CArchive& ar) { ar.WriteString(text); });
    // An assertion, because std::equal below reads as many bytes as the prefix has.
    ASSERT_EQ(bytes.size(), c.prefix.size() + c.length) << c.length;
    EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin())) << c.length;
    CArchive in{std::span<const uint8_t>(bytes)};
    const CArchiveString read = in.ReadString();
    EXPECT_FALSE(read.wide);
    EXPECT_EQ(read.narrow, text);
  }
}

TEST(ArchiveTest, WideStringsAreFlagged) {
  const auto bytes = Stored([](CArchive& ar) { ar.WriteWideString(u"A\u4E2D"); });
  // After the FF FE FF mark, the length 2 counts 16-bit units, not bytes; each unit then follows
  // low byte first, so 0x4E2D is 2D 4E.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFF, 0xFE, 0xFF, 2, 'A', 0, 0x2D, 0x4E}));
  CArchive in{std::span<const uint8_t>(bytes)};
  const CArchiveString read = in.ReadString();
  EXPECT_TRUE(read.wide);
  EXPECT_EQ(read.units, u"A\u4E2D");
}

TEST(ArchiveTest, LengthsBeyondTheBytesThrowBeforeAllocating) {
  // In turn: five characters promised and two present; a four-byte length of 0x7FFFFFFF with
  // nothing after it; three wide units, six bytes, with only two there; and an archive that ends
  // inside its length.
  const std::vector<std::vector<uint8_t>> cases = {
      {5, 'a', 'b'},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
      {0xFF, 0xFE, 0xFF, 3, 'a', 0},
      {0xFF},
  };
  for (const auto& bytes : cases) {
    CArchive in{std::span<const uint8_t>(bytes)};
    EXPECT_THROW(in.ReadString(), CArchiveException);
  }
  std::vector<uint8_t> out;
  CArchive store(&out);
  uint32_t value = 0;
  // Using an archive in the wrong direction throws as well, both reading from a storing one and
  // writing to a loading one.
  EXPECT_THROW(store >> value, CArchiveException);
  CArchive load{std::span<const uint8_t>(out)};
  EXPECT_THROW(load << value, CArchiveException);
}

}  // namespace
