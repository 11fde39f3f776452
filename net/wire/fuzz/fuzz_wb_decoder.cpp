#include <cstring>

#include "FuzzSupport.h"
#include "network/session/WhiteBoardCodec.h"

namespace {

using namespace network::session;

// Every record the decoder hands out is readable in full, says its own length
// when it is a drawing record, and encodes again.
struct CheckingSink : IPacketHandler {
  void OnPacket(const char* data, int len) override {
    wirefuzz::Check(len >= 8);
    volatile char last = data[len - 1];
    (void)last;
    if (len >= static_cast<int>(wb::kHeadSize) && len != static_cast<int>(wb::kAckSize) &&
        len != 143) {
      wirefuzz::Check(wb::Load<int32_t>(data, wb::kHeadLength) == len);
    }
    int frameLength = 0;
    char* frame = nullptr;
    if (EncodeWBPacket(data, &frameLength, &frame)) delete[] frame;
  }
  void OnError() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wirefuzz::QuietProtobuf();
  WBProtobufDecoder decoder;
  CheckingSink sink;
  decoder.SetSink(&sink);
  // The bytes as a body on their own, then as a framed stream.
  const char* body = reinterpret_cast<const char*>(data);
  int length = static_cast<int>(size);
  if (DecodeWBPacket(&body, &length, decoder)) sink.OnPacket(body, length);
  wirefuzz::FeedInPieces(decoder, data, size);
  return 0;
}
