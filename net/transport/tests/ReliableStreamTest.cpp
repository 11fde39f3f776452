// The stream engine on its own: a channel that records what the stream sends
// and a clock the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "net/transport/ReliableStream.h"
#include "net/transport/StreamDatagram.h"

namespace network::transport {
namespace {

struct RecordingChannel : StreamChannel {
  int SendDatagram(const void* data, size_t length) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    sent.emplace_back(bytes, bytes + length);
    return static_cast<int>(length);
  }
  // Each batch's datagram count, then the datagrams one by one.
  void SendDatagrams(const StreamPacket* datagrams, size_t count) override {
    batches.push_back(count);
    StreamChannel::SendDatagrams(datagrams, count);
  }
  void OnStreamRead(const char* data, size_t length) override { reads.emplace_back(data, length); }

  // Every datagram sent since the last call, decoded.
  std::vector<StreamDatagram> TakeAll() {
    std::vector<StreamDatagram> all;
    for (const auto& bytes : sent) {
      StreamDatagram d;
      if (DecodeStreamDatagram(bytes.data(), bytes.size(), &d)) {
        d.data = nullptr;  // points into `sent`
        all.push_back(d);
      }
    }
    sent.clear();
    return all;
  }
  // Sequence numbers of the data datagrams sent since the last call.
  std::vector<uint32_t> TakeData() {
    std::vector<uint32_t> numbers;
    for (const StreamDatagram& d : TakeAll())
      if (d.type == kStreamData) numbers.push_back(d.sequence);
    return numbers;
  }
  // The acknowledgements sent since the last call, as {sequence, window}.
  std::vector<std::pair<uint32_t, uint32_t>> TakeAcks() {
    std::vector<std::pair<uint32_t, uint32_t>> acks;
    for (const StreamDatagram& d : TakeAll())
      if (d.type == kStreamAck) acks.emplace_back(d.sequence, d.window);
    return acks;
  }
  // The sizes of the data datagrams' payloads sent since the last call.
  std::vector<size_t> TakeDataSizes() {
    std::vector<size_t> sizes;
    for (const StreamDatagram& d : TakeAll())
      if (d.type == kStreamData) sizes.push_back(d.size);
    return sizes;
  }

  std::vector<std::vector<uint8_t>> sent;
  std::vector<size_t> batches;
  std::vector<std::string> reads;
};

struct Stream {
  explicit Stream(ReliableStreamOptions options = {}) : stream(&channel, &clock, options) {}
  void Offer(uint16_t max_segment = 1400, uint8_t flags = kStreamOptionsAnswerWanted) {
    const auto bytes = EncodeStreamOptions(flags, max_segment, 1 << 20);
    stream.OnDatagram(bytes.data(), bytes.size());
  }
  void Sack(uint32_t sequence, uint32_t cumulative, std::vector<StreamSackBlock> blocks,
            uint32_t window = 1 << 20) {
    const auto bytes = EncodeStreamSack(sequence, window, cumulative, blocks);
    stream.OnDatagram(bytes.data(), bytes.size());
  }
  void Ack(uint32_t sequence, uint32_t window = 32768) {
    const auto bytes = EncodeStreamAck(sequence, window);
    stream.OnDatagram(bytes.data(), bytes.size());
  }
  void Data(uint32_t sequence, const std::string& text) {
    const auto bytes = EncodeStreamData(sequence, text.data(), text.size());
    stream.OnDatagram(bytes.data(), bytes.size());
  }
  int Write(size_t n, char fill = 'x') {
    const std::string bytes(n, fill);
    return stream.Send(bytes.data(), bytes.size());
  }

