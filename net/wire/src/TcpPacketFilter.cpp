/*
 * Cuts a TCP byte stream into frames by the length in their header and delivers each one
 * unchanged, header included.
 */
#include "network/session/TcpPacketFilter.h"

#include <cstring>

namespace network::session {

void TCPPacketFilter::Feed(const char* data, int len) { FeedFrames(data, len); }

IPacketFilter::ScanResult TCPPacketFilter::Scan(const char* data, size_t len) {
  size_t pos = 0;
  while (len - pos >= static_cast<size_t>(kHeaderLength)) {
    int32_t frameLength;
    // Copied because a frame may start at an unaligned address.
    std::memcpy(&frameLength, data + pos + 4, sizeof frameLength);
    // A frame shorter than its own header cannot be cut from the stream.
    if (frameLength < kHeaderLength || frameLength > kMaxFrameLength) {
      return {ScanStatus::kError, pos};
    }
    // FeedFrames holds the partial frame until more bytes arrive.
    if (static_cast<size_t>(frameLength) > len - pos) break;
    if (!DeliverFrame(data + pos, frameLength)) return {ScanStatus::kAborted, pos};
    pos += static_cast<size_t>(frameLength);
  }
  return {ScanStatus::kOk, pos};
}

}  // namespace network::session
