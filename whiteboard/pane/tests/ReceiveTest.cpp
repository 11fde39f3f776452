// Received packets applied by the pane: refusals, the page and document
// operations, and which canvas becomes current.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../tests/TestObjects.h"
#include "TestPane.h"
#include "testsupport/TempDir.h"
#include "whiteboard/LineObjects.h"

namespace whiteboard::pane {
namespace {

using namespace network::session;
using testing::TestPane;

// A packet as the meeting host hands it over: the 15-byte head with the
// kind and operation, then the record.
std::vector<uint8_t> Packet(uint32_t kind, int op, const Guid& canvas, const Guid& page,
                            uint8_t version = 2, bool history = false) {
  std::vector<uint8_t> record(op == DRAW_ADDVIEW ? 53 : wb::kHeaderOnlySize, 0);
  if (op == DRAW_LINE) {
    XToolLine line(wbtest::StylePen(0xFF000000, 2, gdi::plus::DashStyleSolid), canvas);
    line.SetPoints(PointF(0, 0), PointF(30, 30));
    line.FillPacket(record);
  }
  record[wb::kVersion] = version;
  record[wb::kOperation] = static_cast<uint8_t>(op);
  record[wb::kIsHistory] = history ? 1 : 0;
  StoreGuid(record.data(), wb::kViewGuid, page);
  StoreGuid(record.data(), wb::kCanvasGuid, canvas);
  // Made at its whole size and the record copied in: growing a head-sized
  // vector by the record misleads GCC 12's -Warray-bounds.
  std::vector<uint8_t> packet(wb::kHeadSize + record.size(), 0);
  wb::Store<uint32_t>(packet.data(), wb::kHeadNetType, kind);
  wb::Store<uint32_t>(packet.data(), wb::kHeadLength, static_cast<uint32_t>(packet.size()));
  packet[wb::kHeadType] = static_cast<uint8_t>(op);
  std::copy(record.begin(), record.end(), packet.begin() + wb::kHeadSize);
  return packet;
}

struct ReceiveTest : ::testing::Test {
  int Receive(const std::vector<uint8_t>& packet, bool show, size_t size = 0) {
    return pane.ReceiveWBData(packet.data(), size ? size : packet.size(), show);
  }
  PaneCanvas* Of(const Guid& id) { return dynamic_cast<PaneCanvas*>(pane.FindCanvas(id)); }