  network::base::ManualClock clock{1000};
  RecordingChannel channel;
  CRUDP stream;
};

TEST(ReliableStream, WritesAreCutIntoSegmentsAndSmallWritesMergeWhileWaiting) {
  Stream a;
  ASSERT_EQ(a.Write(1200), 1200);
  EXPECT_EQ(a.stream.State().queued_segment_sizes, (std::vector<size_t>{500, 500, 200}));
  EXPECT_EQ(a.channel.TakeData(), (std::vector<uint32_t>{1, 2, 3}));

  // 5000 bytes in flight fill the congestion window of 5000: three writes of
  // 100 bytes wait as one segment of 300.
  Stream b;
  ASSERT_EQ(b.Write(5000), 5000);
  EXPECT_EQ(b.stream.State().bytes_in_flight, 5000u);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(b.Write(100), 100);
  const auto state = b.stream.State();
  EXPECT_EQ(state.queued_segment_sizes.size(), 11u);
  EXPECT_EQ(state.queued_segment_sizes.back(), 300u);
  EXPECT_EQ(b.channel.TakeData().size(), 10u);
}

TEST(ReliableStream, TheQueueTakesWritesUpToTwentyFiveSegments) {
  Stream a;
  ASSERT_EQ(a.Write(24 * 500), 24 * 500);  // one call may queue any number
  ASSERT_EQ(a.Write(500), 500);            // 24 queued: accepted
  EXPECT_EQ(a.stream.State().queued_segment_sizes.size(), 25u);
  EXPECT_EQ(a.Write(10), 0);
  EXPECT_EQ(a.stream.last_error(), kStreamErrorNoBuffers);
  a.stream.Detach();
  EXPECT_EQ(a.Write(10), -1);
  EXPECT_EQ(a.stream.last_error(), kStreamErrorNotConnected);
}

TEST(ReliableStream, RoundTripSamplesSetTheRetransmissionTimeout) {
  struct Case {
    uint64_t sample_ms;
    uint32_t rtt_variation, smoothed_rtt, rto;
  };
  for (const Case c :
       {Case{40, 12, 5, 53}, Case{8, 4, 1, 25}, Case{0, 2, 0, 25}, Case{2000, 502, 250, 2258}}) {
    Stream s;
    s.Write(100);
    s.clock.AdvanceMs(c.sample_ms);
    s.Ack(1);
    const auto state = s.stream.State();
    EXPECT_EQ(state.rtt_variation, c.rtt_variation) << c.sample_ms;
    EXPECT_EQ(state.smoothed_rtt, c.smoothed_rtt) << c.sample_ms;
    EXPECT_EQ(state.rto, c.rto) << c.sample_ms;
    EXPECT_EQ(state.congestion_window, 5500u);
    EXPECT_EQ(s.stream.WaitAllAcked(0), 0u);
  }
}

TEST(ReliableStream, UnansweredSegmentsBackOffFromTheTimeoutUpToOneSecond) {
  Stream s;
  s.Write(100);
  s.clock.AdvanceMs(40);
  s.Ack(1);  // RTO 53
  s.channel.TakeData();
  s.Write(100);
  ASSERT_EQ(s.channel.TakeData(), std::vector<uint32_t>{2});
  // The timer runs every millisecond here; record when segment 2 goes again.
  std::vector<uint64_t> gaps;
  uint64_t last = s.clock.NowMs();
  for (int ms = 0; ms < 3000; ++ms) {
    s.clock.AdvanceMs(1);
    s.stream.OnTimer();
    for (uint32_t sequence : s.channel.TakeData()) {
      if (sequence != 2) continue;
      gaps.push_back(s.clock.NowMs() - last);
      last = s.clock.NowMs();
    }
  }
  // 53 · 2^retries: with retries 3 it is 424; from 5 on clamped to 1000.
  EXPECT_EQ(gaps, (std::vector<uint64_t>{53, 106, 212, 424, 848, 1000}));
  EXPECT_EQ(s.stream.State().retries, 6u);
  EXPECT_EQ(s.stream.State().slow_start_threshold, 500u);
}

TEST(ReliableStream, ThreeLaterAcknowledgementsResendTheMissingSegment) {
  Stream s;
  s.Write(2000);
  ASSERT_EQ(s.channel.TakeData(), (std::vector<uint32_t>{1, 2, 3, 4}));
  s.Ack(2);
  s.Ack(3);
  EXPECT_EQ(s.channel.TakeData(), std::vector<uint32_t>{});
  s.Ack(4);  // the third: 1 goes again, the window halves from 6500
  EXPECT_EQ(s.channel.TakeData(), std::vector<uint32_t>{1});
  auto state = s.stream.State();
  EXPECT_EQ(state.congestion_window, 3250u);
  EXPECT_EQ(state.slow_start_threshold, 3250u);
  EXPECT_EQ(state.duplicate_count, 3u);

  // The resent segment's acknowledgement moves the oldest mark on, so the
  // next loss is again recovered by later acknowledgements.
  s.Ack(1);
  state = s.stream.State();
  EXPECT_EQ(state.duplicate_count, 0u);
  EXPECT_EQ(state.oldest_unacknowledged, 5u);
  EXPECT_EQ(state.bytes_queued, 0u);
  s.Write(2000);
  ASSERT_EQ(s.channel.TakeData(), (std::vector<uint32_t>{5, 6, 7, 8}));
  s.Ack(6);
  s.Ack(7);
  s.Ack(8);
  EXPECT_EQ(s.channel.TakeData(), std::vector<uint32_t>{5});
}

TEST(ReliableStream, ReceiverHandsUpInOrderOnceAndAcknowledgesDuplicates) {
  Stream s;
  s.Data(2, "bb");
  s.Data(3, "ccc");
  EXPECT_TRUE(s.channel.reads.empty());
  s.Data(1, "a");
  EXPECT_EQ(s.channel.reads, std::vector<std::string>{"abbccc"});  // one chunk
  EXPECT_EQ(s.channel.TakeAcks(),
            (std::vector<std::pair<uint32_t, uint32_t>>{{2, 65534}, {3, 65531}, {1, 65530}}));
  s.Data(2, "bb");  // again: acknowledged, not handed up
  EXPECT_EQ(s.channel.TakeAcks(), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 65536}}));
  EXPECT_EQ(s.channel.reads.size(), 1u);
  s.Data(0, "");  // a probe
  EXPECT_EQ(s.channel.TakeAcks(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 65536}}));
}

