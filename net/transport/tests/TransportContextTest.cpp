// The transport context: its accessors before and after the transport's
// shutdown, the relay registry, the allocator registry, the channel
// factories and disposal, and two channels made by it carrying data over
// real sockets on loopback.
#include <apr_general.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "net/base/BaseSingletonAllocator.h"
#include "net/transport/RelayerManager.h"
#include "net/transport/TransportContext.h"
#include "os/Thread.h"

namespace network::transport {
namespace {

using network::base::SocketAddress;

// Exercises the process-wide transport context through its whole life: creation from an APR pool,
// use, shutdown and creation again. The fixture installs a fake adapter list, makes the context
// and shuts it down after each test, while the tests reach it through static accessors or
// context_. The context hands out one port allocator per media kind and builds channels on them.
// Channels report through signals that may arrive on other threads, so the listeners guard their
// state with a mutex and wait on a condition variable, for at most this bound.
constexpr auto kHangBound = std::chrono::seconds(60);

// The base singletons see loopback as the machine's one network.
class TransportContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The adapter list goes in before the context exists, and APR must be initialised before a
    // pool can be created.
    network::base::BaseSingletonAllocator::SetAdapterProvider([] {
      return std::optional<std::vector<network::base::AdapterInfo>>(
          {{"qv-test", "127.0.0.1", "", false}});
    });
    ASSERT_EQ(apr_initialize(), APR_SUCCESS);
    ASSERT_EQ(apr_pool_create(&pool_, nullptr), APR_SUCCESS);
    context_ = TransportContext::Instance(pool_);
    ASSERT_NE(context_, nullptr);
    // UPnP ports find a public local address and stay silent.
    UpnpSettings quiet;
    quiet.adapters = [] {
      return std::optional<std::vector<network::base::AdapterInfo>>(
          {{"wan", "198.51.100.9", "198.51.100.1", false}});
    };
    TransportContext::SetUpnpSettings(quiet);
  }
  void TearDown() override {
    // The context was given pool_, so it is shut down while the pool still exists, and the pool is
    // destroyed before APR ends. The first test has already called ShutdownNetwork by then; this
    // call ends the context it made afterwards.
    ShutdownNetwork();
    apr_pool_destroy(pool_);
    apr_terminate();
  }
  apr_pool_t* pool_ = nullptr;
  // Set by Instance(pool_) in SetUp. After ShutdownNetwork the no-argument Instance() gives null,
  // and the first test goes on with the static accessors instead of this pointer.
  TransportContext* context_ = nullptr;
};

TEST_F(TransportContextTest, AccessorsAnswerTheirValuesUntilShutdownAndEmptyOnesAfter) {
  // With a pool, Instance creates a context and gives null when one already exists; without a pool
  // it looks up the current one.
  EXPECT_EQ(TransportContext::Instance(pool_), nullptr) << "one context at a time";
  EXPECT_EQ(TransportContext::Instance(), context_);
  EXPECT_EQ(TransportContext::GetStunServer(), SocketAddress());
  TransportContext::AddStunServer(SocketAddress("10.1.1.1", 3478));
  TransportContext::AddStunServer(SocketAddress("10.2.2.2", 3478));
  // Two servers were added and the first stays the answer.
  EXPECT_EQ(TransportContext::GetStunServer(), SocketAddress("10.1.1.1", 3478));
  EXPECT_EQ(TransportContext::GetMappedAddress(SocketAddress("192.168.1.5", 0).ip()), 0u);
  TransportContext::SetMappedAddress(SocketAddress("192.168.1.5", 0).ip(), 0x01020304);
  EXPECT_EQ(TransportContext::GetMappedAddress(SocketAddress("192.168.1.5", 0).ip()), 0x01020304u);
  EXPECT_EQ(TransportContext::GetCarrier(), 255);
  TransportContext::SetLocalJID("10001@localhost/quorvane");
  EXPECT_EQ(TransportContext::GetLocalJID(), "10001@localhost/quorvane");
  EXPECT_NE(TransportContext::GetMessageThreadPool(), nullptr);
  EXPECT_NE(TransportContext::GetNetworkManager(), nullptr);
  ASSERT_NE(context_->GetPortAllocator(kMediaVoice), nullptr);

  ShutdownNetwork();
  EXPECT_EQ(TransportContext::Instance(), nullptr);
  EXPECT_EQ(TransportContext::GetLocalJID(), "");
  EXPECT_EQ(TransportContext::GetStunServer(), SocketAddress());
  EXPECT_EQ(TransportContext::GetUdpRelayServer(), SocketAddress());
  EXPECT_EQ(TransportContext::GetMappedAddress(SocketAddress("192.168.1.5", 0).ip()), 0u);
  EXPECT_EQ(TransportContext::GetMessageThreadPool(), nullptr);
  EXPECT_EQ(TransportContext::GetNetworkManager(), nullptr);
  EXPECT_EQ(RelayerManager::Instance(), nullptr);
  // Adding after shutdown is quietly dropped: the getter below still gives an empty address.
  TransportContext::AddStunServer(SocketAddress("10.3.3.3", 3478));
  EXPECT_EQ(TransportContext::GetStunServer(), SocketAddress());

  // The library started again in the same process gets a fresh context.
  TransportContext* again = TransportContext::Instance(pool_);
  // Creation works a second time on the same pool, and the earlier JID and STUN servers do not
  // carry over.
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(TransportContext::GetLocalJID(), "");
  EXPECT_EQ(TransportContext::GetStunServer(), SocketAddress());
}

