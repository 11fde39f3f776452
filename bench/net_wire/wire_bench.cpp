// Throughput of the wire codecs. Goals: at least 1,000,000 whiteboard records
// per second each way, and no heap allocation per frame in the filters apart
// from the protobuf parse (the "allocs/frame" counter).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "WireTestSupport.h"
#include "network/session/ChatCodec.h"
#include "CountingAllocator.h"
#include "network/session/TcpPacketFilter.h"
#include "network/session/WhiteBoardCodec.h"
#include "network/session/WireRecords.h"


namespace {

using namespace network::session;

// A mix of what a whiteboard sends: pen strokes, shapes with text, lines,
// arrows, deletions, moves and picture pieces.
std::vector<std::string> RecordMix() {
  // Ten records: four pen strokes that differ only in their last argument, 0 to 3, and one each of
  // six other kinds. The benchmarks step through them in turn, so pen strokes make up four of
  // every ten records measured.
  std::vector<std::string> mix;
  for (int i = 0; i < 4; ++i) mix.push_back(wiretest::MakeRecord(DRAW_PEN, 60, i).bytes());
  mix.push_back(wiretest::MakeRecord(DRAW_SHAPE, 24).bytes());
  mix.push_back(wiretest::MakeRecord(DRAW_LINE, 0).bytes());
  mix.push_back(wiretest::MakeRecord(DRAW_ARROW, 0).bytes());
  mix.push_back(wiretest::MakeRecord(DRAW_DEL, 3).bytes());
  mix.push_back(wiretest::MakeRecord(DRAW_MOVE, 2).bytes());
  mix.push_back(wiretest::MakeRecord(DRAW_PIC, 2700).bytes());
  return mix;
}

// EncodeWBPacket hands back a new[] buffer through its last argument and the size through length,
// so the bytes are copied out before delete[] releases them.
std::string FrameOf(const std::string& record) {
  int length = 0;
  char* data = nullptr;
  EncodeWBPacket(record.data(), &length, &data);
  std::string frame(data, length);
  delete[] data;
  return frame;
}

// One record per iteration, so items per second is records per second. Releasing the encoded
// buffer is timed with the encoding.
void BM_EncodeWhiteBoardRecords(benchmark::State& state) {
  const auto mix = RecordMix();
  size_t i = 0, bytes = 0;
  for (auto _ : state) {
    int length = 0;
    char* data = nullptr;
    EncodeWBPacket(mix[i].data(), &length, &data);
    benchmark::DoNotOptimize(data);
    delete[] data;
    bytes += static_cast<size_t>(length);
    i = (i + 1) % mix.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_EncodeWhiteBoardRecords);

void BM_DecodeWhiteBoardRecords(benchmark::State& state) {
  std::vector<std::string> bodies;
  for (const auto& record : RecordMix()) bodies.push_back(wiretest::BodyOf(FrameOf(record)));
  WBProtobufDecoder decoder;
  size_t i = 0, bytes = 0;
  for (auto _ : state) {
    // DecodeWBPacket takes both by address and may change them, so they are set afresh each time;
    // bytes adds up the length as it stands after the call.
    const char* data = bodies[i].data();
    int length = static_cast<int>(bodies[i].size());
    DecodeWBPacket(&data, &length, decoder);
    benchmark::DoNotOptimize(data);
    bytes += static_cast<size_t>(length);
    i = (i + 1) % bodies.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_DecodeWhiteBoardRecords);

// The floor beside the record codecs: each record copied into a buffer of
// its own, as big as its frame would be.
void BM_CopyWhiteBoardRecords(benchmark::State& state) {
  const auto mix = RecordMix();
  size_t i = 0, bytes = 0;
  for (auto _ : state) {
    // Holds the record's own bytes, and the byte figure counts these, whereas
    // BM_EncodeWhiteBoardRecords counts encoded lengths. Items per second is the figure to set
    // side by side.
    char* data = new char[mix[i].size()];
    std::memcpy(data, mix[i].data(), mix[i].size());
    benchmark::DoNotOptimize(data);
    delete[] data;
    bytes += mix[i].size();
    i = (i + 1) % mix.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_CopyWhiteBoardRecords);

struct CountingSink : IPacketHandler {
  long frames = 0;
  void OnPacket(const char* data, int) override {
    benchmark::DoNotOptimize(data);
    ++frames;
  }
  void OnError() override { std::abort(); }
};

// Feeds the stream in socket-sized reads of 4096 bytes.
void FeedStream(IPacketFilter& filter, const std::string& stream) {
  // Reads take no notice of frame borders, so a filter has to carry a partial frame from one Feed
  // to the next. The 90880-byte stream of TcpStream, for one, goes in as 22 reads of 4096 bytes
  // and a last one of 768.
  for (size_t pos = 0; pos < stream.size(); pos += 4096) {
    filter.Feed(stream.data() + pos, static_cast<int>(std::min<size_t>(4096, stream.size() - pos)));
  }
}

// Filter must be default-constructible and usable as an IPacketFilter. framesPerStream must be the
// true number of frames in the stream, as it scales both items per second and allocs/frame.
template <typename Filter>
void RunFilter(benchmark::State& state, const std::string& stream, long framesPerStream) {
  Filter filter;
  CountingSink sink;
  filter.SetSink(&sink);
  FeedStream(filter, stream);  // warm-up: the decoders' reused messages grow once
  // The two readings bracket the timed loop and leave out the warm-up. With 200 frames in a stream
  // and 10 passes, 400 allocations would show as 0.2 per frame.
  const long before = benchharness::Allocations();
  for (auto _ : state) FeedStream(filter, stream);
  const long allocations = benchharness::Allocations() - before;
  state.SetItemsProcessed(state.iterations() * framesPerStream);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
  state.counters["allocs/frame"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * framesPerStream);
}

// Builds 200 frames, 40 in a row of each size: 40 times 2272 bytes, or 90880 in all.
std::string TcpStream(long& frames) {
  std::string stream;
  frames = 0;
  for (int size : {64, 200, 1400, 96, 512}) {
    std::string frame(size, 'x');
    // The length field sits at offset 4 in host byte order and counts the whole frame, the bytes
    // before it included.
    std::memcpy(frame.data() + 4, &size, 4);
    for (int i = 0; i < 40; ++i, ++frames) stream += frame;
  }
  return stream;
}

std::string WhiteBoardStream(long& frames) {
  std::string stream;
  frames = 0;
  const auto mix = RecordMix();
  for (int i = 0; i < 20; ++i) {
    for (const auto& record : mix) {
      stream += FrameOf(record);
      ++frames;
    }
  }
  return stream;
}

std::string ChatStream(long& frames) {
  std::string stream, buffer(kFrameBufferSize, '\0');
  frames = 0;
  const std::string text(120, 'c');
  const _ChatNetPacket chat{Chat_Action, 0, E_ROOM_MESSAGE, 1, 2, 3, text.c_str()};
  const _NetHeadPacket ping{CONFER_PING, 8};
  for (int i = 0; i < 200; ++i, ++frames) {
    int length = 0;
    char* data = nullptr;
    // Every fourth packet, from i = 0 on, is a ping: 50 pings to 150 messages. The cast gives both
    // arms of the conditional one pointer type. The result is copied into the stream before buffer
    // goes to the next call.
    EncodeChatPacket(i % 4 == 0 ? static_cast<const void*>(&ping) : &chat, buffer.data(), &length,
                     &data);
    stream.append(data, length);
  }
  return stream;
}

// The floor beside a filter: the same stream copied in reads of 4096 bytes.
void RunMemcpy(benchmark::State& state, const std::string& stream, long frames) {
  std::vector<char> target(4096);
  for (auto _ : state) {
    for (size_t pos = 0; pos < stream.size(); pos += 4096) {
      std::memcpy(target.data(), stream.data() + pos, std::min<size_t>(4096, stream.size() - pos));
      benchmark::ClobberMemory();
    }
  }
  // frames plays no part in the copying; it only puts the floor on the same items scale as
  // RunFilter.
  state.SetItemsProcessed(state.iterations() * frames);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}

void BM_TcpFilter(benchmark::State& state) {
  long frames = 0;
  const std::string stream = TcpStream(frames);
  RunFilter<TCPPacketFilter>(state, stream, frames);
}
BENCHMARK(BM_TcpFilter);

void BM_TcpStreamMemcpy(benchmark::State& state) {
  long frames = 0;
  const std::string stream = TcpStream(frames);
  RunMemcpy(state, stream, frames);
}
BENCHMARK(BM_TcpStreamMemcpy);

void BM_WhiteBoardDecoderFilter(benchmark::State& state) {
  long frames = 0;
  const std::string stream = WhiteBoardStream(frames);
  RunFilter<WBProtobufDecoder>(state, stream, frames);
}
BENCHMARK(BM_WhiteBoardDecoderFilter);

void BM_ChatDecoderFilter(benchmark::State& state) {
  long frames = 0;
  const std::string stream = ChatStream(frames);
  RunFilter<ChatConferProtobufDecoder>(state, stream, frames);
}
BENCHMARK(BM_ChatDecoderFilter);

void BM_ChatStreamMemcpy(benchmark::State& state) {
  long frames = 0;
  const std::string stream = ChatStream(frames);
  RunMemcpy(state, stream, frames);
}
BENCHMARK(BM_ChatStreamMemcpy);

// The floor for BM_WhiteBoardDecoderFilter, as it copies the same whiteboard stream.
void BM_ProtobufStreamMemcpy(benchmark::State& state) {
  long frames = 0;
  const std::string stream = WhiteBoardStream(frames);
  RunMemcpy(state, stream, frames);
}
BENCHMARK(BM_ProtobufStreamMemcpy);

}  // namespace
