// The process's message loop: one loop thread takes due messages from the
// queue and hands each to one of `n` pool threads ("netbase.ProcessMessageThread");
// dispose messages (kMessageIdDispose) go to a separate one-thread pool
// ("DisposeThread"), so objects others may still reach are deleted there.
// With n = 1 the loop thread ("netbase.GetMessageThread") dispatches itself.
#pragma once

#include <apr_pools.h>
#include <apr_thread_pool.h>

#include <atomic>
#include <mutex>

#include "net/base/MessageQueue.h"

namespace network::base {

class MessageThreadPool : public MessageQueue {
 public:
  // Pools are made in child pools of `parent`; one that cannot be made stays
  // absent and Start then fails.
  MessageThreadPool(int threads, apr_pool_t* parent);
  // Quits, waits for the loop to leave and for queued tasks to run, then
  // stops the threads.
  ~MessageThreadPool() override;

  // Starts the loop once; false when the pools are missing or the loop
  // task cannot be queued.
  bool Start();
  int threads() const { return threads_; }

 private:
  struct Task;
  static void* APR_THREAD_FUNC LoopTask(apr_thread_t* thread, void* param);
  static void* APR_THREAD_FUNC ProcessTask(apr_thread_t* thread, void* param);
  static void* APR_THREAD_FUNC DisposeTask(apr_thread_t* thread, void* param);
  void RunLoop();
  void DrainAndDestroy(apr_thread_pool_t*& pool, apr_pool_t*& memory);

  const int threads_;
  apr_pool_t* process_memory_ = nullptr;
  apr_pool_t* dispose_memory_ = nullptr;
  apr_thread_pool_t* process_pool_ = nullptr;
  apr_thread_pool_t* dispose_pool_ = nullptr;
  std::atomic<bool> started_{false};
  std::mutex loop_lock_;
  Event loop_finished_{true, false};
};

}  // namespace network::base
