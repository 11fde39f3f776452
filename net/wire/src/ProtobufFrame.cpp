/*
 * Finds and writes frames made of a head length, a head, a body length and a body. Locate only
 * measures: it copies nothing and returns a pointer into the caller's bytes, which must outlive
 * its use. Write trusts the size cached in the message, so ByteSizeLong has to run first.
 */
#include "ProtobufFrame.h"

#include <cstring>

#include "HeadProtobuf.pb.h"
#include "network/session/PacketFilter.h"
#include "network/session/Varint.h"

namespace network::session::frame {

Located Locate(const char* data, size_t len) {
  const char* const end = data + len;
  const char* cursor = data;
  int32_t headLength = 0;
  switch (ReadVarint(cursor, end, headLength)) {
    case VarintStatus::kNeedMore:
      return {Located::kNeedMore};
    case VarintStatus::kMalformed:
      return {Located::kMalformed};
    case VarintStatus::kComplete:
      break;
  }
  // Negative lengths are refused here, before the cast to size_t would turn them into huge ones.
  if (headLength < 1 || headLength > kMaxFrameLength) return {Located::kMalformed};
  const size_t headEnd = static_cast<size_t>(cursor - data) + static_cast<size_t>(headLength);
  // The body length needs at least one more byte inside the frame limit.
  if (headEnd >= static_cast<size_t>(kMaxFrameLength)) return {Located::kMalformed};
  // Wait for the whole head and the whole body length before reading them.
  if (headEnd >= len) return {Located::kNeedMore};
  // The head is skipped without being parsed, so the type name in it does not affect the result.
  cursor = data + headEnd;
  int32_t bodyLength = 0;
  switch (ReadVarint(cursor, end, bodyLength)) {
    case VarintStatus::kNeedMore:
      return {Located::kNeedMore};
    case VarintStatus::kMalformed:
      return {Located::kMalformed};
    case VarintStatus::kComplete:
      break;
  }
  // A length of 0 is valid: the frame then ends right after its body length.
  if (bodyLength < 0 || bodyLength >= kFrameBufferSize) return {Located::kMalformed};
  const size_t bodyStart = static_cast<size_t>(cursor - data);
  const size_t frameLength = bodyStart + static_cast<size_t>(bodyLength);
  if (frameLength > static_cast<size_t>(kMaxFrameLength)) return {Located::kMalformed};
  if (frameLength > len) return {Located::kNeedMore};
  return {Located::kComplete, data + bodyStart, bodyLength, frameLength};
}

namespace {
std::string SerializedHead(const char* type) {
  ProtoBufProtocol::HeadPackets head;
  head.set_messagetype(type);
  return head.SerializeAsString();
}
}  // namespace

const std::string& ChatHead() {
  // Built on the first call and kept, so later frames copy the same bytes.
  static const std::string head = SerializedHead("ChatPackets");
  return head;
}

const std::string& WhiteBoardHead() {
  static const std::string head = SerializedHead("WBPackets");
  return head;
}

const std::string& AddressHead() {
  static const std::string head = SerializedHead("UDPPackets");
  return head;
}

size_t FrameLength(const std::string& head, size_t bodySize) {
  // A 13-byte head and a 200-byte body need 1 + 13 + 2 + 200 = 216 bytes.
  return static_cast<size_t>(VarintSize(static_cast<uint32_t>(head.size()))) + head.size() +
         static_cast<size_t>(VarintSize(static_cast<uint32_t>(bodySize))) + bodySize;
}

size_t Write(const std::string& head, const google::protobuf::MessageLite& body, char* buffer) {
  const size_t bodySize = static_cast<size_t>(body.GetCachedSize());
  // An oversized body is refused before FrameLength narrows its size to 32 bits.
  if (bodySize > static_cast<size_t>(kMaxFrameLength)) return 0;
  const size_t total = FrameLength(head, bodySize);
  if (total > static_cast<size_t>(kMaxFrameLength)) return 0;
  char* cursor = buffer;
  if (!WriteVarint(cursor, static_cast<uint32_t>(head.size()), buffer)) return 0;
  std::memcpy(cursor, head.data(), head.size());
  cursor += head.size();
  if (!WriteVarint(cursor, static_cast<uint32_t>(bodySize), buffer)) return 0;
  // This writes exactly the cached number of bytes, which is why total is already the frame
  // length.
  body.SerializeWithCachedSizesToArray(reinterpret_cast<uint8_t*>(cursor));
  return total;
}

}  // namespace network::session::frame
