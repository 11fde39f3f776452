// The meeting side of the whiteboard pane against a recording pane and
// meeting link: the send queue, incoming data, replay and synchronisation.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "BoardRecords.h"
#include "FakeBoard.h"
#include "network/session/WhiteBoardRecord.h"
#include "testsupport/TempDir.h"
#include "wbhost/EBoardHost.h"

namespace {

using namespace network::session;
using wbhost::BoardAccount;
using wbhost::CEBoardMgr;
using wbhost::EBoardHost;
using wbhost_test::Ack;
using wbhost_test::At;
using wbhost_test::Incoming;
using R = wbhost_test::Record;

// Runs one host between a recording pane, a recording link and a real history store in a temporary
// folder. Tests queue own records with Send, hand in service packets with Deliver, and then read
// what reached the link, the pane or the store. The replay, drain and watchdog ticks, the clock
// and the range comparison are driven by hand, so their timing is exact. Queued sends go out on
// the host's own thread, so tests wait for them before checking. Ready has to come before any
// send, because records queued before the replay ends are dropped.
const std::string kMeeting = "12";

class BoardHostTest : public ::testing::Test {
 protected:
  BoardHostTest()
      : history_([this] {
          return std::optional<BoardAccount>(BoardAccount{dir_.path(), "key"});
        }) {}
  // The host goes first, while the pane, link, history and clock it refers to still exist.
  ~BoardHostTest() override { host_.reset(); }

  // Built on first use, so a test can still change closing_limit_ before it calls Host or Ready; a
  // later change has no effect on this host. After host_.reset() the next call builds a new host
  // on the same pane, link and history.
  EBoardHost& Host() {
    if (!host_) {
      wbhost::BoardHostOptions options;
      // Read afresh at each call, so a test moves the host's time by adding to now_.
      options.tick_count = [this] { return now_.load(); };
      // Notes the length and returns at once: retries run without real waiting, and their pauses
      // can be compared afterwards.
      options.pause = [this](std::chrono::milliseconds ms) {
        std::lock_guard<std::mutex> lock(pauses_lock_);
        pauses_.push_back(static_cast<int>(ms.count()));
      };
      options.account = "1234567";
      options.user_name = "Ann";
      // Without the worker, ranges are compared only when a test calls CompareRanges, which makes
      // the number of passes exact.
      options.run_range_worker = false;
      options.closing_limit = closing_limit_;
      host_ = std::make_unique<EBoardHost>(pane_, link_, history_, options);
    }
    return *host_;
  }
  // A meeting whose (empty) history is replayed: sending starts.
  void Ready(int sync_mode) {
    // The mode decides the first packet after the replay: 1 asks the service for history
    // (DRAW_HISTORY), 0 announces the own range (DRAW_RANGE). Either way it is entry 0 of
    // link_.sent, and the counts in the tests include it.
    Host().SetMeeting(kMeeting, sync_mode);
    Host().StartHistoryReplay();
    while (Host().Replaying()) Host().OnReplayTick();
  }
  void Deliver(const std::vector<uint8_t>& packet) {
    Host().OnWBData(kMeeting, packet.data(), static_cast<int>(packet.size()));
  }
  void Send(const R& record) {
    // The type handed over is the record's own op at byte 17, so the record needs at least 18
    // bytes.
    Host().SendWBData(record.data(), static_cast<int>(record.size()), record.data()[17]);
  }
  // Satisfied by `count` or more sends; a test that must rule out extra ones checks Count() as
  // well.
  bool WaitForSends(size_t count) {
    return link_.events.WaitFor([&] { return link_.sent.size() >= count; });
  }
  // Waits until the host's send queue is down to `count`.
  bool WaitForQueue(int count) {
    // The predicate is never true, so each round is just a pause of up to 1 ms; the 20000 rounds
    // bound the wait to roughly 20 s or a little more.
    for (int i = 0; i < 20000 && Host().QueuedRecords() != count; ++i) {
      link_.events.WaitFor([] { return false; }, std::chrono::milliseconds(1));
    }
    return Host().QueuedRecords() == count;
  }
  std::vector<uint32_t> StoredNumbers() {
    // Waits for pending writes first, or a record just acknowledged could be missing from the
    // list. EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(history_.WaitUntilSaved());
    std::vector<uint32_t> numbers;
    for (const auto& entry : history_.LoadHistory(true, kMeeting, false, 0, 0))
      numbers.push_back(entry.number);
    return numbers;
  }
  static R Drawing(int op, uint8_t object, uint8_t packet_guid, bool history = false) {
    // A 123-byte record whose byte 18 is the history flag. Tests tell records apart by object GUID
    // and match acknowledgements by packet GUID.
    R record(op, 123);
    record.Object(object).PacketGuid(packet_guid).Set<uint8_t>(18, history ? 1 : 0);
    return record;
  }

