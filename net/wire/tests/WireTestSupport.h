// Helpers shared by the wire tests: byte strings, frames, a recording sink,
// whiteboard record building and running protoc.
#pragma once

#include <google/protobuf/message_lite.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "network/session/PacketFilter.h"
#include "network/session/WhiteBoardRecord.h"

namespace wiretest {

std::string Bytes(std::initializer_list<int> bytes);
std::string Hex(std::string_view bytes);

// varint(L1) head varint(L2) body, with a HeadPackets naming `type`.
std::string Frame(std::string_view type, const google::protobuf::MessageLite& body);
std::string FrameOfBytes(std::string_view head, std::string_view body);
std::string Varint(uint64_t value);

// The body of a frame written by our encoders.
std::string BodyOf(std::string_view frame);

// Keeps a copy of every delivered packet and counts errors.
struct RecordingSink : network::session::IPacketHandler {
  std::vector<std::string> packets;
  int errors = 0;
  void OnPacket(const char* data, int len) override { packets.emplace_back(data, len); }
  void OnError() override { ++errors; }
};

// Feeds `stream` in pieces of the given sizes (cycled), then returns the sink.
void FeedInPieces(network::session::IPacketFilter& filter, std::string_view stream, size_t piece);

// Builds a whiteboard record: 15-byte head, body of `bodySize` bytes.
class RecordBuilder {
 public:
  RecordBuilder(uint8_t op, size_t bodySize, uint32_t seed = 1);
  template <typename T>
  RecordBuilder& Put(size_t bodyOffset, T value) {
    network::session::wb::Store<T>(bytes_.data() + network::session::wb::kHeadSize, bodyOffset,
                                   value);
    return *this;
  }
  RecordBuilder& PutBytes(size_t bodyOffset, std::string_view bytes);
  RecordBuilder& RandomGuid(size_t bodyOffset);
  RecordBuilder& RandomPoints(size_t bodyOffset, int count);
  const std::string& bytes() const { return bytes_; }
  std::string& bytes() { return bytes_; }

 private:
  uint32_t Next();
  std::string bytes_;
  uint32_t state_;
};

// A record of every layout for the operation, filled with varied values
// (tool header, GUIDs, points, counts, texts). `variable` is the number of
// points, GUIDs, picture bytes or the text of the layout.
RecordBuilder MakeRecord(uint8_t op, int variable, uint32_t seed = 7);

// Encodes a record and returns the WBPackets body of the frame (empty when the
// encoder refused it).
std::string EncodeBody(const std::string& record);

// Runs a program (argument vector, no shell) with stdin from `input`.
struct ProgramResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& input);

}  // namespace wiretest
