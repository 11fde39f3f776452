// The process's message loop: `n` worker threads ("netbase.ProcessMessageThread";
// with n = 1 the one worker is "netbase.GetMessageThread") each take due
// messages from the queue and dispatch them themselves, so a message costs
// one queue round and no hand-over. Dispose messages (kMessageIdDispose) go
// to a separate one-thread pool ("DisposeThread"), so objects others may
// still reach are deleted there.
//
// Order: a worker takes a handler's waiting messages as a whole (its lane)
// and holds the lane while it runs them; later posts for that handler join
// the lane and wake no one, and only one worker holds a lane at a time. One
// handler's messages thus run one at a time and in their order, and no
// worker blocks on a busy handler.
#pragma once

#include <apr_pools.h>
#include <apr_thread_pool.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "net/base/MessageQueue.h"
#include "os/Sync.h"

namespace network::base {

class MessageThreadPool : public MessageQueue {
 public:
  // Pools are made in child pools of `parent`; one that cannot be made stays
  // absent and Start then fails.
  MessageThreadPool(int threads, apr_pool_t* parent);
  // Quits, waits for the workers to run what is due and leave, and for
  // queued dispose tasks to run, then stops the threads.
  ~MessageThreadPool() override;

  // Starts the workers once; false when the pools are missing or no
  // worker task can be queued.
  bool Start();
  int threads() const { return threads_; }

 private:
  struct Task;
  static void* APR_THREAD_FUNC WorkerTask(apr_thread_t* thread, void* param);
  static void* APR_THREAD_FUNC DisposeTask(apr_thread_t* thread, void* param);
  void RunWorker();
  void HandOverDispose(Message& msg);
  void DisposalDone();
  static void Destroy(apr_thread_pool_t*& pool, apr_pool_t*& memory);

  const int threads_;
  apr_pool_t* process_memory_ = nullptr;
  apr_pool_t* dispose_memory_ = nullptr;
  apr_thread_pool_t* process_pool_ = nullptr;
  apr_thread_pool_t* dispose_pool_ = nullptr;
  std::atomic<bool> started_{false};
  // Workers that have not left yet, and dispose tasks handed over that have
  // not run yet; the destructor waits for both to reach zero.
  os::PlainMutex workers_lock_;
  std::condition_variable tasks_left_;
  int workers_ GUARDED_BY(workers_lock_) = 0;
  int disposals_ GUARDED_BY(workers_lock_) = 0;
};

}  // namespace network::base