  // Declared before history_, whose account callback reads its path, so the folder exists earlier
  // and is destroyed later than the store.
  testsupport::TempDir dir_;
  CEBoardMgr history_;
  wbhost_test::FakePane pane_;
  wbhost_test::FakeLink link_;
  std::atomic<uint32_t> now_{1000};
  std::chrono::milliseconds closing_limit_{std::chrono::seconds(30)};
  std::mutex pauses_lock_;
  std::vector<int> pauses_;
  std::unique_ptr<EBoardHost> host_;
};

TEST_F(BoardHostTest, PacketsCarryTheHeadAndRecordsOverTheLimitAreNeverSent) {
  // The head takes 15 bytes, so 4981 record bytes give a packet of 4996, the largest allowed. One
  // byte more gives an empty packet.
  EXPECT_EQ(EBoardHost::MakePacket(DRAW_PEN, std::vector<uint8_t>(4981).data(), 4981, 0).size(),
            4996u);
  // The int at offset 4 is the whole packet's length, head included.
  EXPECT_EQ(
      At<int32_t>(EBoardHost::MakePacket(DRAW_PEN, std::vector<uint8_t>(4981).data(), 4981, 0), 4),
      4996);
  EXPECT_TRUE(EBoardHost::MakePacket(DRAW_PEN, std::vector<uint8_t>(4982).data(), 4982, 0).empty());

  Ready(1);
  // An empty history asks the service for everything: from 0, up to 0.
  ASSERT_TRUE(WaitForSends(1));
  // 122 bytes are the 15 of the head and a record of 107. Record offsets below are therefore
  // written as 15 + n: the range starts at 51 and ends at 55, with the name from 59.
  const auto request = link_.All()[0].packet;
  EXPECT_EQ(request.size(), 122u);
  EXPECT_EQ(request[8], DRAW_HISTORY);
  EXPECT_EQ(At<uint32_t>(request, 15 + 51), 0u);
  EXPECT_EQ(At<uint32_t>(request, 15 + 55), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.data()) + 15 + 59), "Ann");
  EXPECT_FALSE(Host().Replaying());

  // One byte over the limit: it is dropped without holding up the two behind it, which become
  // sends 2 and 3.
  Send(R(DRAW_PEN, 4982).Object(1));
  Send(R(DRAW_PEN, 4981).Object(2));
  Send(R(DRAW_PEN, 0 + 120).Object(3));
  ASSERT_TRUE(WaitForSends(3));
  const auto sent = link_.All();
  EXPECT_EQ(At<int32_t>(sent[1].packet, 4), 4996);
  EXPECT_EQ(sent[1].packet[8], DRAW_PEN);
  EXPECT_EQ(At<int32_t>(sent[1].packet, 9), 0);
  EXPECT_EQ(sent[2].packet.size(), 135u);
  // Without a callback the call does not wait for the two missing acknowledgements. The sender has
  // stopped when it returns, so the count of three is final.
  Host().WaitForUnsentData(nullptr);
  EXPECT_EQ(link_.Count(), 3u);
  EXPECT_FALSE(Host().SenderRunning());
}

