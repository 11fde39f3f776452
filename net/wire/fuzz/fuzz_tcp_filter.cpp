/*
 * Runs arbitrary bytes through the TCP filter in pieces and checks that each frame has a legal
 * length equal to the one in its own header.
 */
#include <cstring>

#include "FuzzSupport.h"
#include "network/session/TcpPacketFilter.h"

namespace {

struct CheckingSink : network::session::IPacketHandler {
  void OnPacket(const char* data, int len) override {
    wirefuzz::Check(len >= network::session::TCPPacketFilter::kHeaderLength &&
                    len <= network::session::kMaxFrameLength);
    int32_t announced;
    // A frame can start at any offset of the stream, so the length is copied out instead of read
    // through a possibly misaligned pointer.
    std::memcpy(&announced, data + 4, 4);
    wirefuzz::Check(announced == len);
    volatile char last = data[len - 1];
    (void)last;
  }
  void OnError() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  network::session::TCPPacketFilter filter;
  CheckingSink sink;
  filter.SetSink(&sink);
  wirefuzz::FeedInPieces(filter, data, size);
  return 0;
}