TEST(ReliableStream, LargeDeliveriesGoUpInChunksOf4096) {
  Stream s;
  for (uint32_t n = 1; n <= 10; ++n) s.Data(n, std::string(500, static_cast<char>('a' + n)));
  std::string all;
  for (const auto& read : s.channel.reads) {
    EXPECT_LE(read.size(), CRUDP::kReadChunk);
    all += read;
  }
  ASSERT_EQ(all.size(), 5000u);
  EXPECT_EQ(all[0], 'b');
  EXPECT_EQ(all[4999], 'k');
}

TEST(ReliableStream, DatagramsFailingTheirChecksAreDropped) {
  Stream s;
  auto flipped = EncodeStreamData(1, "hello", 5);
  flipped[4] = kStreamAck;  // the CRC covers the type byte
  StreamDatagram d;
  EXPECT_FALSE(DecodeStreamDatagram(flipped.data(), flipped.size(), &d));
  auto corrupt = EncodeStreamData(1, "hello", 5);
  corrupt.back() ^= 1;
  auto short_ack = EncodeStreamAck(1, 100);
  short_ack.resize(12);
  for (const auto& bytes : {flipped, corrupt, short_ack, std::vector<uint8_t>{1, 2, 3, 4}}) {
    s.stream.OnDatagram(bytes.data(), bytes.size());
  }
  EXPECT_TRUE(s.channel.sent.empty());
  EXPECT_TRUE(s.channel.reads.empty());
  // The intact form of the same datagram is taken.
  const auto good = EncodeStreamData(1, "hello", 5);
  s.stream.OnDatagram(good.data(), good.size());
  EXPECT_EQ(s.channel.reads, std::vector<std::string>{"hello"});
}

