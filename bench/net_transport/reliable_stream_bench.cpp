// Reliable stream engine throughput: 1 MB written on one stream and
// delivered by another, the datagrams handed straight across (no loss, no
// delay), so the figure is the engine's own cost per byte. The floor copies
// the same bytes into 500-byte datagrams with their CRC-32 and copies them
// out again: the work any such stream does at least.
#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "net/base/Clock.h"
#include "net/transport/Crc32.h"
#include "net/transport/ReliableStream.h"

namespace {

using network::transport::CRUDP;

constexpr size_t kBytes = 1 << 20;

// Queues datagrams for its peer; the loop below hands them across.
struct Wire : network::transport::StreamChannel {
  int SendDatagram(const void* data, size_t length) override {
    out.emplace_back(static_cast<const char*>(data), length);
    return static_cast<int>(length);
  }
  void OnStreamRead(const char*, size_t length) override { received += length; }
  std::deque<std::string> out;
  size_t received = 0;
};

void BM_ReliableStream1MB(benchmark::State& state) {
  const std::string chunk(4000, 'q');
  for (auto _ : state) {
    network::base::ManualClock clock;
    Wire a_wire, b_wire;
    CRUDP a(&a_wire, &clock), b(&b_wire, &clock);
    size_t written = 0;
    while (b_wire.received < kBytes) {
      while (written < kBytes && a.Send(chunk.data(), chunk.size()) > 0) written += chunk.size();
      while (!a_wire.out.empty() || !b_wire.out.empty()) {
        while (!a_wire.out.empty()) {
          b.OnDatagram(a_wire.out.front().data(), a_wire.out.front().size());
          a_wire.out.pop_front();
        }
        while (!b_wire.out.empty()) {
          a.OnDatagram(b_wire.out.front().data(), b_wire.out.front().size());
          b_wire.out.pop_front();
        }
      }
      clock.AdvanceMs(1);
    }
    benchmark::DoNotOptimize(b_wire.received);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_ReliableStream1MB)->Unit(benchmark::kMillisecond);

void BM_CopyAndCrc1MB(benchmark::State& state) {
  const std::string source(kBytes, 'q');
  std::vector<char> datagram(509), sink(kBytes);
  for (auto _ : state) {
    for (size_t at = 0; at < kBytes; at += 500) {
      const size_t n = std::min<size_t>(500, kBytes - at);
      std::memcpy(datagram.data() + 9, source.data() + at, n);
      const uint32_t crc = network::transport::Crc32Update(0, datagram.data() + 4, n + 5);
      std::memcpy(datagram.data(), &crc, 4);
      std::memcpy(sink.data() + at, datagram.data() + 9, n);
    }
    benchmark::DoNotOptimize(sink.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_CopyAndCrc1MB)->Unit(benchmark::kMillisecond);

}  // namespace
