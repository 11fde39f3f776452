// Internal: locating and writing protobuf frames (varint L1, HeadPackets,
// varint L2, body), shared by the codecs.
#pragma once

#include <google/protobuf/message_lite.h>

#include <cstddef>
#include <string>

namespace network::session::frame {

// A frame is examined only once this many bytes are available from its start.
inline constexpr size_t kMinimumExamined = 6;

struct Located {
  enum Status { kComplete, kNeedMore, kMalformed } status;
  const char* body = nullptr;
  int bodyLength = 0;
  size_t frameLength = 0;
};

// Looks at the frame at the start of [data, data + len). kComplete only when
// every byte of the frame is there; kMalformed for a head length outside 1 to
// 29999, a body length outside 0 to 29999, an over-long varint or a frame
// longer than kMaxFrameLength.
Located Locate(const char* data, size_t len);

// The serialised HeadPackets naming the body type ("ChatPackets", "WBPackets",
// "UDPPackets"); built once.
const std::string& ChatHead();
const std::string& WhiteBoardHead();
const std::string& AddressHead();

// Length of the frame for a head and a body of bodySize bytes.
size_t FrameLength(const std::string& head, size_t bodySize);

// Writes the frame into buffer, which has room for kFrameBufferSize bytes.
// body.ByteSizeLong() must have been called (its cached size is used); missing
// required fields are allowed. The frame length, or 0 when the frame is longer
// than kMaxFrameLength.
size_t Write(const std::string& head, const google::protobuf::MessageLite& body, char* buffer);

}  // namespace network::session::frame