TEST(ReliableStream, FarAheadDataIsDroppedWhenTheReceiveQueueIsFull) {
  Stream s;
  for (uint32_t n = 2; n <= 66; ++n) s.Data(n, "x");  // 65 held behind the missing 1
  s.channel.TakeAcks();
  s.Data(27, "x");   // already held: acknowledged again
  s.Data(200, "x");  // beyond delivered + 25 with more than 64 held: silent
  EXPECT_EQ(s.channel.TakeAcks().size(), 1u);
  EXPECT_EQ(s.stream.State().receive_queue_segments, 65u);
}

TEST(ReliableStream, OptionsAreOfferedOnceAndAnsweredOnlyWhenAskedFor) {
  Stream a;
  a.Write(10);
  auto sent = a.channel.TakeAll();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type, kStreamOptions);
  EXPECT_EQ(sent[0].flags, kStreamOptionsAnswerWanted);
  EXPECT_EQ(sent[0].max_segment, 1400);
  EXPECT_EQ(sent[1].type, kStreamData);
  // An offer that asks for an answer gets one that does not.
  a.Offer(1200);
  sent = a.channel.TakeAll();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].type, kStreamOptions);
  EXPECT_EQ(sent[0].flags, 0);
  a.Offer(1200, 0);
  for (const auto& d : a.channel.TakeAll()) EXPECT_NE(d.type, kStreamOptions);
  // Segments now go up to the smaller of the two sizes.
  a.clock.AdvanceMs(1);
  a.Sack(1, 1, {});
  ASSERT_EQ(a.Write(3000), 3000);
  EXPECT_EQ(a.stream.State().queued_segment_sizes, (std::vector<size_t>{1200, 1200, 600}));
  EXPECT_TRUE(a.stream.State().extended);

  // Offers the peer never answers stop after a while.
  Stream b;
  b.Write(10);
  b.Data(1, "x");  // the peer is there, but answers no offer
  size_t offers = 0;
  for (int tick = 0; tick < 100; ++tick) {
    b.clock.AdvanceMs(CRUDP::kTimerIntervalMs);
    b.stream.OnTimer();
    b.Ack(1, 65536);
    for (const auto& d : b.channel.TakeAll()) offers += d.type == kStreamOptions;
  }
  EXPECT_GT(offers, 0u);
  EXPECT_LE(offers, 10u);
  EXPECT_FALSE(b.stream.State().extended);
}

// The timer's first offer goes before the channel has a connection and is
// lost: the peer's first datagram, whatever its kind, brings a new offer at
// once (not a timer interval of basic-format sending later), and only one.
TEST(ReliableStream, AnOfferLostBeforeTheConnectionGoesAgainAtThePeersFirstDatagram) {
  struct Case {
    const char* name;
    void (*first)(Stream&);
    uint8_t offer_flags;  // of the offer that first datagram brings
  };
  const Case cases[] = {
      {"plain ack", [](Stream& s) { s.Ack(1, 65536); }, kStreamOptionsAnswerWanted},
      {"data", [](Stream& s) { s.Data(1, "x"); }, kStreamOptionsAnswerWanted},
      {"offer", [](Stream& s) { s.Offer(); }, 0},  // the answer is the offer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream s;
    s.stream.OnTimer();
    ASSERT_EQ(s.Write(1000), 1000);
    s.channel.sent.clear();  // all of it went nowhere
    c.first(s);
    std::vector<uint8_t> offers;
    for (const auto& d : s.channel.TakeAll())
      if (d.type == kStreamOptions) offers.push_back(d.flags);
    EXPECT_EQ(offers, std::vector<uint8_t>{c.offer_flags});
    s.Data(2, "y");
    s.Ack(1, 65536);
    for (const auto& d : s.channel.TakeAll()) EXPECT_NE(d.type, kStreamOptions);
  }
}

TEST(ReliableStream, WithoutExtensionsOffersAndSelectiveAcksAreIgnored) {
  Stream a({.extensions = false});
  a.Write(1200);
  a.Offer();
  a.Sack(3, 3, {});
  for (const auto& d : a.channel.TakeAll()) {
    EXPECT_EQ(d.type, kStreamData);
  }
  const auto state = a.stream.State();
  EXPECT_FALSE(state.extended);
  EXPECT_EQ(state.bytes_queued, 1200u);  // the selective ack did not count
  EXPECT_EQ(state.queued_segment_sizes, (std::vector<size_t>{500, 500, 200}));
}

