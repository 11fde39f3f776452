#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "os/ListenerList.h"
#include "testsupport/Monitor.h"

namespace {

using namespace std::chrono_literals;

struct Listener {
  std::string name;
  std::function<void()> on_call;  // runs inside the call
};

// Changes made from inside a round, and the calls that round makes.
struct RoundCase {
  const char* what;
  std::function<void(os::ListenerList<Listener>&, std::vector<Listener>&)> during_b;
  std::string first_round;
  std::string second_round;
};

TEST(ListenerList, ChangesFromInsideACallTakeEffectAtOnceWithoutDeadlock) {
  const RoundCase cases[] = {
      {"nothing", [](auto&, auto&) {}, "abc", "abc"},
      {"b removes itself", [](auto& list, auto& l) { list.Remove(&l[1]); }, "abc", "ac"},
      {"b removes c", [](auto& list, auto& l) { list.Remove(&l[2]); }, "ab", "ab"},
      {"b removes a", [](auto& list, auto& l) { list.Remove(&l[0]); }, "abc", "bc"},
      {"b adds d", [](auto& list, auto& l) { list.Add(&l[3]); }, "abc", "abcd"},
      {"b clears", [](auto& list, auto&) { list.Clear(); }, "ab", ""},
      {"b makes c the only one", [](auto& list, auto& l) { list.Replace(&l[2]); }, "abc", "c"},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Listener> listeners{{"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}};
    os::ListenerList<Listener> list;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(list.Add(&listeners[i]));
    bool changed = false;
    listeners[1].on_call = [&] {
      if (changed) return;
      changed = true;
      c.during_b(list, listeners);
    };
    std::string first, second;
    list.Notify([&](Listener* l) {
      first += l->name;
      if (l->on_call) l->on_call();
    });
    list.Notify([&](Listener* l) { second += l->name; });
    EXPECT_EQ(first, c.first_round);
    EXPECT_EQ(second, c.second_round);
  }
}

TEST(ListenerList, AddAndRemoveReportWhatTheyChanged) {
  Listener a{"a", {}};
  Listener b{"b", {}};
  os::ListenerList<Listener> list;
  EXPECT_FALSE(list.Add(nullptr));
  EXPECT_TRUE(list.Add(&a));
  EXPECT_FALSE(list.Add(&a));  // listed once, called once
  EXPECT_FALSE(list.Remove(&b));
  EXPECT_TRUE(list.Add(&b));
  EXPECT_EQ(list.Size(), 2u);
  EXPECT_TRUE(list.Remove(&a));
  EXPECT_FALSE(list.Contains(&a));
  EXPECT_TRUE(list.Contains(&b));
  list.Replace(nullptr);
  EXPECT_TRUE(list.Empty());
}

TEST(ListenerList, NotifyWhileStopsAtTheFirstRefusal) {
  Listener a{"a", {}}, b{"b", {}}, c{"c", {}};
  os::ListenerList<Listener> list;
  for (Listener* l : {&a, &b, &c}) list.Add(l);
  std::string called;
  EXPECT_FALSE(list.NotifyWhile([&](Listener* l) {
    called += l->name;
    return l != &b;
  }));
  EXPECT_EQ(called, "ab");
}

// A removal on another thread returns only after the running call has ended,
// so the owner may delete the listener at once (AddressSanitizer reports a
// call that outlives it). Notify holds no lock while calling: the call
// itself adds and removes on the list.
TEST(ListenerList, RemovalFromAnotherThreadWaitsForTheRunningCall) {
  testsupport::Monitor monitor;
  bool entered = false, release = false, removed = false;
  bool removed_while_running = false;

  os::ListenerList<Listener> list;
  auto owned = std::make_unique<Listener>();
  Listener other{"other", {}};
  owned->name = "owned";
  owned->on_call = [&] {
    list.Add(&other);
    list.Remove(&other);
    monitor.Update([&] { entered = true; });
    monitor.WaitFor([&] { return release; });
    monitor.Read([&] { return removed_while_running = removed; });
  };
  list.Add(owned.get());

  std::thread notifier([&] {
    list.Notify([](Listener* l) {
      l->on_call();
      l->name += " (called)";  // touches the listener after the wait
    });
  });
  ASSERT_TRUE(monitor.WaitFor([&] { return entered; }));
  std::thread remover([&, listener = owned.release()] {
    list.Remove(listener);
    monitor.Update([&] { removed = true; });
    delete listener;
  });
  // A removal that does not wait shows up here; one that waits lets this
  // wait run out, which only delays the release.
  monitor.WaitFor([&] { return removed; }, 200ms);
  monitor.Update([&] { release = true; });
  notifier.join();
  remover.join();
  EXPECT_FALSE(removed_while_running);
  EXPECT_TRUE(list.Empty());
}

}  // namespace