TEST_F(TransportContextTest, TheRelayRegistryKeepsTheLastServerAndTheFirstStunServer) {
  RelayerManager* registry = RelayerManager::Instance();
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(TransportContext::GetUdpRelayServer(), SocketAddress()) << "none known yet";
  registry->AddTurnServer({SocketAddress("10.0.0.1", 8000), 0});
  registry->AddTurnServer({SocketAddress("10.0.0.2", 8000), 2});
  RelayServerEntry picked;
  ASSERT_TRUE(registry->PickTurnServer(2, &picked));
  EXPECT_EQ(picked.address, SocketAddress("10.0.0.2", 8000));
  ASSERT_TRUE(registry->PickTurnServer(0, &picked)) << "another carrier's server will do";
  // The first entry was added for carrier 0, yet asking for 0 gives the second: the later
  // AddTurnServer replaced it, and the carrier asked for does not rule an entry out.
  EXPECT_EQ(picked.address, SocketAddress("10.0.0.2", 8000));

  registry->AddTurnServer({SocketAddress("10.0.0.3", 8000), 0});
  TransportContext::SetCarrier(1);
  EXPECT_EQ(TransportContext::GetUdpRelayServer(), SocketAddress("10.0.0.3", 8000));

  registry->SetDefaultStunServer(SocketAddress("10.1.1.1", 3478));
  // The opposite rule from the relay servers: a second call changes nothing.
  registry->SetDefaultStunServer(SocketAddress("10.2.2.2", 3478));
  EXPECT_EQ(registry->GetDefaultStunServer(), SocketAddress("10.1.1.1", 3478));
}

