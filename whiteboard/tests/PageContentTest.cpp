// Received records applied to a page: objects placed and replaced, pictures
// gathered from their parts, pointers, style, move, delete and text records,
// and records that lie about their counts.
#include <gtest/gtest.h>

#include "FakePage.h"
#include "TestObjects.h"
#include "gdi/Codec.h"
#include "whiteboard/Compression.h"
#include "whiteboard/PageContent.h"

namespace {

using namespace whiteboard;
using namespace network::session;
using wbtest::FakePage;

// Adds the answers and counters that PageContent needs from its page. Both kinds of scrolling
// share one counter.
struct ReceivingPage : FakePage {
  int scrolls = 0, invalidations = 0, pages = 1;
  Guid local = os::NewGuid();
  void ScrollIntoView(const RectF&) override { ++scrolls; }
  void ScrollToPoint(PointF) override { ++scrolls; }
  void Invalidate(bool) override { ++invalidations; }
  int CanvasPageCount() const override { return pages; }
  Guid LocalUserId() const override { return local; }
  std::string UserNameById(const Guid&) const override { return "peer"; }
};

// Objects send through one page and are received on another, so receiver.sent holds only what the
// content sends by itself. The content keeps a pointer to the receiver, which must therefore be
// declared before it.
struct PageContentTest : ::testing::Test {
  FakePage sender;
  ReceivingPage receiver;
  PageContent content{&receiver};

