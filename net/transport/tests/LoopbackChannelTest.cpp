// Two reliable channels over real UDP sockets on loopback: the socket
// layer's batch sends (segmentation offload or sendmmsg) and the answers at
// the end of each receive batch carry every byte, in order.
#include <apr_general.h>
#include <apr_pools.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "net/base/AsyncPacketSocket.h"
#include "net/base/MessageThreadPool.h"
#include "net/base/SocketServer.h"
#include "net/transport/BaseChannel.h"
#include "net/transport/PortAllocator.h"
#include "net/transport/Scheduler.h"

namespace network::transport {
namespace {

using network::base::SocketAddress;
// Limits each single Wait, not the whole test.
constexpr auto kDeadline = std::chrono::seconds(60);

// The first term alone repeats every 256 bytes. The second adds one per 1400 bytes, so data
// displaced by a multiple of 256 can show: offsets 0 and 1536 would both give 0, but 1536 / 1400
// makes the latter 1.
char PatternAt(size_t offset) { return static_cast<char>((offset * 7 + offset / 1400) & 0xFF); }

// What one end saw (poll thread), read by the test thread.
struct End : qvsigslot::has_slots<> {
  void OnCandidate(BaseChannel*, const Candidate& c) {
    std::lock_guard<std::mutex> hold(lock);
    candidate = c;
    changed.notify_all();
  }
  void OnWritable(BaseChannel*, bool now) {
    std::lock_guard<std::mutex> hold(lock);
    writable = now;
    changed.notify_all();
  }
  void OnRead(BaseChannel*, const uint8_t* data, uint32_t size, int*) {
    std::lock_guard<std::mutex> hold(lock);
    // received is the running offset in the stream, so each byte is checked by its position
    // however the reads are cut. first_wrong keeps the first mismatch only; SIZE_MAX means there
    // was none.
    for (uint32_t i = 0; i < size; ++i, ++received)
      if (static_cast<char>(data[i]) != PatternAt(received) && first_wrong == SIZE_MAX)
        first_wrong = received;
    changed.notify_all();
  }
  // done runs with the lock held, so it may read the fields directly but must not lock again. It
  // is tested before the first sleep, so a change that came earlier is not missed; at the deadline
  // its last value is returned.
  template <class Done>
  bool Wait(Done done) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, kDeadline, done);
  }
  std::mutex lock;
  std::condition_variable changed;
  Candidate candidate;
  bool writable = false;
  size_t received = 0;
  size_t first_wrong = SIZE_MAX;
};

struct Apr {
  Apr() {
    apr_initialize();
    apr_pool_create(&pool, nullptr);
  }
  // The pool has to go before apr_terminate, which ends the library it belongs to.
  ~Apr() {
    apr_pool_destroy(pool);
    apr_terminate();
  }
  apr_pool_t* pool = nullptr;
};

