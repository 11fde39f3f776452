// Objects drawn into a headless surface, compared with golden pictures.
#include <gtest/gtest.h>

#include <functional>

#include "Golden.h"
#include "TestObjects.h"
#include "network/session/WhiteBoardRecordText.h"
#include "whiteboard/PictureObjects.h"
#include "whiteboard/PointerTools.h"

namespace {

using namespace whiteboard;
using wbtest::StylePen;

// Draws whiteboard objects into in-memory bitmaps and checks the result, either against a stored
// PNG or by probing single pixels. This helper clears a bitmap to opaque white, lets the callback
// draw, closes the Graphics and then compares the bitmap with the golden file of the given name.
// Tests build their objects first and capture them by reference, so one object can be drawn in
// several modes. Where an exact picture is not the point, tests make their own bitmap and look for
// pixels that are no longer white.
void ExpectDrawing(const std::string& name, int width, int height,
                   const std::function<void(Graphics&)>& draw) {
  gdi::Bitmap bitmap(width, height);
  {
    Graphics g(&bitmap);
    g.Clear(gdi::plus::Color(0xFFFFFFFF));
    draw(g);
  }
  gditest::ExpectMatchesGolden(bitmap, std::string(WHITEBOARD_GOLDEN_DIR) + "/" + name + ".png");
}

TEST(DrawingTest, LinesArrowsAndPolylines) {
  XToolLine line(StylePen(0xFF2040C0, 4, gdi::plus::DashStyleDash), Guid{});
  // Points are laid out around the origin and the position moves them onto the picture: (-60, -20)
  // lands at (20, 20).
  line.SetPoints(PointF(-60, -20), PointF(60, 20));
  line.SetPosition(PointF(80, 40));
  XToolArrow arrow(StylePen(0xFFD02020, 1, gdi::plus::DashStyleSolid), Guid{});
  arrow.SetPoints(PointF(20, 90), PointF(140, 90));
  XToolPoly poly(StylePen(0xFF008000, 3, gdi::plus::DashStyleSolid), Guid{});
  poly.SetPoints({{-40, 20}, {0, -30}, {40, 20}});
  poly.SetPosition(PointF(240, 80));
  poly.SetRotation(20);
  ExpectDrawing("lines_plain", 320, 140, [&](Graphics& g) {
    line.Draw(g, kModePlain);
    arrow.Draw(g, kModePlain);
    poly.Draw(g, kModePlain);
  });
  ExpectDrawing("lines_selected", 320, 140, [&](Graphics& g) {
    line.Draw(g, kModeSelectedAlone);
    arrow.Draw(g, kModeSelected);
    poly.Draw(g, kModeSelectedAlone);
  });
}

TEST(DrawingTest, CurvesStrokesAndMarks) {
  XToolBezier bezier(StylePen(0xFF000000, 2, gdi::plus::DashStyleSolid), Guid{});
  // Seven points make two cubic curves that share the fourth point, (0, 0).
  bezier.SetPoints({{-60, 0}, {-60, -50}, {0, -50}, {0, 0}, {0, 50}, {60, 50}, {60, 0}});
  bezier.SetPosition(PointF(80, 70));
  bezier.SetHandle(3);
  XToolPen pen(StylePen(0xFF8000FF, 5, gdi::plus::DashStyleSolid), Guid{});
  pen.SetPoints({{-40, 0}, {-30, -30}, {-10, -30}, {0, 0}, {10, 30}, {30, 30}, {40, 0}});
  pen.SetPosition(PointF(220, 70));
  XToolSign sign(0xFFFF6000, Guid{});
  sign.SetPoints({{20, 125}, {300, 125}});
  ExpectDrawing("curves", 320, 150, [&](Graphics& g) {
    bezier.Draw(g, kModeSelectedAlone);
    pen.Draw(g, kModePlain);
    sign.Draw(g, kModeSelected);
  });
}

TEST(DrawingTest, EveryShapeOutline) {
  ExpectDrawing("shapes", 380, 300, [&](Graphics& g) {
    for (int type = 0; type <= 18; ++type) {
      XToolCustom shape;
      shape.SetShapeType(type, true);
      shape.SetFillColor(0xFFA0D0FF);
      shape.SetLineColor(0xFF203060);
      shape.SetCorners(PointF(-30, -25), PointF(30, 25));
      // Five shapes to a row, with type / 5 as a whole-number row. Type 18 is column 3, row 3,
      // centred at (265, 245). The grid has room up to type 19; type 20 would be centred at y =
      // 315, below the 300-high picture.
      shape.SetPosition(PointF(40.0f + (type % 5) * 75, 35.0f + (type / 5) * 70));
      shape.Draw(g, kModePlain);
    }
  });
}

TEST(DrawingTest, TextShapesAndPictures) {
  XToolCustom text(1, gdi::plus::Font("Noto Sans", 12), 0xFFFFFFC0, 0xFF000080,
                   StylePen(0xFF000000, 1, gdi::plus::DashStyleSolid), Guid{}, PointF(0, 0));
  text.SetCorners(PointF(-70, -40), PointF(70, 40));
  text.SetText("Hello board");
  text.SetPosition(PointF(90, 60));
  XToolPicture picture;
  const auto png = wbtest::MakePng(40, 30);
  picture.Image().MakeFromByte(png.data(), static_cast<uint32_t>(png.size()));
  picture.SetCorners(PointF(-40, -30), PointF(40, 30));
  picture.SetShapeType(13, true);
  picture.SetPosition(PointF(250, 60));
  picture.SetRotation(15);
  ExpectDrawing("text_and_picture", 330, 130, [&](Graphics& g) {
    text.Draw(g, kModePlain);
    picture.Draw(g, kModePlain);
  });
  // The same two objects are drawn again, so only the selected mode can make this picture differ
  // from the first.
  ExpectDrawing("text_and_picture_selected", 330, 130, [&](Graphics& g) {
    text.Draw(g, kModeSelectedAlone);
    picture.Draw(g, kModeSelectedAlone);
  });
}

// A text box draws its text inside itself, from its first character on,
// and fitting the box to the text makes room for all of it.
TEST(DrawingTest, TextStaysInItsBox) {
  for (const char* words : {"Hello board", "白板文字", "\tTabbed", "Ω ≈ 3"}) {
    // Fill and outline both have alpha 0, so the box itself leaves no mark and every pixel that is
    // not white comes from the text.
    XToolCustom text(1, gdi::plus::Font("Noto Sans", 12), 0x00FFFFFF, 0xFF000080,
                     StylePen(0x00FFFFFF, 1, gdi::plus::DashStyleSolid), Guid{}, PointF(0, 0));
    text.SetCorners(PointF(-80, -20), PointF(80, 20));
    text.SetText(network::session::wb::Utf8ToRecordText(words, 200));
    text.SetPosition(PointF(200, 50));
    gdi::Bitmap bitmap(400, 100);
    {
      Graphics g(&bitmap);
      g.Clear(gdi::plus::Color(0xFFFFFFFF));
      text.Draw(g, kModePlain);
    }
    int inside = 0, outside = 0;
    // The box is 160 wide around x = 200, so it spans 120 to 280; two more columns on each side
    // allow for soft glyph edges.
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 400; ++x)
        if (bitmap.GetPixel(x, y) != 0xFFFFFFFFu) ++((x >= 118 && x < 282) ? inside : outside);
    // Without this lower limit, text that is not drawn at all would pass the check on outside
    // pixels.
    EXPECT_GT(inside, 20) << words;
    EXPECT_EQ(outside, 0) << words;

    // Shrinking the box to 1×1 first means the width measured below comes from the text, not from
    // the earlier 160.
    text.SetCorners(PointF(0, 0), PointF(1, 1));
    text.FitToText();
    const float width = text.GetCorner(1).X - text.GetCorner(0).X;
    EXPECT_GT(width, 40) << words;
    EXPECT_LT(width, 200) << words;
  }
}