TEST_F(BoardHostTest, ASendIsRetriedWithGrowingPausesAndAnAcknowledgedRecordIsSaved) {
  // Call 1 is the history request and succeeds. Calls 2 to 5 take one byte less than offered,
  // which counts as a failure, and call 6 takes the whole record.
  link_.answer = [](const std::string&, int call, int length) {
    return call == 1 || call == 6 ? length : length - 1;
  };
  Ready(1);
  const R line = Drawing(DRAW_LINE, 1, 0x41);
  Send(line);
  ASSERT_TRUE(WaitForSends(6));
  {
    std::lock_guard<std::mutex> lock(pauses_lock_);
    // Four failures, four pauses, each 50 ms times the square of the attempt: 50, 50 * 4, 50 * 9,
    // 50 * 16.
    EXPECT_EQ(pauses_, (std::vector<int>{50, 200, 450, 800}));
  }
  Deliver(Ack(line.bytes(), 17));
  ASSERT_TRUE(WaitForQueue(0));
  EXPECT_EQ(StoredNumbers(), std::vector<uint32_t>{17});
  EXPECT_EQ(Host().LastNumber(), 17u);
  // Still the six calls from before: the acknowledged record is not sent again.
  EXPECT_EQ(link_.Count(), 6u);
}

TEST_F(BoardHostTest, AnAcknowledgementMarksEveryRecordOfItsGuidAndAnEarlyOneStopsAResend) {
  Ready(1);
  // Two records with one packet GUID are both acknowledged by one answer.
  Send(Drawing(DRAW_LINE, 1, 0x41));
  Send(Drawing(DRAW_LINE, 2, 0x41));
  // The history request and both lines; both must be out before the answer comes, so that it finds
  // two records waiting.
  ASSERT_TRUE(WaitForSends(3));
  Deliver(Ack(Drawing(DRAW_LINE, 1, 0x41).bytes(), 7));
  ASSERT_TRUE(WaitForQueue(0));
  EXPECT_EQ(StoredNumbers(), (std::vector<uint32_t>{7, 7}));

  // An acknowledgement that arrives while the send is still in the link's
  // hands: the record goes out once.
  const R pen = Drawing(DRAW_PEN, 3, 0x42);
  // The hook runs after the packet is logged but before the link returns its result, so the host
  // gets the acknowledgement before it knows that the send succeeded.
  link_.SetAfterSend([&](const std::vector<uint8_t>& packet) {
    if (packet[8] == DRAW_PEN) Deliver(Ack(pen.bytes(), 8));
  });
  Send(pen);
  ASSERT_TRUE(WaitForQueue(0));
  Host().WaitForUnsentData(nullptr);
  // The request, the two lines and the pen once.
  EXPECT_EQ(link_.Count(), 4u);
  EXPECT_EQ(StoredNumbers(), (std::vector<uint32_t>{7, 7, 8}));
}

TEST_F(BoardHostTest, ClosingStopsWaitingForAServiceThatNeverAcknowledges) {
  // The limit only bounds the wait; no acknowledgement ever comes.
  closing_limit_ = std::chrono::milliseconds(50);
  Ready(1);
  for (const R& record : {Drawing(DRAW_LINE, 1, 0x61), Drawing(DRAW_LINE, 2, 0x62)}) Send(record);
  ASSERT_TRUE(WaitForSends(3));
  int asked = 0;
  Host().WaitForUnsentData([&](int unsent) {
    asked = unsent;
    // True asks the host to wait. The wait then ends at the limit, and both records are dropped
    // without being stored.
    return true;
  });
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(Host().SenderRunning());
  EXPECT_EQ(Host().QueuedRecords(), 0);
  EXPECT_TRUE(StoredNumbers().empty());
}

