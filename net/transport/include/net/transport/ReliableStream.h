// The reliable, ordered byte stream over a reliable-mode channel: writes are
// cut into numbered segments of at most 500 bytes, each acknowledged on its
// own; lost segments go again after the retransmission time-out or after
// three later acknowledgements; the sender keeps a congestion window and
// respects the window the receiver advertises; the receiver hands the bytes
// up in order. Datagram layout in StreamDatagram.h.
//
// Both ends offer their extensions (an options datagram) when the stream
// starts; a peer that answers with its own offer is sent segments up to the
// size both take, selective acknowledgements (one per two segments in order)
// and a receive window of megabytes, and the sender detects loss from what
// later segments' acks say (no waiting for three duplicates), sends a few
// segments per acknowledgement rather than whole windows, and sizes its
// congestion window from the delivery rate and the round trip, so random
// loss no longer halves it; datagrams handed up in one receive batch are
// answered once at its end, and an unanswered tail goes again after two
// round trips. A peer that never answers gets exactly the basic
// format: 500-byte segments, one acknowledgement per segment, a 64 KiB
// window, Reno's halving.
//
// Datagrams leave in the order the engine makes them, whichever thread
// makes them (loss detection relies on it).
//
// Threads: every operation may be called from any thread. The stream calls
// its channel (StreamChannel) without holding its own lock, so the channel
// may call back into the stream (a reader that writes from its read
// handler). Received bytes are handed up on the thread that delivered the
// datagram, one deliverer at a time, in order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "net/base/Clock.h"
#include "net/transport/StreamDatagram.h"

namespace network::transport {

// Error codes the stream leaves in last_error().
constexpr int kStreamErrorWouldBlock = 10035;  // nothing to read
constexpr int kStreamErrorNoBuffers = 10055;   // send queue full
constexpr int kStreamErrorNotConnected = 10057;

// What the stream needs of its channel.
class StreamChannel {
 public:
  virtual ~StreamChannel() = default;
  // Sends one datagram in a channel data packet; -1 while the channel has no
  // connection (the timer sends it again later).
  virtual int SendDatagram(const void* data, size_t length) = 0;
  // Several datagrams, in order, as SendDatagram each (the channel may hand
  // them to its socket in one system call, and may write its head into each
  // one's head room: no other thread touches those bytes meanwhile). The
  // default sends one by one.
  virtual void SendDatagrams(const StreamPacket* datagrams, size_t count) {
    for (size_t i = 0; i < count; ++i) SendDatagram(datagrams[i].data(), datagrams[i].length());
  }
  // Bytes of the stream, in order, at most 4096 at a time.
  virtual void OnStreamRead(const char* data, size_t length) = 0;
};

// What an end offers its peer.
struct ReliableStreamOptions {
  // Off: the stream never offers nor answers an offer, like a peer that
  // knows only the basic format.
  bool extensions = true;
  // The largest segment this end sends and takes once both agree: a full
  // datagram with the channel head, an escape byte and a relay record stays
  // inside a 1500-byte path (1472 bytes of UDP payload).
  uint16_t max_segment = 1400;
};

// The engine's variables, for tests and diagnostics.
struct ReliableStreamState {
  uint32_t congestion_window = 0;
  uint32_t slow_start_threshold = 0;
  uint32_t peer_window = 0;
  uint32_t duplicate_count = 0;
  uint32_t retries = 0;
  uint32_t smoothed_rtt = 0;
  uint32_t rtt_variation = 0;
  uint32_t rto = 0;
  uint32_t oldest_unacknowledged = 0;
  uint32_t next_to_transmit = 0;
  uint32_t delivered = 0;
  size_t bytes_in_flight = 0;
  size_t bytes_queued = 0;
  size_t bytes_buffered = 0;
  std::vector<size_t> queued_segment_sizes;  // send queue, by sequence number
  size_t receive_queue_segments = 0;
  bool extended = false;        // the peer answered our offer: extensions in use
  size_t segment_size = 0;      // the size new segments are cut to
  uint32_t receive_window = 0;  // what this end advertises when nothing is buffered
  uint64_t retransmissions = 0;
};

class CRUDP {
 public:
  static constexpr size_t kMaxQueuedSegments = 24;
  static constexpr uint32_t kReceiveBuffer = 65536;
  static constexpr size_t kReadChunk = 4096;
  static constexpr uint32_t kTimerIntervalMs = 20;
  // Segments one flush sends at most with the extensions: a few beyond what
  // the acknowledgement that made room released.
  static constexpr size_t kMaxBurstSegments = 8;
  // With the extensions, while a burst's worth of segments is in flight, a
  // write sends nothing until this many segments' worth waits unsent: the
  // writes of a burst leave together (one system call for many datagrams).
  // Acknowledgements and the timer pass send what waits before that.
  static constexpr size_t kWriteBurstSegments = 32;
  // With the extensions: the receive buffer advertised and the bytes the
  // send queue takes before it refuses a write. Either holds several round
  // trips at tens of megabytes a second on a 40 ms path.
  static constexpr uint32_t kExtendedReceiveBuffer = 4u << 20;
  static constexpr size_t kExtendedSendQueue = 4u << 20;

