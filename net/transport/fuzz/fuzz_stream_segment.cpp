// Any datagram into the reliable stream's parser and into a stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/base/Clock.h"
#include "net/transport/ReliableStream.h"
#include "net/transport/StreamDatagram.h"

namespace {
struct NullChannel : network::transport::StreamChannel {
  int SendDatagram(const void*, size_t length) override { return static_cast<int>(length); }
  void OnStreamRead(const char*, size_t) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  network::transport::StreamDatagram datagram;
  network::transport::DecodeStreamDatagram(data, size, &datagram);
  // The CRC check keeps random input out of the engine; feed it sealed
  // datagrams built from the input as well.
  static network::base::ManualClock clock;
  NullChannel channel;
  network::transport::CRUDP stream(&channel, &clock);
  stream.OnDatagram(data, size);
  for (size_t at = 0; at + 5 <= size; at += 5) {
    uint32_t sequence = data[at] | (data[at + 1] << 8) | (uint32_t{data[at + 2]} << 16);
    std::vector<uint8_t> sealed;
    switch (data[at + 3] & 3) {
      case 0:
        sealed = network::transport::EncodeStreamData(sequence, data + at, 5);
        break;
      case 1:
        sealed = network::transport::EncodeStreamAck(sequence, data[at + 4] << 8);
        break;
      case 2:
        // The extensions: an offer, then selective acknowledgements.
        sealed =
            network::transport::EncodeStreamOptions(data[at + 4], sequence & 0xFFFF, sequence << 4);
        break;
      default:
        sealed = network::transport::EncodeStreamSack(
            sequence, data[at + 4] << 12, sequence >> (data[at + 4] & 7),
            {{sequence, sequence + data[at + 4]}, {sequence + 300, sequence + 301}});
        break;
    }
    stream.OnDatagram(sealed.data(), sealed.size());
    if (data[at + 4] & 1) stream.Send(data, size < 1200 ? size : 1200);
    clock.AdvanceMs(data[at + 4]);
    stream.OnTimer();
  }
  return 0;
}