TEST_F(BoardHostTest, ClosingAsksAboutUnacknowledgedRecordsAndWaitsOrDropsThem) {
  for (const bool wait : {false, true}) {
    SCOPED_TRACE(wait ? "wait" : "drop");
    host_.reset();
    // The link outlives the host, so its log is emptied to let each pass count its sends from one.
    link_.events.Update([&] { link_.sent.clear(); });
    pane_.events.Update([&] { pane_.wait_texts.clear(); });
    Ready(1);
    // Getting ready shows wait texts of its own; without this second clearing, front() below would
    // not be the first text of the closing.
    pane_.events.Update([&] { pane_.wait_texts.clear(); });
    std::vector<R> records = {Drawing(DRAW_LINE, 1, 0x51), Drawing(DRAW_LINE, 2, 0x52),
                              Drawing(DRAW_LINE, 3, 0x53)};
    for (const R& record : records) Send(record);
    ASSERT_TRUE(WaitForSends(4));
    int asked = 0;
    std::thread service;
    // The callback learns how many records are unacknowledged and decides: true waits for them,
    // false drops them.
    Host().WaitForUnsentData([&](int unsent) {
      asked = unsent;
      if (wait) {
        // The service acknowledges once the pop-up counts three.
        service = std::thread([&] {
          pane_.events.WaitFor([&] {
            for (const auto& text : pane_.wait_texts) {
              if (text == "正在等待白板数据发送完毕3...") return true;
            }
            return false;
          });
          for (size_t i = 0; i < records.size(); ++i)
            Deliver(Ack(records[i].bytes(), 20 + static_cast<uint32_t>(i)));
        });
      }
      return wait;
    });
    // Only the waiting pass starts the thread; it must be joined before `records` and the other
    // locals it refers to go away.
    if (service.joinable()) service.join();
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(Host().SenderRunning());
    EXPECT_EQ(Host().QueuedRecords(), 0);
    EXPECT_FALSE(Host().SendEnabled());
    EXPECT_EQ(StoredNumbers().size(), wait ? 3u : 0u);
    if (wait) {
      EXPECT_EQ(pane_.wait_texts.front(), "正在等待白板数据发送完毕...");
      history_.DeleteHistory(kMeeting);
    }
  }
}

TEST_F(BoardHostTest, ARangeAnnouncementIsSentButNotStoredAndRecordsDuringTheReplayAreDropped) {
  // The last argument is the record's number; 40 is what the range announcement below has to carry
  // as its end.
  ASSERT_TRUE(history_.AddRecord(123, kMeeting, Drawing(DRAW_LINE, 1, 0x41).data(), 40));
  ASSERT_TRUE(history_.WaitUntilSaved());
  Host().SetMeeting(kMeeting, 0);
  Host().StartHistoryReplay();
  EXPECT_EQ(pane_.wait_text, "正在读取白板历史记录...");
  // The replay has not ended yet, so this record is refused at once and not kept for later.
  Send(Drawing(DRAW_PEN, 2, 0x42));
  EXPECT_EQ(Host().QueuedRecords(), 0);
  Host().OnReplayTick();
  EXPECT_EQ(pane_.Applied(), 1u);
  EXPECT_TRUE(pane_.enabled);
  ASSERT_TRUE(WaitForSends(1));
  const auto range = link_.All()[0].packet;
  EXPECT_EQ(range.size(), 122u);
  EXPECT_EQ(range[8], DRAW_RANGE);
  EXPECT_EQ(At<uint32_t>(range, 15 + 55), 40u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(range.data()) + 15 + 59), "1234567");
  // Cuts off the 15-byte head to get the record back, whose packet GUID the acknowledgement needs.
  // The announcement leaves the queue, but number 41 is not stored.
  Deliver(Ack(std::vector<uint8_t>(range.begin() + 15, range.end()), 41));
  ASSERT_TRUE(WaitForQueue(0));
  EXPECT_EQ(StoredNumbers(), std::vector<uint32_t>{40});
}