  // `channel` and `clock` outlive the stream.
  CRUDP(StreamChannel* channel, network::base::Clock* clock, ReliableStreamOptions options = {});
  CRUDP(const CRUDP&) = delete;
  CRUDP& operator=(const CRUDP&) = delete;

  // Queues `length` bytes and transmits what the windows allow: answers the
  // bytes accepted, 0 when more than 24 segments are queued (last error
  // 10055), -1 after Detach (10057).
  int Send(const void* data, size_t length);
  // The timer pass; the channel runs it every TimerDelayMs().
  void OnTimer();
  // When the next timer pass is due: 20 ms, or 5 ms while segments are in
  // flight with the extensions (a tail-loss probe may be due).
  uint32_t TimerDelayMs() const;
  // A datagram received on the channel. `batch_end_follows`: the caller
  // calls OnReceiveBatchEnd after the datagrams it is handing up together;
  // with the extensions, acknowledgements and the segments they release
  // then wait for it (one acknowledgement and one send for the batch).
  void OnDatagram(const void* data, size_t length, bool batch_end_follows = false);
  // Sends what datagrams of a batch left owed.
  void OnReceiveBatchEnd();
  // Waits until everything written is acknowledged or `ms` have passed on the
  // stream's clock, running the timer pass meanwhile; answers the bytes still
  // queued (0: all acknowledged). Not from the delivering thread's handler.
  uint32_t WaitAllAcked(uint32_t ms);
  // Waits until a Send would be taken (the send queue has room) or `ms`
  // have passed on the stream's clock; answers whether there is room.
  bool WaitSendRoom(uint32_t ms);
  // Cuts the stream off its channel: later sends answer -1.
  void Detach();

  int last_error() const;
  ReliableStreamState State() const;

 private:
  struct Segment {
    // The data datagram, its bytes filled in as writes come; the heads and
    // the checksum are written when it first goes, and it goes again as is.
    StreamPacket packet;
    uint32_t size = 0;  // bytes of data
    bool acknowledged = false;
    // Sent while the writer left the pipe part empty: its delivery rate
    // shows the writer, not the path.
    bool app_limited = false;
    uint8_t transmissions = 0;
    uint64_t last_transmission_ms = 0;
    // Extensions: the segment's place in transmission order (its key in
    // by_transmission_) and the delivery count and time when it last went,
    // for the delivery rate its acknowledgement shows.
    uint64_t transmission_order = 0;
    uint64_t delivered_at_send = 0;
    uint64_t delivered_ms_at_send = 0;
  };
  using Outbox = std::vector<StreamPacket>;

  // All below under lock_; datagrams to send go to the outbox, sent by the
  // caller once the lock is released.
  // `burst`: segments sent at most with the extensions.
  void FlushLocked(Outbox* out, size_t burst = kMaxBurstSegments);
  // The queued segment of `sequence`, unless acknowledged or not queued.
  Segment* FindLocked(uint32_t sequence);
  // The oldest segment sent and not yet acknowledged, or 0.
  uint32_t OldestInFlightLocked() const;
  // Drops acknowledged segments at the front of the send queue and
  // transmissions no longer the latest of their segment at the front of
  // transmissions_.
  void TrimLocked();
  bool LiveTransmissionLocked(const std::pair<uint64_t, uint32_t>& entry);
  // The writer leaves the pipe part empty: marks what goes from now on.
  void CheckAppLimitedLocked();
  // An acknowledgement of `sequence` now, or owed until the batch ends.
  void AckSoonLocked(uint32_t sequence, Outbox* out);
  void TransmitLocked(uint32_t sequence, Segment& segment, Outbox* out);
  void ProbeLocked(Outbox* out);
  void OnAckLocked(uint32_t sequence, uint32_t window, Outbox* out);
  // Extensions.
  void OnOptionsLocked(const StreamDatagram& offer, Outbox* out);
  void OfferLocked(Outbox* out);
  void OnSackLocked(const StreamDatagram& ack, Outbox* out);
  // Takes a segment off the queue as acknowledged; answers its size.
  size_t AcknowledgeLocked(uint32_t sequence, Segment& segment);
  void SampleRttLocked(uint32_t sample);
  void DetectLossLocked(uint64_t newest_acked_order, uint64_t newest_acked_sent_ms, Outbox* out);
  void UpdateCongestionLocked(size_t acked, const Segment* newest, uint64_t now);
  void NoteReceivedLocked(uint32_t sequence);
  size_t SegmentLimitLocked() const;
  bool ExtendedLocked() const;
  uint32_t ReceiveBufferLocked() const;
  double MaxRateLocked() const;
  bool QueueFullLocked() const;
  void OnDataLocked(uint32_t sequence, const uint8_t* data, size_t size, Outbox* out);
  void AckLocked(uint32_t sequence, Outbox* out);
  uint32_t FreeWindowLocked() const;
  // Up to 4096 bytes in order; empty when the next segment is missing.
  std::string ReadLocked();
  // Datagrams leave in the order the engine made them, whichever thread
  // made them: each locked pass appends its outbox to pending_out_ before it
  // lets go of the lock, and one thread at a time sends what is pending.
  void EnqueueLocked(Outbox* out);
  void SendPending();
  // Hands up what is in order, unless another thread is doing so already.
  void Deliver();