TEST_F(TransportContextTest, OneAllocatorPerMediaKindAndChannelsOverTheirPairs) {
  PortAllocator* voice = context_->GetPortAllocator(kMediaVoice);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(context_->GetPortAllocator(kMediaVoice), voice);
  EXPECT_NE(dynamic_cast<VoicePortAllocator*>(voice), nullptr);
  EXPECT_NE(dynamic_cast<ChatPortAllocator*>(context_->GetPortAllocator(kMediaChat)), nullptr);
  EXPECT_NE(dynamic_cast<ScreenPortAllocator*>(context_->GetPortAllocator(kMediaScreen)), nullptr);
  EXPECT_NE(dynamic_cast<PicturePortAllocator*>(context_->GetPortAllocator(kMediaPicture)),
            nullptr);
  // Kind numbers -1 and 8 have no allocator; the answer is null, so a caller with an unchecked
  // kind must test for it.
  EXPECT_EQ(context_->GetPortAllocator(-1), nullptr);
  EXPECT_EQ(context_->GetPortAllocator(8), nullptr);

  std::unique_ptr<VoiceChannel> voice_first, voice_second;
  // One call makes both channels of a pair, each on the allocator of its own media kind, so the
  // two do not share one.
  context_->CreateVoiceChannels(kChannelPortsKinds1To5, &voice_first, &voice_second);
  ASSERT_TRUE(voice_first && voice_second);
  EXPECT_EQ(voice_first->allocator(), voice);
  EXPECT_EQ(voice_second->allocator(), context_->GetPortAllocator(kMediaVoiceSecond));
  EXPECT_NE(voice_second->allocator(), voice);

  std::unique_ptr<VideoChannel> video_first, video_second;
  context_->CreateVideoChannels(kChannelPortsKinds1To5, &video_first, &video_second);
  EXPECT_EQ(video_first->allocator(), context_->GetPortAllocator(kMediaVideo));
  EXPECT_EQ(video_second->allocator(), context_->GetPortAllocator(kMediaVideoSecond));
  EXPECT_NE(dynamic_cast<VideoPortAllocator*>(video_second->allocator()), nullptr);

  std::unique_ptr<WBChannel> whiteboard =
      context_->CreateWBChannel(kChannelPortsKinds1To5 | kChannelReliable);
  EXPECT_EQ(whiteboard->allocator(), context_->GetPortAllocator(kMediaWhiteboard));
  EXPECT_TRUE(whiteboard->reliable());

  EXPECT_TRUE(context_->StopPortAllocator(kMediaVoice));
  context_->StopAllPortAllocators();
  // The order is stop the allocators, delete the channels, then delete the allocators, because
  // each channel points to its allocator for as long as it lives.
  voice_first.reset();
  voice_second.reset();
  video_first.reset();
  video_second.reset();
  whiteboard.reset();
  context_->DeleteAllPortAllocators();
  EXPECT_FALSE(context_->StopPortAllocator(kMediaVoice)) << "no allocator of that kind now";
}

// Where and on which thread a channel went.
struct GoneWatch : qvsigslot::has_slots<> {
  void OnEvent(BaseChannel*, uint32_t code) {
    if (code != kChannelEventDestroyed) return;
    std::lock_guard<std::mutex> hold(lock);
    // The name is stored before gone is set and under the same lock, so a waiter that sees gone
    // also sees the right thread.
    thread = os::CurrentThreadName();
    gone = true;
    changed.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> hold(lock);
    // The predicate covers an event that came before the wait as well as spurious wake-ups; false
    // means the bound ran out.
    return changed.wait_for(hold, kHangBound, [&] { return gone; });
  }
  std::mutex lock;
  std::condition_variable changed;
  bool gone = false;
  std::string thread;
};

TEST_F(TransportContextTest, ADisposedChannelIsDeletedOnTheDisposeThreadOrAtOnceWithoutAPool) {
  DisposeChannel(TransportContext::GetMessageThreadPool(), nullptr);  // nothing to do

  // Told from inside the channel's destructor, which goes on after the
  // notice: the watch outlives the test.
  static GoneWatch by_pool;
  std::unique_ptr<WBChannel> channel = context_->CreateWBChannel(kChannelPortsKinds1To5);
  channel->SignalChannelEvent.connect(&by_pool, &GoneWatch::OnEvent);
  DisposeChannel(TransportContext::GetMessageThreadPool(), std::move(channel));
  ASSERT_TRUE(by_pool.Wait());
  EXPECT_EQ(by_pool.thread, "DisposeThread");

  GoneWatch at_once;
  channel = context_->CreateWBChannel(kChannelPortsKinds1To5);
  channel->SignalChannelEvent.connect(&at_once, &GoneWatch::OnEvent);
  // With no pool the channel is deleted inside this call, on the calling thread, which is why a
  // watch on the stack without Wait is enough.
  DisposeChannel(nullptr, std::move(channel));
  EXPECT_TRUE(at_once.gone);
  EXPECT_EQ(at_once.thread, os::CurrentThreadName());
}

