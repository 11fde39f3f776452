// Board-file content of the objects: the class library's archive encoding,
// byte for byte, read back by type, and files that end early or lie.
#include <gtest/gtest.h>

#include <limits>

#include "TestObjects.h"
#include "mfc/Archive.h"
#include "whiteboard/ObjectFactory.h"
#include "whiteboard/PictureObjects.h"
#include "whiteboard/PointerTools.h"

namespace {

using namespace whiteboard;
using namespace network::session;
using wbtest::StylePen;

// Writes the object through StoreObject, which puts the 4-byte type in front of the content.
// Offsets in the layout tests therefore count from the type.
std::vector<uint8_t> Store(XTool& object) {
  std::vector<uint8_t> bytes;
  CArchive ar(&bytes);
  StoreObject(ar, object);
  return bytes;
}

// Reads one object back; LoadObject chooses the class from the stored type. If asked, it reports
// the bytes left unread, so a reader that stops too early is noticed.
std::unique_ptr<XTool> Load(const std::vector<uint8_t>& bytes, size_t* left = nullptr) {
  CArchive ar{std::span<const uint8_t>(bytes)};
  auto object = LoadObject(ar);
  if (left) *left = ar.Remaining();
  return object;
}

template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
  return wb::Load<T>(bytes.data(), offset);
}

// One object of each kind tested, all set to values that can be recognised in the bytes. Other
// tests pick objects by position (0 line, 1 arrow, 2 polyline, 3 sign, 6 shape, 7 picture), so new
// ones belong at the end.
std::vector<std::unique_ptr<XTool>> AllObjects() {
  const Guid owner = os::NewGuid();
  std::vector<std::unique_ptr<XTool>> objects;
  auto line = std::make_unique<XToolLine>(StylePen(0xFF010203, 3, gdi::plus::DashStyleDash), owner);
  line->SetPoints(PointF(1, 2), PointF(3, 4));
  line->SetPosition(PointF(5, 6));
  line->SetRotation(7);
  objects.push_back(std::move(line));
  auto arrow =
      std::make_unique<XToolArrow>(StylePen(0xFF00FF00, 1, gdi::plus::DashStyleSolid), owner);
  arrow->SetPoints(PointF(-1, -2), PointF(30, 40));
  objects.push_back(std::move(arrow));
  auto poly = std::make_unique<XToolPoly>(StylePen(0xFF0000FF, 2, gdi::plus::DashStyleDot), owner);
  poly->SetPoints({{0, 0}, {1, 1}, {2, 0}});
  objects.push_back(std::move(poly));
  auto sign = std::make_unique<XToolSign>(0xFF336699, owner);
  sign->SetPoints({{0, 0}, {50, 10}});
  objects.push_back(std::move(sign));
  auto pen = std::make_unique<XToolPen>(StylePen(0xFF445566, 5, gdi::plus::DashStyleSolid), owner);
  pen->SetPoints({{0, 0}, {3, 3}, {6, 3}, {9, 0}});
  objects.push_back(std::move(pen));
  auto bezier =
      std::make_unique<XToolBezier>(StylePen(0xFF778899, 2, gdi::plus::DashStyleSolid), owner);
  bezier->SetPoints({{0, 0}, {3, -3}, {6, 3}, {9, 0}});
  bezier->SetRotation(200);
  objects.push_back(std::move(bezier));
  auto shape = std::make_unique<XToolCustom>(
      3, gdi::plus::Font("Noto Sans", 11, gdi::plus::FontStyleItalic), 0x80FF0000, 0xFF00FF00,
      StylePen(0xFF0000FF, 4, gdi::plus::DashStyleSolid), owner, PointF(10, 10));
  shape->SetCorners(PointF(-40, -20), PointF(40, 20));
  shape->SetText("box \xD6\xD0\xCE\xC4");
  objects.push_back(std::move(shape));
  auto picture = std::make_unique<XToolPicture>();
  const auto png = wbtest::MakePng(16, 8);
  picture->Image().MakeFromByte(png.data(), static_cast<uint32_t>(png.size()));
  picture->SetCorners(PointF(-8, -4), PointF(8, 4));
  objects.push_back(std::move(picture));
  objects.push_back(std::make_unique<XToolPoint>(owner, nullptr, "bob"));
  return objects;
}

TEST(BoardFileTest, EveryObjectReadsBackByteForByte) {
  for (auto& object : AllObjects()) {
    const auto bytes = Store(*object);
    // Starts at 1 so that the 0 expected below must come from Load.
    size_t left = 1;
    auto copy = Load(bytes, &left);
    ASSERT_TRUE(copy) << object->GetType();
    EXPECT_EQ(left, 0u) << object->GetType();
    EXPECT_EQ(copy->GetType(), object->GetType());
    EXPECT_EQ(copy->GetId(), object->GetId());
    EXPECT_EQ(copy->GetOwnerId(), object->GetOwnerId());
    // Storing the copy again also compares the fields that have no check of their own here.
    EXPECT_EQ(Store(*copy), bytes) << object->GetType();
  }
}

