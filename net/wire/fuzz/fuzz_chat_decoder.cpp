/*
 * Feeds arbitrary bytes to the chat frame decoder in pieces and checks, inside the synchronous
 * sink call, that each record is readable over the length it was delivered with.
 */
#include <cstring>

#include "FuzzSupport.h"
#include "network/session/ChatCodec.h"

namespace {

using namespace network::session;

struct CheckingSink : IPacketHandler {
  void OnPacket(const char* data, int len) override {
    int32_t netType;
    std::memcpy(&netType, data, 4);
    if (len == sizeof(_NetHeadPacket) || len == sizeof(_ConferValidPacket)) {
      // The volatile read cannot be optimised away, so a memory checker sees a length that
      // overruns.
      volatile char last = data[len - 1];
      (void)last;
    }
    // Chat records: the payload and the zero after it are readable.
    const bool chat = len >= kChatRecordHeadLength && len != sizeof(_NetHeadPacket) &&
                      len != sizeof(_ConferValidPacket);
    if (chat) {
      const auto* record = reinterpret_cast<const _ChatNetPacket*>(data);
      wirefuzz::Check(record->length == len);
      // For the payload "hello" the length is 31, so this looks at payload[5].
      wirefuzz::Check(record->payload[len - kChatRecordHeadLength] == '\0');
    }
  }
  void OnError() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wirefuzz::QuietProtobuf();
  ChatConferProtobufDecoder decoder;
  CheckingSink sink;
  decoder.SetSink(&sink);
  wirefuzz::FeedInPieces(decoder, data, size);
  return 0;
}
