// Two members' panes drawing through their meeting hosts: what one pane
// sends reaches the other's canvas; the host's wait text and notices reach
// the pane's thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "MeetingPane.h"
#include "TestPane.h"
#include "testsupport/TempDir.h"
#include "whiteboard/pane/MeetingBoardPane.h"

namespace whiteboard::pane {
namespace {

using testing::MeetingPane;
using testing::TestPane;

// Stands in for the meeting connection. Each call reports the full length as sent, but only
// packets given to SendWBPacket are kept. The mutex lets a packet arrive from another thread while
// a test waits.
class RecordingLink : public wbhost::BoardLink {
 public:
  int SendWBPacket(const std::string&, uint8_t* packet, int length) override {
    std::lock_guard<std::mutex> hold(lock_);
    packets_.emplace_back(packet, packet + length);
    changed_.notify_all();
    return length;
  }
  int SendWBPacketTo(const std::string&, const std::string&, uint8_t*, int length) override {
    return length;
  }
  int RequestWBHistory(const std::string&, const std::string&, uint8_t*, int length) override {
    return length;
  }
  // Waits (bounded, against a hang) until `count` packets of type `op`
  // went out; all packets sent so far.
  std::vector<std::vector<uint8_t>> WaitFor(uint8_t op, size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    // Waiting releases the lock, so SendWBPacket can add packets meanwhile. After a timeout the
    // packets so far are still returned, and the caller's checks fail instead of the test hanging.
    changed_.wait_for(hold, std::chrono::seconds(60), [&] {
      size_t seen = 0;
      // Byte 8 holds the operation. The size test comes first so that a shorter packet is never
      // read past its end.
      for (const auto& packet : packets_) seen += packet.size() > 8 && packet[8] == op;
      return seen >= count;
    });
    return packets_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::vector<uint8_t>> packets_;
};

// One meeting member with everything a host needs. Member order matters: the host is built from
// the seam, link and history, so it is declared after them.
struct Member {
  testsupport::TempDir dir;
  MeetingPane pane{dir.path()};
  MeetingBoardPane seam{pane};
  RecordingLink link;
  wbhost::CEBoardMgr history{[this] {
    return std::optional<wbhost::BoardAccount>({dir.path(), "key"});
  }};
  std::unique_ptr<wbhost::EBoardHost> host;

  Member() {
    wbhost::BoardHostOptions options;
    // A fixed clock and a pause that returns at once keep the host from depending on real time.
    options.tick_count = [] { return 1000u; };
    options.pause = [](std::chrono::milliseconds) {};
    options.account = "1000";
    options.run_range_worker = false;
    host = std::make_unique<wbhost::EBoardHost>(seam, link, history, options);
    pane.host = host.get();
    host->SetMeeting("12", 0);
    // The replay is run to its end here, so each test starts with a host that is past its history.
    host->StartHistoryReplay();
    while (host->Replaying()) host->OnReplayTick();
  }
  ~Member() {
    // The pane forgets the host before the host is destroyed; otherwise a later send would go
    // through a dangling pointer.
    pane.host = nullptr;
    host.reset();
  }
};

TEST(MeetingBoard, APageDrawnByOneMemberReachesTheOther) {
  Member alice;
  Member bob;
  alice.pane.OnCreate();
  bob.pane.OnCreate();
  alice.pane.OnBtnNew();
  alice.pane.OnBtnNew();
  // Each new page is announced and then shown to the others.
  std::vector<int> ops;
  for (const auto& record : alice.pane.sent) ops.push_back(record.op);
  ASSERT_EQ(ops, (std::vector<int>{network::session::DRAW_ADDVIEW, network::session::DRAW_SELVIEW,
                                   network::session::DRAW_ADDVIEW,
                                   network::session::DRAW_SELVIEW}));

  // Everything alice's host sent (her two new pages) arrives at bob's host.
  for (const auto& packet : alice.link.WaitFor(network::session::DRAW_ADDVIEW, 2)) {
    if (packet[8] != network::session::DRAW_ADDVIEW) continue;  // synchronisation requests
    bob.host->OnWBData("12", packet.data(), static_cast<int>(packet.size()));
  }
  // OnWBData alone is not relied on to change the canvas; the drain ticks give the host its turns
  // to pass the packets on.
  for (int tick = 0; tick < 10; ++tick) bob.host->OnDrainTick();
  ASSERT_EQ(bob.pane.GetCanvasCount(), 1);
  // A member's own canvas carries that member's user ID as its GUID, which is how bob's pane ties
  // the pages to alice.
  EXPECT_EQ(bob.pane.GetCanvas(0)->CanvasGuid(), alice.pane.GetUserID());
  EXPECT_EQ(bob.pane.GetCanvas(0)->PageCount(), 2);
  EXPECT_EQ(bob.pane.GetCanvas(0)->PageGuid(1), alice.pane.Own()->PageGuid(1));
}

TEST(MeetingBoard, WaitTextAndNoticesReachThePanesThread) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  MeetingBoardPane seam(pane);
  std::thread worker([&] {
    seam.ShowWaitText("正在同步");
    seam.PostNotice("当前版本数据已超过缓存最大限制\n请删掉部分白板数据");
  });
  // After the join both calls have surely been made, so the empty wait text below shows that they
  // only queue their work until ApplyPending runs on this thread.
  worker.join();
  EXPECT_FALSE(seam.WaitText());
  seam.ApplyPending();
  EXPECT_EQ(seam.WaitText(), std::optional<std::string>("正在同步"));
  ASSERT_EQ(pane.messages.size(), 1u);
  seam.HideWaitText();
  seam.ApplyPending();
  EXPECT_FALSE(seam.WaitText());
  pane.OnBtnNew();
  seam.ResetBoard();
  EXPECT_EQ(pane.GetCanvasCount(), 0);
  seam.EnableWindow(false);
  EXPECT_FALSE(seam.IsEnabled());
}

}  // namespace
}  // namespace whiteboard::pane
