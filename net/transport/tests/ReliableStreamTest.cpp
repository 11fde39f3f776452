// The stream engine on its own: a channel that records what the stream sends
// and a clock the test moves.
#include <gtest/gtest.h>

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
  void OnStreamRead(const char* data, size_t length) override { reads.emplace_back(data, length); }

  // Sequence numbers of the data datagrams sent since the last call.
  std::vector<uint32_t> TakeData() {
    std::vector<uint32_t> numbers;
    for (const auto& bytes : sent) {
      StreamDatagram d;
      if (DecodeStreamDatagram(bytes.data(), bytes.size(), &d) && d.type == kStreamData)
        numbers.push_back(d.sequence);
    }
    sent.clear();
    return numbers;
  }
  // The acknowledgements sent since the last call, as {sequence, window}.
  std::vector<std::pair<uint32_t, uint32_t>> TakeAcks() {
    std::vector<std::pair<uint32_t, uint32_t>> acks;
    for (const auto& bytes : sent) {
      StreamDatagram d;
      if (DecodeStreamDatagram(bytes.data(), bytes.size(), &d) && d.type == kStreamAck)
        acks.emplace_back(d.sequence, d.window);
    }
    sent.clear();
    return acks;
  }

  std::vector<std::vector<uint8_t>> sent;
  std::vector<std::string> reads;
};

struct Stream {
  Stream() : stream(&channel, &clock) {}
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

TEST(ReliableStream, IdleStreamWaitsForNothing) {
  Stream s;
  EXPECT_EQ(s.stream.WaitAllAcked(1000), 0u);
}

}  // namespace
}  // namespace network::transport
