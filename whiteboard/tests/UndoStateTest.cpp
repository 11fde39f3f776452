/*
 * Checks how colours become pixel values for RGB surfaces of several depths and for an 8-bit
 * palette surface, and that a new undo view has nothing to undo or redo. The palette test runs the
 * converter against a fake surface that counts its reads, which shows when a result came from
 * memory instead of the surface.
 */
#include <gtest/gtest.h>

#include "whiteboard/UndoState.h"

namespace {

TEST(UndoStateTest, ConvertersOfRgbSurfaces) {
  struct Case {
    int bits;
    uint32_t white, red, grey;
  };
  // Grey 128 shows the bits dropped per channel: 128 >> 3 is 16 in five bits, and 128 >> 2 is 32
  // in the six green bits of the 16-bit layout.
  const Case cases[] = {{15, 0x7FFF, 0x7C00, (16u << 10) | (16u << 5) | 16u},
                        {16, 0xFFFF, 0xF800, (16u << 11) | (32u << 5) | 16u},
                        {24, 0xFFFFFF, 0xFF0000, 0x808080},
                        {32, 0xFFFFFF, 0xFF0000, 0x808080}};
  for (const Case& c : cases) {
    auto converter = MakeClrConverter({.rgb = true, .rgbBitCount = c.bits}, nullptr);
    ASSERT_TRUE(converter) << c.bits;
    EXPECT_EQ(converter->Convert(255, 255, 255), c.white) << c.bits;
    EXPECT_EQ(converter->Convert(255, 0, 0), c.red) << c.bits;
    EXPECT_EQ(converter->Convert(128, 128, 128), c.grey) << c.bits;
  }
  // Depths 0 and 8 without a palette, or a format with no flag set, give a null converter.
  EXPECT_EQ(MakeClrConverter({.rgb = true, .rgbBitCount = 0}, nullptr), nullptr);
  EXPECT_EQ(MakeClrConverter({.rgb = true, .rgbBitCount = 8}, nullptr), nullptr);
  EXPECT_EQ(MakeClrConverter({}, nullptr), nullptr);
}

// A palette surface of one word whose pixel (0, 0) holds a palette index.
struct FakeSurface : PaletteSurface {
  uint32_t pixel = 0x00112233;
  int reads = 0;
  bool lockFails = false;
  uint32_t GetPixel00() override { return pixel; }
  void SetPixel00(uint32_t colorref) override { pixel = colorref; }
  std::optional<uint32_t> ReadFirstWord() override {
    ++reads;
    if (lockFails) return std::nullopt;
    // The upper bits are filled with noise, so the converter must keep only the low 8 bits of the
    // word to get 0x42.
    return 0xABCD0000u | (pixel & 0xFF);  // the index: the red byte
  }
  int BitCount() const override { return 8; }
};

TEST(UndoStateTest, PaletteMatchingTouchesTheSurfaceOncePerColour) {
  auto surface = std::make_shared<FakeSurface>();
  auto converter = MakeClrConverter({.palette8 = true}, surface);
  ASSERT_TRUE(converter);
  EXPECT_EQ(converter->Convert(0x42, 1, 2), 0x42u);
  EXPECT_EQ(converter->Convert(0x42, 1, 2), 0x42u);
  EXPECT_EQ(surface->reads, 1);
  EXPECT_EQ(surface->pixel, 0x00112233u);  // the kept pixel is put back
  // The colour must be a new one, since a remembered colour would never reach the failing lock;
  // the failure then shows as all bits set.
  surface->lockFails = true;
  EXPECT_EQ(converter->Convert(7, 7, 7), 0xFFFFFFFFu);
}

struct View : CUndo {
  void Serialize(CArchive&) override {}
  void ResetContents() override {}
};

TEST(UndoStateTest, UndoListsStayEmpty) {
  View view;
  EXPECT_FALSE(view.CanUndo());
  EXPECT_FALSE(view.CanRedo());
}

}  // namespace
