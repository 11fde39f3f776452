// The virtual network of net/base plus the transport's timers, run in
// simulated time on the test's thread: every socket signal and every timer
// of channels, connections and streams in one deterministic order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/base/AsyncPacketSocket.h"
#include "net/base/Clock.h"
#include "net/base/MessageQueue.h"
#include "net/base/VirtualSocketServer.h"
#include "net/transport/BaseChannel.h"
#include "net/transport/Port.h"
#include "net/transport/PortAllocator.h"
#include "net/transport/Scheduler.h"

namespace network::transport::testing {

struct SimulatedNetwork {
  explicit SimulatedNetwork(network::base::NetworkConditions conditions = {})
      : server(&queue, &clock, conditions), scheduler(&clock) {}

  void Pump() {
    network::base::Message msg;
    while (queue.Get(&msg, 0)) queue.Dispatch(&msg);
  }
  // Moves to the next arrival or timer (not beyond `until`) and runs it.
  bool Step(uint64_t until) {
    std::optional<uint64_t> next = server.NextArrivalMs();
    const std::optional<uint64_t> timer = scheduler.NextDueMs();
    if (!next || (timer && *timer < *next)) next = timer;
    if (!next || *next > until) {
      clock.AdvanceTo(until);
      return false;
    }
    clock.AdvanceTo(*next);
    server.DeliverDue();
    Pump();
    scheduler.RunDue();
    Pump();
    return true;
  }
  void RunUntil(uint64_t until) {
    while (Step(until)) {
    }
  }
  // Runs until `done` holds or `limit_ms` of simulated time have passed;
  // answers whether it holds.
  bool RunUntilTrue(const std::function<bool()>& done, uint64_t limit_ms) {
    const uint64_t until = clock.NowMs() + limit_ms;
    while (!done()) {
      if (!Step(until)) return done();
    }
    return true;
  }

  std::unique_ptr<network::base::AsyncUDPSocket> Socket(const network::base::SocketAddress& at) {
    auto* adapter = server.CreateUdpSocket();
    adapter->Create();
    adapter->Bind(at);
    return std::make_unique<network::base::AsyncUDPSocket>(adapter);
  }

  network::base::MessageQueue queue;
  network::base::ManualClock clock;
  network::base::VirtualSocketServer server;
  ClockScheduler scheduler;
};

// One side of a channel: its allocator with a host port, the channel and
// what it saw.
struct ChannelEnd : qvsigslot::has_slots<> {
  ChannelEnd(SimulatedNetwork& net, const network::base::SocketAddress& at, int flags,
             int32_t channel_id)
      : net(net) {
    allocator.AddPort(std::make_unique<UdpPort>(net.Socket(at), &net.clock));
    channel = std::make_unique<BaseChannel>(&allocator, &net.scheduler, flags);
    channel->set_channel_id(channel_id);
    channel->SignalReadPacket.connect(this, &ChannelEnd::OnRead);
    channel->SignalCandidateReady.connect(this, &ChannelEnd::OnCandidate);
    channel->SignalWritableState.connect(this, &ChannelEnd::OnWritable);
    channel->SignalChannelEvent.connect(this, &ChannelEnd::OnEvent);
  }
  ~ChannelEnd() override { channel.reset(); }

  void OnRead(BaseChannel*, const uint8_t* data, uint32_t size, int*) {
    received.append(reinterpret_cast<const char*>(data), size);
    packets.emplace_back(reinterpret_cast<const char*>(data), size);
  }
  void OnCandidate(BaseChannel*, const Candidate& candidate) { candidates.push_back(candidate); }
  void OnWritable(BaseChannel*, bool writable) {
    events.push_back(writable ? "writable" : "not writable");
    if (writable && !writable_at) writable_at = net.clock.NowMs();
  }
  void OnEvent(BaseChannel*, uint32_t code) { events.push_back("event " + std::to_string(code)); }

  SimulatedNetwork& net;
  PortAllocator allocator;
  std::unique_ptr<BaseChannel> channel;
  std::string received;
  std::vector<std::string> packets;
  std::vector<Candidate> candidates;
  std::vector<std::string> events;
  uint64_t writable_at = 0;
};

// Starts both channels and hands each the other's candidates once they are
// known.
inline void Introduce(SimulatedNetwork& net, ChannelEnd& a, ChannelEnd& b) {
  a.channel->Connect();
  b.channel->Connect();
  net.RunUntilTrue([&] { return !a.candidates.empty() && !b.candidates.empty(); }, 1000);
  for (const Candidate& c : a.candidates) b.channel->OnRemoteCandidate(c);
  for (const Candidate& c : b.candidates) a.channel->OnRemoteCandidate(c);
}

}  // namespace network::transport::testing
