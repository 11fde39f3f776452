// The floor of the thread-hand-over benchmarks: a FIFO of callbacks under
// one mutex, its consumer threads woken by one condition variable.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

// Post appends a job under the lock and wakes one consumer; each consumer thread loops in Run,
// taking the oldest job. Jobs start in posting order but can overlap when there are several
// consumers. The destructor lets the queue drain before it joins the threads.
class BareFifo {
 public:
  explicit BareFifo(int consumers) {
    for (int i = 0; i < consumers; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~BareFifo() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      quit_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  BareFifo(const BareFifo&) = delete;
  BareFifo& operator=(const BareFifo&) = delete;

  void Post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(lock_);
        wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
        // The wait ends on quit_ or on a job, so an empty queue here means quitting; jobs still
        // queued at that point run first.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Run outside the lock, so a job can itself call Post without deadlock.
      job();
    }
  }
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool quit_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace bench
