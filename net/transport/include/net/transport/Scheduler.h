// Where the transport's timers run. The program posts them to a message
// queue served by the message threads; tests over the virtual network run
// them in simulated time on the test's own thread, so a whole run of
// channels, connections and streams is one deterministic order.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "net/base/Clock.h"
#include "net/base/MessageQueue.h"

namespace network::transport {

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  // Posts message `id` (with `data`, owned by the message) for `handler`
  // after `delay_ms` (0: at once).
  virtual void Post(network::base::MessageHandler* handler, uint32_t id, int delay_ms,
                    network::base::MessageData* data = nullptr) = 0;
  // Drops the pending messages `id` of `handler`.
  virtual void Clear(network::base::MessageHandler* handler, uint32_t id) = 0;
  // Drops every pending message of `handler`; called by handlers as they go.
  virtual void ClearAll(network::base::MessageHandler* handler) = 0;
  virtual network::base::Clock* clock() = 0;
};

// The program's form: a message queue (run by its threads) and the system
// clock.
class QueueScheduler : public Scheduler {
 public:
  explicit QueueScheduler(network::base::MessageQueue* queue) : queue_(queue) {}
  void Post(network::base::MessageHandler* handler, uint32_t id, int delay_ms,
            network::base::MessageData* data = nullptr) override;
  void Clear(network::base::MessageHandler* handler, uint32_t id) override;
  void ClearAll(network::base::MessageHandler* handler) override;
  network::base::Clock* clock() override { return &clock_; }

 private:
  network::base::MessageQueue* const queue_;
  network::base::SystemClock clock_;
};

// Simulated time: messages wait until the test moves the clock and calls
// RunDue, which dispatches them on its thread by due time, then posting order.
class ClockScheduler : public Scheduler {
 public:
  explicit ClockScheduler(network::base::ManualClock* clock) : clock_(clock) {}
  ~ClockScheduler() override;
  void Post(network::base::MessageHandler* handler, uint32_t id, int delay_ms,
            network::base::MessageData* data = nullptr) override;
  void Clear(network::base::MessageHandler* handler, uint32_t id) override;
  void ClearAll(network::base::MessageHandler* handler) override;
  network::base::Clock* clock() override { return clock_; }

  // Dispatches every message due by now; answers how many.
  size_t RunDue();
  std::optional<uint64_t> NextDueMs();

 private:
  using Key = std::tuple<uint64_t, uint64_t>;  // due time, posting order
  network::base::ManualClock* const clock_;
  std::mutex lock_;
  std::map<Key, network::base::Message> pending_;
  uint64_t sequence_ = 0;
};

}  // namespace network::transport