TEST_F(BoardHostTest, IncomingPacketsBecomePaneRecordsByKindAndAreStored) {
  Ready(0);
  struct Case {
    int type;
    int kind;  // 0: dropped
  };
  const std::vector<Case> cases = {
      {DRAW_LINE, 254}, {DRAW_ADDVIEW, 222}, {DRAW_UNDO, 147},  {86, 0},
      {49, 0},          {DRAW_PIC, 188},     {DRAW_SHAPES, 244}};
  uint32_t number = 1;
  std::vector<int> kinds;
  for (const Case& c : cases) {
    R record(c.type, 123);
    record.PacketGuid(static_cast<uint8_t>(number)).Object(static_cast<uint8_t>(number));
    Deliver(Incoming(record.bytes(), number++));
    Host().OnDrainTick();
  }
  // The host replaces the packet's leading int, 60001 on arrival, with the pane's kind. Types 86
  // and 49 leave no entry, so seven packets give five kinds.
  for (const auto& applied : pane_.applied) kinds.push_back(At<int32_t>(applied, 0));
  EXPECT_EQ(kinds, (std::vector<int>{254, 222, 147, 188, 244}));
  EXPECT_EQ(pane_.applied[0].size(), 15u + 123u);
  EXPECT_EQ(StoredNumbers(),
            (std::vector<uint32_t>{1, 2, 3, 6}));  // the shapes change names no object

  // Refused: a record shorter than its head, a length beyond the bytes, an
  // acknowledgement (never queued or stored).
  Deliver(Incoming(std::vector<uint8_t>(30, 53), 50, DRAW_LINE));
  // The length field still says 138 while only 137 bytes are handed over.
  auto long_field = Incoming(R(DRAW_LINE, 123).PacketGuid(0x70).bytes(), 51);
  long_field.pop_back();
  Deliver(long_field);
  Deliver(Ack(R(DRAW_LINE, 123).bytes(), 52));
  // One tick for each refused packet, enough to show any that had been queued after all.
  for (int i = 0; i < 3; ++i) Host().OnDrainTick();
  EXPECT_EQ(pane_.Applied(), 5u);
  EXPECT_EQ(StoredNumbers().size(), 4u);
  EXPECT_EQ(Host().LastNumber(), 52u) << "the acknowledgement's number counts";
}

TEST_F(BoardHostTest, OneRecordOrOnePictureIsAppliedPerTickHistoryFirst) {
  Ready(0);
  auto part = [](uint8_t packet, uint8_t tool) {
    return R(DRAW_PIC, 170).PacketGuid(packet).Object(tool);
  };
  // Tick 1 takes the three leading pictures of tool 9 together, tick 2 the line that ends their
  // run, tick 3 the next picture of tool 9 and tick 4 that of tool 8.
  for (const R& record :
       {part(1, 9), part(2, 9), part(3, 9), Drawing(DRAW_LINE, 4, 4), part(5, 9), part(6, 8)}) {
    Deliver(Incoming(record.bytes(), 10));
  }
  Host().OnDrainTick();
  EXPECT_EQ(pane_.Applied(), 3u);
  Host().OnDrainTick();
  EXPECT_EQ(pane_.AppliedOps().back(), DRAW_LINE);
  Host().OnDrainTick();
  Host().OnDrainTick();
  EXPECT_EQ(pane_.Applied(), 6u) << "two pictures of different tools take a tick each";

  // Numbers only rise; a history-flagged record goes before live ones.
  Deliver(Incoming(Drawing(DRAW_LINE, 20, 20).bytes(), 40));
  Deliver(Incoming(Drawing(DRAW_LINE, 21, 21).bytes(), 7));
  Deliver(Incoming(Drawing(DRAW_LINE, 22, 22, true).bytes(), 3));
  EXPECT_EQ(Host().LastNumber(), 40u);
  Host().OnDrainTick();
  // The int at offset 9 is the head's number: 3 came last but is drawn before the waiting 40 and
  // 7.
  EXPECT_EQ(At<int32_t>(pane_.applied.back(), 9), 3);
  // The same record again (live and in a history) is drawn once.
  Deliver(Incoming(Drawing(DRAW_LINE, 22, 22, true).bytes(), 3));
  for (int i = 0; i < 4; ++i) Host().OnDrainTick();
  // Six from before, number 3 once, then 40 and 7; the repeated 3 adds nothing.
  EXPECT_EQ(pane_.Applied(), 9u);
}

TEST_F(BoardHostTest, TheCacheLimitNoticeIsPostedOncePerRun) {
  Ready(0);
  // An empty record makes a packet of the head alone, with the type given explicitly.
  const std::vector<uint8_t> over = Incoming({}, 0, WB_ERROR_OVER_CACHE);
  Deliver(over);
  Deliver(over);
  Deliver(Incoming(Drawing(DRAW_LINE, 1, 1).bytes(), 1));
  Deliver(over);
  // The first two packets form one run and give one notice; the line between ends it, so the last
  // packet gives a second.
  EXPECT_EQ(pane_.notices,
            (std::vector<std::string>(2, "当前版本数据已超过缓存最大限制\n请删掉部分白板数据")));
}