TEST(BoardFileTest, LineAndPolylineLayouts) {
  auto objects = AllObjects();
  auto line = Store(*objects[0]);
  // 76 bytes: type 4, base part 32, seven floats 28, pen 12. The floats thus start at 36 and the
  // pen at 64, with its width at 68 and its dash style at 72.
  ASSERT_EQ(line.size(), 4u + 32 + 7 * 4 + 12);
  EXPECT_EQ(At<int32_t>(line, 0), TOOL_LINE);
  EXPECT_EQ(At<uint32_t>(line, 4), objects[0]->GetId().data1);
  // The order is both end points, then the position, then the rotation.
  const float values[] = {1, 2, 3, 4, 5, 6, 7};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(At<float>(line, 36 + 4 * i), values[i]);
  EXPECT_EQ(At<uint32_t>(line, 64), 0xFF010203u);
  EXPECT_EQ(At<float>(line, 68), 3);
  EXPECT_EQ(At<int32_t>(line, 72), gdi::plus::DashStyleDash);

  // An arrow stores the line's content with width 5.
  auto arrow = Store(*objects[1]);
  EXPECT_EQ(At<int32_t>(arrow, 0), TOOL_ARROW);
  EXPECT_EQ(At<float>(arrow, 68), 5);

  auto poly = Store(*objects[2]);
  EXPECT_EQ(At<int32_t>(poly, 0), TOOL_POLY);
  EXPECT_EQ(At<uint16_t>(poly, 36), 3);  // the count, then the points
  // 86 bytes in all; the 24 are three points of 8 bytes each, after the 2-byte count.
  ASSERT_EQ(poly.size(), 4u + 32 + 2 + 24 + 12 + 12);
  auto sign = Store(*objects[3]);
  EXPECT_EQ(At<uint32_t>(sign, sign.size() - 4), 0xFF336699u);
}

// 70000 does not fit in 16 bits, so 0xFFFF stands in the short count as a marker and the real
// count follows in 32 bits. Serialize is called directly here, without the type in front, so the
// count is at 32 and not at 36.
TEST(BoardFileTest, LargePointCountsUseTheLongCountForm) {
  XToolPoly poly;
  std::vector<PointF> many(70000);
  for (size_t i = 0; i < many.size(); ++i) many[i] = PointF(float(i), 0);
  poly.SetPoints(many);
  std::vector<uint8_t> bytes;
  CArchive ar(&bytes);
  poly.Serialize(ar);
  EXPECT_EQ(At<uint16_t>(bytes, 32), 0xFFFF);
  EXPECT_EQ(At<uint32_t>(bytes, 34), 70000u);
  // More points than an object may hold: refused.
  CArchive in{std::span<const uint8_t>(bytes)};
  XToolPoly copy;
  // The limit applies on reading: storing the same points above went through.
  EXPECT_THROW(copy.Serialize(in), CArchiveException);
}

TEST(BoardFileTest, ShapeTextAndFamilyAreNarrowStrings) {
  auto objects = AllObjects();
  auto& shape = static_cast<XToolCustom&>(*objects[6]);
  const auto bytes = Store(shape);
  // type, base, frame part, then the text with its one-byte length.
  const size_t text = 4 + 32 + 4 + 9 * 4;
  // The shape number follows the type and base, at 4 + 32 = 36. Nine floats come after it from 40
  // on, which puts the text at 76.
  EXPECT_EQ(At<int32_t>(bytes, 36), 3);
  // The length counts bytes, not characters: "box " and two double-byte characters make 8.
  EXPECT_EQ(bytes[text], shape.GetText().size());
  EXPECT_EQ(std::string(bytes.begin() + text + 1, bytes.begin() + text + 1 + bytes[text]),
            shape.GetText());
  // Five 4-byte fields lie between the text and the family name: 76 + 1 + 8 + 20 = 105.
  const size_t family = text + 1 + shape.GetText().size() + 20;
  EXPECT_EQ(bytes[family], 9);
  EXPECT_EQ(std::string(bytes.begin() + family + 1, bytes.begin() + family + 10), "Noto Sans");
}

