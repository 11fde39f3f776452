#include "net/base/RingDeque.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

namespace {

using network::base::RingDeque;

std::vector<int> Contents(const RingDeque<int>& ring) { return {ring.begin(), ring.end()}; }
std::vector<int> Contents(const std::deque<int>& deque) { return {deque.begin(), deque.end()}; }

// Every operation the message queue uses, in a long random mix that wraps
// the ring around and grows it many times, against std::deque.
TEST(RingDequeTest, BehavesAsADequeThroughWrapsAndGrowth) {
  std::mt19937 random(7);
  RingDeque<int> rings[2];
  std::deque<int> models[2];
  int next = 0;
  for (int step = 0; step < 200000; ++step) {
    const int which = static_cast<int>(random() % 2);
    RingDeque<int>& ring = rings[which];
    std::deque<int>& model = models[which];
    const unsigned op = random() % 100;
    if (op < 50) {
      ring.push_back(next);
      model.push_back(next);
      ++next;
    } else if (op < 85) {
      if (!model.empty()) {
        ASSERT_EQ(ring.front(), model.front());
        ring.pop_front();
        model.pop_front();
      }
    } else if (op < 92) {
      // Inserted in order from the back, as the queue does with due timers.
      const size_t back = random() % (model.size() + 1);
      auto at = std::prev(ring.end(), static_cast<std::ptrdiff_t>(back));
      ring.insert(at, -next);
      model.insert(std::prev(model.end(), static_cast<std::ptrdiff_t>(back)), -next);
      ++next;
    } else if (op < 96) {
      const int modulus = static_cast<int>(random() % 5) + 2;
      auto odd = [&](int v) { return v % modulus == 1; };
      ring.erase(std::remove_if(ring.begin(), ring.end(), odd), ring.end());
      model.erase(std::remove_if(model.begin(), model.end(), odd), model.end());
    } else if (op < 98) {
      if (!model.empty()) {
        const size_t at = random() % model.size();
        ring.erase(std::next(ring.begin(), static_cast<std::ptrdiff_t>(at)));
        model.erase(std::next(model.begin(), static_cast<std::ptrdiff_t>(at)));
      }
    } else if (op < 99) {
      rings[0].swap(rings[1]);
      models[0].swap(models[1]);
    } else {
      ring.clear();
      model.clear();
    }
    ASSERT_EQ(ring.size(), model.size()) << "step " << step;
    ASSERT_EQ(ring.empty(), model.empty()) << "step " << step;
  }
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Contents(rings[i]), Contents(models[i]));
}

// A ring keeps its slots when it runs dry, up to kKeptSlots: a burst's
// lists then cost no allocation. A larger one goes back when it empties.
TEST(RingDequeTest, KeepsModestMemoryAndGivesBackWhatABurstLeft) {
  struct Case {
    size_t filled;
    bool drain_by_pop;
    bool kept;
  };
  const Case cases[] = {{10, true, true},
                        {1000, true, true},
                        {1000, false, true},
                        {RingDeque<int>::kKeptSlots + 1, true, false},
                        {RingDeque<int>::kKeptSlots + 1, false, false}};
  for (const Case& c : cases) {
    RingDeque<int> ring;
    for (size_t i = 0; i < c.filled; ++i) ring.push_back(static_cast<int>(i));
    const size_t capacity = ring.capacity();
    if (c.drain_by_pop) {
      for (size_t i = 0; i < c.filled; ++i) {
        ASSERT_EQ(ring.front(), static_cast<int>(i));
        ring.pop_front();
      }
    } else {
      ring.clear();
    }
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.capacity(), c.kept ? capacity : 0u) << c.filled;
    ring.push_back(5);
    EXPECT_EQ(Contents(ring), std::vector<int>{5});
  }
}

}  // namespace
