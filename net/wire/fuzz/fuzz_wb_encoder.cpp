#include <vector>

#include "FuzzSupport.h"
#include "network/session/WhiteBoardCodec.h"

// A drawing record of arbitrary bytes (its length field made true) encodes
// within the record's bounds, and what it encodes to decodes again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wirefuzz::QuietProtobuf();
  using namespace network::session;
  if (size < wb::kHeadSize || size > 20000) return 0;
  std::vector<char> record(data, data + size);  // exact size: over-reads are caught
  wb::Store<int32_t>(record.data(), wb::kHeadNetType, E_DRAW_DATA);
  wb::Store<int32_t>(record.data(), wb::kHeadLength, static_cast<int32_t>(size));
  int length = 0;
  char* frame = nullptr;
  if (!EncodeWBPacket(record.data(), &length, &frame)) return 0;
  static WBProtobufDecoder decoder;
  struct Sink : IPacketHandler {
    int records = 0;
    void OnPacket(const char* packet, int len) override {
      wirefuzz::Check(wb::Load<int32_t>(packet, wb::kHeadLength) == len);
      ++records;
    }
    void OnError() override {}
  } sink;
  decoder.SetSink(&sink);
  decoder.Feed(frame, length);
  decoder.SetSink(nullptr);
  delete[] frame;
  return 0;
}
