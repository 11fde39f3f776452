// Conversion between packed whiteboard records (network/session/
// WhiteBoardRecord.h) and WBPackets frames.
//
// Sending: EncodeWBPacket turns a record into a frame (varint, HeadPackets
// "WBPackets", varint, WBPackets), choosing the messages by the record's
// operation byte. Receiving: a WBProtobufDecoder cuts frames and converts each
// body with DecodeWBPacket, choosing the body layout by the messages present.
// Narrow texts are GBK bytes, in records as on the wire.
#pragma once

#include <memory>

#include "network/session/PacketFilter.h"
#include "network/session/WhiteBoardRecord.h"

namespace com::quorvane::uc::protobuf {
class WBPackets;
}

namespace network::session {

class WBProtobufDecoder;

// Encodes one record: a drawing record (netType E_DRAW_DATA), a 28-byte
// acknowledgement (WB_Response), a _ConferValidPacket (30001, 30002, 30005
// to 30008), or anything else that
// begins with an int32 netType (sent as the netType alone). The record's length
// field bounds what is read of a drawing record. On success *outData is a new
// array of *outLength bytes that the caller frees with delete[]. False, with
// null and 0, for a null record, a drawing record shorter than its head or with
// a negative count or length, a text that is not GBK, or a frame longer
// than kFrameBufferSize.
bool EncodeWBPacket(const void* record, int* outLength, char** outData);

// Converts the WBPackets body in (*data, *length) into a record in the
// decoder's output area and replaces *data and *length by the record and its
// length. False (nothing changed) when the body is refused: a negative count or
// length, or a text that is not valid GBK.
bool DecodeWBPacket(const char** data, int* length, WBProtobufDecoder& decoder);

// The whiteboard sessions' frame filter. A refused body counts as a bad frame:
// everything held is dropped and the sink's OnError runs once.
class WBProtobufDecoder : public IPacketFilter {
 public:
  // Far above the largest record (a 1000-point stroke: 8114 bytes).
  static constexpr int kOutputAreaSize = 60000;

  WBProtobufDecoder();
  ~WBProtobufDecoder() override;

  void Feed(const char* data, int len) override;

 protected:
  ScanResult Scan(const char* data, size_t len) override;

 private:
  friend bool DecodeWBPacket(const char**, int*, WBProtobufDecoder&);

  std::unique_ptr<char[]> output_;
  std::unique_ptr<com::quorvane::uc::protobuf::WBPackets> message_;  // reused
};

}  // namespace network::session
