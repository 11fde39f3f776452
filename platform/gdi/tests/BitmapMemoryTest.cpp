// A bitmap over memory its maker provides (a window's shared-memory
// snapshot): drawing lands in that memory, and the memory is given back
// exactly once, also when the bitmap cannot be made.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "gdi/DC.h"

using namespace gdi;

TEST(BitmapMemory, DrawingLandsInTheGivenMemoryWhichIsReleasedOnceWhenTheBitmapGoes) {
  std::vector<uint32_t> pixels(40 * 30, 0);
  int released = 0;
  {
    Bitmap moved;
    {
      Bitmap b = Bitmap::OverMemory(40, 30, reinterpret_cast<uint8_t*>(pixels.data()),
                                    [&] { ++released; });
      ASSERT_FALSE(b.IsNull());
      EXPECT_EQ(b.Stride(), 40 * 4);
      DC dc(&b);
      dc.FillSolidRect(RECT{10, 5, 20, 8}, RGB(0x11, 0x22, 0x33));
      EXPECT_EQ(b.Data(), reinterpret_cast<uint8_t*>(pixels.data()));
      moved = std::move(b);
    }
    EXPECT_EQ(released, 0);  // the moved-to bitmap still uses it
    EXPECT_EQ(pixels[6 * 40 + 12], 0xFF112233u);
    EXPECT_EQ(pixels[6 * 40 + 9], 0u);
    EXPECT_EQ(moved.GetPixel(19, 7), 0xFF112233u);
  }
  EXPECT_EQ(released, 1);

  // No memory or no size: a null bitmap, and the release has run.
  for (auto [w, h, memory] :
       {std::tuple{0, 10, true}, std::tuple{10, -1, true}, std::tuple{10, 10, false}}) {
    released = 0;
    Bitmap b = Bitmap::OverMemory(
        w, h, memory ? reinterpret_cast<uint8_t*>(pixels.data()) : nullptr, [&] { ++released; });
    EXPECT_TRUE(b.IsNull());
    EXPECT_EQ(released, 1);
  }
}
