// Geometry of the objects: angles, local frames, hit tests, area tests,
// outlines and the way the mouse builds and edits each object.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FakePage.h"
#include "TestObjects.h"

namespace {

using namespace whiteboard;
using namespace network::session;
using wbtest::FakePage;
using wbtest::StylePen;

constexpr double kPi = 3.141592653589793;

TEST(GeometryTest, RotateAndAngleTo) {
  struct RotateCase {
    float from;
    double radians;
    // A negative value means that just the range is checked, not the angle itself.
    float expected;
  };
  // Results wrap into 0 to below 360: -90 becomes 270, 900 less two turns is 180, and 350 + 20 is
  // 10. At 1e30 a double can't resolve single turns, so no exact angle is expected, but the wrap
  // must still end in range.
  const RotateCase rotations[] = {
      {0, -kPi / 2, 270}, {0, 5 * kPi, 180}, {350, kPi / 9, 10}, {10, 1e30, -1}};
  for (const RotateCase& c : rotations) {
    XToolPoly poly;
    poly.SetRotation(c.from);
    poly.Rotate(c.radians);
    EXPECT_GE(poly.GetRotation(), 0);
    EXPECT_LT(poly.GetRotation(), 360);
    if (c.expected >= 0) {
      EXPECT_NEAR(poly.GetRotation(), c.expected, 1e-3) << c.radians;
    }
  }
  XToolPoly nan;
  // NaN would fail every later comparison and spoil each point computed from the angle, so the
  // rotation has to stay at 0.
  nan.Rotate(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(nan.GetRotation(), 0);

  XToolPoly poly;
  poly.SetPosition(PointF(100, 100));
  struct AngleCase {
    PointF at;
    float angle;
  };
  // Angles run clockwise from straight up, with y growing downwards: (100, 50) lies above the
  // position and gives 0, (150, 100) lies to its right and gives 90.
  const AngleCase angles[] = {
      {{100, 150}, 180}, {{100, 50}, 0}, {{150, 100}, 90}, {{50, 100}, 270}, {{150, 50}, 45}};
  for (const AngleCase& c : angles) EXPECT_NEAR(poly.AngleTo(c.at.X, c.at.Y), c.angle, 1e-3);
}

TEST(GeometryTest, NormalizeKeepsThePageAndCentresTheOrigin) {
  XToolPoly poly;
  poly.SetPoints({{100, 100}, {140, 100}, {140, 160}});
  // The turn makes the test strict. The points' centre is (120, 130), and moving the local origin
  // there shifts the page position by that offset turned by 90 degrees. Adding it unturned would
  // keep the local checks true but move the shape on the page.
  poly.SetRotation(90);
  std::vector<PointF> before;
  for (const PointF& p : poly.GetPoints()) before.push_back(poly.LocalToPage(p));
  poly.Normalize();
  for (size_t i = 0; i < before.size(); ++i) {
    const PointF after = poly.LocalToPage(poly.GetPoints()[i]);
    EXPECT_NEAR(after.X, before[i].X, 1e-3);
    EXPECT_NEAR(after.Y, before[i].Y, 1e-3);
  }
  RectF local;
  poly.GetBounds(local, false);
  EXPECT_NEAR(local.X + local.Width / 2, 0, 1e-3);
  EXPECT_NEAR(local.Y + local.Height / 2, 0, 1e-3);
}

// In the tables below, mode 1 rows ask for the body and leave the handle at -1, while mode 3 rows
// ask for a handle and expect its index, or -1 on a miss.
struct HitCase {
  PointF point;
  int mode;
  bool hit;
  int handle;
};

void ExpectHits(XTool& object, const std::vector<HitCase>& cases, const char* name) {
  for (const HitCase& c : cases) {
    // The object remembers the last handle found. Without this reset, an index from the previous
    // row could hide a hit test that forgot to set it.
    object.SetHandle(-1);
    EXPECT_EQ(object.HitTest(c.point, c.mode), c.hit)
        << name << " at " << c.point.X << "," << c.point.Y << " mode " << c.mode;
    EXPECT_EQ(object.GetHandle(), c.handle) << name << " at " << c.point.X << "," << c.point.Y;
  }
}

TEST(GeometryTest, LineAndArrowHits) {
  // Width 2 gives a reach of (2 + 4) / 2 = 3. The line lies at y = 50 on the page, so 52.5 is
  // within reach and 54 is not.
  XToolLine line(StylePen(0xFF000000, 2, gdi::plus::DashStyleDash), Guid{});
  line.SetPoints(PointF(0, 0), PointF(100, 0));
  line.SetPosition(PointF(50, 50));
  ExpectHits(line,
             {{{100, 50}, 1, true, -1},     // on the line
              {{100, 52.5f}, 1, true, -1},  // within (width + 4) / 2
              {{100, 54}, 1, false, -1},
              {{51, 51}, 3, true, 0},  // the first end's handle
              {{150, 50}, 3, true, 1},
              {{10, 10}, 3, false, -1}},
             "line");
  // No position is set, so local and page coordinates agree. The doubled shaft is 10 wide, which
  // reaches 5 to either side: 4.5 hits, 6 misses. Around the head the reach lies between 14 and
  // 16.
  XToolArrow arrow;
  arrow.SetPoints(PointF(0, 0), PointF(300, 0));
  ExpectHits(arrow,
             {{{50, 4.5f}, 1, true, -1},  // a pen twice the width of 5
              {{50, 6}, 1, false, -1},
              {{250, 14}, 1, true, -1},  // the head, twice its size
              {{250, 16}, 1, false, -1},
              {{0, 0}, 3, true, 0},
              {{300, 0}, 3, true, 1}},
             "arrow");
}

TEST(GeometryTest, PolylineBezierPenAndMarkHits) {
  XToolPoly poly(StylePen(0xFF000000, 1, gdi::plus::DashStyleSolid), Guid{});
  // Three vertices take handles 0 to 2, so the rotation handle gets 3. It sits 50 above the
  // object's position: (10, 10 - 50) = (10, -40).
  poly.SetPoints({{0, 0}, {100, 0}, {100, 100}});
  poly.SetPosition(PointF(10, 10));
  ExpectHits(poly,
             {{{60, 12}, 1, true, -1},
              {{60, 14}, 1, false, -1},
              {{10, -40}, 3, true, 3},  // the rotation handle, index = count
              {{110, 110}, 3, true, 2},
              {{60, 60}, 3, false, -1}},
             "polyline");
  // A quarter turn takes the local point (50, 0) to (10, 60) on the page. So (8, 60) is now 2 away
  // from the first segment, and (60, 12), which hit before the turn, misses.
  poly.SetRotation(90);
  ExpectHits(poly, {{{8, 60}, 1, true, -1}, {{60, 12}, 1, false, -1}}, "turned polyline");

  XToolBezier bezier(StylePen(0xFF000000, 2, gdi::plus::DashStyleSolid), Guid{});
  // At t = 0.5 the curve passes through ((3 * 90 + 90) / 8, 6 * -60 / 8) = (45, -45), the first
  // point tested. Four points make 4 the rotation handle, again at 50 above the position.
  bezier.SetPoints({{0, 0}, {0, -60}, {90, -60}, {90, 0}});
  ExpectHits(bezier,
             {{{45, -45}, 1, true, -1},
              {{45, -20}, 1, false, -1},
              {{0, -60}, 3, true, 1},  // control points before anchors
              {{90, 0}, 3, true, 3},
              {{0, -50}, 3, true, 4}},
             "bezier");

  XToolSign sign(0xFFFF0000, Guid{});
  sign.SetPoints({{0, 0}, {100, 0}});
  sign.SetPosition(PointF(0, 100));
  // Unturned, the mark runs along y = 100 and (50, 114) is 14 away from it. If the rotation
  // counted, the mark would run down x = 0 and that point would be 50 away.
  sign.SetRotation(90);  // marks hit-test without their rotation
  ExpectHits(sign, {{{50, 114}, 1, true, -1}, {{50, 116}, 1, false, -1}}, "mark");
}

TEST(GeometryTest, ShapeHitsDependOnFillAndText) {
  auto make = [](ARGB fill, std::string text) {
    auto shape = std::make_unique<XToolCustom>(6, gdi::plus::Font("Arial", 12), fill, 0xFF000000,
                                               StylePen(0xFF000000, 2, gdi::plus::DashStyleSolid),
                                               Guid{}, PointF(0, 0));
    shape->SetCorners(PointF(-50, -50), PointF(50, 50));
    // Ratios this small put the ratio handle almost on the top left corner; the last block moves
    // it inwards before looking for it.
    shape->SetPQ(0.001f, 0.001f);
    shape->SetText(std::move(text));
    return shape;
  };
  // Alpha 0 means no fill, so the middle misses. The outline keeps the reach of 3 for its pen of
  // width 2, which takes in 52.5.
  auto hollow = make(0x00FFFFFF, "");
  ExpectHits(*hollow, {{{0, 0}, 1, false, -1}, {{50, 0}, 1, true, -1}, {{52.5f, 0}, 1, true, -1}},
             "hollow");
  // An alpha of 1 out of 255 is invisible in practice but counts as a fill, so the middle hits.
  auto filled = make(0x01000000, "");
  ExpectHits(*filled, {{{0, 0}, 1, true, -1}, {{60, 0}, 1, false, -1}}, "filled");
  // Text makes the inside clickable even though the fill has alpha 0.
  auto texted = make(0x00FFFFFF, "x");
  // With p and q at 0.25, handle 4 lies at -50 + 0.25 * 100 = -25 on both axes. Handles 0 and 1
  // are the two stored corners; 2 and 3 are the corners between them.
  texted->SetPQ(0.25f, 0.25f);
  ExpectHits(*texted,
             {{{0, 0}, 1, true, -1},
              {{-50, -50}, 3, true, 0},
              {{50, 50}, 3, true, 1},
              {{50, -50}, 3, true, 2},
              {{-50, 50}, 3, true, 3},
              {{-25, -25}, 3, true, 4},
              {{0, -50}, 3, true, XToolFrame::kRotationHandle}},
             "texted");
}

// An area picks an object when it meets something drawn, not merely the object's bounding box.
TEST(GeometryTest, AreaTests) {
  XToolLine line;
  line.SetPoints(PointF(0, 0), PointF(100, 100));
  XToolCustom hollow;
  hollow.SetShapeType(6, true);
  hollow.SetCorners(PointF(0, 0), PointF(100, 100));
  hollow.SetFillColor(0);
  XToolCustom filled;
  filled.SetShapeType(0, true);
  filled.SetCorners(PointF(0, 0), PointF(100, 100));
  struct Case {
    XTool* object;
    RectF rect;
    bool inside;
  };
  // The area (60, 0, 30, 30) lies in the line's bounding box but off the line, and (50, 40, 5, 5)
  // misses it narrowly: its nearest corner is (50, 45), while the line is at (50, 50). The
  // unfilled ellipse ignores an area in its middle and answers to one across its right edge at x =
  // 100. A filled shape is also picked by an area that encloses it whole.
  const Case cases[] = {
      {&line, RectF(40, 40, 20, 20), true},       {&line, RectF(60, 0, 30, 30), false},
      {&line, RectF(50, 40, 5, 5), false},        {&hollow, RectF(40, 40, 20, 20), false},
      {&hollow, RectF(95, 40, 20, 20), true},     {&filled, RectF(40, 40, 20, 20), true},
      {&filled, RectF(-50, -50, 500, 500), true}, {&filled, RectF(120, 0, 5, 5), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.object->IsInArea(c.rect), c.inside) << c.rect.X << "," << c.rect.Y;
}

TEST(GeometryTest, FrameShapeTypesAndLimits) {
  XToolCustom shape;
  shape.SetCorners(PointF(-50, -50), PointF(50, 50));
  // Types outside 0 to 18 are refused and the previous type, here the initial 1, stays.
  EXPECT_FALSE(shape.SetShapeType(19, true));
  EXPECT_FALSE(shape.SetShapeType(-1, false));
  EXPECT_EQ(shape.GetShapeType(), 1);
  EXPECT_TRUE(shape.SetShapeType(5, true));
  EXPECT_EQ(shape.GetQ(), 0);
  // False does not mean refused here: type 0 is taken on and its ratios are reset, as p = 0.5
  // shows. Callers can't use the result alone to tell it from an invalid type.
  EXPECT_FALSE(shape.SetShapeType(0, true));
  EXPECT_EQ(shape.GetP(), 0.5f);
  // Without reset the stored ratios stay, even outside the new limits.
  shape.SetShapeType(6, true);
  shape.SetPQ(0.9f, 0.9f);
  EXPECT_TRUE(shape.SetShapeType(13, false));
  EXPECT_EQ(shape.GetP(), 0.9f);
  struct Star {
    float p;
    int vertices;
  };
  // For type 13, p sets the number of vertices while q stays at 0.3. The count has a floor of 4,
  // seen at 0.01, and reaches 50 at 0.49.
  for (const Star& s : {Star{0.08f, 10}, Star{0.49f, 50}, Star{0.01f, 4}}) {
    shape.SetPQ(s.p, 0.3f);
    EXPECT_EQ(shape.GetOutline().GetPointCount(), s.vertices) << s.p;
  }
  // A peer's huge ratio builds a bounded outline.
  shape.SetPQ(1e9f, 1e9f);
  EXPECT_EQ(shape.GetOutline().GetPointCount(), 50);
  for (int type = 0; type <= 18; ++type) {
    ASSERT_EQ(shape.SetShapeType(type, true), type != 0);
    EXPECT_GT(shape.GetOutline().GetPointCount(), 0) << type;
  }
}

TEST(GeometryTest, PinchScalingKeepsTheWidthWithinLimits) {
  struct Case {
    float width, factor, expected;
  };
  // The resulting width is held between 100 and 1600, not the factor: 200 * 0.1 = 20 is raised to
  // 100, and 200 * 100 = 20000 is cut to 1600.
  const Case cases[] = {{200, 1, 200}, {200, 0.1f, 100}, {200, 100, 1600}, {200, 2, 400}};
  for (const Case& c : cases) {
    XToolCustom shape;
    shape.SetCorners(PointF(-c.width / 2, -50), PointF(c.width / 2, 50));
    shape.Scale(0, 0, c.factor);
    EXPECT_NEAR(std::fabs(shape.GetCorner(1).X - shape.GetCorner(0).X), c.expected, 1e-3)
        << c.factor;
  }
  // No factor brings a width of 0 up to the minimum. The corner must stay at 0 and not turn into
  // infinity or NaN.
  XToolCustom flat;
  flat.SetCorners(PointF(0, 0), PointF(0, 50));
  flat.Scale(0, 0, 2);
  EXPECT_EQ(flat.GetCorner(1).X, 0);
  // Corners symmetric about the origin: normalising moves nothing.
  XToolCustom centred;
  centred.SetShapeType(0, true);
  centred.SetCorners(PointF(-10, -20), PointF(10, 20));
  centred.Normalize();
  EXPECT_EQ(centred.GetPosition().X, 0);
  EXPECT_EQ(centred.GetCorner(0).Y, -20);
}

TEST(GeometryTest, TextRectangles) {
  XToolCustom shape;
  shape.SetCorners(PointF(0, 0), PointF(300, 150));
  shape.SetShapeType(2, true);
  // Type 2 keeps the text in the upper three quarters, with margins of 10 at the sides and 5 above
  // and below: 300 - 20 = 280 wide, 112.5 - 10 = 102.5 high. Type 0 uses its whole area.
  const RectF r = shape.GetTextRect();
  EXPECT_NEAR(r.X, 10, 1e-4);
  EXPECT_NEAR(r.Y, 5, 1e-4);
  EXPECT_NEAR(r.Width, 280, 1e-4);
  EXPECT_NEAR(r.Height, 0.75f * 150 - 10, 1e-4);
  shape.SetShapeType(0, true);
  const RectF whole = shape.GetTextRect();
  EXPECT_EQ(whole.Width, 300);
  EXPECT_EQ(whole.Height, 150);
}

TEST(GeometryTest, ShapesGrowOnRelease) {
  FakePage page;
  const gdi::plus::Font font("Arial", 12);
  const auto pen = StylePen(0xFF000000, 1, gdi::plus::DashStyleSolid);
  struct Case {
    const char* name;
    std::unique_ptr<XToolCustom> shape;
    PointF release;
    float width, height;
    bool empty;
  };
  // A shape made by the constructor grows to at least 100 by 60 on release, even from a drag of
  // only 30 by 20. One made by ForTool for a rectangle does not grow, so a mere click leaves it
  // empty.
  std::vector<Case> cases;
  cases.push_back(
      {"picker dragged",
       std::make_unique<XToolCustom>(1, font, 0xFFFFFFFF, 0xFF000000, pen, Guid{}, PointF(10, 10)),
       {40, 30},
       100,
       60,
       false});
  cases.push_back(
      {"picker clicked",
       std::make_unique<XToolCustom>(1, font, 0xFFFFFFFF, 0xFF000000, pen, Guid{}, PointF(10, 10)),
       {0, 0},
       100,
       60,
       false});
  cases.push_back(
      {"rectangle clicked",
       XToolCustom::ForTool(TOOL_RECT, font, 0xFFFFFFFF, 0xFF000000, pen, Guid{}, PointF(10, 10)),
       {0, 0},
       0,
       0,
       true});
  for (Case& c : cases) {
    // A release at x = 0 marks a click without a drag. The clicked rectangle starts at (10, 10)
    // and is released at (0, 0), yet stays 0 by 0: the size comes from the moves, not from the
    // release point.
    if (c.release.X != 0) {
      c.shape->OnMouseMove(&page, kLeftButton, c.release);
    }
    c.shape->OnLButtonUp(&page, 0, c.release);
    EXPECT_NEAR(c.shape->GetCorner(1).X - c.shape->GetCorner(0).X, c.width, 1e-3) << c.name;
    EXPECT_NEAR(c.shape->GetCorner(1).Y - c.shape->GetCorner(0).Y, c.height, 1e-3) << c.name;
    EXPECT_EQ(c.shape->IsEmpty(), c.empty) << c.name;
  }
  auto ellipse = XToolCustom::ForTool(TOOL_ELLIPSE, font, 0, 0, pen, Guid{}, PointF(0, 0));
  EXPECT_EQ(ellipse->GetShapeType(), 6);
  EXPECT_EQ(ellipse->GetP(), 0.5f);
  auto round = XToolCustom::ForTool(TOOL_ROUNDRECT, font, 0, 0, pen, Guid{}, PointF(0, 0));
  EXPECT_EQ(round->GetQ(), 0.05f);
  // A text box is never smaller than "HELLO" plus 5.
  auto text = XToolCustom::ForTool(TOOL_TEXT, gdi::plus::Font("Arial", 30), 0xFFFFFFFF, 0, pen,
                                   Guid{}, PointF(0, 0));
  text->OnMouseMove(&page, kLeftButton, PointF(5, 5));
  text->OnLButtonUp(&page, 0, PointF(5, 5));
  EXPECT_GT(text->GetCorner(1).X - text->GetCorner(0).X, 60);
  EXPECT_GT(text->GetCorner(1).Y - text->GetCorner(0).Y, 30);
  // A wide dashed pen gives a text box a thin frame of its colour and dash;
  // a rectangle keeps the width.
  gdi::plus::Pen wide(gdi::plus::Color(0xFF102030), 54);
  wide.SetDashStyle(gdi::plus::DashStyleDash);
  auto framed = XToolCustom::ForTool(TOOL_TEXT, font, 0, 0, wide, Guid{}, PointF(0, 0));
  EXPECT_EQ(framed->GetPen().GetWidth(), kTextFrameWidth);
  EXPECT_EQ(framed->GetPen().GetColor().GetValue(), 0xFF102030u);
  EXPECT_EQ(framed->GetPen().GetDashStyle(), gdi::plus::DashStyleDash);
  auto box = XToolCustom::ForTool(TOOL_RECT, font, 0, 0, wide, Guid{}, PointF(0, 0));
  EXPECT_EQ(box->GetPen().GetWidth(), 54);
}

TEST(GeometryTest, BezierClicksBuildSmoothJoints) {
  FakePage page;
  page.toolType = TOOL_BEZIER;
  auto points = [](const XToolBezier& b) { return b.GetPoints(); };
  auto same = [](const std::vector<PointF>& a, const std::vector<PointF>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].X != b[i].X || a[i].Y != b[i].Y) return false;
    return true;
  };
  const PointF P(0, 0), Q(50, 0), R(100, 20), T(60, 30);
  XToolBezier clicks;
  for (PointF p : {P, Q, R}) {
    clicks.OnLButtonDown(&page, kLeftButton, p);
    clicks.OnLButtonUp(&page, 0, p);
  }
  // The list runs anchor, outgoing tangent, incoming tangent, anchor and so on, with no tangent
  // before the first anchor or after the last. Three anchors give 3 * 2 + 1 = 7 points. Plain
  // clicks leave each tangent on its own anchor.
  EXPECT_TRUE(same(points(clicks), {P, P, Q, Q, Q, R, R}));

  XToolBezier dragged;
  dragged.OnLButtonDown(&page, kLeftButton, P);
  dragged.OnLButtonUp(&page, 0, P);
  dragged.OnLButtonDown(&page, kLeftButton, Q);
  dragged.OnMouseMove(&page, kLeftButton, T);
  dragged.OnLButtonUp(&page, 0, T);
  // Dragging after the click on Q sets the incoming tangent to T and leaves Q in place. The
  // outgoing tangent is not in the list until another anchor follows.
  EXPECT_TRUE(same(points(dragged), {P, P, T, Q}));
  dragged.OnLButtonDown(&page, kLeftButton, R);
  // The new segment starts with T mirrored through Q, (100 - 60, 0 - 30) = (40, -30). This puts
  // both tangents on one straight line through Q, which makes the joint smooth.
  EXPECT_TRUE(same(points(dragged), {P, P, T, Q, PointF(2 * Q.X - T.X, 2 * Q.Y - T.Y), R, R}));

  XToolBezier full;
  // A curve that already has 201 points takes no further click. It must not capture the mouse
  // either, since no drag begins.
  std::vector<PointF> many(201, PointF(1, 1));
  full.SetPoints(many);
  const int captures = page.captures;
  full.OnLButtonDown(&page, kLeftButton, PointF(5, 5));
  EXPECT_EQ(full.GetPoints().size(), 201u);
  EXPECT_EQ(page.captures, captures);
}

TEST(GeometryTest, BezierAnchorDragMovesItsTangents) {
  FakePage page;
  XToolBezier bezier;
  bezier.SetPoints({{0, 0}, {10, 0}, {20, 10}, {30, 10}, {40, 10}, {50, 0}, {60, 0}});
  const PointF before = bezier.LocalToPage(bezier.GetPoints()[0]);
  // Anchor 3 goes from (30, 10) to (30, 30). Its tangents 2 and 4 get the same shift of 20, from y
  // = 10 to 30, so the joint keeps its form.
  bezier.MoveNode(3, 30, 30, 1);
  EXPECT_EQ(bezier.GetPoints()[2].Y, 30);
  EXPECT_EQ(bezier.GetPoints()[4].Y, 30);
  bezier.MoveNode(3, 30, 30, 0);  // the release recentres without moving
  const PointF after = bezier.LocalToPage(bezier.GetPoints()[0]);
  EXPECT_NEAR(after.X, before.X, 1e-3);
  EXPECT_NEAR(after.Y, before.Y, 1e-3);
  // Seven points use 0 to 6, and the hit tests give the count, 7, to the rotation handle. So 8 is
  // the first index that means nothing at all.
  bezier.MoveNode(8, 0, 0, 0);  // beyond the count: nothing
  bezier.MoveNode(-1, 0, 0, 0);
}

TEST(GeometryTest, PenStrokesAreThinnedAndEndAsBeziers) {
  FakePage page;
  page.toolType = TOOL_PEN;
  XToolPen click;
  click.OnLButtonDown(&page, kLeftButton, PointF(5, 5));
  click.OnLButtonUp(&page, 0, PointF(5, 5));
  // One point is no stroke, so a click leaves nothing worth keeping.
  EXPECT_TRUE(click.IsEmpty());

  XToolPen straight;
  straight.OnLButtonDown(&page, kLeftButton, PointF(0, 0));
  for (int x = 1; x <= 120; ++x) straight.OnMouseMove(&page, kLeftButton, PointF(float(x), 0));
  // Every thinned segment of 8 points keeps only its two ends.
  for (const PointF& p : straight.GetPoints()) EXPECT_EQ(p.Y, 0);
  const auto& kept = straight.GetPoints();
  // Neighbouring segments share an end: 0 to 7, 7 to 14 and so on. As 120 = 17 * 7 + 1, the last
  // point is only 1 away from the one before it, so the loop stops short of it.
  for (size_t i = 1; i + 1 < kept.size(); ++i) EXPECT_EQ(kept[i].X - kept[i - 1].X, 7) << i;
  // The count is taken before the release, which replaces the anchors by Bezier points. Each gap
  // between anchors gains two control points: 19 anchors become 3 * 18 + 1 = 55 points.
  const size_t anchors = straight.GetPoints().size();
  straight.OnLButtonUp(&page, 0, PointF(120, 0));
  EXPECT_EQ(straight.GetPoints().size(), 3 * (anchors - 1) + 1);
  EXPECT_EQ(page.lButtonUps, 0);

  // The changing height keeps the thinning from emptying the stroke, so it reaches its limit. At
  // 200 points the stroke asks the page for a button release, and the loop ends on that request as
  // the message would end a real stroke.
  XToolPen zigzag;
  zigzag.OnLButtonDown(&page, kLeftButton, PointF(0, 0));
  for (int i = 1; i < 400 && page.lButtonUps == 0; ++i)
    zigzag.OnMouseMove(&page, kLeftButton, PointF(float(i), (i % 2) ? 6.0f : 0.0f));
  EXPECT_EQ(page.lButtonUps, 1);
  EXPECT_EQ(zigzag.GetPoints().size(), 200u);
  zigzag.OnLButtonUp(&page, 0, PointF(0, 0));
  // At most 200 anchors become 3 * 199 + 1 = 598 points. As pairs of 4-byte floats they take 4784
  // bytes, which leaves 99 of the 4883 for the rest of the body. Raising the anchor limit raises
  // the record size too.
  EXPECT_LE(zigzag.GetPoints().size(), 598u);
  std::vector<uint8_t> body;
  zigzag.FillPacket(body);
  EXPECT_LE(body.size(), 4883u);
}

TEST(GeometryTest, MarksDropCollinearVerticesAndStopAt101) {
  FakePage page;
  page.toolType = TOOL_SIGN;
  struct Case {
    PointF step;
  };
  // Horizontal, vertical and diagonal strokes are tried separately because a vertical one has no
  // finite slope. In each, the newest point replaces the one before it while the direction holds,
  // so 21 positions shrink to two.
  for (const Case& c : {Case{{5, 0}}, Case{{0, 5}}, Case{{5, 5}}}) {
    XToolSign sign;
    sign.OnLButtonDown(&page, kLeftButton, PointF(0, 0));
    for (int i = 1; i <= 20; ++i)
      sign.OnMouseMove(&page, kLeftButton, PointF(c.step.X * i, c.step.Y * i));
    ASSERT_EQ(sign.GetPoints().size(), 2u);
    EXPECT_EQ(sign.GetPoints()[1].X, c.step.X * 20);
  }
  XToolSign zigzag;
  zigzag.OnLButtonDown(&page, kLeftButton, PointF(0, 0));
  // Here each move changes direction, so nothing is collinear and only the limit stops the growth.
  for (int i = 1; i <= 300; ++i)
    zigzag.OnMouseMove(&page, kLeftButton, PointF(float(i), (i % 2) ? 7.0f : 0.0f));
  EXPECT_EQ(zigzag.GetPoints().size(), 101u);
}

TEST(GeometryTest, PolylinesAndLinesBuiltByTheMouse) {
  FakePage page;
  page.toolType = TOOL_POLY;
  XToolPoly poly;
  poly.OnLButtonDown(&page, kLeftButton, PointF(0, 0));
  EXPECT_TRUE(poly.IsEmpty());
  // Each click adds a vertex and the move after it drags that vertex to y = 3. Click 200 adds the
  // 201st vertex at (200, 0), and from then on moves and clicks are ignored. That is why the last
  // y is 0 while vertex 199 has 3.
  for (int i = 1; i < 205; ++i) {
    poly.OnLButtonDown(&page, kLeftButton, PointF(float(i), 0));
    poly.OnMouseMove(&page, kLeftButton, PointF(float(i), 3));
  }
  // The 201st vertex no longer follows the mouse; later clicks add nothing.
  EXPECT_EQ(poly.GetPoints().size(), 201u);
  EXPECT_EQ(poly.GetPoints().back().X, 200);
  EXPECT_EQ(poly.GetPoints().back().Y, 0);
  EXPECT_EQ(poly.GetPoints()[199].Y, 3);

  page.toolType = TOOL_LINE;
  XToolLine line;
  line.OnLButtonDown(&page, kLeftButton, PointF(10, 10));
  line.OnMouseMove(&page, kLeftButton, PointF(50, 50));
  EXPECT_FALSE(line.IsEmpty());
  // Dragging back to the start makes the line empty again: the two ends decide, not whether the
  // mouse ever moved.
  line.OnMouseMove(&page, kLeftButton, PointF(10, 10));
  line.OnLButtonUp(&page, 0, PointF(10, 10));
  EXPECT_TRUE(line.IsEmpty());
}

}  // namespace

