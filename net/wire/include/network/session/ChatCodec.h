// Meeting chat and conference validation over protobuf frames.
//
// Frame: varint L1, L1 bytes of ProtoBufProtocol::HeadPackets, varint L2, L2
// bytes of ChatPackets; at most kMaxFrameLength bytes in all.
#pragma once

#include <memory>

#include "network/session/PacketFilter.h"
#include "network/session/WireRecords.h"

namespace com::quorvane::uc::protobuf {
class ChatPackets;
}

namespace network::session {

// Cuts protobuf frames and converts each body into a record in its own output
// area: a _ChatNetPacket (length payload + 26), a 143-byte _ConferValidPacket
// or an 8-byte _NetHeadPacket. The record stays valid until the next frame.
class ChatConferProtobufDecoder : public IPacketFilter {
 public:
  // Large enough for the record and the payload of the longest frame.
  static constexpr int kOutputAreaSize =
      static_cast<int>(sizeof(_ChatNetPacket)) + kMaxFrameLength + 1;

  ChatConferProtobufDecoder();
  ~ChatConferProtobufDecoder() override;

  void Feed(const char* data, int len) override;

 protected:
  ScanResult Scan(const char* data, size_t len) override;

 private:
  // Converts one body into the output area; the record and its length.
  int ConvertBody(const char* body, int len);

  std::unique_ptr<char[]> output_;
  std::unique_ptr<com::quorvane::uc::protobuf::ChatPackets> message_;  // reused
};

// Writes one ChatPackets frame for a record (_ConferValidPacket for 30001,
// 30002, 30005 to 30008; _ChatNetPacket for 50001 to 50003; anything that
// begins with an int32 netType otherwise) into the caller's buffer of
// kFrameBufferSize bytes. On success *outData is the buffer and *outLength the
// frame length; both are 0 and the result false when nothing was written (null
// record, a 50002 record without its 16 payload bytes, or a frame that does not
// fit).
bool EncodeChatPacket(const void* record, char* buffer, int* outLength, char** outData);

}  // namespace network::session