  StreamChannel* const channel_;
  network::base::Clock* const clock_;

  mutable std::mutex lock_;
  std::condition_variable all_acked_;  // bytes_queued_ reached 0
  bool attached_ = true;
  int last_error_ = 0;
  // Segments send_base_ to last_assigned_, by sequence number; acknowledged
  // ones stay in place until those before them are acknowledged too.
  std::deque<Segment> send_queue_;
  uint32_t send_base_ = 1;
  size_t queued_segments_ = 0;  // not acknowledged
  uint32_t last_assigned_ = 0;
  uint32_t oldest_unacknowledged_ = 1;
  uint32_t next_to_transmit_ = 1;
  size_t bytes_in_flight_ = 0;
  size_t bytes_queued_ = 0;
  uint32_t congestion_window_ = 5000;
  uint32_t slow_start_threshold_ = 65535;
  uint32_t peer_window_ = 32768;
  uint32_t duplicate_count_ = 0;
  uint32_t retries_ = 0;
  uint32_t smoothed_rtt_ = 0;
  uint32_t rtt_variation_ = 3;
  uint32_t rto_ = 1000;
  uint64_t last_ack_ms_;
  uint64_t last_receive_ms_;
  std::map<uint32_t, std::string> receive_queue_;
  uint32_t delivered_ = 0;
  size_t read_offset_ = 0;
  size_t bytes_buffered_ = 0;
  bool window_closed_ = false;
  bool delivering_ = false;
  bool in_batch_ = false;  // inside OnDatagram of a batch, with the extensions
  std::condition_variable room_;  // the send queue took acknowledgements
  int room_waiters_ = 0;          // threads in WaitSendRoom
  Outbox pending_out_;
  bool sending_ = false;

  // Extensions.
  const ReliableStreamOptions options_;
  const uint64_t created_ms_;
  bool heard_from_peer_ = false;
  bool peer_offered_ = false;  // the peer reads selective acks: it sent options
  uint16_t peer_max_segment_ = 0;
  uint64_t last_offer_ms_ = 0;
  uint32_t offers_sent_ = 0;
  uint64_t retransmissions_ = 0;
  // Sender: transmissions in order, {order, sequence}; an entry is stale once
  // its segment is acknowledged or has gone again.
  uint64_t next_transmission_order_ = 1;
  std::deque<std::pair<uint64_t, uint32_t>> transmissions_;
  // Sender: delivery-rate congestion control.
  uint64_t delivered_bytes_ = 0;
  uint64_t delivered_ms_ = 0;
  uint64_t round_ = 0;
  uint64_t round_end_delivered_ = 0;
  uint64_t round_delivered_ = 0;
  uint64_t round_lost_ = 0;
  // The round had a rate sample not limited by the writer: only such rounds
  // count in the rate filter's ten and in the start-up's flat rounds.
  bool round_path_limited_ = false;
  // While the writer leaves the pipe part empty: the delivered count once
  // what is in flight then is delivered (0: the writer keeps the pipe full).
  uint64_t app_limited_until_ = 0;
  struct RoundRate {
    uint64_t round = 0;
    double bytes_per_ms = 0;
  };
  static constexpr size_t kRateRounds = 10;
  RoundRate rates_[kRateRounds];
  double full_rate_ = 0;
  uint32_t rounds_without_growth_ = 0;
  bool pipe_filled_ = false;
  uint32_t min_rtt_ = 0;
  uint64_t min_rtt_ms_ = 0;
  bool have_min_rtt_ = false;
  // Receiver: every number up to contiguous_ has arrived; ranges above it
  // that have arrived, first -> last.
  uint32_t contiguous_ = 0;
  uint32_t unacknowledged_in_order_ = 0;
  uint32_t owed_ack_ = 0;  // the number an acknowledgement is owed for, or 0
  std::map<uint32_t, uint32_t> received_ranges_;
};

}  // namespace network::transport
