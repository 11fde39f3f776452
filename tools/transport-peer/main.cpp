// transport-peer: one end of a reliable channel over real UDP sockets, for
// the multi-process tests and benchmarks.
//
//   transport-peer <local ip:port> <remote ip:port|-> <channel-id> send|receive <bytes> [basic]
//
// "basic" turns the stream's extensions off: the end speaks the stream's
// basic format only, as a peer without them.
// A local port of 0 lets the kernel choose one; either way the first line
// printed is "bound <port>" once the socket holds it. A remote of "-" is read
// as a line "ip:port" from stdin after that, so that the other end can be set
// up knowing this port. The remote address is taken as the peer's host
// candidate. "send" writes
// <bytes> of a fixed pattern once the channel is writable, waits until all
// are acknowledged and prints "sent <bytes> <ms>"; "receive" checks every
// byte against the pattern, prints "received <bytes> ok" (or "corrupt at
// <offset>") and keeps answering until a "quit" line or the end of stdin. Exit status 0 on success.
#include <apr_general.h>
#include <apr_pools.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "net/base/AsyncPacketSocket.h"
#include "net/base/MessageThreadPool.h"
#include "net/base/SocketServer.h"
#include "net/transport/BaseChannel.h"
#include "net/transport/Scheduler.h"

namespace {

using network::transport::BaseChannel;

char PatternByte(uint64_t i) { return static_cast<char>((i * 31 + i / 500) & 0xFF); }

struct Peer : qvsigslot::has_slots<> {
  void OnWritable(BaseChannel*, bool writable_now) {
    std::lock_guard<std::mutex> hold(lock);
    writable = writable_now;
    changed.notify_all();
  }
  void OnRead(BaseChannel*, const uint8_t* data, uint32_t size, int*) {
    std::lock_guard<std::mutex> hold(lock);
    for (uint32_t i = 0; i < size && corrupt_at < 0; ++i)
      if (static_cast<char>(data[i]) != PatternByte(received + i))
        corrupt_at = static_cast<int64_t>(received + i);
    received += size;
    changed.notify_all();
  }
  std::mutex lock;
  std::condition_variable changed;
  bool writable = false;
  uint64_t received = 0;
  int64_t corrupt_at = -1;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && !(argc == 7 && std::string(argv[6]) == "basic")) {
    std::fprintf(stderr,
                 "usage: transport-peer <local> <remote> <channel-id> send|receive <bytes> "
                 "[basic]\n");
    return 2;
  }
  network::base::SocketAddress local, remote;
  const bool remote_from_input = std::string(argv[2]) == "-";
  if (!local.FromString(argv[1]) || (!remote_from_input && !remote.FromString(argv[2]))) {
    std::fprintf(stderr, "transport-peer: bad address\n");
    return 2;
  }
  const int32_t channel_id = std::stoi(argv[3]);
  const bool sending = std::string(argv[4]) == "send";
  const uint64_t bytes = std::stoull(argv[5]);
  network::transport::ReliableStreamOptions stream_options;
  stream_options.extensions = argc != 7;

  apr_initialize();
  apr_pool_t* pool = nullptr;
  apr_pool_create(&pool, nullptr);
  int status = 1;
  {
    network::base::MessageThreadPool threads(2, pool);
    threads.Start();
    network::base::APRSocketServer sockets(pool, &threads);
    network::transport::QueueScheduler scheduler(&threads);
    network::transport::PortAllocator allocator;
    auto* adapter = sockets.CreateUdpSocket();
    if (!adapter || adapter->Bind(local) != 0) {
      std::fprintf(stderr, "transport-peer: cannot bind %s\n", local.ToString().c_str());
      return 1;
    }
    auto socket = std::make_unique<network::base::AsyncUDPSocket>(adapter);
    std::printf("bound %u\n", static_cast<unsigned>(socket->GetLocalAddress().port()));
    std::fflush(stdout);
    if (remote_from_input) {
      std::string line;
      if (!std::getline(std::cin, line) || !remote.FromString(line)) {
        std::fprintf(stderr, "transport-peer: bad remote address on input\n");
        return 2;
      }
    }
    allocator.AddPort(
        std::make_unique<network::transport::UdpPort>(std::move(socket), scheduler.clock()));
    Peer peer;
    auto channel = std::make_unique<BaseChannel>(
        &allocator, &scheduler,
        network::transport::kChannelPortsKinds1To5 | network::transport::kChannelReliable,
        stream_options);
    channel->set_channel_id(channel_id);
    channel->SignalWritableState.connect(&peer, &Peer::OnWritable);
    channel->SignalReadPacket.connect(&peer, &Peer::OnRead);
    channel->Connect();
    channel->OnRemoteCandidate(
        {remote, network::transport::kProtocolUdp, network::transport::kPortUdp});
    if (sending) {
      {
        std::unique_lock<std::mutex> hold(peer.lock);
        peer.changed.wait_for(hold, std::chrono::seconds(60), [&] { return peer.writable; });
      }
      const auto start = std::chrono::steady_clock::now();
      std::string chunk;
      uint64_t written = 0;
      const auto give_up = start + std::chrono::minutes(10);
      while (written < bytes && std::chrono::steady_clock::now() < give_up) {
        const size_t size = static_cast<size_t>(std::min<uint64_t>(4000, bytes - written));
        chunk.resize(size);
        for (size_t i = 0; i < size; ++i) chunk[i] = PatternByte(written + i);
        const int n = channel->SendPacket(chunk.data(), size);
        if (n > 0) {
          written += static_cast<uint64_t>(n);
        } else {
          channel->WaitSendRoom(5);  // the queue is full: let acknowledgements come in
        }
      }
      const uint32_t left = channel->WaitAllAcked(120000);
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
      if (written == bytes && left == 0) {
        std::printf("sent %llu %lld\n", static_cast<unsigned long long>(bytes),
                    static_cast<long long>(ms));
        status = 0;
      } else {
        std::printf("incomplete %llu %u\n", static_cast<unsigned long long>(written), left);
      }
      std::fflush(stdout);
    } else {
      {
        std::unique_lock<std::mutex> hold(peer.lock);
        peer.changed.wait_for(hold, std::chrono::minutes(10),
                              [&] { return peer.received >= bytes || peer.corrupt_at >= 0; });
        if (peer.corrupt_at >= 0) {
          std::printf("corrupt at %lld\n", static_cast<long long>(peer.corrupt_at));
        } else if (peer.received == bytes) {
          std::printf("received %llu ok\n", static_cast<unsigned long long>(bytes));
          status = 0;
        } else {
          std::printf("short %llu\n", static_cast<unsigned long long>(peer.received));
        }
        std::fflush(stdout);
      }
      std::string line;
      while (std::getline(std::cin, line) && line != "quit") {
      }
    }
    channel.reset();
  }
  apr_pool_destroy(pool);
  apr_terminate();
  return status;
}
