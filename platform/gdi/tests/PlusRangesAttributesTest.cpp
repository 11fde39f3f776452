// Where the measured character ranges of a text lie (beside what DrawString
// puts on the surface), and pictures drawn through colour matrices and
// colour keys.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "gdi/Plus.h"

namespace gp = gdi::plus;

namespace {

// One font serves both measuring and drawing, so widths and pixels can be compared. Its size is in
// pixels and so does not depend on the surface's resolution.
const gp::Font& TestFont() {
  static const gp::Font font("Arial", 14, gp::FontStyleRegular, gp::UnitPixel);
  return font;
}

// The bitmap exists only to give Graphics a surface. The empty box sets no wrapping limit, so the
// text is measured as one line. The tests count on trailing spaces being included: Width("Hello ")
// must be where the next character begins.
float Width(std::string_view text) {
  gdi::Bitmap b(1, 1);
  gp::Graphics g(&b);
  return g.MeasureString(text, TestFont(), gp::RectF{0, 0, 0, 0}).Width;
}

// Returns one region for each range, in the same order. The format is taken by value, so setting
// the ranges here leaves the caller's own format as it was. The measuring result is reported only
// through status; a caller that passes none sees a failure only in the regions.
std::vector<gp::Region> Measure(std::string_view text, const gp::RectF& box,
                                std::vector<gp::CharacterRange> ranges, gp::StringFormat format = {},
                                gp::Status* status = nullptr) {
  gdi::Bitmap b(1, 1);
  gp::Graphics g(&b);
  EXPECT_EQ(format.SetMeasurableCharacterRanges(static_cast<int>(ranges.size()), ranges.data()), gp::Ok);
  std::vector<gp::Region> regions(ranges.size());
  gp::Status s = g.MeasureCharacterRanges(text, TestFont(), box, &format, static_cast<int>(regions.size()),
                                          regions.data());
  if (status) *status = s;
  return regions;
}

}  // namespace

TEST(CharacterRanges, EachRangeLiesWhereItsCharactersAre) {
  // "世界" are units 6-7, the emoji two units (8-9), the last "x" unit 10.
  const std::string text = "Hello 世界\xF0\x9F\x98\x80x";
  const gp::RectF box{10, 20, 0, 0};
  struct Case {
    gp::CharacterRange range;
    std::string before, inside;
  } cases[] = {
      {{0, 1}, "", "H"},
      {{1, 4}, "H", "ello"},
      {{6, 2}, "Hello ", "世界"},
      {{8, 2}, "Hello 世界", "\xF0\x9F\x98\x80"},
      {{10, 1}, "Hello 世界\xF0\x9F\x98\x80", "x"},
  };
  std::vector<gp::CharacterRange> ranges;
  for (const Case& c : cases) ranges.push_back(c.range);
  // An empty range, put after the cases so that the loop over them does not reach it; its region
  // is checked last, through regions.back().
  ranges.push_back({3, 0});
  std::vector<gp::Region> regions = Measure(text, box, ranges);
  // Every cell is as high as the line (which the Chinese and emoji faces
  // make taller than a Latin line alone).
  gdi::Bitmap one(1, 1);
  const float lineHeight = gp::Graphics(&one).MeasureString(text, TestFont(), box).Height;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].inside);
    gp::RectF r = regions[i].GetBounds();
    // A cell starts where the text before it ends, so the expected position is the measured width
    // of that prefix. The tolerance is there because the pieces are measured separately from the
    // whole.
    EXPECT_NEAR(r.X, box.X + Width(cases[i].before), 1.5);
    EXPECT_NEAR(r.Width, Width(cases[i].inside), 1.5);
    EXPECT_NEAR(r.Y, box.Y, 0.5);
    EXPECT_NEAR(r.Height, lineHeight, 0.5);
  }
  EXPECT_TRUE(regions.back().IsEmpty());
}