  // What an object sends, as the receiving page gets it.
  std::vector<wbtest::SentRecord> Sent(XTool& object) {
    // Earlier records are dropped first, so the result belongs to this object alone. It is a copy
    // that tests may alter before delivering it.
    sender.sent.clear();
    object.SendData(&sender);
    std::vector<wbtest::SentRecord> records;
    for (const auto& s : sender.sent) records.push_back({s.bytes, s.op});
    return records;
  }
  std::unique_ptr<XToolLine> Line(float y) {
    auto line = std::make_unique<XToolLine>();
    line->SetPoints(PointF(0, y), PointF(100, y + 10));
    return line;
  }
  // The body is exactly as long as its ids need, at 16 bytes each, and zero elsewhere. A count
  // changed afterwards therefore no longer matches the length.
  static std::vector<uint8_t> IdRecord(size_t countAt, size_t idsAt, const std::vector<Guid>& ids) {
    std::vector<uint8_t> body(idsAt + 16 * ids.size(), 0);
    wb::Store<int32_t>(body.data(), countAt, static_cast<int32_t>(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) StoreGuid(body.data(), idsAt + 16 * i, ids[i]);
    return body;
  }
};

TEST_F(PageContentTest, ObjectsArePlacedAndReplacedOnTop) {
  auto first = Line(10), second = Line(20);
  const Guid id = first->GetId();
  for (auto& record : Sent(*first)) EXPECT_EQ(content.ProcessWB(record.bytes, record.op), 1);
  for (auto& record : Sent(*second)) EXPECT_EQ(content.ProcessWB(record.bytes, record.op), 1);
  EXPECT_EQ(receiver.scrolls, 2);
  // The same id again (moved): the old one goes, the new one is on top.
  first->SetPosition(PointF(5, 5));
  auto records = Sent(*first);
  records[0].bytes[wb::kIsHistory] = 1;  // from the history: no scrolling
  EXPECT_EQ(content.ProcessWB(records[0].bytes, records[0].op), 1);
  ASSERT_EQ(content.Objects().GetCount(), 2u);
  // The end of the list is the top. Replacing in place would have left the object at index 0.
  EXPECT_EQ(content.Objects().GetAt(1)->GetId(), id);
  EXPECT_EQ(content.Objects().GetAt(1)->GetPosition().X, 5);
  EXPECT_EQ(receiver.scrolls, 2);
  EXPECT_TRUE(receiver.sent.empty());  // nothing is sent back
  // Operations the content does not handle give 0, even with a well-formed body.
  for (int op : {49, 74, int(DRAW_BACKGROUND)})
    EXPECT_EQ(content.ProcessWB(records[0].bytes, op), 0) << op;
}

TEST_F(PageContentTest, PicturesArriveInParts) {
  struct Case {
    size_t size;
    size_t parts;
  };
  // A part carries up to 2700 bytes. 5400 fills two parts exactly, with no empty third one, while
  // 6000 = 2 * 2700 + 600 needs a third.
  for (const Case& c : {Case{2700, 1}, Case{5400, 2}, Case{6000, 3}}) {
    PageContent page(&receiver);
    XToolPicture picture;
    // Padded behind its end, so that the picture keeps exactly this size.
    gdi::Bitmap bitmap(8, 8);
    std::vector<uint8_t> jpeg;
    gdi::EncodeImage(bitmap, gdi::ImageFormat::Jpeg, 90, jpeg);
    jpeg.resize(c.size, 0);
    picture.Image().MakeFromByte(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
    picture.SetCorners(PointF(0, 0), PointF(8, 8));
    const auto records = Sent(picture);
    ASSERT_EQ(records.size(), c.parts);
    // Parts before the last are only gathered and give 0. The last one completes the picture,
    // places it and gives 1.
    for (size_t i = 0; i < records.size(); ++i)
      EXPECT_EQ(page.ProcessWB(records[i].bytes, DRAW_PIC), i + 1 == records.size() ? 1 : 0);
    ASSERT_EQ(page.Objects().GetCount(), 1u);
    // A middle or last part without its first part is ignored.
    if (records.size() > 1) {
      // A fresh content has no picture begun, so later parts have nothing to be added to and must
      // not create one.
      PageContent other(&receiver);
      for (size_t i = 1; i < records.size(); ++i)
        EXPECT_EQ(other.ProcessWB(records[i].bytes, DRAW_PIC), 0);
      EXPECT_TRUE(other.Objects().IsEmpty());
    }
  }
}

TEST_F(PageContentTest, BackgroundsArriveOnceAndKeepPagesStill) {
  // Noisy enough to travel in several parts.
  const auto png = wbtest::MakePng(200, 150, true);
  XToolBackground background(png.data(), static_cast<uint32_t>(png.size()));
  auto records = Sent(background);
  ASSERT_GT(records.size(), 1u);
  // The page count decides the result of the last part: 0 with three pages, 1 with a single page.
  // The background is stored in both cases.
  receiver.pages = 3;
  int result = -1;
  for (auto& record : records) result = content.ProcessWB(record.bytes, DRAW_PIC);
  EXPECT_EQ(result, 0);  // a canvas of several pages does not jump to it
  ASSERT_NE(content.Background(), nullptr);
  EXPECT_TRUE(content.IsBackgroundShared());
  XToolBackground second(png.data(), static_cast<uint32_t>(png.size()));
  const XToolBackground* kept = content.Background();
  for (auto& record : Sent(second)) {
    // The value 2 is written into every part before delivery. The second picture is dropped, as
    // the unchanged pointer shows, but its flag still counts and marks the existing background as
    // stored.
    wb::Store<int32_t>(record.bytes.data(), wb::kPicIsBackground, 2);
    EXPECT_EQ(content.ProcessWB(record.bytes, DRAW_PIC), 0);
  }
  EXPECT_EQ(content.Background(), kept);
  EXPECT_TRUE(content.IsBackgroundStored());
  PageContent single(&receiver);
  receiver.pages = 1;
  for (auto& record : records) result = single.ProcessWB(record.bytes, DRAW_PIC);
  EXPECT_EQ(result, 1);
}

TEST_F(PageContentTest, PointersShowMoveAndHide) {
  const Guid peer = os::NewGuid();
  auto point = [&](bool show, float x, float y, const Guid& who) {
    // The show flag is at 51, x at 55, y at 59 and the user's id at 63. With 16 bytes for the id,
    // the record ends at 79.
    std::vector<uint8_t> body(79, 0);
    wb::Store<int32_t>(body.data(), 51, show ? 1 : 0);
    wb::Store<float>(body.data(), 55, x);
    wb::Store<float>(body.data(), 59, y);
    StoreGuid(body.data(), 63, who);
    return body;
  };
  // Hiding a pointer that was never shown is accepted and creates no hand.
  EXPECT_EQ(content.ProcessWB(point(false, 0, 0, peer), DRAW_POINT), 1);
  EXPECT_TRUE(content.Hands().empty());
  content.ProcessWB(point(true, 10, 20, peer), DRAW_POINT);
  // Hands are kept by user, so a second show moves the existing one and the count stays at 1.
  content.ProcessWB(point(true, 30, 40, peer), DRAW_POINT);
  ASSERT_EQ(content.Hands().size(), 1u);
  EXPECT_EQ(content.Hands()[0]->GetPosition().X, 30);
  content.ProcessWB(point(false, 0, 0, peer), DRAW_POINT);
  EXPECT_TRUE(content.Hands().empty());
  EXPECT_TRUE(receiver.sent.empty());
  // The local member's own pointer hidden: the page says so once more.
  content.ProcessWB(point(true, 5, 5, receiver.local), DRAW_POINT);
  EXPECT_NE(content.IsHandVisible(), nullptr);
  // Hiding a peer's pointer sent nothing, and neither did showing the local one. So the single
  // record found below comes from this call.
  content.ProcessWB(point(false, 0, 0, receiver.local), DRAW_POINT);
  ASSERT_EQ(receiver.sent.size(), 1u);
  EXPECT_EQ(receiver.sent[0].op, DRAW_POINT);
  EXPECT_EQ(wb::Load<int32_t>(receiver.sent[0].bytes.data(), 51), 0);
  EXPECT_EQ(content.IsHandVisible(), nullptr);
}

TEST_F(PageContentTest, StyleMoveDeleteTextAndNodeRecords) {
  auto line = Line(10);
  auto shape = std::make_unique<XToolCustom>();
  shape->SetCorners(PointF(0, 0), PointF(50, 50));
  const Guid lineId = line->GetId(), shapeId = shape->GetId();
  for (auto& r : Sent(*line)) content.ProcessWB(r.bytes, r.op);
  for (auto& r : Sent(*shape)) content.ProcessWB(r.bytes, r.op);
  content.Selection().AddTool(content.Objects().FindTool(lineId)->Clone(false));

  // The third id belongs to no object. It is skipped, and the record still counts as applied to
  // the other two.
  auto colours = IdRecord(wb::kColorsCount, wb::kColorsGuids, {lineId, shapeId, os::NewGuid()});
  wb::Store<int32_t>(colours.data(), wb::kColorsType, 1);
  wb::Store<uint32_t>(colours.data(), wb::kColorsArgb, 0xFF112233);
  EXPECT_EQ(content.ProcessWB(colours, DRAW_COLORS), 1);
  ARGB argb = 0;
  content.Objects().FindTool(shapeId)->GetFillColor(argb);
  EXPECT_EQ(argb, 0xFF112233u);
  EXPECT_TRUE(content.Selection().IsEmpty());  // changed objects are deselected

  auto move = IdRecord(wb::kMoveCount, wb::kMoveGuids, {lineId});
  wb::Store<float>(move.data(), wb::kMovePos, 7);
  wb::Store<float>(move.data(), wb::kMovePos + 4, 8);
  EXPECT_EQ(content.ProcessWB(move, DRAW_MOVE), 1);
  EXPECT_EQ(content.Objects().FindTool(lineId)->GetPosition().Y, 8);

  // The buffer starts at the largest size because the compressed length is known only after the
  // call. It is then cut to header plus n, so that the stored length and the body agree.
  std::vector<uint8_t> text(wb::kStringText + kTextBufferSize, 0);
  StoreGuid(text.data(), wb::kStringGuid, shapeId);
  int n = 0;
  ASSERT_TRUE(CompressText("new text", &n, text.data() + wb::kStringText));
  wb::Store<int32_t>(text.data(), wb::kStringLength, n);
  text.resize(wb::kStringText + n);
  EXPECT_EQ(content.ProcessWB(text, DRAW_STRING), 1);
  EXPECT_EQ(static_cast<XToolCustom*>(content.Objects().FindTool(shapeId))->GetText(), "new text");

  XToolLine moved;
  moved.SetPoints(PointF(1, 1), PointF(2, 2));
  std::vector<uint8_t> node(wb::kNodePoints, 0);
  moved.FillMoveNodeEx(node);
  // The points come from a line with an id of its own. Writing lineId makes the record apply to
  // the line already on the page.
  StoreGuid(node.data(), wb::kNodeGuid, lineId);
  EXPECT_EQ(content.ProcessWB(node, DRAW_MOVENODE), 1);
  EXPECT_EQ(static_cast<XToolLine*>(content.Objects().FindTool(lineId))->GetPoint(1).X, 2);

  // One record may name objects of different kinds. The line has no shape type, so it keeps
  // answering -1 while the shape changes.
  auto shapes = IdRecord(wb::kShapesCount, wb::kShapesGuids, {shapeId, lineId});
  wb::Store<int32_t>(shapes.data(), wb::kShapesType, 13);
  content.ProcessWB(shapes, DRAW_SHAPES);
  EXPECT_EQ(content.Objects().FindTool(shapeId)->GetShapeType(), 13);
  EXPECT_EQ(content.Objects().FindTool(lineId)->GetShapeType(), -1);

  EXPECT_EQ(content.ProcessWB(IdRecord(wb::kDelCount, wb::kDelGuids, {lineId}), DRAW_DEL), 1);
  EXPECT_EQ(content.Objects().GetCount(), 1u);
  // Clearing needs no fields of its own: 51 bytes is just what precedes the show flag in a pointer
  // record.
  EXPECT_EQ(content.ProcessWB(std::vector<uint8_t>(51, 0), DRAW_CLEAR), 1);
  EXPECT_TRUE(content.Objects().IsEmpty());
}

TEST_F(PageContentTest, RecordsThatLieAboutTheirCountsChangeNothing) {
  auto line = Line(10);
  const Guid id = line->GetId();
  for (auto& r : Sent(*line)) content.ProcessWB(r.bytes, r.op);
  struct Case {
    int op;
    size_t countAt, idsAt;
    int32_t count;
  };
  // Each body holds a single id, so 2, 301 and 1000000 promise more than is there, and -1 would
  // become huge if read as unsigned. The count has to be checked before the first id is used. That
  // one id is real, so acting on it before noticing the mismatch would delete, move or recolour
  // the line.
  const Case cases[] = {{DRAW_DEL, wb::kDelCount, wb::kDelGuids, 2},
                        {DRAW_DEL, wb::kDelCount, wb::kDelGuids, -1},
                        {DRAW_MOVE, wb::kMoveCount, wb::kMoveGuids, 301},
                        {DRAW_COLORS, wb::kColorsCount, wb::kColorsGuids, 1000000}};
  for (const Case& c : cases) {
    auto body = IdRecord(c.countAt, c.idsAt, {id});
    wb::Store<int32_t>(body.data(), c.countAt, c.count);
    EXPECT_EQ(content.ProcessWB(body, c.op), 0) << c.op << " " << c.count;
  }
  // Records too short for their own fields are refused before anything is read from them.
  EXPECT_EQ(content.ProcessWB(std::vector<uint8_t>(60, 0), DRAW_STRING), 0);
  EXPECT_EQ(content.ProcessWB(std::vector<uint8_t>(20, 0), DRAW_LINE), 0);
  ASSERT_EQ(content.Objects().GetCount(), 1u);
  EXPECT_EQ(content.Objects().GetAt(0)->GetPosition().X, 0);
}

TEST_F(PageContentTest, SendViewSendsEverything) {
  auto line = Line(10);
  content.InsertTool(std::move(line), true, false, false);
  content.InsertTool(Line(20), true, true, false);
  // Of the two inserts only the second sent a record: the third argument decides whether an
  // inserted object is also sent.
  EXPECT_EQ(receiver.sent.size(), 1u);
  EXPECT_EQ(content.InsertTool(std::make_unique<XToolLine>(), true, true, false), 1);
  receiver.sent.clear();
  content.SendView();
  // Three inserts lead to two records, because the line without points adds none.
  EXPECT_EQ(receiver.sent.size(), 2u);
  receiver.offline = true;
  // Offline, SendView returns without sending, so the count stays at 2.
  content.SendView();
  EXPECT_EQ(receiver.sent.size(), 2u);
}

}  // namespace