namespace {

TEST(GeometryTest, TouchManipulation) {
  struct Case {
    float tx, ty, scale, rotation;
    PointF moved;
    float width, degrees;
  };
  // Translations arrive in hundredths of a page unit, so 250 moves by 2.5. The scale is a factor
  // on the width, 200 * 2 = 400, and the rotation comes in radians but is stored in degrees.
  const Case cases[] = {{250, 100, 1, 0, {2.5f, 1}, 200, 0},
                        {300, 0, 1, 0, {3, 0}, 200, 0},  // one-axis drags move too
                        {0, -100, 1, 0, {0, -1}, 200, 0},
                        {0, 0, 2, 0, {0, 0}, 400, 0},
                        {0, 0, 1, static_cast<float>(kPi / 2), {0, 0}, 200, 90}};
  for (const Case& c : cases) {
    XToolCustom shape;
    shape.SetShapeType(0, true);
    shape.SetCorners(PointF(-100, -50), PointF(100, 50));
    shape.OnManipulationDelta(0, 0, c.tx, c.ty, c.scale, c.rotation);
    EXPECT_EQ(shape.IsDragging(), 1);
    EXPECT_NEAR(shape.GetPosition().X, c.moved.X, 1e-4);
    EXPECT_NEAR(shape.GetPosition().Y, c.moved.Y, 1e-4);
    EXPECT_NEAR(shape.GetCorner(1).X - shape.GetCorner(0).X, c.width, 1e-3);
    EXPECT_NEAR(shape.GetRotation(), c.degrees, 1e-3);
  }
  XToolLine line;
  // A contact with handle -1 holds the object as a whole; one with a handle drags just that end.
  // IsTouchContact is true for the first kind only. GetTouchHandle also answers -1 for an ended
  // contact, so it can't tell the two apart.
  line.AddTouchContact(7, -1);
  line.AddTouchContact(8, 1);
  EXPECT_TRUE(line.IsTouchContact(7));
  EXPECT_FALSE(line.IsTouchContact(8));
  EXPECT_EQ(line.GetTouchHandle(8), 1);
  EXPECT_EQ(line.GetTouchHandle(7), -1);
  line.EndTouchContact(8);
  EXPECT_EQ(line.GetTouchHandle(8), -1);
}

}  // namespace