TEST(ReliableStream, SelectiveAcksNameTheCumulativeNumberAndTheBlocksAboveIt) {
  Stream r;
  r.Offer();
  r.channel.TakeAll();
  struct Step {
    uint32_t sequence;
    bool acknowledged;
    uint32_t cumulative;
    std::vector<StreamSackBlock> blocks;
  };
  // Segments in order are acknowledged in twos; one that fills a gap, one
  // after a gap and a duplicate at once. The block of the segment just arrived comes first, then
  // the lowest.
  for (const Step& step :
       {Step{1, false, 0, {}}, Step{2, true, 2, {}}, Step{4, true, 2, {{4, 4}}},
        Step{5, true, 2, {{4, 5}}}, Step{9, true, 2, {{9, 9}, {4, 5}}},
        Step{7, true, 2, {{7, 7}, {4, 5}, {9, 9}}}, Step{8, true, 2, {{7, 9}, {4, 5}}},
        Step{3, true, 5, {{7, 9}}}, Step{6, true, 9, {}}, Step{4, true, 9, {}}}) {
    r.Data(step.sequence, "x");
    const auto sent = r.channel.TakeAll();
    if (!step.acknowledged) {
      EXPECT_TRUE(sent.empty()) << step.sequence;
      continue;
    }
    ASSERT_EQ(sent.size(), 1u) << step.sequence;
    EXPECT_EQ(sent[0].type, kStreamSack);
    EXPECT_EQ(sent[0].sequence, step.sequence);
    EXPECT_EQ(sent[0].cumulative, step.cumulative) << step.sequence;
    EXPECT_EQ(std::vector<StreamSackBlock>(sent[0].blocks, sent[0].blocks + sent[0].block_count),
              step.blocks)
        << step.sequence;
  }
  // An acknowledgement still owed goes with the next timer pass.
  r.Data(10, "x");
  EXPECT_TRUE(r.channel.TakeAll().empty());
  r.stream.OnTimer();
  const auto owed = r.channel.TakeAll();
  ASSERT_EQ(owed.size(), 1u);
  EXPECT_EQ(owed[0].cumulative, 10u);
  // 1, 2, then 3..5 once 3 came, 6..9 once 6 came, 10.
  EXPECT_EQ(r.channel.reads, (std::vector<std::string>{"x", "x", "xxx", "xxxx", "x"}));
}

TEST(ReliableStream, ExtendedSenderResendsWhatLaterAcksShowMissingWithoutHalving) {
  Stream s;
  s.Offer();
  s.clock.AdvanceMs(10);
  s.Write(8 * 1400);
  auto numbers = s.channel.TakeData();
  ASSERT_EQ(numbers.size(), 4u);  // the first window: 5000 bytes
  s.clock.AdvanceMs(10);
  s.Sack(4, 0, {{2, 4}});  // 1 is missing, but only 2 later segments went after it
  numbers = s.channel.TakeData();
  const uint32_t window = s.stream.State().congestion_window;
  EXPECT_GE(window, 5000u + 3 * 1400);  // grew by what was acknowledged
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.front(), 5u);  // new data, no resend of 1 yet
  s.clock.AdvanceMs(10);
  s.Sack(numbers[3], 0, {{2, numbers[3]}});  // three more sent after 1 came in
  numbers = s.channel.TakeData();
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.front(), 1u);
  EXPECT_GE(s.stream.State().congestion_window, window);  // a random loss: no halving
  EXPECT_EQ(s.stream.State().retransmissions, 1u);
  // A plain ack from a peer that has not yet had our offer counts as well.
  s.Ack(1, 1 << 20);
  EXPECT_EQ(s.stream.State().oldest_unacknowledged, 9u);
  EXPECT_EQ(s.stream.State().bytes_queued, 0u);
}

