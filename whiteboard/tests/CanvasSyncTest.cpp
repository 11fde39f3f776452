// Two members' canvases wired record to record: whatever one member does
// to his canvas, the other member's copy of it ends up the same, page for
// page and pixel for pixel.
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeCanvasHost.h"
#include "Golden.h"
#include "gdi/Codec.h"
#include "TestObjects.h"
#include "mfc/Archive.h"
#include "whiteboard/CurveObjects.h"
#include "whiteboard/DrawCanvas.h"
#include "whiteboard/PictureObjects.h"

namespace {

using namespace whiteboard;
using namespace network::session;
using wbtest::FakeCanvasHost;
using wbtest::StylePen;

// A picture of scattered black and white dots: PNG keeps it shorter than
// a lossy encoding would, so it travels as it is, in several parts.
std::vector<uint8_t> DotsPng(int w, int h) {
  gdi::Bitmap bitmap(w, h);
  uint32_t seed = 7;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245 + 12345;
      bitmap.SetPixel(x, y, (seed >> 16) & 1 ? 0xFF000000 : 0xFFFFFFFF);
    }
  std::vector<uint8_t> png;
  gdi::EncodeImage(bitmap, gdi::ImageFormat::Png, 100, png);
  return png;
}

struct Member {
  FakeCanvasHost host;
  std::unique_ptr<CDrawCanvas> canvas;
};

class CanvasSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alice.host.name = "alice";
    bob.host.name = "bob";
    alice.canvas = std::make_unique<CDrawCanvas>(&alice.host, alice.host.user, nullptr, false);
    // Bob's copy of Alice's canvas carries her id.
    bob.canvas = std::make_unique<CDrawCanvas>(&bob.host, alice.host.user, "alice", false);
    for (Member* m : {&alice, &bob}) {
      m->canvas->SetPageArea(320, 240);
      m->canvas->Activate();
    }
  }

  // Places an object drawn by Alice on her page and sends it.
  void Draw(CDrawView* page, std::unique_ptr<XToolDraw> object) {
    object->SetOwnerId(alice.host.user);
    page->InsertTool(std::move(object), true, true, true);
  }

  void DragOn(CDrawView* page, int x0, int y0, int x1, int y1) {
    alice.host.now += 500;
    page->OnLButtonDown(kLeftButton, x0, y0);
    for (int step = 1; step <= 6; ++step)
      page->OnMouseMove(kLeftButton, x0 + (x1 - x0) * step / 6, y0 + (y1 - y0) * step / 6);
    page->OnLButtonUp(0, x1, y1);
  }

  // Delivers what Alice sent to Bob, in order, as the meeting would.
  void Deliver() {
    for (const auto& record : alice.host.sent) {
      ASSERT_LE(record.bytes.size(), kMaxSentRecord);
      bob.canvas->processWB(record.bytes, record.op, true);
    }
    delivered += alice.host.sent.size();
    alice.host.sent.clear();
  }

  static std::vector<uint8_t> Content(CDrawCanvas& canvas) {
    std::vector<uint8_t> stream;
    CArchive ar(&stream);
    canvas.Serialize(ar);
    return stream;
  }

  static gdi::Bitmap Paint(CDrawCanvas& canvas, size_t index) {
    canvas.SelectView(static_cast<int>(index));
    CDrawView* page = canvas.CurrentView();
    page->ScrollTo(0, 0);
    page->RedrawCanvasBuffer();
    gdi::Bitmap bitmap(page->ClientWidth(), page->ClientHeight());
    page->Paint(bitmap);
    return bitmap;
  }

  void ExpectSameBoards() {
    ASSERT_EQ(bob.canvas->GetViewCount(), alice.canvas->GetViewCount());
    const int shown = alice.canvas->GetViewIndex(alice.canvas->CurrentView());
    EXPECT_EQ(bob.canvas->GetViewIndex(bob.canvas->CurrentView()), shown);
    for (size_t i = 0; i < alice.canvas->GetViewCount(); ++i) {
      SCOPED_TRACE(testing::Message() << "page " << i + 1);
      EXPECT_EQ(bob.canvas->GetView(i)->GetGuid(), alice.canvas->GetView(i)->GetGuid());
      const gdi::Bitmap a = Paint(*alice.canvas, i), b = Paint(*bob.canvas, i);
      EXPECT_EQ(gditest::DifferingFraction(a, b, 0), 0.0);
    }
    // Every page has been shown, so every extent is up to date.
    EXPECT_EQ(Content(*bob.canvas), Content(*alice.canvas));
    alice.canvas->SelectView(shown);
    alice.host.sent.clear();
    bob.canvas->SelectView(shown);
  }

  Member alice, bob;
  size_t delivered = 0;
};