// Marks whose points lie as far apart as floats allow still draw (a
// bounded number of dots, no overflow).
TEST(DrawingTest, MarksOfAnyLengthDraw) {
  // The first length, about 4.2e38, and the second, 6e38, exceed the largest float, about 3.4e38.
  // The third is finite, but a dot every 8 units would mean about 1.25 million dots.
  const std::vector<PointF> strokes[] = {{{0, 0}, {3e38f, 3e38f}}, {{-3e38f, 0}, {3e38f, 0}},
                                         {{10, 10}, {1e7f, 10}}};
  for (const auto& points : strokes) {
    XToolSign sign(0xFFFF6000, Guid{});
    sign.SetPoints(points);
    gdi::Bitmap bitmap(64, 64);
    Graphics g(&bitmap);
    // No expectation follows, as the draw only has to return.
    sign.Draw(g, kModePlain);
  }
  // Within a page nothing changes: dots every 8 units.
  XToolSign sign(0xFF0000FF, Guid{});
  sign.SetPoints({{4, 30}, {60, 30}});
  gdi::Bitmap bitmap(64, 64);
  {
    Graphics g(&bitmap);
    g.Clear(gdi::plus::Color(0xFFFFFFFF));
    sign.Draw(g, kModePlain);
  }
  // The stroke runs from x = 4 to 60 at y = 30, so this is its midpoint; the next pixel lies 25
  // rows above it.
  EXPECT_NE(bitmap.GetPixel(32, 30), 0xFFFFFFFFu);
  EXPECT_EQ(bitmap.GetPixel(32, 5), 0xFFFFFFFFu);
}

TEST(DrawingTest, OcclusionRegionHidesWhatLiesUnder) {
  XToolLine line(StylePen(0xFF000000, 6, gdi::plus::DashStyleSolid), Guid{});
  line.SetPoints(PointF(10, 50), PointF(190, 50));
  // Set directly, without a list to work it out. It hides x 80 to 120, so the line should show
  // only on either side.
  line.SetOcclusionRegion(Region(RectF(80, 0, 40, 100)));
  gdi::Bitmap bitmap(200, 100);
  {
    Graphics g(&bitmap);
    g.Clear(gdi::plus::Color(0xFFFFFFFF));
    line.Draw(g, kModePlain);
  }
  EXPECT_EQ(bitmap.GetPixel(100, 50), 0xFFFFFFFFu);
  // The pen is 6 wide, so the centre row is fully covered and the colour is exact, without
  // blending into the white.
  EXPECT_EQ(bitmap.GetPixel(40, 50), 0xFF000000u);
}

}  // namespace