TEST(ReliableStream, OnceBothEndsAgreeTheQueueHoldsMegabytesAndFlushesGoInBursts) {
  Stream s;
  s.Offer();
  ASSERT_EQ(s.Write(CRUDP::kExtendedSendQueue - 1),
            static_cast<int>(CRUDP::kExtendedSendQueue - 1));
  EXPECT_EQ(s.Write(10), 10);  // below the limit when it came
  EXPECT_EQ(s.Write(10), 0);
  EXPECT_EQ(s.stream.last_error(), kStreamErrorNoBuffers);
  // However large the window, one pass sends a few segments: the first
  // window here is the 5000 bytes every stream starts with; each
  // acknowledgement then lets go what it released and a few more.
  EXPECT_EQ(s.channel.TakeData().size(), 4u);
  uint32_t highest = 4;
  size_t released = 4;
  for (int round = 0; round < 4; ++round) {
    s.clock.AdvanceMs(5);
    s.Sack(highest, highest, {});  // everything sent so far
    const auto sent = s.channel.TakeData();
    ASSERT_FALSE(sent.empty());
    EXPECT_LE(sent.size(), std::max(CRUDP::kMaxBurstSegments, released + 4)) << round;
    highest = sent.back();
    released = sent.size();
  }
  // The window alone would have let far more go at once.
  EXPECT_GT(s.stream.State().congestion_window, 20u * 1400);
}

// Datagrams handed up together (one receive batch) are answered at the
// batch's end: the receiver sends one acknowledgement for all the segments,
// the sender one send for all the acknowledgements released. Without the
// extensions nothing waits.
TEST(ReliableStream, ABatchOfDatagramsIsAnsweredOnceAtItsEnd) {
  Stream receiver;
  receiver.Offer();
  receiver.channel.TakeAll();
  auto data = [&](uint32_t sequence) {
    const std::string text(1400, static_cast<char>('a' + sequence));
    const auto bytes = EncodeStreamData(sequence, text.data(), text.size());
    receiver.stream.OnDatagram(bytes.data(), bytes.size(), true);
  };
  for (uint32_t n : {1, 2, 3, 4, 6, 7, 5}) data(n);  // a gap and its fill among them
  EXPECT_TRUE(receiver.channel.TakeAll().empty());
  receiver.stream.OnReceiveBatchEnd();
  auto answers = receiver.channel.TakeAll();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].type, kStreamSack);
  EXPECT_EQ(answers[0].cumulative, 7u);
  EXPECT_EQ(answers[0].sequence, 5u);
  receiver.stream.OnReceiveBatchEnd();  // nothing owed: nothing sent
  EXPECT_TRUE(receiver.channel.TakeAll().empty());
  size_t read = 0;  // handed up at once all the same
  for (const std::string& chunk : receiver.channel.reads) read += chunk.size();
  EXPECT_EQ(read, 7u * 1400);

  Stream sender;
  sender.Offer();
  sender.Write(40 * 1400);
  const auto first = sender.channel.TakeData();
  ASSERT_EQ(first.size(), 4u);
  sender.clock.AdvanceMs(5);
  for (uint32_t n = 1; n <= 4; ++n) {
    const auto bytes = EncodeStreamSack(n, 1 << 20, n, {});
    sender.stream.OnDatagram(bytes.data(), bytes.size(), true);
  }
  EXPECT_TRUE(sender.channel.TakeData().empty());
  sender.stream.OnReceiveBatchEnd();
  EXPECT_GE(sender.channel.TakeData().size(), 4u);

  Stream basic(ReliableStreamOptions{.extensions = false});
  for (uint32_t n = 1; n <= 3; ++n) {
    const std::string text(500, 'b');
    const auto bytes = EncodeStreamData(n, text.data(), text.size());
    basic.stream.OnDatagram(bytes.data(), bytes.size(), true);
  }
  EXPECT_EQ(basic.channel.TakeAcks().size(), 3u);
}