TEST_F(CanvasSyncTest, ScriptedSessionKeepsBothCopiesTheSame) {
  CDrawView* page1 = alice.canvas->NewPage();
  auto line = std::make_unique<XToolLine>(StylePen(0xFF2040C0, 4, gdi::plus::DashStyleDash), Guid{});
  line->SetPoints(PointF(10, 10), PointF(300, 200));
  Draw(page1, std::move(line));
  auto pen = std::make_unique<XToolPen>(StylePen(0xFF8000FF, 5, gdi::plus::DashStyleSolid), Guid{});
  std::vector<PointF> stroke;
  for (int i = 0; i < 598; ++i) stroke.emplace_back(i * 0.5f, 40 + 30 * std::sin(i / 20.0f));
  pen->SetPoints(stroke);
  pen->SetPosition(PointF(20, 100));
  Draw(page1, std::move(pen));
  Deliver();
  ExpectSameBoards();

  // A second page with a text box and a picture large enough to travel in
  // parts; the first page's line is deleted.
  CDrawView* page2 = alice.canvas->NewPage();
  auto text = std::make_unique<XToolCustom>(1, gdi::plus::Font("Noto Sans", 12), 0xFFFFFFC0, 0xFF000080,
                                            StylePen(0xFF000000, 1, gdi::plus::DashStyleSolid), Guid{},
                                            PointF(120, 60));
  text->SetCorners(PointF(-80, -30), PointF(80, 30));
  text->SetText("Agenda");
  Draw(page2, std::move(text));
  auto picture = std::make_unique<XToolPicture>();
  const auto png = DotsPng(160, 120);
  picture->Image().MakeFromByte(png.data(), static_cast<uint32_t>(png.size()));
  picture->SetCorners(PointF(-45, -35), PointF(45, 35));
  picture->SetPosition(PointF(200, 160));
  Draw(page2, std::move(picture));
  EXPECT_GT(std::count_if(alice.host.sent.begin(), alice.host.sent.end(),
                          [](const auto& r) { return r.op == DRAW_PIC; }),
            1);
  Deliver();
  ExpectSameBoards();
  alice.canvas->SelectView(0);
  alice.canvas->GetView(0)->DeleteObject(alice.canvas->GetView(0)->Objects().GetAt(0)->GetId());
  alice.canvas->SelectView(1);
  Deliver();
  ExpectSameBoards();

  // Paging, a cleared page and a closed page.
  alice.canvas->SelectView(0);
  alice.canvas->ClearCurPage();
  CDrawView* page3 = alice.canvas->NewPage();
  auto arrow = std::make_unique<XToolArrow>(StylePen(0xFFD02020, 2, gdi::plus::DashStyleSolid), Guid{});
  arrow->SetPoints(PointF(20, 20), PointF(200, 120));
  Draw(page3, std::move(arrow));
  alice.canvas->OnDeletedTab(0);
  Deliver();
  EXPECT_EQ(alice.canvas->GetViewCount(), 2u);
  ExpectSameBoards();
  EXPECT_EQ(bob.canvas->TabTitles(), alice.canvas->TabTitles());
  // Drawing with the mouse, typing, moving, restacking and deleting.
  CDrawView* page = alice.canvas->CurrentView();
  alice.host.toolType = TOOL_PEN;
  DragOn(page, 30, 30, 200, 150);
  alice.host.toolType = TOOL_RECT;
  DragOn(page, 60, 40, 160, 120);
  alice.host.toolType = TOOL_TEXT;
  DragOn(page, 100, 180, 100, 180);
  ASSERT_NE(page->EditTool(), nullptr);
  page->OnEditEnd("\xC4\xE3\xBA\xC3, board", SizeF{120, 30});
  alice.host.toolType = TOOL_SELECT;
  page->Selection().AddTool(page->Objects().GetAt(1)->Clone(false));
  page->Selection().AddTool(page->Objects().GetAt(2)->Clone(false));
  for (int i = 0; i < 3; ++i) page->OnKeyDown(0x27, false);
  page->OnKeyUp(0x27, false);
  page->OnKeyDown('B', true);
  page->Selection().DeleteContents();
  page->Selection().AddTool(page->Objects().GetAt(0)->Clone(false));
  page->OnKeyDown('C', true);
  page->OnKeyDown('V', true);
  page->Selection().DeleteContents();
  page->Selection().AddTool(page->Objects().GetAt(3)->Clone(false));
  page->OnKeyDown(0x2E, false);
  std::vector<int> ops = alice.host.SentOps();
  std::sort(ops.begin(), ops.end());
  ops.erase(std::unique(ops.begin(), ops.end()), ops.end());
  EXPECT_EQ(ops, (std::vector<int>{DRAW_SHAPE, DRAW_PEN, DRAW_DEL, DRAW_STRING, DRAW_MOVE,
                                   DRAW_SHIFT}));
  EXPECT_EQ(page->Objects().GetCount(), 4u);
  Deliver();
  ExpectSameBoards();
  // Bob's copy never sent anything.
  EXPECT_TRUE(bob.host.sent.empty());
  EXPECT_GT(delivered, 10u);
}

}  // namespace
