#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include "net/base/Sigslot.h"

namespace {

// A lock that runs a step once, right after the object next lets go of it:
// places another owner's work between two steps of a disconnection.
class LockWithStep : public qvsigslot::multi_threaded_local {
 public:
  void unlock() override {
    multi_threaded_local::unlock();
    if (!after_unlock) return;
    std::function<void()> step = std::move(after_unlock);
    after_unlock = nullptr;
    step();
  }
  std::function<void()> after_unlock;
};

class Receiver : public qvsigslot::has_slots<> {
 public:
  void OnValue(int value) { values.push_back(value); }
  void OnPing() { ++pings; }
  std::vector<int> values;
  int pings = 0;
};

TEST(SigslotTest, NamespacesHoldDistinctTypes) {
  static_assert(!std::is_same_v<qvsigslot::has_slots<>, sigslot::has_slots<>>);
  static_assert(!std::is_same_v<qvsigslot::signal1<int>, sigslot::signal1<int>>);
  struct Upper : sigslot::has_slots<> {
    void On(int v) { got = v; }
    int got = 0;
  } upper;
  sigslot::signal1<int> signal;
  signal.connect(&upper, &Upper::On);
  signal.emit(7);
  EXPECT_EQ(upper.got, 7);
}

TEST(SigslotTest, EmitWithoutConnectionsCallsNothing) {
  qvsigslot::signal0<> signal;
  signal.emit();
  EXPECT_TRUE(signal.is_empty());
}

TEST(SigslotTest, SlotsRunInConnectionOrderWithDeclaredArgumentTypes) {
  struct Ordered : qvsigslot::has_slots<> {
    void A(const std::string& s, int* out) { order.push_back("a" + s + std::to_string(*out)); }
    void B(const std::string& s, int* out) {
      order.push_back("b" + s);
      *out = 42;
    }
    std::vector<std::string> order;
  } r1, r2;
  qvsigslot::signal2<const std::string&, int*> signal;
  signal.connect(&r1, &Ordered::B);
  signal.connect(&r2, &Ordered::A);
  int value = 1;
  signal.emit("x", &value);
  EXPECT_EQ(r1.order, std::vector<std::string>{"bx"});
  EXPECT_EQ(r2.order, std::vector<std::string>{"ax42"});
}

TEST(SigslotTest, DoubleConnectCallsTwiceAndDisconnectRemovesOne) {
  Receiver receiver;
  qvsigslot::signal1<int> signal;
  signal.connect(&receiver, &Receiver::OnValue);
  signal.connect(&receiver, &Receiver::OnValue);
  signal.emit(1);
  EXPECT_EQ(receiver.values, (std::vector<int>{1, 1}));
  signal.disconnect(&receiver);
  signal.emit(2);
  EXPECT_EQ(receiver.values, (std::vector<int>{1, 1, 2}));
}

// One of two connections to the same receiver is disconnected, then the
// receiver dies: the remaining connection must go with it.
TEST(SigslotTest, ReceiverDeathAfterPartialDisconnectLeavesNoDanglingConnection) {
  qvsigslot::signal1<int> signal;
  Receiver survivor;
  signal.connect(&survivor, &Receiver::OnValue);
  {
    auto dying = std::make_unique<Receiver>();
    signal.connect(dying.get(), &Receiver::OnValue);
    signal.connect(dying.get(), &Receiver::OnValue);
    signal.disconnect(dying.get());
  }
  signal.emit(5);  // ASan reports a use after free if the second connection stayed
  EXPECT_EQ(survivor.values, std::vector<int>{5});
}

TEST(SigslotTest, SlotMayDisconnectItselfDuringEmission) {
  struct SelfRemover : qvsigslot::has_slots<> {
    qvsigslot::signal0<>* signal = nullptr;
    int calls = 0;
    void On() {
      ++calls;
      signal->disconnect(this);
    }
  } remover;
  Receiver after;
  qvsigslot::signal0<> signal;
  remover.signal = &signal;
  signal.connect(&remover, &SelfRemover::On);
  signal.connect(&after, &Receiver::OnPing);
  signal.emit();
  signal.emit();
  EXPECT_EQ(remover.calls, 1);
  EXPECT_EQ(after.pings, 2);
}

TEST(SigslotTest, SlotMayDeleteAnotherReceiverDuringEmission) {
  qvsigslot::signal0<> signal;
  auto victim = std::make_unique<Receiver>();
  struct Killer : qvsigslot::has_slots<> {
    std::unique_ptr<Receiver>* victim;
    void On() { victim->reset(); }
  } killer;
  killer.victim = &victim;
  signal.connect(&killer, &Killer::On);
  signal.connect(victim.get(), &Receiver::OnPing);
  signal.emit();  // the victim's connection is skipped, not called
  EXPECT_EQ(victim, nullptr);
  signal.emit();
}

TEST(SigslotTest, DeletingReceiverConnectedToSeveralSignals) {
  qvsigslot::signal1<int> a;
  qvsigslot::signal0<> b;
  Receiver stays;
  a.connect(&stays, &Receiver::OnValue);
  {
    Receiver goes;
    a.connect(&goes, &Receiver::OnValue);
    b.connect(&goes, &Receiver::OnPing);
  }
  a.emit(3);
  b.emit();
  EXPECT_EQ(stays.values, std::vector<int>{3});
  EXPECT_TRUE(b.is_empty());
}

TEST(SigslotTest, DeletingSignalLeavesReceiversUntouched) {
  auto receiver = std::make_unique<Receiver>();
  {
    qvsigslot::signal1<int> signal;
    signal.connect(receiver.get(), &Receiver::OnValue);
  }
  receiver.reset();  // must not reach the dead signal
}

TEST(SigslotTest, CopiesCarryTheirConnections) {
  Receiver receiver;
  qvsigslot::signal1<int> signal;
  signal.connect(&receiver, &Receiver::OnValue);
  qvsigslot::signal1<int> copy(signal);
  copy.emit(9);
  EXPECT_EQ(receiver.values, std::vector<int>{9});

  Receiver receiver_copy(receiver);
  signal.emit(4);
  EXPECT_EQ(receiver.values, (std::vector<int>{9, 4}));
  EXPECT_EQ(receiver_copy.values, (std::vector<int>{9, 4}));
}

// A receiver that is destroyed on one thread while another emits: it
// disconnects first in its own destructor, so no slot runs on a dead member.
TEST(SigslotTest, EmissionWhileReceiverIsDestroyedOnAnotherThread) {
  struct Guarded : qvsigslot::has_slots<> {
    ~Guarded() override { disconnect_all(); }
    void On(int v) { sum += v; }
    std::vector<int> padding = std::vector<int>(64, 1);
    long sum = 0;
  };
  qvsigslot::signal1<int> signal;
  std::atomic<bool> stop{false};
  std::thread emitter([&] {
    while (!stop) signal.emit(1);
  });
  for (int round = 0; round < 200; ++round) {
    auto receiver = std::make_unique<Guarded>();
    signal.connect(receiver.get(), &Guarded::On);
    receiver.reset();
  }
  stop = true;
  emitter.join();
  EXPECT_TRUE(signal.is_empty());
}

// A receiver going away while the senders' owner disposes of them (a pool
// thread deleting a finished session while the manager listening to it is
// destroyed): whenever the receiver lets go of its lock, the senders may go,
// and the receiver must never reach one afterwards.
TEST(SigslotTest, SendersDestroyedWhileTheirReceiverDisconnectsAreNotReached) {
  using Signal = qvsigslot::signal0<LockWithStep>;
  struct Target : qvsigslot::has_slots<LockWithStep> {
    void On() {}
  };
  std::vector<std::unique_ptr<Signal>> senders;
  for (int i = 0; i < 3; ++i) senders.push_back(std::make_unique<Signal>());
  auto target = std::make_unique<Target>();
  for (auto& sender : senders) sender->connect(target.get(), &Target::On);
  target->after_unlock = [&] { senders.clear(); };
  target.reset();  // ASan reports a use after free if a sender is told after it went
  EXPECT_TRUE(senders.empty());
}

}  // namespace