// With the extensions, a write's tail that goes unanswered is sent again
// after two round trips (at least 5 ms), long before the retransmission
// time-out, and the timer runs that often while segments are in flight;
// in mid-write (more queued) and without the extensions the time-out holds.
TEST(ReliableStream, AnUnansweredTailIsProbedAfterTwoRoundTrips) {
  auto first_resend_after = [](bool extensions, size_t bytes) {
    Stream s(ReliableStreamOptions{.extensions = extensions});
    if (extensions) s.Offer();
    s.Write(100);
    s.clock.AdvanceMs(1);
    if (extensions)
      s.Sack(1, 1, {});
    else
      s.Ack(1);
    s.channel.TakeAll();
    s.Write(bytes);
    const auto first = s.channel.TakeData();
    for (int ms = 1; ms <= 100; ++ms) {
      s.clock.AdvanceMs(1);
      s.stream.OnTimer();
      for (uint32_t sequence : s.channel.TakeData())
        if (sequence == first.front()) return ms;
    }
    return 0;
  };
  EXPECT_EQ(first_resend_after(true, 2 * 1400), 5);
  EXPECT_GE(first_resend_after(true, 200 * 1400), 25);  // more waits behind the window
  EXPECT_GE(first_resend_after(false, 1000), 25);

  Stream s;
  s.Offer();
  EXPECT_EQ(s.stream.TimerDelayMs(), CRUDP::kTimerIntervalMs);
  s.Write(1000);
  EXPECT_EQ(s.stream.TimerDelayMs(), 5u);
}

// A path that carries `per_ms` segments a millisecond after a millisecond's
// delay: what the sender sends waits its turn; each tick acknowledges the
// oldest (everything up to each, as a receiver that has all of them does)
// and runs the sender's timer pass.
struct PacedPath {
  explicit PacedPath(Stream& s, size_t per_ms) : s(s), per_ms(per_ms) {}
  void Tick() {
    for (uint32_t n : s.channel.TakeData()) queue.push_back(n);
    s.clock.AdvanceMs(1);
    for (size_t k = 0; k < per_ms && !queue.empty(); ++k) {
      const uint32_t n = queue.front();
      queue.pop_front();
      s.Sack(n, n, {});
    }
    s.stream.OnTimer();
  }
  // Ticks until everything written is acknowledged (a few hundred at most).
  void Drain() {
    for (int ms = 0; ms < 1000 && s.stream.State().bytes_queued > 0; ++ms) Tick();
    ASSERT_EQ(s.stream.State().bytes_queued, 0u);
  }
  Stream& s;
  size_t per_ms;
  std::deque<uint32_t> queue;
};

// A stream whose window has grown to take more than a burst of writes, with
// nothing in flight.
void OpenWindow(Stream& s) {
  s.Offer();
  s.channel.TakeAll();
  PacedPath path(s, 1000);
  for (int ms = 0; ms < 1000 && s.stream.State().congestion_window < 200 * 1400; ++ms) {
    while (s.stream.State().bytes_queued < 400 * 1400) s.Write(20 * 1400);
    path.Tick();
  }
  ASSERT_GE(s.stream.State().congestion_window, 200u * 1400);
  path.Drain();
  s.channel.TakeAll();
  s.channel.batches.clear();
}

