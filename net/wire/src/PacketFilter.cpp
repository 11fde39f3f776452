#include "network/session/PacketFilter.h"

#include <algorithm>
#include <cstring>

namespace network::session {

IPacketFilter::IPacketFilter() : buffer_(new char[kFrameBufferSize]) {}

IPacketFilter::~IPacketFilter() = default;

void IPacketFilter::Deliver(const char* data, int len) {
  if (sink_ != nullptr) sink_->OnPacket(data, len);
}

void IPacketFilter::Reset() {
  held_ = 0;
  ++generation_;
}

bool IPacketFilter::DeliverFrame(const char* data, int len) {
  const uint32_t generation = generation_;
  Deliver(data, len);
  return generation == generation_;
}

void IPacketFilter::Fail() {
  Reset();
  if (sink_ != nullptr) sink_->OnError();
}

// Frames that lie whole in the caller's bytes are delivered from there; only
// the bytes of an incomplete frame are copied into the reassembly buffer.
// Every frame is at most kMaxFrameLength bytes, so after a scan the buffer
// always has room again and each pass makes progress.
void IPacketFilter::FeedFrames(const char* data, int len) {
  if (data == nullptr || len <= 0) return;
  size_t remaining = static_cast<size_t>(len);
  while (remaining > 0) {
    if (held_ == 0) {
      const ScanResult result = Scan(data, remaining);
      if (result.status == ScanStatus::kAborted) return;
      if (result.status == ScanStatus::kError) return Fail();
      data += result.consumed;
      remaining -= result.consumed;
      if (remaining >= static_cast<size_t>(kFrameBufferSize)) return Fail();
      std::memcpy(buffer_.get(), data, remaining);
      held_ = remaining;
      return;
    }
    const size_t room = static_cast<size_t>(kFrameBufferSize) - held_;
    const size_t take = std::min(remaining, room);
    std::memcpy(buffer_.get() + held_, data, take);
    held_ += take;
    data += take;
    remaining -= take;
    const ScanResult result = Scan(buffer_.get(), held_);
    if (result.status == ScanStatus::kAborted) return;
    if (result.status == ScanStatus::kError) return Fail();
    if (result.consumed == 0 && held_ == static_cast<size_t>(kFrameBufferSize)) return Fail();
    std::memmove(buffer_.get(), buffer_.get() + result.consumed, held_ - result.consumed);
    held_ -= result.consumed;
  }
}

}  // namespace network::session