TEST(CharacterRanges, AWrappedRangeCoversItsLinesAndNoMore) {
  const std::string text = "aaaa bbbb cccc dddd";
  const float wide = Width("aaaa bbbb ");
  // Two pixels more than "aaaa bbbb " needs: too little for "cccc", which therefore starts the
  // second line.
  const gp::RectF box{0, 0, wide + 2, 0};
  gp::Region r = Measure(text, box, {{5, 9}})[0];  // "bbbb cccc": the end of one line, the start of the next
  gp::RectF bounds = r.GetBounds();
  // The height of a single line, so that line / 2 and line * 1.5 probe the middle of the first and
  // second lines.
  const float line = Measure("a", box, {{0, 1}})[0].GetBounds().Height;
  EXPECT_NEAR(bounds.Height, 2 * line, 1);
  const float b = Width("aaaa ") + 2, c = Width("cc");
  // The bounding box also encloses the words left out at either end, so only probing points shows
  // that the region itself excludes them.
  EXPECT_TRUE(r.IsVisible(gp::PointF{b, line / 2}));          // "bbbb" on the first line
  EXPECT_TRUE(r.IsVisible(gp::PointF{c, line * 1.5f}));       // "cccc" on the second
  EXPECT_FALSE(r.IsVisible(gp::PointF{2, line / 2}));         // "aaaa" is not in the range
  EXPECT_FALSE(r.IsVisible(gp::PointF{wide - 2, line * 1.5f}));  // "dddd" is not either
}

TEST(CharacterRanges, TheRangesFollowTheAlignmentDrawStringUses) {
  const std::string text = "WWW";
  const gp::RectF box{0, 0, 120, 60};
  // The same alignment is used across and down, which places the text top left, in the middle and
  // then bottom right of the box.
  for (gp::StringAlignment align : {gp::StringAlignmentNear, gp::StringAlignmentCenter, gp::StringAlignmentFar}) {
    SCOPED_TRACE(static_cast<int>(align));
    gp::StringFormat format;
    format.SetAlignment(align);
    format.SetLineAlignment(align);
    gdi::Bitmap b(120, 60);
    {
      gp::Graphics g(&b);
      gp::SolidBrush ink(gp::Color(0, 0, 0));
      g.DrawString(text, TestFont(), box, &format, ink);
    }
    // Measured on another surface but with the same font, box and format as the drawing, so the
    // two layouts must agree.
    gp::RectF r = Measure(text, box, {{0, 3}}, format)[0].GetBounds();
    // Every inked pixel lies within the measured range.
    int inked = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 120; ++x)
        if ((b.GetPixel(x, y) >> 24) > 0x40) {
          // Only pixels with alpha above 0x40 count as ink, which leaves out the faintest
          // antialiased edges.
          ++inked;
          EXPECT_TRUE(x >= r.X - 1 && x <= r.X + r.Width + 1 && y >= r.Y - 1 && y <= r.Y + r.Height + 1)
              << x << "," << y;
        }
    // Without this, a drawing that left no ink would pass, as the check above would never run.
    EXPECT_GT(inked, 20);
  }
}

TEST(CharacterRanges, BadRangesAndCountsAreRefused) {
  const std::string text = "abc\xF0\x9F\x98\x80";  // five units
  gp::Status status = gp::Ok;
  // A range may end at unit 5 and may be empty there, but not pass it: {4, 2} would end at 6, and
  // {6, 0} starts beyond the end although it is empty.
  struct Case {
    gp::CharacterRange range;
    gp::Status expected;
  } cases[] = {
      {{0, 5}, gp::Ok}, {{5, 0}, gp::Ok}, {{4, 2}, gp::InvalidParameter},
      {{-1, 1}, gp::InvalidParameter}, {{0, -1}, gp::InvalidParameter}, {{6, 0}, gp::InvalidParameter},
  };
  for (const Case& c : cases) {
    // Measure expects the format to accept even the bad ranges, since it has no text to hold them
    // against; the refusal must come from MeasureCharacterRanges.
    Measure(text, gp::RectF{}, {c.range}, {}, &status);
    EXPECT_EQ(status, c.expected) << c.range.First << "+" << c.range.Length;
  }
  gp::StringFormat format;
  // One range more than the format can hold.
  std::vector<gp::CharacterRange> many(gp::StringFormat::kMaxCharacterRanges + 1);
  EXPECT_EQ(format.SetMeasurableCharacterRanges(static_cast<int>(many.size()), many.data()),
            gp::InvalidParameter);
  gp::CharacterRange one{0, 1};
  ASSERT_EQ(format.SetMeasurableCharacterRanges(1, &one), gp::Ok);
  gdi::Bitmap b(1, 1);
  gp::Graphics g(&b);
  gp::Region regions[2];
  // The format holds one range, so asking for two regions is refused: the counts must agree.
  EXPECT_EQ(g.MeasureCharacterRanges(text, TestFont(), gp::RectF{}, &format, 2, regions),
            gp::InvalidParameter);
  // Without a format there are no ranges to measure, and a count of 0 does not make that
  // acceptable.
  EXPECT_EQ(g.MeasureCharacterRanges(text, TestFont(), gp::RectF{}, nullptr, 0, regions),
            gp::InvalidParameter);
}