TEST(LoopbackChannel, ReliableChannelsOverRealSocketsCarryMegabytesInOrder) {
  Apr apr;
  {
    // The order of these locals matters, also when a failed ASSERT returns early: they go in
    // reverse, so the channels go first, while the ends they signal, their allocators, the
    // scheduler and the threads still exist. The pool in apr outlives them all.
    network::base::MessageThreadPool threads(2, apr.pool);
    threads.Start();
    network::base::APRSocketServer sockets[2] = {{apr.pool, &threads}, {apr.pool, &threads}};
    QueueScheduler scheduler(&threads);
    PortAllocator allocators[2];
    End ends[2];
    std::unique_ptr<BaseChannel> channels[2];
    for (int i = 0; i < 2; ++i) {
      auto* adapter = sockets[i].CreateUdpSocket();
      ASSERT_NE(adapter, nullptr);
      // Port 0 lets the system pick a free port, so the two sockets and other running programs
      // don't collide.
      ASSERT_EQ(adapter->Bind(SocketAddress("127.0.0.1", 0)), 0);
      allocators[i].AddPort(std::make_unique<UdpPort>(
          std::make_unique<network::base::AsyncUDPSocket>(adapter), scheduler.clock()));
      channels[i] = std::make_unique<BaseChannel>(&allocators[i], &scheduler,
                                                  kChannelPortsKinds1To5 | kChannelReliable);
      channels[i]->set_channel_id(77);
      // Connected before Connect is called, so a candidate reported straight away is not lost.
      channels[i]->SignalCandidateReady.connect(&ends[i], &End::OnCandidate);
      channels[i]->SignalWritableState.connect(&ends[i], &End::OnWritable);
      channels[i]->SignalReadPacket.connect(&ends[i], &End::OnRead);
    }
    for (auto& channel : channels) channel->Connect();
    for (End& end : ends) ASSERT_TRUE(end.Wait([&] { return end.candidate.kind != 0; }));
    // The test stands in for signalling: each end is given the other's candidate by hand, and only
    // then can both become writable.
    channels[0]->OnRemoteCandidate(ends[1].candidate);
    channels[1]->OnRemoteCandidate(ends[0].candidate);
    for (End& end : ends) ASSERT_TRUE(end.Wait([&] { return end.writable; }));

    constexpr size_t kBytes = 6u << 20;
    std::string chunk;
    // SendPacket may take only part of a chunk, or nothing. written moves on by what was taken,
    // and the next chunk is built afresh from that offset, so no byte is skipped or repeated. If
    // all is taken, the first sizes are 3000 and then 3000 + 3000 % 1777 = 4223. On 0 the loop
    // waits for room instead of spinning.
    for (size_t written = 0; written < kBytes;) {
      // Odd-sized writes, so segments and datagrams vary in size too.
      const size_t n = std::min<size_t>(kBytes - written, 3000 + written % 1777);
      chunk.resize(n);
      for (size_t i = 0; i < n; ++i) chunk[i] = PatternAt(written + i);
      const int taken = channels[0]->SendPacket(chunk.data(), n);
      ASSERT_GE(taken, 0);
      if (taken > 0)
        written += static_cast<size_t>(taken);
      else
        channels[0]->WaitSendRoom(50);
    }
    // With >= a surplus also ends the wait, and the exact comparison below then fails at once
    // instead of after the deadline.
    EXPECT_TRUE(ends[1].Wait([&] { return ends[1].received >= kBytes; }));
    {
      std::lock_guard<std::mutex> hold(ends[1].lock);
      EXPECT_EQ(ends[1].received, kBytes);
      EXPECT_EQ(ends[1].first_wrong, SIZE_MAX);
    }
    // Bytes read at the far end may still have acknowledgements on their way back, so this is a
    // check of its own, made before either channel goes.
    EXPECT_EQ(channels[0]->WaitAllAcked(30000), 0u);
    channels[0].reset();
    channels[1].reset();
  }
}

// A reliable channel asks its ports' sockets to coalesce what they read
// (its peer's offload runs come in one read each); a media channel leaves
// its ports reading datagram by datagram.
TEST(LoopbackChannel, OnlyReliableChannelsMakeTheirPortsCoalesceReads) {
  Apr apr;
  network::base::MessageThreadPool threads(2, apr.pool);
  threads.Start();
  network::base::APRSocketServer sockets(apr.pool, &threads);
  QueueScheduler scheduler(&threads);
  struct Case {
    const char* name;
    int flags;
    int coalescing;
  };
  // The two cases differ in kChannelReliable alone, so a different option value can only come from
  // that flag.
  const Case cases[] = {
      {"reliable", kChannelPortsKinds1To5 | kChannelReliable, 1},
      {"media", kChannelPortsKinds1To5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PortAllocator allocator;
    auto* adapter = sockets.CreateUdpSocket();
    ASSERT_NE(adapter, nullptr);
    ASSERT_EQ(adapter->Bind(SocketAddress("127.0.0.1", 0)), 0);
    auto socket = std::make_unique<network::base::AsyncUDPSocket>(adapter);
    // Taken before the move below, which hands the socket to the port; use it only while the
    // allocator still holds that port.
    network::base::AsyncUDPSocket* watched = socket.get();
    allocator.AddPort(std::make_unique<UdpPort>(std::move(socket), scheduler.clock()));
    End end;
    auto channel = std::make_unique<BaseChannel>(&allocator, &scheduler, c.flags);
    channel->SignalCandidateReady.connect(&end, &End::OnCandidate);
    channel->Connect();
    ASSERT_TRUE(end.Wait([&] { return end.candidate.kind != 0; }));
    // Neither expected value, so a GetOption that reported success without writing a result would
    // fail the comparison.
    int coalescing = -1;
    ASSERT_EQ(watched->GetOption(network::base::kOptReceiveCoalescing, &coalescing), 0);
    EXPECT_EQ(coalescing, c.coalescing);
    channel.reset();
  }
}

}  // namespace
}  // namespace network::transport