// With the extensions and a burst's worth of segments in flight, a burst of
// writes leaves together: nothing goes until a write burst's worth waits,
// then that much in one channel send, all in full segments; what is left
// goes with the next acknowledgement or timer pass. With less in flight
// (small messages) each write goes at once.
TEST(ReliableStream, TheWritesOfABurstLeaveTogetherInFullSegments) {
  Stream s;
  ASSERT_NO_FATAL_FAILURE(OpenWindow(s));
  ASSERT_EQ(s.Write(100), 100);  // nothing in flight: at once
  ASSERT_EQ(s.Write(100), 100);  // little in flight: at once too
  EXPECT_EQ(s.channel.batches, (std::vector<size_t>{1, 1}));
  const auto small = s.channel.TakeAll();
  ASSERT_EQ(small.size(), 2u);
  EXPECT_EQ(small[1].size, 100u);
  s.clock.AdvanceMs(1);
  s.Sack(small[1].sequence, small[1].sequence, {});
  ASSERT_EQ(s.stream.State().bytes_queued, 0u);
  s.channel.batches.clear();

  const size_t busy = CRUDP::kMaxBurstSegments * 1400;
  ASSERT_EQ(s.Write(busy), static_cast<int>(busy));
  EXPECT_EQ(s.channel.TakeDataSizes(), std::vector<size_t>(CRUDP::kMaxBurstSegments, 1400));
  for (int i = 0; i < 20; ++i) ASSERT_EQ(s.Write(4000), 4000);  // 57 segments and 200 bytes
  EXPECT_EQ(s.channel.batches,
            (std::vector<size_t>{CRUDP::kMaxBurstSegments, CRUDP::kWriteBurstSegments}));
  const auto burst = s.channel.TakeDataSizes();
  EXPECT_EQ(burst, std::vector<size_t>(CRUDP::kWriteBurstSegments, 1400));
  s.stream.OnTimer();  // the rest waits no longer than this
  auto rest = s.channel.TakeDataSizes();
  ASSERT_EQ(rest.size(), 26u);
  EXPECT_EQ(rest.back(), 200u);
  rest.pop_back();
  EXPECT_EQ(rest, std::vector<size_t>(25, 1400));
  EXPECT_EQ(s.stream.State().bytes_in_flight, s.stream.State().bytes_queued);

  // Without the extensions every write goes as far as the window lets it.
  Stream basic(ReliableStreamOptions{.extensions = false});
  basic.Write(100);
  basic.Ack(1);
  basic.channel.TakeAll();
  basic.channel.batches.clear();
  basic.Write(500);
  basic.Write(500);
  EXPECT_EQ(basic.channel.batches, (std::vector<size_t>{1, 1}));
}

// Rate samples of segments sent while the writer left the pipe part empty
// show the writer, not the path: a writer that slows down for many round
// trips leaves the window the path earned as it was.
TEST(ReliableStream, AWriterThatSlowsDownLeavesTheWindowAsThePathMadeIt) {
  Stream s;
  s.Offer();
  s.channel.TakeAll();
  PacedPath path(s, 10);  // 14 000 bytes a millisecond
  for (int ms = 0; ms < 100; ++ms) {
    if (s.stream.State().bytes_queued < 100 * 1400) s.Write(20 * 1400);
    path.Tick();
  }
  const uint32_t earned = s.stream.State().congestion_window;
  EXPECT_GE(earned, 2u * 10 * 1400);  // twice a millisecond's worth, the round trip
  path.Drain();
  // One segment every fourth millisecond, for far more than ten round trips.
  for (int ms = 0; ms < 200; ++ms) {
    if (ms % 4 == 0) s.Write(1400);
    path.Tick();
  }
  EXPECT_GE(s.stream.State().congestion_window, earned);
  // The path shows more again once the writer keeps it full.
  for (int ms = 0; ms < 30; ++ms) {
    if (s.stream.State().bytes_queued < 100 * 1400) s.Write(20 * 1400);
    path.Tick();
  }
  EXPECT_GE(s.stream.State().congestion_window, earned);
}

TEST(ReliableStream, WaitSendRoomAnswersOnceTheQueueTakesWrites) {
  Stream s;
  EXPECT_TRUE(s.stream.WaitSendRoom(0));
  s.Write(26 * 500);
  EXPECT_FALSE(s.stream.WaitSendRoom(0));
  for (uint32_t n = 1; n <= 10; ++n) s.Ack(n);
  EXPECT_TRUE(s.stream.WaitSendRoom(0));
  s.stream.Detach();
  EXPECT_FALSE(s.stream.WaitSendRoom(0));
}

TEST(ReliableStream, IdleStreamWaitsForNothing) {
  Stream s;
  EXPECT_EQ(s.stream.WaitAllAcked(1000), 0u);
}

}  // namespace
}  // namespace network::transport
