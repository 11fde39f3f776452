// The reliable, ordered byte stream over a reliable-mode channel: writes are
// cut into numbered segments of at most 500 bytes, each acknowledged on its
// own; lost segments go again after the retransmission time-out or after
// three later acknowledgements; the sender keeps a congestion window and
// respects the window the receiver advertises; the receiver hands the bytes
// up in order. Datagram layout in StreamDatagram.h.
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
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "net/base/Clock.h"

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
  // Bytes of the stream, in order, at most 4096 at a time.
  virtual void OnStreamRead(const char* data, size_t length) = 0;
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
};

class CRUDP {
 public:
  static constexpr size_t kMaxQueuedSegments = 24;
  static constexpr uint32_t kReceiveBuffer = 65536;
  static constexpr size_t kReadChunk = 4096;
  static constexpr uint32_t kTimerIntervalMs = 20;

  // `channel` and `clock` outlive the stream.
  CRUDP(StreamChannel* channel, network::base::Clock* clock);
  CRUDP(const CRUDP&) = delete;
  CRUDP& operator=(const CRUDP&) = delete;

  // Queues `length` bytes and transmits what the windows allow: answers the
  // bytes accepted, 0 when more than 24 segments are queued (last error
  // 10055), -1 after Detach (10057).
  int Send(const void* data, size_t length);
  // The timer pass; the channel runs it every 20 ms.
  void OnTimer();
  // A datagram received on the channel.
  void OnDatagram(const void* data, size_t length);
  // Waits until everything written is acknowledged or `ms` have passed on the
  // stream's clock, running the timer pass meanwhile; answers the bytes still
  // queued (0: all acknowledged). Not from the delivering thread's handler.
  uint32_t WaitAllAcked(uint32_t ms);
  // Cuts the stream off its channel: later sends answer -1.
  void Detach();

  int last_error() const;
  ReliableStreamState State() const;

 private:
  struct Segment {
    std::string data;
    uint8_t transmissions = 0;
    uint64_t last_transmission_ms = 0;
  };
  using Outbox = std::vector<std::vector<uint8_t>>;

  // All below under lock_; datagrams to send go to the outbox, sent by the
  // caller once the lock is released.
  void FlushLocked(Outbox* out);
  void TransmitLocked(uint32_t sequence, Segment& segment, Outbox* out);
  void ProbeLocked(Outbox* out);
  void OnAckLocked(uint32_t sequence, uint32_t window, Outbox* out);
  void OnDataLocked(uint32_t sequence, const uint8_t* data, size_t size, Outbox* out);
  void AckLocked(uint32_t sequence, Outbox* out);
  uint32_t FreeWindowLocked() const;
  // Up to 4096 bytes in order; empty when the next segment is missing.
  std::string ReadLocked();
  void SendOutbox(const Outbox& out);
  // Hands up what is in order, unless another thread is doing so already.
  void Deliver();

  StreamChannel* const channel_;
  network::base::Clock* const clock_;

  mutable std::mutex lock_;
  std::condition_variable all_acked_;  // bytes_queued_ reached 0
  bool attached_ = true;
  int last_error_ = 0;
  std::map<uint32_t, Segment> send_queue_;
  uint32_t last_assigned_ = 0;
  uint32_t oldest_unacknowledged_ = 1;
  uint32_t next_to_transmit_ = 1;
  std::multiset<uint32_t> in_flight_;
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
};

}  // namespace network::transport