// One end of a channel pair: what it learnt and received.
struct End : qvsigslot::has_slots<> {
  void OnCandidate(BaseChannel*, const Candidate& candidate) {
    std::lock_guard<std::mutex> hold(lock);
    candidates.push_back(candidate);
    changed.notify_all();
  }
  void OnWritable(BaseChannel*, bool now) {
    std::lock_guard<std::mutex> hold(lock);
    writable = now;
    changed.notify_all();
  }
  void OnRead(BaseChannel*, const uint8_t* data, uint32_t size, int*) {
    std::lock_guard<std::mutex> hold(lock);
    packets.emplace_back(reinterpret_cast<const char*>(data), size);
    changed.notify_all();
  }
  // Waits until done() holds or the bound passes. done runs with lock held, so it may read the
  // fields directly but must not take lock itself, since std::mutex is not recursive.
  template <class Done>
  bool Wait(Done done) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, kHangBound, done);
  }
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Candidate> candidates;
  bool writable = false;
  std::vector<std::string> packets;
};

TEST_F(TransportContextTest, AVoicePairFromTheContextConnectsOverLoopbackAndCarriesData) {
  std::unique_ptr<VoiceChannel> alice, bob;
  context_->CreateVoiceChannels(kChannelPortsKinds1To5, &alice, &bob);
  alice->set_channel_id(0x12AB);
  bob->set_channel_id(0x12AB);
  // Declared after the channels, so leaving the scope would destroy these first; the channels are
  // therefore deleted by hand at the end.
  End a, b;
  for (auto [channel, end] : {std::pair{alice.get(), &a}, std::pair{bob.get(), &b}}) {
    channel->SignalCandidateReady.connect(end, &End::OnCandidate);
    channel->SignalWritableState.connect(end, &End::OnWritable);
    channel->SignalReadPacket.connect(end, &End::OnRead);
    // Called after the slots are connected, so that the first candidate cannot be announced before
    // anyone listens.
    channel->Connect();
  }
  ASSERT_TRUE(a.Wait([&] { return !a.candidates.empty(); }));
  ASSERT_TRUE(b.Wait([&] { return !b.candidates.empty(); }));
  Candidate from_alice, from_bob;
  {
    // More candidates may arrive on another thread and move the vector's storage, so the first is
    // copied out under the lock.
    std::lock_guard<std::mutex> hold(a.lock);
    from_alice = a.candidates[0];
  }
  {
    std::lock_guard<std::mutex> hold(b.lock);
    from_bob = b.candidates[0];
  }
  EXPECT_EQ(from_alice.kind, kPortUdp);
  EXPECT_EQ(from_alice.address.IPAsString(), "127.0.0.1");
  EXPECT_NE(from_alice.address.port(), from_bob.address.port());
  // The test plays the signalling path: each channel gets the other's candidate, and both must
  // become writable before data is sent.
  alice->OnRemoteCandidate(from_bob);
  bob->OnRemoteCandidate(from_alice);
  ASSERT_TRUE(a.Wait([&] { return a.writable; }));
  ASSERT_TRUE(b.Wait([&] { return b.writable; }));

  // Payloads that start like a ping or an escaped datagram arrive as sent.
  const std::string to_bob = std::string("\xAB", 1) + "hello bob";
  const std::string to_alice = std::string("\xCD", 1) + "hello alice";
  ASSERT_GT(alice->SendPacket(to_bob.data(), to_bob.size()), 0);
  ASSERT_GT(bob->SendPacket(to_alice.data(), to_alice.size()), 0);
  ASSERT_TRUE(b.Wait([&] { return !b.packets.empty(); }));
  ASSERT_TRUE(a.Wait([&] { return !a.packets.empty(); }));
  EXPECT_EQ(b.packets[0], to_bob);
  EXPECT_EQ(a.packets[0], to_alice);

  // Deleted here, before the ends that hear them.
  DisposeChannel(nullptr, std::move(alice));
  DisposeChannel(nullptr, std::move(bob));
}

}  // namespace
}  // namespace network::transport