TEST_F(BoardHostTest, AHistoryFlaggedCopyOfAnOwnRecordAcknowledgesIt) {
  Ready(1);
  const R own = Drawing(DRAW_LINE, 1, 0x61);
  Send(own);
  ASSERT_TRUE(WaitForSends(2));
  // Same packet GUID as the queued record, with only the history flag changed; the copy's number
  // 33 becomes the stored one.
  R echoed = own;
  echoed.Set<uint8_t>(18, 1);
  Deliver(Incoming(echoed.bytes(), 33));
  ASSERT_TRUE(WaitForQueue(0));
  EXPECT_EQ(StoredNumbers(), std::vector<uint32_t>{33});
}

TEST_F(BoardHostTest, TheLocalHistoryIsReplayedOneEntryPerTickWithoutItsDeletions) {
  ASSERT_TRUE(history_.AddRecord(123, kMeeting, Drawing(DRAW_LINE, 1, 1).data(), 5));
  ASSERT_TRUE(history_.AddRecord(71, kMeeting, R(DRAW_DEL, 71).List(51, 55, {7}).data(), 9));
  ASSERT_TRUE(history_.AddRecord(123, kMeeting, Drawing(DRAW_LINE, 2, 2).data(), 7));
  ASSERT_TRUE(history_.WaitUntilSaved());
  Host().SetMeeting(kMeeting, 1);
  Host().StartHistoryReplay();
  EXPECT_FALSE(pane_.show_recv);
  EXPECT_FALSE(pane_.enabled);
  // Entries come back in the order they were added: 5, the deletion 9, then 7. The deletion uses
  // up a tick without reaching the pane, so the count stays at 1.
  for (size_t expected : {1u, 1u, 2u}) {
    EXPECT_TRUE(Host().Replaying());
    Host().OnReplayTick();
    EXPECT_EQ(pane_.Applied(), expected);
  }
  EXPECT_FALSE(Host().Replaying());
  EXPECT_TRUE(pane_.show_recv);
  // The skipped deletion still counts towards the highest number, and the request below starts
  // from it.
  EXPECT_EQ(Host().LastNumber(), 9u);
  ASSERT_TRUE(WaitForSends(1));
  EXPECT_EQ(At<uint32_t>(link_.All()[0].packet, 15 + 51), 9u);
  EXPECT_EQ(pane_.wait_text, "正在同步历史记录...");

  // Live records wait while the service's history comes; a stall of more
  // than 5 s ends the wait.
  Deliver(Incoming(Drawing(DRAW_LINE, 3, 3).bytes(), 10));
  Deliver(Incoming(Drawing(DRAW_LINE, 4, 4, true).bytes(), 8));
  Host().OnDrainTick();
  Host().OnDrainTick();
  // Two from the replay and the history record 8; the live record 10 is still held back after two
  // ticks.
  EXPECT_EQ(pane_.Applied(), 3u);
  // Exactly 5000 ms is not yet a stall; the one more millisecond below makes it one.
  now_ += 5000;
  Host().OnWatchdogTick();
  EXPECT_TRUE(Host().SyncInProgress());
  now_ += 1;
  Host().OnWatchdogTick();
  EXPECT_FALSE(Host().SyncInProgress());
  EXPECT_TRUE(pane_.enabled);
  EXPECT_EQ(pane_.wait_text, "");
  Host().OnDrainTick();
  EXPECT_EQ(pane_.Applied(), 4u);
}