  testsupport::TempDir dir;
  TestPane pane{dir.path()};
  Guid bob = os::NewGuid(), carol = os::NewGuid();
};

TEST_F(ReceiveTest, RecordsOfOtherVersionsAreRefusedAndToldOnce) {
  const struct {
    uint8_t version;
    int result;
    size_t messages;
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {1, 0, 1}, {3, 0, 2}, {7, 0, 2}, {2, 1, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(Receive(Packet(kKindPages, DRAW_ADDVIEW, bob, os::NewGuid(), c.version), true),
              c.result);
    EXPECT_EQ(pane.messages.size(), c.messages);
  }
  ASSERT_EQ(pane.messages.size(), 2u);
  EXPECT_EQ(pane.messages[0], "您的白板无法使用旧版本数据");
  EXPECT_EQ(pane.messages[1], "您的白板无法使用新版本数据");
  // Operation byte 0, a packet cut short.
  auto noOp = Packet(kKindObjects, DRAW_LINE, bob, Guid{});
  noOp[wb::kHeadSize + wb::kOperation] = 0;
  EXPECT_EQ(Receive(noOp, true), 0);
  EXPECT_EQ(Receive(Packet(kKindObjects, DRAW_LINE, bob, Guid{}), true, 40), 0);
  EXPECT_EQ(pane.ReceiveWBData(nullptr, 0, true), 0);
  // Page-level kind with another operation; unknown kinds change nothing.
  EXPECT_EQ(Receive(Packet(kKindPages, 78, bob, Guid{}), true), 0);
  EXPECT_EQ(Receive(Packet(80, DRAW_LINE, bob, Guid{}), true), 1);
}

TEST_F(ReceiveTest, PagesAndCanvasesOfOtherMembers) {
  const Guid page1 = os::NewGuid(), page2 = os::NewGuid();
  // A drawing record for an unknown canvas is dropped.
  EXPECT_EQ(Receive(Packet(kKindObjects, DRAW_LINE, bob, page1), true), 1);
  EXPECT_EQ(pane.GetCanvasCount(), 0);
  // The first page makes Bob's canvas and shows it, its tab named after him.
  EXPECT_EQ(Receive(Packet(kKindPages, DRAW_ADDVIEW, bob, page1), true), 1);
  ASSERT_EQ(pane.GetCanvasCount(), 1);
  PaneCanvas* bobs = Of(bob);
  ASSERT_NE(bobs, nullptr);
  EXPECT_EQ(bobs->OwnerName(), "quorvane");
  EXPECT_EQ(pane.TabCaptions()[0], pane.DocumentName(*bobs));
  EXPECT_EQ(bobs->CurrentPage(), 0);
  EXPECT_EQ(pane.CurrentCanvas(), bobs);
  Receive(Packet(kKindPages, DRAW_ADDVIEW, bob, page2), true);
  // Carol's canvas arrives as history: it does not become current; with
  // show off live drawings do not either; a page selection always does.
  Receive(Packet(kKindPages, DRAW_ADDVIEW, carol, os::NewGuid(), 2, true), true);
  EXPECT_EQ(pane.CurrentCanvas(), bobs);
  PaneCanvas* carols = Of(carol);
  ASSERT_NE(carols, nullptr);
  const Guid carolsPage = carols->PageGuid(0);
  Receive(Packet(kKindObjects, DRAW_LINE, carol, carolsPage), false);
  EXPECT_EQ(pane.CurrentCanvas(), bobs);
  EXPECT_EQ(carols->Page(0)->Objects().GetCount(), 1u);
  Receive(Packet(kKindPages, DRAW_SELVIEW, carol, carolsPage, 2, true), false);
  EXPECT_EQ(pane.CurrentCanvas(), carols);
  Receive(Packet(kKindObjects, DRAW_LINE, bob, page2), true);
  EXPECT_EQ(pane.CurrentCanvas(), bobs);
  EXPECT_EQ(bobs->CurrentPage(), 1);
  // Deleting pages, then closing the document.
  Receive(Packet(kKindPages, DRAW_DELVIEW, bob, page2), true);
  EXPECT_EQ(bobs->PageCount(), 1);
  Receive(Packet(kKindPages, DRAW_CLOSECANVAS, bob, Guid{}), true);
  EXPECT_EQ(pane.FindCanvas(bob), nullptr);
  EXPECT_EQ(pane.CurrentCanvas(), carols);
  EXPECT_EQ(Receive(Packet(kKindPages, DRAW_CLOSECANVAS, bob, Guid{}), true), 1);
  // A page for a canvas without an owner id makes no page.
  EXPECT_EQ(Receive(Packet(kKindPages, DRAW_ADDVIEW, Guid{}, os::NewGuid()), true), 1);
  for (int i = 0; i < pane.GetCanvasCount(); ++i) {
    if (pane.GetCanvas(i)->CanvasGuid() == Guid{}) {
      EXPECT_EQ(pane.GetCanvas(i)->PageCount(), 0);
    }
  }
}

TEST_F(ReceiveTest, WhatCountsAsWhiteboardData) {
  const std::pair<int, bool> cases[] = {{49, false}, {50, true}, {59, true}, {60, false},
                                        {74, true},  {75, false}, {77, true}, {78, false}};
  for (auto [op, counts] : cases) {
    std::vector<uint8_t> packet(wb::kHeadSize, 0);
    packet[wb::kHeadType] = static_cast<uint8_t>(op);
    EXPECT_EQ(CWhiteBoardPane::IsWBData(packet.data(), packet.size()), counts) << op;
  }
}

}  // namespace
}  // namespace whiteboard::pane
