// Received packets dispatched to the pane's canvases.
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeCanvasHost.h"
#include "TestObjects.h"
#include "whiteboard/CanvasSet.h"
#include "whiteboard/LineObjects.h"

namespace {

using namespace whiteboard;
using namespace network::session;
using wbtest::FakeCanvasHost;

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
  // The packet is made at its whole size and the record copied in: growing a
  // head-sized vector by the record misleads GCC 12's -Warray-bounds.
  std::vector<uint8_t> packet(wb::kHeadSize + record.size(), 0);
  wb::Store<uint32_t>(packet.data(), wb::kHeadNetType, kind);
  wb::Store<uint32_t>(packet.data(), wb::kHeadLength, static_cast<uint32_t>(packet.size()));
  packet[wb::kHeadType] = static_cast<uint8_t>(op);
  std::copy(record.begin(), record.end(), packet.begin() + wb::kHeadSize);
  return packet;
}

struct CanvasSetTest : ::testing::Test {
  FakeCanvasHost host;
  CanvasSet pane{&host};
  Guid bob = os::NewGuid(), carol = os::NewGuid();
};

TEST_F(CanvasSetTest, RecordsOfOtherVersionsAreRefusedAndToldOnce) {
  const struct {
    uint8_t version;
    int result;
    size_t messages;
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {1, 0, 1}, {3, 0, 2}, {7, 0, 2}, {2, 1, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(pane.ReceiveWBData(Packet(kKindPages, DRAW_ADDVIEW, bob, os::NewGuid(), c.version), true),
              c.result);
    EXPECT_EQ(host.messages.size(), c.messages);
  }
  EXPECT_EQ(host.messages[0], "您的白板无法使用旧版本数据");
  EXPECT_EQ(host.messages[1], "您的白板无法使用新版本数据");
  // Operation byte 0, a packet cut short, a head lying about its length.
  auto noOp = Packet(kKindObjects, DRAW_LINE, bob, Guid{});
  noOp[wb::kHeadSize + wb::kOperation] = 0;
  EXPECT_EQ(pane.ReceiveWBData(noOp, true), 0);
  auto shortPacket = Packet(kKindObjects, DRAW_LINE, bob, Guid{});
  EXPECT_EQ(pane.ReceiveWBData(std::span(shortPacket).first(40), true), 0);
  wb::Store<uint32_t>(shortPacket.data(), wb::kHeadLength, 100000);
  EXPECT_EQ(pane.ReceiveWBData(shortPacket, true), 0);
  // Page-level kind with another operation; unknown kinds change nothing.
  EXPECT_EQ(pane.ReceiveWBData(Packet(kKindPages, 78, bob, Guid{}), true), 0);
  EXPECT_EQ(pane.ReceiveWBData(Packet(80, DRAW_LINE, bob, Guid{}), true), 1);
}

TEST_F(CanvasSetTest, PagesAndCanvasesOfOtherMembers) {
  const Guid page1 = os::NewGuid(), page2 = os::NewGuid();
  // A drawing record for an unknown canvas is dropped.
  EXPECT_EQ(pane.ReceiveWBData(Packet(kKindObjects, DRAW_LINE, bob, page1), true), 1);
  EXPECT_EQ(pane.GetCount(), 0u);
  // The first page makes Bob's canvas and shows it.
  EXPECT_EQ(pane.ReceiveWBData(Packet(kKindPages, DRAW_ADDVIEW, bob, page1), true), 1);
  ASSERT_EQ(pane.GetCount(), 1u);
  CDrawCanvas* bobs = pane.FindCanvas(bob);
  EXPECT_EQ(bobs->GetName(), host.name);
  EXPECT_EQ(bobs->CurrentView(), bobs->GetView(0));
  EXPECT_EQ(pane.CurrentCanvas(), bobs);
  pane.ReceiveWBData(Packet(kKindPages, DRAW_ADDVIEW, bob, page2), true);
  // Carol's canvas arrives as history: it does not become current; with
  // show off live drawings do not either; a page selection always does.
  pane.ReceiveWBData(Packet(kKindPages, DRAW_ADDVIEW, carol, os::NewGuid(), 2, true), true);
  EXPECT_EQ(pane.CurrentCanvas(), bobs);
  const Guid carolsPage = pane.FindCanvas(carol)->GetView(0)->GetGuid();
  pane.ReceiveWBData(Packet(kKindObjects, DRAW_LINE, carol, carolsPage), false);
  EXPECT_EQ(pane.CurrentCanvas(), bobs);
  EXPECT_EQ(pane.FindCanvas(carol)->GetView(0)->Objects().GetCount(), 1u);
  pane.ReceiveWBData(Packet(kKindPages, DRAW_SELVIEW, carol, carolsPage, 2, true), false);
  EXPECT_EQ(pane.CurrentCanvas(), pane.FindCanvas(carol));
  pane.ReceiveWBData(Packet(kKindObjects, DRAW_LINE, bob, page2), true);
  EXPECT_EQ(pane.CurrentCanvas(), bobs);
  EXPECT_EQ(bobs->CurrentView(), bobs->GetView(1));
  // Deleting pages, then closing the document.
  pane.ReceiveWBData(Packet(kKindPages, DRAW_DELVIEW, bob, page2), true);
  EXPECT_EQ(bobs->GetViewCount(), 1u);
  pane.ReceiveWBData(Packet(kKindPages, DRAW_CLOSECANVAS, bob, Guid{}), true);
  EXPECT_EQ(pane.FindCanvas(bob), nullptr);
  EXPECT_EQ(pane.CurrentCanvas(), pane.FindCanvas(carol));
  EXPECT_EQ(pane.ReceiveWBData(Packet(kKindPages, DRAW_CLOSECANVAS, bob, Guid{}), true), 1);
}

TEST_F(CanvasSetTest, WhatCountsAsWhiteboardData) {
  const std::pair<int, bool> cases[] = {{49, false}, {50, true}, {59, true}, {60, false}, {74, true},
                                        {75, false}, {77, true}, {78, false}};
  for (auto [op, counts] : cases) {
    std::vector<uint8_t> packet(wb::kHeadSize, 0);
    packet[wb::kHeadType] = static_cast<uint8_t>(op);
    EXPECT_EQ(CanvasSet::IsWBData(packet), counts) << op;
  }
}

}  // namespace
