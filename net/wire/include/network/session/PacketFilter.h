// Packet filters: cut a received byte stream into frames and hand each frame
// (or the record converted from it) to a sink.
//
// A channel adapter owns one filter, installs itself as its sink and calls
// Feed with every read. Threads: a filter has no lock around Feed; the adapter
// holds FeedLock() (or its own lock) around Feed and Reset, so one filter sees
// one caller at a time. The sink is called on the thread that calls Feed,
// synchronously, from inside Feed.
//
// Frames are delivered in place: from the caller's bytes when a frame lies
// whole in one Feed, else from the filter's reassembly buffer, else (for the
// protobuf decoders) from the decoder's output area. What the sink receives is
// valid only during OnPacket; it copies what it keeps. The sink must not delete
// the filter from inside OnPacket or OnError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace network::session {

// Size of every reassembly buffer and of the encoders' frame buffers.
inline constexpr int kFrameBufferSize = 30000;
// Longest frame any filter accepts or any encoder writes.
inline constexpr int kMaxFrameLength = 29999;

// The receiver of a filter's frames.
class IPacketHandler {
 public:
  // One complete frame or record; runs inside Feed, on its thread.
  virtual void OnPacket(const char* data, int len) = 0;
  // The stream could not be framed (or a frame was refused); the filter has
  // already dropped everything it held. Runs inside Feed, on its thread, once
  // per bad frame.
  virtual void OnError() = 0;

 protected:
  ~IPacketHandler() = default;
};

class IPacketFilter {
 public:
  IPacketFilter();
  virtual ~IPacketFilter();
  IPacketFilter(const IPacketFilter&) = delete;
  IPacketFilter& operator=(const IPacketFilter&) = delete;

  // Appends received bytes and delivers every frame they complete. Null data
  // or a length of 0 or less does nothing.
  virtual void Feed(const char* data, int len) = 0;

  // Not owned; null until the adapter installs the filter.
  void SetSink(IPacketHandler* sink) { sink_ = sink; }
  IPacketHandler* sink() const { return sink_; }

  // Calls the sink's OnPacket when a sink is set.
  void Deliver(const char* data, int len);

  // Drops a partial frame, so that bytes of an old connection are never joined
  // to a new one. Safe to call from inside OnPacket: the rest of the current
  // Feed is then dropped too.
  void Reset();

  // Number of buffered bytes: a frame that is not complete yet.
  int HeldCount() const { return static_cast<int>(held_); }

  // The lock the adapter holds while it feeds or resets this filter.
  std::mutex& FeedLock() { return feed_lock_; }

 protected:
  enum class ScanStatus { kOk, kError, kAborted };
  struct ScanResult {
    ScanStatus status;
    size_t consumed;  // bytes of the complete frames delivered
  };

  // Delivers every complete frame at the start of [data, data + len) and
  // returns how many bytes they took. kError: a frame is malformed (nothing of
  // it was delivered). kAborted: the sink reset the filter during a delivery.
  virtual ScanResult Scan(const char* data, size_t len) = 0;

  // The shared reassembly loop of every filter's Feed.
  void FeedFrames(const char* data, int len);

  // Delivers one frame; false when the sink reset the filter meanwhile.
  bool DeliverFrame(const char* data, int len);

 private:
  void Fail();

  std::mutex feed_lock_;
  IPacketHandler* sink_ = nullptr;
  std::unique_ptr<char[]> buffer_;  // kFrameBufferSize bytes
  size_t held_ = 0;
  uint32_t generation_ = 0;  // bumped by Reset
};

}  // namespace network::session
