// The page object list: stacking order, layer shifts, bounds, cover regions
// and its board-file form.
#include <gtest/gtest.h>

#include <string>

#include "TestObjects.h"
#include "mfc/Archive.h"
#include "whiteboard/DrawList.h"

namespace {

using namespace whiteboard;
using wbtest::StylePen;

// A list of lines named a, b, c, ... bottom first.
struct Page {
  CDrawList list;
  // Ids in creation order; the list's moves don't touch them, so index k keeps the letter 'a' + k.
  std::vector<Guid> ids;
  explicit Page(int count) {
    for (int i = 0; i < count; ++i) {
      auto line = std::make_unique<XToolLine>();
      line->SetPoints(PointF(0, float(i)), PointF(10, float(i)));
      // The id is read before the move, since line is null once the list has taken it.
      ids.push_back(line->GetId());
      list.AddTool(std::move(line));
    }
  }
  // Spells the list bottom first by looking up each object's id in ids. An object this page did
  // not create adds no letter, and a deleted one drops out: without b, three lines read "ac".
  std::string Order() const {
    std::string order;
    for (size_t i = 0; i < list.GetCount(); ++i)
      for (size_t k = 0; k < ids.size(); ++k)
        if (list.GetAt(i)->GetId() == ids[k]) order += char('a' + k);
    return order;
  }
  // Builds a layer shift record: kShiftGuids bytes of header, then 16 bytes per id in the order of
  // names, so two names take kShiftGuids + 32 bytes. Names must be letters of this page, because
  // names[i] - 'a' indexes ids directly.
  std::vector<uint8_t> Shift(char orientation, const std::string& names) const {
    std::vector<uint8_t> body(wb::kShiftGuids + 16 * names.size(), 0);
    body[wb::kShiftValue] = static_cast<uint8_t>(orientation);
    wb::Store<int32_t>(body.data(), wb::kShiftCount, static_cast<int32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
      StoreGuid(body.data(), wb::kShiftGuids + 16 * i, ids[names[i] - 'a']);
    return body;
  }
};

// Every member applies the same shifts, so the orders follow the stepwise
// rules exactly: a lower selected object goes directly above (U) or below
// (D) the one moved before it.
TEST(DrawListTest, LayerShifts) {
  struct Case {
    char orientation;
    std::string names;
    std::string order;
  };
  // 'U' with "bc": c steps over d (abdce), then b lands directly above c, giving adcbe. 'D' with
  // "bc": b goes below a (bacde), then c directly below b, giving cbade. Two 'B' rows name b and d
  // in opposite orders yet expect the same result, so page order decides, not record order. The
  // unknown 'X' changes nothing.
  const Case cases[] = {
      {'T', "b", "acdeb"},  {'t', "bd", "acedb"}, {'T', "e", "abcde"}, {'B', "d", "dabce"},
      {'B', "bd", "dbace"}, {'B', "db", "dbace"}, {'U', "b", "acbde"}, {'U', "bc", "adcbe"},
      {'U', "e", "abcde"},  {'U', "de", "abced"}, {'D', "d", "abdce"}, {'D', "bc", "cbade"},
      {'D', "a", "abcde"},  {'X', "a", "abcde"},
  };
  for (const Case& c : cases) {
    Page page(5);
    const auto record = page.Shift(c.orientation, c.names);
    page.list.ShiftLayer(record);
    EXPECT_EQ(page.Order(), c.order) << c.orientation << " " << c.names;
  }
  Page page(3);
  auto record = page.Shift('T', "a");
  wb::Store<int32_t>(record.data(), wb::kShiftCount, 2);  // more ids than the record holds
  page.list.ShiftLayer(record);
  // Moving a alone would give "bca", so "abc" shows that the whole record is dropped, not just the
  // id it lacks.
  EXPECT_EQ(page.Order(), "abc");
}

TEST(DrawListTest, FindDeleteAndAdd) {
  Page page(3);
  EXPECT_EQ(page.list.FindTool(page.ids[1]), page.list.GetAt(1));
  auto clone = page.list.GetAt(1)->Clone(false);
  // The clone is a separate object outside the list, so b has to be found by what the two share,
  // not by its address.
  page.list.DelTool(*clone);
  EXPECT_EQ(page.Order(), "ac");
  XToolLine empty;
  EXPECT_FALSE(page.list.AddTool(std::make_unique<XToolLine>()));
  EXPECT_FALSE(page.list.AddTool(nullptr));
  auto bottom = std::make_unique<XToolLine>();
  bottom->SetPoints(PointF(0, 0), PointF(1, 1));
  // Taken before the move hands over ownership; it later shows that the very same object, not a
  // copy, sits at index 0.
  XToolLine* placed = bottom.get();
  EXPECT_TRUE(page.list.AddTool(std::move(bottom), false));
  EXPECT_EQ(page.list.GetAt(0), placed);
}

TEST(DrawListTest, BoundsAreCutAtTheOrigin) {
  CDrawList list;
  RectF rect(1, 2, 3, 4);
  EXPECT_TRUE(list.GetBound(rect));  // an empty list keeps what it was given
  EXPECT_EQ(rect.X, 1);
  auto line =
      std::make_unique<XToolLine>(StylePen(0xFF000000, 2, gdi::plus::DashStyleSolid), Guid{});
  line->SetPoints(PointF(-20, 10), PointF(50, 30));
  list.AddTool(std::move(line));
  auto poly = std::make_unique<XToolPoly>();
  poly->SetPoints({{100, 100}, {120, 140}});
  list.AddTool(std::move(poly));
  RectF bounds;
  EXPECT_TRUE(list.GetBound(bounds));
  // The line starts at x = -20, so the joined bounds would begin left of the page; the left edge
  // becomes 0.
  EXPECT_EQ(bounds.X, 0);
  EXPECT_NEAR(bounds.GetRight(), 121, 1.5);
  EXPECT_NEAR(bounds.GetBottom(), 141, 1.5);
}

TEST(DrawListTest, CoverRegionsAreTheOpaqueObjectsAbove) {
  CDrawList list;
  auto line = std::make_unique<XToolLine>();
  line->SetPoints(PointF(0, 50), PointF(200, 50));
  XToolLine* bottom = line.get();
  list.AddTool(std::move(line));
  auto shape = std::make_unique<XToolCustom>();
  shape->SetShapeType(0, true);
  shape->SetText("x");
  shape->SetFillColor(0xFFFFFFFF);
  shape->SetCorners(PointF(80, 0), PointF(120, 100));
  XToolCustom* top = shape.get();
  list.AddTool(std::move(shape));
  // No CalcToolRegion call comes first: adding the shape has already updated the line below it.
  // The shape spans x 80 to 120, so x = 100 is covered and x = 40 is not.
  EXPECT_TRUE(bottom->GetOcclusionRegion().IsVisible(PointF(100, 50)));
  EXPECT_FALSE(bottom->GetOcclusionRegion().IsVisible(PointF(40, 50)));
  EXPECT_TRUE(top->GetOcclusionRegion().IsEmpty());
  // A translucent fill covers nothing.
  top->SetFillColor(0x80FFFFFF);
  // The colour was set on the object itself, not through the list, so the regions have to be
  // worked out again here.
  list.CalcToolRegion();
  EXPECT_TRUE(bottom->GetOcclusionRegion().IsEmpty());
}

TEST(DrawListTest, StylesApplyToThoseThatTakeThem) {
  CDrawList list;
  auto line = std::make_unique<XToolLine>();
  line->SetPoints(PointF(0, 0), PointF(10, 10));
  list.AddTool(std::move(line));
  auto shape = std::make_unique<XToolCustom>();
  shape->SetCorners(PointF(0, 0), PointF(10, 10));
  list.AddTool(std::move(shape));
  list.SetFillColor(0xFF123456);
  list.SetLineColor(0xFF654321);
  list.SetShapeType(13);
  list.SetTextFont(gdi::plus::Font("Noto Sans", 20));
  ARGB argb = 0;
  // The line has no fill and reports that by returning false, so the list-wide colour passes it by
  // without an error.
  EXPECT_FALSE(list.GetAt(0)->GetFillColor(argb));
  EXPECT_TRUE(list.GetAt(1)->GetFillColor(argb));
  EXPECT_EQ(argb, 0xFF123456u);
  list.GetAt(0)->GetLineColor(argb);
  EXPECT_EQ(argb, 0xFF654321u);
  EXPECT_EQ(list.GetAt(1)->GetShapeType(), 13);
  EXPECT_EQ(static_cast<XToolCustom*>(list.GetAt(1))->GetFont().GetSize(), 20);
  list.Offset(5, 6);
  // The line's position was not set before, so 5 is the offset alone.
  EXPECT_EQ(list.GetAt(0)->GetPosition().X, 5);
}

TEST(DrawListTest, BoardFormReadsBackAndRefusesLies) {
  Page page(4);
  std::vector<uint8_t> bytes;
  {
    // The inner block ends the writing archive before its bytes are read.
    CArchive ar(&bytes);
    page.list.Serialize(ar, nullptr);
  }
  EXPECT_EQ(wb::Load<uint32_t>(bytes.data(), 0), 4u);
  CDrawList copy;
  CArchive in{std::span<const uint8_t>(bytes)};
  copy.Serialize(in, nullptr);
  EXPECT_EQ(copy.Ids(), page.list.Ids());
  // Nothing is left over, so reading consumes exactly what writing produced.
  EXPECT_EQ(in.Remaining(), 0u);

  auto lying = bytes;
  wb::Store<uint32_t>(lying.data(), 0, 0x7FFFFFFF);
  CDrawList none;
  CArchive bad{std::span<const uint8_t>(lying)};
  EXPECT_THROW(none.Serialize(bad, nullptr), CArchiveException);
  // Four good objects still follow the false count, so an empty list shows that a failed load
  // keeps none of them.
  EXPECT_TRUE(none.IsEmpty());
}

}  // namespace