TEST(ImageAttributesTest, MatricesAndKeysChangeTheDrawnColours) {
  // Opaque red, half-transparent blue, opaque white.
  gdi::Bitmap source(3, 1);
  source.SetPixel(0, 0, 0xFFFF0000);
  source.SetPixel(1, 0, 0x800000FF);
  source.SetPixel(2, 0, 0xFFFFFFFF);
  auto identity = [] {
    gp::ColorMatrix m{};
    for (int i = 0; i < 5; ++i) m.m[i][i] = 1;
    return m;
  };
  gp::ColorMatrix half = identity();
  half.m[3][3] = 0.5f;
  // Rows are the source channels and columns the results, so each colour column gets the same
  // weighted sum. Pure red gives 0.3 * 255 = 76.5, about 0x4C, and pure blue 0.11 * 255 = 28,
  // which is 0x1C.
  gp::ColorMatrix grey{};
  for (int r = 0; r < 3; ++r) {
    grey.m[0][r] = 0.3f;
    grey.m[1][r] = 0.59f;
    grey.m[2][r] = 0.11f;
  }
  grey.m[3][3] = grey.m[4][4] = 1;
  // Each colour becomes 1 - c: -1 on the diagonal, plus the constant 1 from the last row. Alpha
  // keeps its identity row, so half-transparent blue turns into equally transparent yellow.
  gp::ColorMatrix invert = identity();
  for (int c = 0; c < 3; ++c) {
    invert.m[c][c] = -1;
    invert.m[4][c] = 1;
  }
  struct Case {
    const char* what;
    std::optional<gp::ColorMatrix> matrix;
    std::optional<std::pair<gp::Color, gp::Color>> key;
    uint32_t expected[3];  // straight ARGB, within 2 per channel
  } cases[] = {
      {"none", std::nullopt, std::nullopt, {0xFFFF0000, 0x800000FF, 0xFFFFFFFF}},
      {"opacity", half, std::nullopt, {0x80FF0000, 0x400000FF, 0x80FFFFFF}},
      {"grey", grey, std::nullopt, {0xFF4C4C4C, 0x801C1C1C, 0xFFFFFFFF}},
      {"inverted", invert, std::nullopt, {0xFF00FFFF, 0x80FFFF00, 0xFF000000}},
      {"red keyed out", std::nullopt, std::make_pair(gp::Color(200, 0, 0), gp::Color(255, 10, 10)),
       {0x00000000, 0x800000FF, 0xFFFFFFFF}},
      {"key and opacity", half, std::make_pair(gp::Color(250, 250, 250), gp::Color(255, 255, 255)),
       {0x80FF0000, 0x400000FF, 0x00000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // New attributes for each case, so that no matrix or key carries over from the one before.
    gp::ImageAttributes attributes;
    if (c.matrix) {
      ASSERT_EQ(attributes.SetColorMatrix(&*c.matrix), gp::Ok);
    }
    if (c.key) {
      ASSERT_EQ(attributes.SetColorKey(c.key->first, c.key->second), gp::Ok);
    }
    gdi::Bitmap target(3, 1);
    {
      gp::Graphics g(&target);
      // Nearest neighbour at 1:1 keeps each source pixel in its own target pixel; blending with a
      // neighbour would spoil the expected colours.
      g.SetInterpolationMode(gp::InterpolationModeNearestNeighbor);
      g.DrawImage(source, gp::RectF{0, 0, 3, 1}, gp::RectF{0, 0, 3, 1}, &attributes);
    }
    for (int x = 0; x < 3; ++x) {
      uint32_t got = target.GetPixel(x, 0), want = c.expected[x];
      // A fully transparent pixel has no meaningful colour, so only its alpha is compared.
      if ((want >> 24) == 0) {
        EXPECT_EQ(got >> 24, 0u) << x;
        continue;
      }
      for (int shift : {24, 16, 8, 0})
        EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF), 2)
            << "pixel " << x << " shift " << shift << std::hex << " got " << got;
    }
  }
  gp::ImageAttributes bad;
  gp::ColorMatrix nan = identity();
  nan.m[0][0] = std::nanf("");
  EXPECT_EQ(bad.SetColorMatrix(&nan), gp::InvalidParameter);
  EXPECT_EQ(bad.SetColorMatrix(nullptr), gp::InvalidParameter);
  // Red runs from 10 down to 5. One reversed channel is enough for refusal, though green and blue
  // are in order.
  EXPECT_EQ(bad.SetColorKey(gp::Color(10, 10, 10), gp::Color(5, 20, 20)), gp::InvalidParameter);
}
