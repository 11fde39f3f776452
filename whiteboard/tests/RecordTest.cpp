// Packed records of the drawing objects: the layouts byte for byte, reading
// back, the wire codec carrying them unchanged, and records that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "FakePage.h"
#include "mfc/Archive.h"
#include "network/session/WhiteBoardCodec.h"
#include "whiteboard/Compression.h"
#include "whiteboard/CurveObjects.h"
#include "whiteboard/FrameObjects.h"
#include "whiteboard/LineObjects.h"
#include "whiteboard/ObjectFactory.h"
#include "whiteboard/PointerTools.h"

namespace {

using namespace whiteboard;
using namespace network::session;
using gdi::plus::Color;
using gdi::plus::Pen;
using wbtest::FakePage;

// Pins down the packed form of each drawing object by comparing bytes at fixed offsets, then sends
// the same records through reading, cloning, the wire codec and deliberate damage. The Make
// functions build one sample per class, Packet turns a sample into a record, and ObjectFromRecord
// turns a record back into an object or null. FakePage collects what the send methods emit. Many
// offsets are plain numbers, so a shifted field fails here even if the named constants shift with
// it. At passes no length on, so a test must check the record's size before it reads.
template <typename T>
T At(const std::vector<uint8_t>& body, size_t offset) {
  return wb::Load<T>(body.data(), offset);
}

// Differs from run to run, so owners are compared with the object or with this value, not with
// fixed bytes.
const Guid kOwner = os::NewGuid();

Pen StylePen(ARGB argb, float width, gdi::plus::DashStyle dash) {
  Pen pen{Color(argb), width};
  pen.SetDashStyle(dash);
  return pen;
}

// Moves and turns the object without touching its points, which are kept relative to the position:
// the line placed at (100, 50) still stores -10, -5, 10, 5.
void Place(XToolDraw& object, PointF position, float rotation) {
  object.SetPosition(position);
  object.SetRotation(rotation);
}

// Every object record starts with the owner, type, id, position and rotation.
void ExpectToolHeader(const std::vector<uint8_t>& body, const XTool& object) {
  // These fields fill the record up to byte 83: the type at 51, a 16-byte id at 55, the position
  // at 71 and 75 and the rotation at 79. What belongs to the single class starts at 83.
  EXPECT_EQ(LoadGuid(body.data(), wb::kCanvasGuid), object.GetOwnerId());
  EXPECT_EQ(At<int32_t>(body, 51), object.GetType());
  EXPECT_EQ(LoadGuid(body.data(), 55), object.GetId());
  EXPECT_EQ(At<float>(body, 71), object.GetPosition().X);
  EXPECT_EQ(At<float>(body, 75), object.GetPosition().Y);
  EXPECT_EQ(At<float>(body, 79), object.GetRotation());
}

std::unique_ptr<XToolDraw> MakeLine() {
  auto line = std::make_unique<XToolLine>(StylePen(0xFF112233, 3, gdi::plus::DashStyleDot), kOwner);
  line->SetPoints(PointF(-10, -5), PointF(10, 5));
  Place(*line, PointF(100, 50), 30);
  return line;
}

// The width of 9 and the dashes have no place in an arrow's record, which is what makes this
// sample useful for checking what the receiver puts in their stead.
std::unique_ptr<XToolDraw> MakeArrow() {
  auto arrow =
      std::make_unique<XToolArrow>(StylePen(0xFF0000FF, 9, gdi::plus::DashStyleDash), kOwner);
  arrow->SetPoints(PointF(-20, 0), PointF(20, 0));
  Place(*arrow, PointF(40, 40), 0);
  return arrow;
}

// With 3, 4 and 7 points, the poly, bezier and pen samples give records of 123, 131 and 155 bytes
// in one shared layout.
std::unique_ptr<XToolDraw> MakePoly() {
  auto poly =
      std::make_unique<XToolPoly>(StylePen(0xFF00FF00, 2, gdi::plus::DashStyleDashDot), kOwner);
  poly->SetPoints({{0, 0}, {10, 20}, {30, -5}});
  Place(*poly, PointF(5, 6), 90);
  return poly;
}

std::unique_ptr<XToolDraw> MakeBezier() {
  auto bezier =
      std::make_unique<XToolBezier>(StylePen(0xFF123456, 4, gdi::plus::DashStyleSolid), kOwner);
  bezier->SetPoints({{0, 0}, {10, -10}, {20, 10}, {30, 0}});
  Place(*bezier, PointF(7, 8), 45);
  return bezier;
}

std::unique_ptr<XToolDraw> MakePen() {
  auto pen = std::make_unique<XToolPen>(StylePen(0xFF654321, 6, gdi::plus::DashStyleSolid), kOwner);
  pen->SetPoints({{0, 0}, {5, 5}, {10, 5}, {15, 0}, {20, -5}, {25, -5}, {30, 0}});
  Place(*pen, PointF(1, 2), 0);
  return pen;
}

// A mark is made from a colour alone, without a pen. Its record carries that colour, but the
// receiving side draws with a pen of its own.
std::unique_ptr<XToolDraw> MakeSign() {
  auto sign = std::make_unique<XToolSign>(0xFFFF8800, kOwner);
  sign->SetPoints({{0, 0}, {40, 0}, {40, 40}});
  Place(*sign, PointF(3, 4), 0);
  return sign;
}

// The colours all differ because the record stores them in another order than the constructor
// takes them: 0xFFFFFF00 at 99, the pen's 0xFF00FFFF at 103 and 0xFF0000FF at 107.
std::unique_ptr<XToolDraw> MakeShape() {
  auto shape = std::make_unique<XToolCustom>(
      13, gdi::plus::Font("Noto Sans", 14, gdi::plus::FontStyleBold), 0xFFFFFF00, 0xFF0000FF,
      StylePen(0xFF00FFFF, 2, gdi::plus::DashStyleDashDotDot), kOwner, PointF(0, 0));
  shape->SetCorners(PointF(-50, -30), PointF(50, 30));
  shape->SetText("\xC4\xE3\xBA\xC3 hello");  // GBK
  Place(*shape, PointF(200, 100), 10);
  return shape;
}

std::vector<uint8_t> Packet(const XToolDraw& object, int op) {
  std::vector<uint8_t> body;
  object.FillPacket(body);
  // ObjectFromRecord refuses a record whose operation is not one of the drawing operations, so the
  // byte is set here for records that do not pass through SendData.
  body[wb::kOperation] = static_cast<uint8_t>(op);
  return body;
}

// What would make the renderer's memory grow without bound is refused, from
// a record and from a board file alike: a pen a billion units wide (its
// round caps), points far beyond any page.
TEST(RecordTest, ObjectsTooLargeToDrawAreRefused) {
  // Each refused case breaks a single limit. The limits are inclusive: kMaxPenWidth and
  // kMaxCoordinate themselves are read, and twice either value is not.
  const struct {
    const char* what;
    float width, far;
    bool read;
  } cases[] = {
      {"an ordinary line", 80, 5000, true},
      {"the widest pen", kMaxPenWidth, kMaxCoordinate, true},
      {"a pen wider than any", kMaxPenWidth * 2, 100, false},
      {"a pen 10^14 wide", 1e14f, 100, false},
      {"a negative width", -1, 100, false},
      {"a point beyond any page", 3, kMaxCoordinate * 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pen pen(Color(0xFF000000), c.width);
    XToolLine line(pen, Guid{});
    line.SetPoints(PointF(0, 0), PointF(c.far, 10));
    std::vector<uint8_t> record;
    // Packing lets an oversized value through unchanged; the limits are applied on reading.
    line.FillPacket(record);
    XToolLine received(Pen(Color(0xFF000000), 1), Guid{});
    EXPECT_EQ(received.ReadPacket(record), c.read);
    std::vector<uint8_t> stream;
    {
      // The inner scope ends this archive before `stream` is read, so whatever it still writes on
      // destruction is included.
      CArchive out(&stream);
      line.Serialize(out);
    }
    XToolLine loaded(Pen(Color(0xFF000000), 1), Guid{});
    // The same Serialize serves both directions: an archive made from a vector pointer stores, and
    // one made from a span loads.
    CArchive in{std::span<const uint8_t>(stream)};
    if (c.read) {
      EXPECT_NO_THROW(loaded.Serialize(in));
    } else {
      // The two readers refuse differently: ReadPacket returns false, while Serialize throws, so
      // callers that load boards have to catch.
      EXPECT_THROW(loaded.Serialize(in), CArchiveException);
    }
  }
}

TEST(RecordTest, LineArrowAndSignLayouts) {
  auto line = MakeLine();
  auto body = Packet(*line, DRAW_LINE);
  // 83 bytes of header, five floats for both ends and the width, the dash style and the colour: 83
  // + 20 + 4 + 4 = 111.
  ASSERT_EQ(body.size(), 111u);
  ExpectToolHeader(body, *line);
  const float lineValues[] = {-10, -5, 10, 5, 3};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(At<float>(body, 83 + 4 * i), lineValues[i]) << i;
  EXPECT_EQ(At<int32_t>(body, 103), gdi::plus::DashStyleDot);
  EXPECT_EQ(At<uint32_t>(body, 107), 0xFF112233u);

  auto arrow = MakeArrow();
  body = Packet(*arrow, DRAW_ARROW);
  // 83 + 16 + 4 = 103: both ends and the colour, with neither width nor dash style.
  ASSERT_EQ(body.size(), 103u);
  ExpectToolHeader(body, *arrow);
  EXPECT_EQ(At<int32_t>(body, 51), TOOL_ARROW);
  EXPECT_EQ(At<float>(body, 83), -20);
  EXPECT_EQ(At<float>(body, 91), 20);
  EXPECT_EQ(At<uint32_t>(body, 99), 0xFF0000FFu);

  auto sign = MakeSign();
  body = Packet(*sign, DRAW_SIGN);
  // The colour at 83 and the count at 87 come before the points, which take 8 bytes each from 91
  // on.
  ASSERT_EQ(body.size(), 91u + 3 * 8);
  ExpectToolHeader(body, *sign);
  EXPECT_EQ(At<uint32_t>(body, 83), 0xFFFF8800u);
  EXPECT_EQ(At<int32_t>(body, 87), 3);
  // 8 bytes in is the X of the second point, and 20 bytes in is the Y of the third, 2 * 8 + 4.
  EXPECT_EQ(At<float>(body, 91 + 8), 40);
  EXPECT_EQ(At<float>(body, 91 + 20), 40);
}

TEST(RecordTest, PointListLayoutsShareOneBody) {
  struct Case {
    std::unique_ptr<XToolDraw> object;
    int op;
    ARGB argb;
    float width;
    int dash;
  };
  Case cases[] = {{MakePoly(), DRAW_POLY, 0xFF00FF00, 2, gdi::plus::DashStyleDashDot},
                  {MakeBezier(), DRAW_BEZIER, 0xFF123456, 4, gdi::plus::DashStyleSolid},
                  {MakePen(), DRAW_PEN, 0xFF654321, 6, gdi::plus::DashStyleSolid}};
  for (const Case& c : cases) {
    const auto body = Packet(*c.object, c.op);
    // The cast has to agree with the operation, since static_cast checks nothing at run time.
    // Bezier and pen objects share XToolSpline, while the poly has its own class.
    const auto& points = c.op == DRAW_POLY ? static_cast<XToolPoly&>(*c.object).GetPoints()
                                           : static_cast<XToolSpline&>(*c.object).GetPoints();
    // Width, dash style, colour and count take the 16 bytes after the header, so the points start
    // at 99.
    ASSERT_EQ(body.size(), 99 + 8 * points.size()) << c.op;
    ExpectToolHeader(body, *c.object);
    EXPECT_EQ(At<float>(body, 83), c.width) << c.op;
    EXPECT_EQ(At<int32_t>(body, 87), c.dash) << c.op;
    EXPECT_EQ(At<uint32_t>(body, 91), c.argb) << c.op;
    EXPECT_EQ(At<int32_t>(body, 95), static_cast<int32_t>(points.size())) << c.op;
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(At<float>(body, 99 + 8 * i), points[i].X) << c.op << " " << i;
      EXPECT_EQ(At<float>(body, 103 + 8 * i), points[i].Y) << c.op << " " << i;
    }
  }
}

TEST(RecordTest, ShapeLayoutCarriesCompressedTextAndTwoZeros) {
  auto object = MakeShape();
  auto& shape = static_cast<XToolCustom&>(*object);
  const auto body = Packet(shape, DRAW_SHAPE);
  ExpectToolHeader(body, shape);
  EXPECT_EQ(At<int32_t>(body, 83), 13);
  EXPECT_EQ(At<float>(body, 87), 2);
  EXPECT_EQ(At<int32_t>(body, 91), gdi::plus::DashStyleDashDotDot);
  EXPECT_EQ(At<int32_t>(body, 95), gdi::plus::FontStyleBold);
  EXPECT_EQ(At<uint32_t>(body, 99), 0xFFFFFF00u);
  EXPECT_EQ(At<uint32_t>(body, 103), 0xFF00FFFFu);
  EXPECT_EQ(At<uint32_t>(body, 107), 0xFF0000FFu);
  const std::u16string family = u"Noto Sans";
  // The family name has a fixed field of 32 UTF-16 units. "Noto Sans" fills 9 of them and the
  // other 23 must be zero; the 64 bytes end at 175, where the font size follows.
  for (size_t i = 0; i < 32; ++i)
    EXPECT_EQ(At<uint16_t>(body, 111 + 2 * i), i < family.size() ? family[i] : 0) << i;
  EXPECT_EQ(At<float>(body, 175), 14);
  // Ten floats are always present: two corners, the P and Q values and four zeros. They end at 179
  // + 40 = 219, where the text's count begins.
  const float values[10] = {-50, -30, 50, 30, shape.GetP(), shape.GetQ(), 0, 0, 0, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(At<float>(body, 179 + 4 * i), values[i]) << i;
  const int32_t n = At<int32_t>(body, 219);
  ASSERT_GT(n, 0);
  // The count at 219 gives the compressed length, not that of the text. The data starts at 223 and
  // two zero bytes close the record: 223 + n + 2.
  EXPECT_EQ(body.size(), 225u + n);
  std::string text;
  ASSERT_TRUE(DecompressText(n, &text, body.data() + 223));
  EXPECT_EQ(text, shape.GetText());
  EXPECT_EQ(body[223 + n], 0);
  EXPECT_EQ(body[224 + n], 0);
}

TEST(RecordTest, EveryObjectReadsBackByteForByte) {
  struct Case {
    std::unique_ptr<XToolDraw> object;
    int op;
  };
  Case cases[] = {{MakeLine(), DRAW_LINE},     {MakeArrow(), DRAW_ARROW}, {MakePoly(), DRAW_POLY},
                  {MakeBezier(), DRAW_BEZIER}, {MakePen(), DRAW_PEN},     {MakeSign(), DRAW_SIGN},
                  {MakeShape(), DRAW_SHAPE}};
  for (const Case& c : cases) {
    const auto body = Packet(*c.object, c.op);
    auto copy = ObjectFromRecord(body);
    ASSERT_TRUE(copy) << c.op;
    EXPECT_EQ(copy->GetType(), c.object->GetType()) << c.op;
    // Packing the copy again compares all stored fields at once. It also shows that a mark keeps
    // the sender's colour in its record, although the received object draws in another one.
    EXPECT_EQ(Packet(*copy, c.op), body) << c.op;
    // A clone differs only in its id when asked for a new one.
    auto same = c.object->Clone(false);
    auto fresh = c.object->Clone(true);
    ASSERT_TRUE(same && fresh) << c.op;
    EXPECT_EQ(same->GetId(), c.object->GetId());
    EXPECT_FALSE(fresh->GetId() == c.object->GetId());
    auto freshBody = Packet(*fresh, c.op);
    // The new id is overwritten with the old one, so that a difference anywhere else in the clone
    // still shows.
    StoreGuid(freshBody.data(), wb::kToolGuid, c.object->GetId());
    EXPECT_EQ(freshBody, body) << c.op;
  }
}

TEST(RecordTest, ReceivedArrowHasWidthFiveAndASolidLine) {
  const auto body = Packet(*MakeArrow(), DRAW_ARROW);
  auto arrow = ObjectFromRecord(body);
  ASSERT_TRUE(arrow);
  int dash = -1;
  float width = 0;
  arrow->GetLineStyle(dash, width);
  // The sample was 9 wide and dashed; both values are lost on the way and fixed ones take their
  // place.
  EXPECT_EQ(width, 5);
  EXPECT_EQ(dash, gdi::plus::DashStyleSolid);
}

TEST(RecordTest, ReceivedMarkKeepsItsBandWhateverTheSender) {
  auto body = Packet(*MakeSign(), DRAW_SIGN);
  auto sign = ObjectFromRecord(body);
  ASSERT_TRUE(sign);
  // The sender's colour was 0xFFFF8800, yet the pen is 30 wide and half transparent in its own
  // colour.
  EXPECT_EQ(sign->GetPen().GetWidth(), 30);
  EXPECT_EQ(sign->GetPen().GetColor().GetValue(), 0x80F5CCB9u);
}

// Sent records go through the wire codec and come back unchanged.
TEST(RecordTest, SentRecordsSurviveTheWireCodec) {
  FakePage page;
  // The shape carries its compressed text, which is not GBK: the codec must
  // pass those bytes through unchanged.
  const std::unique_ptr<XToolDraw> objects[] = {
      MakeLine(), MakeArrow(), MakePoly(), MakeBezier(), MakePen(), MakeSign(), MakeShape()};
  for (const auto& object : objects) object->SendData(&page);
  ASSERT_EQ(page.sent.size(), std::size(objects));
  struct Sink : IPacketHandler {
    std::vector<std::vector<uint8_t>> records;
    void OnPacket(const char* data, int len) override {
      // Copied at once, because the records are compared long after the frames they came from have
      // been deleted.
      records.emplace_back(reinterpret_cast<const uint8_t*>(data),
                           reinterpret_cast<const uint8_t*>(data) + len);
    }
    void OnError() override { ADD_FAILURE() << "decoder refused a frame"; }
  } sink;
  WBProtobufDecoder decoder;
  decoder.SetSink(&sink);
  for (const auto& sent : page.sent) {
    // The encoder expects a head before the body. The length stored in it counts the head as well,
    // and the operation is repeated there.
    std::vector<uint8_t> record(wb::kHeadSize);
    wb::Store<int32_t>(record.data(), wb::kHeadNetType, E_DRAW_DATA);
    wb::Store<int32_t>(record.data(), wb::kHeadLength,
                       static_cast<int32_t>(wb::kHeadSize + sent.bytes.size()));
    record[wb::kHeadType] = static_cast<uint8_t>(sent.op);
    record.insert(record.end(), sent.bytes.begin(), sent.bytes.end());
    int length = 0;
    char* frame = nullptr;
    ASSERT_TRUE(EncodeWBPacket(record.data(), &length, &frame)) << sent.op;
    decoder.Feed(frame, length);
    // EncodeWBPacket hands the frame over to the caller, who must release it with delete[].
    delete[] frame;
  }
  ASSERT_EQ(sink.records.size(), page.sent.size());
  for (size_t i = 0; i < page.sent.size(); ++i) {
    std::vector<uint8_t> received(sink.records[i].begin() + wb::kHeadSize, sink.records[i].end());
    std::vector<uint8_t> sentBody = page.sent[i].bytes;
    // The codec sizes shape texts by their count, without the two zeros.
    if (page.sent[i].op == DRAW_SHAPE) sentBody.resize(sentBody.size() - 2);
    EXPECT_EQ(received, sentBody) << page.sent[i].op;
    auto object = ObjectFromRecord(received);
    ASSERT_TRUE(object) << page.sent[i].op;
    EXPECT_EQ(object->GetId(), objects[i]->GetId());
    // A received object's owner is the canvas it came through.
    EXPECT_EQ(object->GetOwnerId(), page.CanvasGuid());
  }
}

TEST(RecordTest, SendingWritesTheCommonHeaderAndHonoursOffline) {
  auto line = MakeLine();
  FakePage page;
  line->SendData(&page);
  ASSERT_EQ(page.sent.size(), 1u);
  // A copy rather than a reference: the second SendData below adds to page.sent, which may move
  // its elements.
  const auto body = page.sent[0].bytes;
  EXPECT_EQ(page.sent[0].op, DRAW_LINE);
  // Sending fills the common start of the record: the version at 0, a GUID at 1, the operation at
  // 17, a zero at 18, the page at 19 and the canvas at 35.
  EXPECT_EQ(body[0], 2);
  EXPECT_EQ(body[17], DRAW_LINE);
  EXPECT_EQ(body[18], 0);
  EXPECT_EQ(LoadGuid(body.data(), 19), page.PageGuid());
  EXPECT_EQ(LoadGuid(body.data(), 35), page.CanvasGuid());
  EXPECT_FALSE(LoadGuid(body.data(), 1) == Guid{});
  line->SendData(&page);
  // The GUID at 1 belongs to the sending and not to the object, so the same line sent twice
  // carries two different ones.
  EXPECT_FALSE(LoadGuid(page.sent[1].bytes.data(), 1) == LoadGuid(body.data(), 1));

  // One flag is set in each round, which shows that either of them alone silences both kinds of
  // record.
  for (bool paneOffline : {true, false}) {
    FakePage quiet;
    quiet.offline = paneOffline;
    quiet.canvasOffline = !paneOffline;
    line->SendData(&quiet);
    std::vector<uint8_t> node(wb::kNodePoints, 0);
    line->FillMoveNodeEx(node);
    line->SendMoveNode(&quiet, node);
    EXPECT_TRUE(quiet.sent.empty());
  }
}

TEST(RecordTest, MoveNodeRecordsCarryEachClassesPoints) {
  FakePage page;
  XToolPoly empty;
  std::vector<uint8_t> node(wb::kNodePoints, 0);
  wb::Store<int16_t>(node.data(), wb::kNodeIndex, -1);
  empty.FillMoveNodeEx(node);
  empty.SendMoveNode(&page, node);
  ASSERT_EQ(page.sent.size(), 1u);
  // Without points the record ends right after its 16-bit count at 81, so 83 is the smallest size.
  EXPECT_EQ(page.sent[0].bytes.size(), 83u);
  EXPECT_EQ(page.sent[0].op, DRAW_MOVENODE);
  EXPECT_EQ(At<uint16_t>(page.sent[0].bytes, 81), 0);
  EXPECT_EQ(LoadGuid(page.sent[0].bytes.data(), 51), empty.GetId());

  struct Case {
    std::unique_ptr<XToolDraw> object;
    size_t count;
  };
  // FillMoveNodeEx extends the record by 8 bytes for each point. A line gives 83 + 16 = 99 bytes
  // and the shape, with five points, 83 + 40 = 123.
  Case cases[] = {{MakeLine(), 2}, {MakeShape(), 5}, {MakePoly(), 3}, {MakeBezier(), 4}};
  for (Case& c : cases) {
    std::vector<uint8_t> record(wb::kNodePoints, 0);
    c.object->FillMoveNodeEx(record);
    ASSERT_EQ(At<uint16_t>(record, 81), c.count);
    ASSERT_EQ(record.size(), 83 + 8 * c.count);
    EXPECT_EQ(At<float>(record, 69), c.object->GetPosition().X);
    EXPECT_EQ(At<float>(record, 77), c.object->GetRotation());
    // Moved by another member: the copy follows.
    auto copy = c.object->Clone(false);
    // Offset 69 is the X of the position and 83 the X of the first point. Refilling a record from
    // the copy then proves that it took over both and left the rest alone.
    wb::Store<float>(record.data(), 69, 999);
    wb::Store<float>(record.data(), 83, 1234);
    ASSERT_TRUE(copy->ReadMoveNodeEx(record));
    std::vector<uint8_t> again(wb::kNodePoints, 0);
    copy->FillMoveNodeEx(again);
    EXPECT_EQ(again, record);
    // A count beyond the record's bytes or the object's list reads no further.
    wb::Store<uint16_t>(record.data(), 81, 60000);
    // Unlike the records that create objects, a move with too large a count is not refused; the
    // call still succeeds.
    EXPECT_TRUE(copy->ReadMoveNodeEx(record));
    record.resize(83);
    // The count still says 60000 here, but no point bytes are left behind it.
    EXPECT_TRUE(copy->ReadMoveNodeEx(record));
  }
}

TEST(RecordTest, RefusedRecords) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<uint8_t> body;
  };
  std::vector<Case> cases;
  // Each case below starts from a valid record and damages one spot, so cases.back() must be
  // changed before the next push.
  auto poly = Packet(*MakePoly(), DRAW_POLY);
  cases.push_back({"short line", Packet(*MakeLine(), DRAW_LINE)});
  // One byte less than the 111 a line needs.
  cases.back().body.resize(110);
  // One byte less than the 83 of the common header.
  cases.push_back({"short header", std::vector<uint8_t>(poly.begin(), poly.begin() + 82)});
  cases.push_back({"negative count", poly});
  wb::Store<int32_t>(cases.back().body.data(), 95, -1);
  cases.push_back({"count beyond bytes", poly});
  // The record holds three points in 123 bytes, while a count of 4 would need 131.
  wb::Store<int32_t>(cases.back().body.data(), 95, 4);
  cases.push_back({"count above the cap", poly});
  wb::Store<int32_t>(cases.back().body.data(), 95, 1001);
  cases.push_back({"NaN position", poly});
  // 71 is the X of the position; the rotation at 79 and the first point at 99 are spoiled in the
  // same way below, since all floats must be finite.
  wb::Store<float>(cases.back().body.data(), 71, nan);
  cases.push_back({"infinite rotation", poly});
  wb::Store<float>(cases.back().body.data(), 79, std::numeric_limits<float>::infinity());
  cases.push_back({"NaN point", poly});
  wb::Store<float>(cases.back().body.data(), 99, nan);
  cases.push_back({"dash style 9", poly});
  wb::Store<int32_t>(cases.back().body.data(), 87, 9);
  auto sign = Packet(*MakeSign(), DRAW_SIGN);
  cases.push_back({"mark count beyond bytes", sign});
  // In a mark's record 87 holds the count, whereas in a poly's it holds the dash style.
  wb::Store<int32_t>(cases.back().body.data(), 87, 100);
  cases.push_back({"short shape", Packet(*MakeShape(), DRAW_SHAPE)});
  // The text's count occupies bytes 219 to 222, so at 222 bytes its last byte is gone.
  cases.back().body.resize(222);
  cases.push_back({"unknown operation", poly});
  cases.back().body[17] = DRAW_DEL;
  for (const Case& c : cases) EXPECT_EQ(ObjectFromRecord(c.body), nullptr) << c.name;
}