TEST_F(BoardHostTest, MembersRangesLeadToAtMostThreeRequestsAndAnAnswerToThoseBehind) {
  Ready(0);
  ASSERT_TRUE(WaitForSends(1));  // the own range
  // Raises the own last number to 40, which puts A's 50 ahead and B's 30 behind.
  Deliver(Incoming(Drawing(DRAW_LINE, 1, 1).bytes(), 40));
  // Directed requests fail here, as in a meeting without directed sends.
  link_.events.Update([&] {
    link_.answer = [](const std::string& kind, int, int length) {
      return kind == "request" ? -1 : length;
    };
  });
  Deliver(Incoming(EBoardHost::MakeControlRecord(DRAW_RANGE, 0, 50, "A", ""), 0));
  Deliver(Incoming(EBoardHost::MakeControlRecord(DRAW_RANGE, 0, 30, "B", ""), 0));
  for (int pass = 0; pass < 5; ++pass) Host().CompareRanges();
  int requests = 0, ranges_to_b = 0;
  for (const auto& sent : link_.All()) {
    if (sent.kind == "request") {
      ++requests;
      EXPECT_EQ(sent.member, "A");
      // The missing part only: from 40 + 1 up to A's 50.
      EXPECT_EQ(At<uint32_t>(sent.packet, 15 + 51), 41u);
      EXPECT_EQ(At<uint32_t>(sent.packet, 15 + 55), 50u);
    }
    if (sent.kind == "to" && sent.member == "B") ++ranges_to_b;
  }
  EXPECT_EQ(requests, 3 * 5) << "three requests of five attempts";
  EXPECT_EQ(ranges_to_b, 1) << "one announcement";
  EXPECT_FALSE(Host().SyncInProgress());

  // An end marker in this mode takes its number, even a lower one.
  Deliver(Incoming(EBoardHost::MakeControlRecord(OLDDATA_DATARECEIVE_OK, 41, 35, "", ""), 0));
  // Down from 40, unlike ordinary records, whose lower numbers leave the last number alone.
  EXPECT_EQ(Host().LastNumber(), 35u);
}

TEST_F(BoardHostTest, HistoryRequestsAreAnsweredFromTheStoreOnceWhileQueued) {
  for (uint32_t n : {3u, 4u})
    ASSERT_TRUE(history_.AddRecord(
        123, kMeeting, Drawing(DRAW_LINE, static_cast<uint8_t>(n), static_cast<uint8_t>(n)).data(),
        n));
  ASSERT_TRUE(history_.WaitUntilSaved());
  Ready(0);
  ASSERT_TRUE(WaitForSends(1));
  std::mutex gate_lock;
  std::condition_variable gate_changed;
  bool held = false, open = false;
  // Holds the sender inside the first line of the first answer, so the repeated requests arrive
  // while that answer is still under way. Other packets pass, and once `open` is set nothing
  // blocks again.
  link_.SetAfterSend([&](const std::vector<uint8_t>& packet) {
    if (packet[8] != DRAW_LINE) return;
    std::unique_lock<std::mutex> lock(gate_lock);
    held = true;
    gate_changed.notify_all();
    gate_changed.wait(lock, [&] { return open; });
  });
  const auto request = Incoming(EBoardHost::MakeControlRecord(DRAW_HISTORY, 3, 0, "B", ""), 0);
  Deliver(request);
  {
    std::unique_lock<std::mutex> lock(gate_lock);
    gate_changed.wait(lock, [&] { return held; });
  }
  // The first request is already being answered, so this one is queued; the next is identical to a
  // queued one and is dropped. Three requests thus give two answers.
  Deliver(request);
  Deliver(request);
  {
    std::lock_guard<std::mutex> lock(gate_lock);
    open = true;
  }
  gate_changed.notify_all();
  ASSERT_TRUE(link_.events.WaitFor([&] {
    int done = 0;
    for (const auto& sent : link_.sent) done += sent.packet[8] == OLDDATA_DATARECEIVE_OK;
    return done == 2;
  }));
  std::vector<uint32_t> numbers;
  for (const auto& sent : link_.All()) {
    if (sent.kind == "to") numbers.push_back(At<uint32_t>(sent.packet, 9));
    if (sent.packet[8] == OLDDATA_DATARECEIVE_OK) {
      EXPECT_EQ(At<uint32_t>(sent.packet, 15 + 55), 4u);
    }
  }
  // Each answer is records 3 and 4 followed by an end marker, whose head number is 0 and whose
  // record carries the last number, 4.
  EXPECT_EQ(numbers, (std::vector<uint32_t>{3, 4, 0, 3, 4, 0}));
}

}  // namespace
