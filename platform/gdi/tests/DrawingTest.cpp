// Drawing compared with golden PNGs: text, alpha, region clipping, Béziers
// and dashes, through both the GDI and the GDI+ subsets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Golden.h"
#include "gdi/DC.h"
#include "gdi/Plus.h"

using namespace gdi;
namespace gp = gdi::plus;

namespace {

// The golden folder is fixed by a macro when the tests are compiled, not looked up when they run.
std::filesystem::path GoldenPath(const char* name) {
  return std::filesystem::path(QUORVANE_GOLDEN_DIR) / name;
}

// The tests pass negative heights, which give the em size in pixels; a positive one would be a
// cell height and give smaller letters. The other fields keep their defaults.
LOGFONT Face(const char* face, int height, int weight = FW_NORMAL) {
  LOGFONT lf;
  lf.lfFaceName = face;
  lf.lfHeight = height;
  lf.lfWeight = weight;
  return lf;
}

}  // namespace

TEST(Drawing, LatinText) {
  Bitmap b(320, 160);
  DC dc(&b);
  dc.FillSolidRect(RECT{0, 0, 320, 160}, RGB(255, 255, 255));
  dc.SetBkMode(TRANSPARENT);
  dc.SelectFont(Font(Face("Tahoma", -12)));
  dc.SetTextColor(RGB(0, 0, 0));
  dc.TextOut(8, 8, "The quick brown fox jumps");
  dc.SelectFont(Font(Face("Arial", -16, FW_BOLD)));
  dc.SetTextColor(RGB(200, 0, 0));
  RECT centred{0, 30, 320, 60};
  // GDI honours DT_VCENTER only together with DT_SINGLELINE, and DT_NOPREFIX keeps the ampersand
  // as a character instead of an underline mark.
  dc.DrawText("Centred & bold", centred, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  dc.SelectFont(Font(Face("Tahoma", -12)));
  dc.SetTextColor(RGB(50, 150, 255));
  // Only 112 pixels wide, so that the text cannot fit and the ellipsis has to appear.
  RECT narrow{8, 64, 120, 80};
  dc.DrawText("A long line cut with an ellipsis at its end", narrow,
              DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  RECT wrap{160, 64, 312, 156};
  dc.SetTextColor(RGB(0, 0, 0));
  dc.DrawText("Words wrap at the edge of the rectangle, line after line.", wrap,
              DT_WORDBREAK | DT_NOPREFIX);
  // From here the text cell is filled with the background colour as well, which the earlier calls
  // must not do.
  dc.SetBkMode(OPAQUE);
  dc.SetBkColor(RGB(255, 255, 0));
  dc.TextOut(8, 100, "&Opaque");
  gditest::ExpectMatchesGolden(b, GoldenPath("text_latin.png"));
}

TEST(Drawing, ChineseText) {
  Bitmap b(320, 120);
  DC dc(&b);
  dc.FillSolidRect(RECT{0, 0, 320, 120}, RGB(225, 225, 225));
  dc.SetBkMode(TRANSPARENT);
  dc.SelectFont(Font(Face("宋体", -16)));
  dc.TextOut(8, 8, "你好，世界！视频会议");
  dc.SelectFont(Font(Face("微软雅黑", -18)));
  dc.SetTextColor(RGB(0, 0, 200));
  RECT r{8, 40, 312, 70};
  dc.DrawText("联系人 Contacts 陌生人", r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  // GDI+ text in a layout box, centred.
  gp::Graphics g(&b);
  // Drawn through GDI+ into the bitmap the DC has already drawn on, so one golden covers both text
  // paths.
  gp::Font f("宋体", 12, gp::FontStyleRegular, gp::UnitPoint);
  gp::StringFormat fmt;
  fmt.SetAlignment(gp::StringAlignmentCenter);
  gp::SolidBrush brush(gp::Color(255, 90, 0, 0));
  g.DrawString("白板 会议记录", f, gp::RectF{0, 80, 320, 30}, &fmt, brush);
  gditest::ExpectMatchesGolden(b, GoldenPath("text_chinese.png"));
}

TEST(Drawing, AlphaBlending) {
  Bitmap b(200, 100);
  DC dc(&b);
  // Checkerboard background.
  for (int y = 0; y < 100; y += 10)
    for (int x = 0; x < 200; x += 10)
      dc.FillSolidRect(RECT{x, y, x + 10, y + 10},
                       ((x + y) / 10) % 2 ? RGB(200, 200, 200) : RGB(255, 255, 255));
  // A constant-alpha copy of a solid bitmap.
  Bitmap red(60, 60);
  DC rdc(&red);
  rdc.FillSolidRect(RECT{0, 0, 60, 60}, RGB(255, 0, 0));
  // Without AC_SRC_ALPHA only the constant counts: 100 of 255 gives about 39% red over the
  // checkerboard.
  dc.AlphaBlend(10, 20, 60, 60, rdc, 0, 0, 60, 60, BLENDFUNCTION{0, 0, 100, 0});
  // A per-pixel alpha bitmap: a horizontal ramp of blue.
  Bitmap ramp(60, 60);
  // Alpha runs from 0 at x = 0 to 255 at x = 59. Blue stays 255 throughout, so these pixels hold
  // straight alpha, not colour already multiplied by it.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) ramp.SetPixel(x, y, (uint32_t(x * 255 / 59) << 24) | 0x0000FF);
  DC pdc(&ramp);
  // A constant of 255 leaves the per-pixel alpha as the only thing that thins the copy.
  dc.AlphaBlend(70, 20, 60, 60, pdc, 0, 0, 60, 60, BLENDFUNCTION{0, 0, 255, AC_SRC_ALPHA});
  // A semi-transparent GDI+ fill (the whiteboard's default fill colour).
  gp::Graphics g(&b);
  gp::SolidBrush fill(gp::Color(0x800000FF));
  g.FillEllipse(fill, gp::RectF{130, 20, 60, 60});
  gditest::ExpectMatchesGolden(b, GoldenPath("alpha.png"), 0.001, 3);
  // Half-way through the ramp, blue covers the grey square about half.
  uint32_t mid = b.GetPixel(100, 50);
  // Bitmap column 100 is ramp column 30, with alpha 30 * 255 / 59 = 129, or 0.51. The square under
  // (100, 50) is grey because (100 + 50) / 10 = 15 is odd.
  EXPECT_NEAR(int((mid >> 16) & 0xFF), 98, 8);  // red: 200 * 0.49
  EXPECT_NEAR(int(mid & 0xFF), 228, 8);         // blue: 200 * 0.49 + 255 * 0.51
}

TEST(Drawing, RegionClipping) {
  Bitmap b(200, 120);
  DC dc(&b);
  dc.FillSolidRect(RECT{0, 0, 200, 120}, RGB(255, 255, 255));
  Region round = Region::RoundRect(RECT{10, 10, 90, 90}, 20, 20);
  Region hole(RECT{40, 40, 60, 60});
  Region clip;
  // Leaves the rounded square without its middle, so a single fill tests both the outer corners
  // and the hole.
  clip.Combine(round, hole, RGN_DIFF);
  dc.SelectClipRgn(&clip);
  // The fill covers the whole bitmap, so the clip alone decides what turns green.
  dc.FillSolidRect(RECT{0, 0, 200, 120}, RGB(0, 128, 0));
  // Null removes the clip; otherwise the frame below would be limited by it too.
  dc.SelectClipRgn(nullptr);
  Brush frame = Brush::Solid(RGB(100, 100, 100));
  dc.FrameRgn(round, frame, 1, 1);
  // GDI+: an ellipse clip with a rectangle excluded.
  gp::Graphics g(&b);
  gp::GraphicsPath ellipse;
  ellipse.AddEllipse(gp::RectF{110, 10, 80, 100});
  g.SetClip(ellipse);
  // Takes the rectangle out of the ellipse clip set just before, so it must come after SetClip,
  // which replaces the clip.
  g.ExcludeClip(gp::RectF{140, 50, 20, 20});
  gp::SolidBrush orange(gp::Color(255, 255, 128, 0));
  g.FillRectangle(orange, gp::RectF{100, 0, 100, 120});
  gditest::ExpectMatchesGolden(b, GoldenPath("region_clip.png"), 0.001, 3);
  EXPECT_EQ(b.GetPixel(50, 50), 0xFFFFFFFFu);  // inside the hole
  EXPECT_EQ(b.GetPixel(20, 50), 0xFF008000u);
  EXPECT_EQ(b.GetPixel(150, 60), 0xFFFFFFFFu);  // excluded from the ellipse
  EXPECT_EQ(b.GetPixel(150, 30), 0xFFFF8000u);
  // Inside the ellipse's bounding box but off the curve: (38/40)² + (48/50)² is about 1.82, more
  // than 1.
  EXPECT_EQ(b.GetPixel(112, 12), 0xFFFFFFFFu);  // outside the ellipse
}

TEST(Drawing, BeziersAndDashes) {
  Bitmap b(240, 160);
  gp::Graphics g(&b);
  g.Clear(gp::Color(255, 255, 255, 255));
  g.SetSmoothingMode(gp::SmoothingModeAntiAlias);
  gp::Pen thick(gp::Color(255, 0, 0, 160), 3);
  thick.SetLineCap(gp::LineCapRound, gp::LineCapRound, gp::LineCapRound);
  g.DrawBezier(thick, {10, 80}, {60, 0}, {120, 160}, {170, 60});
  gp::PointF strokes[] = {{10, 140}, {50, 110}, {90, 140}, {130, 110}, {170, 140}};
  gp::Pen curve(gp::Color(255, 0, 140, 0), 2);
  // Unlike the Bézier above, whose middle two points only pull the line, this curve passes through
  // each point.
  g.DrawCurve(curve, strokes);
  // Relies on the dash styles being consecutive. With the GDI+ values 0 to 4 the lines fall at y =
  // 10 to 50, clear of the dotted pen's lines from 70 down.
  for (int style = gp::DashStyleSolid; style <= gp::DashStyleDashDotDot; ++style) {
    gp::Pen p(gp::Color(255, 0, 0, 0), 2);
    p.SetDashStyle(static_cast<gp::DashStyle>(style));
    float y = 10.0f + style * 10.0f;
    g.DrawLine(p, {180, y}, {235, y});
  }
  // The whiteboard grid: a GDI dotted pen.
  DC dc(&b);
  dc.SelectPen(Pen{PS_DOT, 1, RGB(25, 25, 25)});
  dc.MoveTo(180, 70);
  dc.LineTo(235, 70);
  // LineTo starts from the current position, so without this move the second line would run on
  // from the end of the first.
  dc.MoveTo(200, 75);
  dc.LineTo(200, 155);
  gditest::ExpectMatchesGolden(b, GoldenPath("bezier_dash.png"), 0.001, 3);
}

TEST(Drawing, StrokeBoundsOfLongDashedPaths) {
  // Measured as their solid strokes would be: the same bounds, without cairo
  // building each of a million dashes first.
  gp::Pen solid(gp::Color(255, 0, 0, 0), 4);
  gp::Pen dashed(gp::Color(255, 0, 0, 0), 4);
  dashed.SetDashStyle(gp::DashStyleDot);
  gp::GraphicsPath line;
  line.AddLine(gp::PointF{-1e6f, 0}, gp::PointF{1e6f, 10});
  const gp::RectF a = line.GetBounds(nullptr, &dashed);
  const gp::RectF b = line.GetBounds(nullptr, &solid);
  EXPECT_NEAR(a.X, b.X, 0.5);
  EXPECT_NEAR(a.Width, b.Width, 0.5);
  EXPECT_NEAR(a.Height, b.Height, 0.5);
  // Ties the result to the real length. Comparing dashed with solid alone would also pass if both
  // were wrong in the same way.
  EXPECT_NEAR(b.Width, 2e6, 10);

  // A dashed path of usual size: its solid outline's bounds.
  gp::GraphicsPath ring(gp::FillModeWinding);
  ring.AddEllipse(gp::RectF{0, 0, 100, 50});
  const gp::RectF r = ring.GetBounds(nullptr, &dashed);
  // A pen 4 wide reaches 2 beyond the ellipse on each side: from -2 to 102, a width of 104.
  EXPECT_NEAR(r.X, -2, 0.1);
  EXPECT_NEAR(r.Width, 104, 0.1);
}

TEST(Drawing, PathHitTestsAndFlattening) {
  gp::GraphicsPath path(gp::FillModeWinding);
  path.AddEllipse(gp::RectF{0, 0, 100, 50});
  EXPECT_TRUE(path.IsVisible({50, 25}));
  // Inside the bounding box but outside the curve: (48/50)² + (23/25)² is about 1.77, more than 1.
  EXPECT_FALSE(path.IsVisible({2, 2}));
  gp::Pen wide(gp::Color(255, 0, 0, 0), 6);
  EXPECT_TRUE(path.IsOutlineVisible({100, 25}, wide));
  // The pen is 6 wide, so at the right end the outline covers x from 97 to 103. The centre, tested
  // next, is inside the shape but far from its outline.
  EXPECT_TRUE(path.IsOutlineVisible({102, 25}, wide));
  EXPECT_FALSE(path.IsOutlineVisible({50, 25}, wide));
  gp::RectF bounds = path.GetBounds();
  EXPECT_NEAR(bounds.Width, 100, 0.01);
  EXPECT_NEAR(bounds.Height, 50, 0.01);
  int before = path.GetPointCount();
  // Changes the path in place, with lines at most 0.25 away from the curve, so the hit test is
  // repeated afterwards.
  path.Flatten(nullptr, 0.25f);
  EXPECT_GT(path.GetPointCount(), before);  // curves became many short lines
  EXPECT_TRUE(path.IsVisible({50, 25}));
  // Regions combine shapes for hit tests.
  gp::Region r(gp::RectF{0, 0, 10, 10});
  r.Combine(gp::RectF{20, 0, 10, 10}, gp::CombineModeUnion);
  EXPECT_TRUE(r.IsVisible(gp::PointF{25, 5}));
  EXPECT_FALSE(r.IsVisible(gp::PointF{15, 5}));
  // This rectangle runs from x = 8 to 22, across the gap and into both parts. Touching the region
  // is enough; it need not lie wholly inside.
  EXPECT_TRUE(r.IsVisible(gp::RectF{8, 8, 14, 1}));
  gp::RectF u = gp::RectF::Union(gp::RectF{0, 0, 10, 10}, gp::RectF{20, 0, 10, 10});
  // Union gives the bounding box, gap included: 30 wide, not the 20 the two rectangles cover.
  EXPECT_EQ(u.Width, 30);
}

TEST(Drawing, TransformsCompose) {
  // translate(-origin), scale(z), translate(-scroll): the whiteboard's page
  // transform, built with appends.
  gp::Matrix m;
  // Append applies each step after those already in the matrix, so the code reads in the order
  // points are moved: (110, 60) becomes (10, 10), then (20, 20), then (10, 0).
  m.Translate(-100, -50, gp::MatrixOrderAppend);
  m.Scale(2, 2, gp::MatrixOrderAppend);
  m.Translate(-10, -20, gp::MatrixOrderAppend);
  gp::PointF p = m.Apply({110, 60});
  EXPECT_FLOAT_EQ(p.X, 10);
  EXPECT_FLOAT_EQ(p.Y, 0);
  // Invert works in place, so a copy keeps the forward matrix intact.
  gp::Matrix inv = m;
  ASSERT_EQ(inv.Invert(), gp::Ok);
  gp::PointF back = inv.Apply(p);
  EXPECT_NEAR(back.X, 110, 1e-4);
  EXPECT_NEAR(back.Y, 60, 1e-4);
}

TEST(Drawing, TextMeasuresAndCalcRect) {
  Bitmap b(10, 10);
  DC dc(&b);
  dc.SelectFont(Font(Face("宋体", -12)));
  SIZE one = dc.GetTextExtent("汉");
  SIZE two = dc.GetTextExtent("汉字");
  EXPECT_GT(one.cx, 8);
  EXPECT_NEAR(two.cx, 2 * one.cx, 2);
  RECT r{0, 0, 60, 0};
  // DT_CALCRECT draws nothing and writes the measured size back into r, which is why r can start
  // with no height and is checked below.
  int h = dc.DrawText("a few words that wrap onto several lines", r, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_GT(h, 2 * dc.GetTextMetrics().tmHeight);
  EXPECT_EQ(r.bottom, h);
  EXPECT_LE(r.right, 60 + 40);
}

TEST(Drawing, TexturePathGradientAndArrows) {
  Bitmap b(200, 100);
  gp::Graphics g(&b);
  g.Clear(gp::Color(255, 255, 255, 255));
  Bitmap tile(8, 8);
  // A tile of 4-pixel checks, dark where x and y fall in the same kind of half: (2, 2) is dark and
  // (6, 2) is light. Column 10 repeats column 2.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) tile.SetPixel(x, y, (x < 4) == (y < 4) ? 0xFF202020u : 0xFFE0E0E0u);
  gp::TextureBrush texture(tile);
  g.FillRectangle(texture, gp::RectF{0, 0, 64, 64});
  gp::GraphicsPath ellipse;
  ellipse.AddEllipse(gp::RectF{70, 0, 60, 60});
  gp::PathGradientBrush glow(ellipse);
  glow.SetCenterColor(gp::Color(255, 255, 255, 0));
  glow.SetSurroundColor(gp::Color(255, 200, 0, 0));
  g.SetSmoothingMode(gp::SmoothingModeAntiAlias);
  g.FillPath(glow, ellipse);
  gp::Pen arrow(gp::Color(255, 0, 0, 200), 3);
  arrow.SetEndCap(gp::LineCapArrowAnchor);
  g.DrawLine(arrow, {140, 80}, {190, 20});
  gditest::ExpectMatchesGolden(b, GoldenPath("brushes.png"), 0.002, 3);
  EXPECT_EQ(b.GetPixel(2, 2), 0xFF202020u);  // tile repeats from the origin
  EXPECT_EQ(b.GetPixel(10, 2), 0xFF202020u);
  EXPECT_EQ(b.GetPixel(6, 2), 0xFFE0E0E0u);
  // The first point is the ellipse's centre. The second is 3 pixels in from the rim of a 30-pixel
  // radius, so a linear blend gives it green of about 255 * 3 / 30 = 26.
  uint32_t centre = b.GetPixel(100, 30), edge = b.GetPixel(73, 30);
  EXPECT_GT((centre >> 8) & 0xFF, 200u);  // yellow in the middle
  EXPECT_LT((edge >> 8) & 0xFF, 80u);     // red at the rim
}

TEST(Drawing, ClipsOfIntersectedRectanglesAndPaths) {
  Bitmap b(100, 100);
  gp::Graphics g(&b);
  g.Clear(gp::Color(255, 255, 255, 255));
  g.SetClip(gp::RectF{10, 10, 80, 80});
  gp::GraphicsPath circle;
  circle.AddEllipse(gp::RectF{0, 0, 100, 100});
  g.SetClip(circle, gp::CombineModeIntersect);
  g.TranslateTransform(5, 0);  // clips stay where they were set
  gp::SolidBrush black(gp::Color(255, 0, 0, 0));
  // Shifted by the transform it spans -5 to 115 across and still covers the bitmap, so pixels left
  // white are the clip's doing.
  g.FillRectangle(black, gp::RectF{-10, -10, 120, 120});
  EXPECT_EQ(b.GetPixel(50, 50), 0xFF000000u);
  EXPECT_EQ(b.GetPixel(5, 50), 0xFFFFFFFFu);   // outside the rectangle
  // 38 pixels from the centre each way is about 53.7 in a straight line, beyond the radius of 50.
  EXPECT_EQ(b.GetPixel(12, 12), 0xFFFFFFFFu);  // inside the rectangle, outside the circle
  EXPECT_EQ(b.GetPixel(95, 50), 0xFFFFFFFFu);
  g.ResetClip();
  // With the clip reset there is no limit left, so even a point outside the 100 x 100 bitmap
  // counts as visible.
  EXPECT_TRUE(g.IsVisible({1000, 1000}));
}

// Boxes and tab stops read from a file may hold any float: text laid out in
// them is drawn and measured within the range the layout can carry.
TEST(Drawing, TextInBoxesBeyondTheLayoutRangeIsDrawnAndMeasured) {
  // Close to the largest finite float, about 3.4e38. The 3e9 used in the last box is far smaller
  // but still too large for a 32-bit integer.
  const float huge = 3e38f;
  const float nan = std::nanf("");
  const gdi::plus::RectF boxes[] = {
      {0, 0, huge, huge}, {0, 0, 40, huge}, {0, 0, huge, 20}, {0, 0, nan, nan}, {0, 0, 3e9f, 3e9f}};
  gdi::plus::Bitmap bitmap(64, 32);
  gdi::plus::Graphics graphics(&bitmap);
  const gdi::plus::Font font("DejaVu Sans", 10);
  const gdi::plus::SolidBrush brush(gdi::plus::Color(255, 0, 0, 0));
  gdi::plus::StringFormat format;
  format.SetTrimming(gdi::plus::StringTrimmingEllipsisWord);
  // Mixes a usable stop with one too large and one negative, so the tabs in the text meet all
  // three kinds.
  format.SetTabStops(0, {huge, -huge, 12});
  for (const auto& box : boxes) {
    SCOPED_TRACE(std::to_string(box.Width) + " x " + std::to_string(box.Height));
    graphics.DrawString("tab\there and\tthere", font, box, &format, brush);
    const gdi::plus::RectF measured =
        graphics.MeasureString("tab\there and\tthere", font, box, &format);
    // Catches NaN as well as infinity. The height must also be positive, even when the box itself
    // is NaN.
    EXPECT_TRUE(std::isfinite(measured.Width) && std::isfinite(measured.Height));
    EXPECT_GT(measured.Height, 0);
  }
}