TEST(RecordTest, ShapeTextsOutsideTheLimitsArriveEmpty) {
  const auto body = Packet(*MakeShape(), DRAW_SHAPE);
  const int32_t n = At<int32_t>(body, 219);
  struct Case {
    int32_t count;
    size_t size;
  };
  // Only the text is dropped in these cases; the shape itself still arrives. The fourth record is
  // cut one byte into the compressed data, and the last claims 50 bytes more than there are, with
  // just the two zeros behind the text.
  const Case cases[] = {{0, body.size()},
                        {6000, body.size()},
                        {-3, body.size()},
                        {n, 223 + size_t(n) - 1},
                        {n + 50, body.size()}};
  for (const Case& c : cases) {
    auto changed = body;
    changed.resize(c.size);
    wb::Store<int32_t>(changed.data(), 219, c.count);
    auto shape = ObjectFromRecord(changed);
    ASSERT_TRUE(shape) << c.count;
    EXPECT_EQ(static_cast<XToolCustom&>(*shape).GetText(), "") << c.count;
  }
}

TEST(RecordTest, PointerRecordAndHideRecord) {
  const Guid user = os::NewGuid();
  XToolPoint pointer(user, nullptr, "alice");
  FakePage page;
  pointer.OnLButtonDown(&page, kLeftButton, PointF(10, 5));
  // Pressing neither moves the pointer nor sends anything; the single record counted below comes
  // from the release.
  EXPECT_EQ(pointer.GetPosition().X, 0);
  EXPECT_EQ(pointer.GetPosition().Y, 0);
  pointer.OnLButtonUp(&page, 0, PointF(100, 50));
  ASSERT_EQ(page.sent.size(), 1u);
  const auto& body = page.sent[0].bytes;
  EXPECT_EQ(page.sent[0].op, DRAW_POINT);
  // 51 bytes of common start, a 4-byte shown flag, two floats and the 16-byte user: 51 + 4 + 8 +
  // 16 = 79.
  EXPECT_EQ(body.size(), 79u);
  EXPECT_EQ(At<int32_t>(body, 51), 1);
  // The release at (100, 50) is sent as (40, 32), which is 60 to the left of it and 18 above.
  EXPECT_EQ(At<float>(body, 55), 40);
  EXPECT_EQ(At<float>(body, 59), 32);
  EXPECT_EQ(LoadGuid(body.data(), 63), user);
  // Hiding uses the same layout with the flag at 0. The record still names the user, so the
  // receiver knows whose pointer to take away.
  const auto hide = XToolPoint::HideRecord(user);
  EXPECT_EQ(At<int32_t>(hide, 51), 0);
  EXPECT_EQ(At<float>(hide, 55), 0);
  XToolPoint received;
  ASSERT_TRUE(received.ReadPacket(hide));
  EXPECT_FALSE(received.IsShown());
  EXPECT_EQ(received.GetUser(), user);
}

}  // namespace