namespace {

TEST(GeometryTest, TextBoxesFollowTheirText) {
  XToolCustom box;
  box.SetShapeType(0, true);
  box.SetFont(gdi::plus::Font("Noto Sans", 14));
  // The corners are given in reverse. Ordering them makes the width +30 instead of -30, and the
  // position becomes the middle, 15.
  box.SetCorners(PointF(30, 20), PointF(0, 0));
  box.FitToText();  // no text: the corners are only put in order
  EXPECT_NEAR(box.GetCorner(1).X - box.GetCorner(0).X, 30, 1e-4);
  EXPECT_EQ(box.GetPosition().X, 15);
  box.SetText(std::string(60, 'W'));
  box.FitToText();
  const float width = box.GetCorner(1).X - box.GetCorner(0).X;
  EXPECT_GT(width, 300);  // wraps at 500
  EXPECT_LT(width, 520);
  EXPECT_GT(box.GetCorner(1).Y - box.GetCorner(0).Y, 40);  // two lines
  // The text rectangle on the page is the local one moved, not turned.
  box.SetRotation(30);
  const RectF local = box.GetTextRect(), page = box.GetPageTextRect();
  EXPECT_EQ(page.X, local.X + box.GetPosition().X);
  EXPECT_EQ(page.Width, local.Width);

  box.SetRotation(0);
  // Both corners collapse onto (5, 6) and the position returns to 0, so the old place has no part
  // in what follows. MoveResize then shifts the first corner by 10 to (15, 6) and opens 40 by 30
  // from there.
  box.ResetCorners(5, 6);
  EXPECT_TRUE(box.IsTiny());
  EXPECT_EQ(box.GetPosition().X, 0);
  box.MoveResize(SizeF{40, 30}, 10, 0);
  EXPECT_FALSE(box.IsTiny());
  EXPECT_NEAR(box.GetCorner(1).X - box.GetCorner(0).X, 40, 1e-4);
  EXPECT_NEAR(box.GetPosition().X, 35, 1e-4);  // the centre of (15, 6)-(55, 36)
}

}  // namespace