TEST(BoardFileTest, ShapeReaderAcceptsWideStringsAndFallsBackToArial) {
  XToolCustom shape;
  shape.SetCorners(PointF(-10, -10), PointF(10, 10));
  std::vector<uint8_t> bytes;
  {
    CArchive ar(&bytes);
    XTool& base = shape;
    // The qualified call bypasses the override and writes the base part alone, so the shape's own
    // part can be written by hand below.
    base.XTool::Serialize(ar);
    // The shape number and the nine floats of the frame part, in the order the reader expects.
    ar << int32_t(6) << -10.0f << -10.0f << 10.0f << 10.0f << 0.25f << 0.25f << 0.0f << 0.0f
       << 0.0f;
    ar.WriteWideString(u"\u4F60\u597D");
    ar << 0xFF000000u << 1.0f << int32_t(0) << 0xFFFFFFFFu << 0xFF000000u;
    ar.WriteWideString(u"");
    ar << 16.0f << int32_t(3);
  }
  CArchive in{std::span<const uint8_t>(bytes)};
  XToolCustom copy;
  copy.Serialize(in);
  // The two wide characters come back as their GBK bytes, two for each.
  EXPECT_EQ(copy.GetText(), "\xC4\xE3\xBA\xC3");
  EXPECT_EQ(copy.GetFont().GetFamily(), "Arial");
  EXPECT_EQ(copy.GetFont().GetSize(), 16);
  // The 3 written last does not come back as a font style.
  EXPECT_EQ(copy.GetFont().GetStyle(), 0);
}

TEST(BoardFileTest, PicturesLoseSkewAndEmptyPicturesStoreNothing) {
  XToolPicture empty;
  auto bytes = Store(empty);
  // An empty picture ends in a data length of zero, with no image bytes after it.
  EXPECT_EQ(At<uint32_t>(bytes, bytes.size() - 4), 0u);
  auto copy = Load(bytes);
  EXPECT_TRUE(static_cast<XToolPicture&>(*copy).IsEmpty());

  auto objects = AllObjects();
  auto& picture = static_cast<XToolPicture&>(*objects[7]);
  picture.MoveNode(XToolFrame::kSkewHandle, 20, 50, 0);
  // The picture must really be slanted first, or the zeros expected after loading would prove
  // nothing.
  ASSERT_NE(picture.GetShearX(), 0);
  auto slanted = Load(Store(picture));
  auto& read = static_cast<XToolPicture&>(*slanted);
  EXPECT_EQ(read.GetShearX(), 0);
  EXPECT_EQ(read.GetShearY(), 0);
  EXPECT_FALSE(read.IsEmpty());
  EXPECT_EQ(read.Image().GetWidth(), 16);
}

TEST(BoardFileTest, PointerKeepsItsMemberAndId) {
  const Guid user = os::NewGuid();
  XToolPoint pointer(user, nullptr, "carol");
  pointer.SetPosition(PointF(12, 34));
  const auto bytes = Store(pointer);
  auto copy = Load(bytes);
  EXPECT_EQ(copy->GetId(), pointer.GetId());
  // The member is stored apart from the object's own id, and both must survive.
  EXPECT_EQ(static_cast<XToolPoint&>(*copy).GetUser(), user);
  EXPECT_EQ(copy->GetPosition().X, 12);
}

// Every cut of every object's content raises the archive error.
TEST(BoardFileTest, TruncatedContentThrows) {
  for (auto& object : AllObjects()) {
    const auto bytes = Store(*object);
    // The loop stops one byte short of the full size, since complete content has to load.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
      EXPECT_THROW(Load(part), CArchiveException) << object->GetType() << " cut " << cut;
    }
  }
}

TEST(BoardFileTest, WrongValuesThrow) {
  auto objects = AllObjects();
  // Names an object by its position in AllObjects and the offset in its stored bytes where the
  // value is written over.
  struct Case {
    size_t object;
    size_t offset;
    std::vector<uint8_t> value;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<uint8_t> nanBytes(4), dashBytes(4);
  std::memcpy(nanBytes.data(), &nan, 4);
  const int32_t badDash = 11;
  std::memcpy(dashBytes.data(), &badDash, 4);
  // The offsets follow the layouts tested above: 36 is a line's first float, 72 its dash style,
  // and 44 the second float of a shape's frame. FE FF is 65534, the largest count that is not the
  // 0xFFFF marker.
  const Case cases[] = {
      {0, 0, {99, 0, 0, 0}},  // unknown type
      {0, 36, nanBytes},      // line point
      {0, 72, dashBytes},     // line dash style
      {2, 36, {0xFE, 0xFF}},  // point count beyond the bytes
      {6, 44, nanBytes},      // frame corner
  };
  for (const Case& c : cases) {
    auto bytes = Store(*objects[c.object]);
    // Overwrites in place, so the length stays the same and the error comes from the value, not
    // from a missing end.
    std::copy(c.value.begin(), c.value.end(), bytes.begin() + c.offset);
    EXPECT_THROW(Load(bytes), CArchiveException) << c.object << " at " << c.offset;
  }
}

}  // namespace
