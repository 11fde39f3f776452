/*
 * Runs a message queue on a fixed set of worker threads and deletes disposal payloads on one
 * separate thread, so that a slow destructor does not hold up the workers. Start pushes one
 * long-running task per worker; each loops over TakeInOrder and DispatchBatch until nothing more
 * is to be taken, passing disposal messages to HandOverDispose. workers_ and disposals_, both
 * guarded by workers_lock_, count what has not finished. The destructor waits for the workers
 * first and the disposals second, because a running worker can still add disposals.
 */
#include "net/base/MessageThreadPool.h"

#include "ThreadNames.h"
#include "os/Thread.h"

namespace network::base {

namespace {
constexpr int kTaskPriorityNormal = 127;  // APR-util's normal task priority
}  // namespace

struct MessageThreadPool::Task {
  MessageThreadPool* pool;
  Message msg;
};

MessageThreadPool::MessageThreadPool(int threads, apr_pool_t* parent)
    : MessageQueue(/*handler_lanes=*/true), threads_(threads) {
  if (apr_pool_create(&dispose_memory_, parent) == APR_SUCCESS &&
      apr_thread_pool_create(&dispose_pool_, 1, 1, dispose_memory_) != APR_SUCCESS) {
    dispose_pool_ = nullptr;
  }
  // A count below 1 becomes 1, as in Start, so each worker task has a thread to itself. A worker
  // keeps its thread until its loop ends.
  const apr_size_t count = static_cast<apr_size_t>(threads < 1 ? 1 : threads);
  if (apr_pool_create(&process_memory_, parent) == APR_SUCCESS &&
      apr_thread_pool_create(&process_pool_, count, count, process_memory_) != APR_SUCCESS) {
    process_pool_ = nullptr;
  }
}

MessageThreadPool::~MessageThreadPool() {
  Quit();
  {
    os::PlainMutexLock lock(workers_lock_);
    while (workers_ != 0) lock.Wait(tasks_left_);
  }
  // The pool's own task count drops when a thread takes a task, before the
  // task runs, and a thread that took one after the pool was told to stop
  // drops it; so each kind of task is counted here until it has run.
  {
    os::PlainMutexLock lock(workers_lock_);
    while (disposals_ != 0) lock.Wait(tasks_left_);
  }
  Destroy(process_pool_, process_memory_);
  Destroy(dispose_pool_, dispose_memory_);
  Unregister();
}

// The thread pool goes before the memory pool it was created from. Either handle may be null after
// a failed constructor step.
void MessageThreadPool::Destroy(apr_thread_pool_t*& pool, apr_pool_t*& memory) {
  if (pool) {
    apr_thread_pool_destroy(pool);  // joins the threads once their tasks end
    pool = nullptr;
  }
  if (memory) {
    apr_pool_destroy(memory);
    memory = nullptr;
  }
}

bool MessageThreadPool::Start() {
  if (!process_pool_ || !dispose_pool_) return false;
  bool expected = false;
  // Of several concurrent callers, one gets past this exchange and the others return false.
  if (!started_.compare_exchange_strong(expected, true)) return false;
  const int count = threads_ < 1 ? 1 : threads_;
  for (int i = 0; i < count; ++i) {
    {
      os::PlainMutexLock lock(workers_lock_);
      // Counted before the push, because the worker may run and count itself down before the push
      // returns.
      ++workers_;
    }
    if (apr_thread_pool_push(process_pool_, &MessageThreadPool::WorkerTask, this,
                             kTaskPriorityNormal, nullptr) != APR_SUCCESS) {
      os::PlainMutexLock lock(workers_lock_);
      --workers_;
      // With no worker at all the start is undone and can be tried again. A later failure leaves
      // at least one worker running.
      if (i == 0) {
        started_ = false;
        return false;
      }
      break;  // fewer workers, same behaviour
    }
  }
  return true;
}

void* APR_THREAD_FUNC MessageThreadPool::WorkerTask(apr_thread_t*, void* param) {
  static_cast<MessageThreadPool*>(param)->RunWorker();
  return nullptr;
}

void MessageThreadPool::RunWorker() {
  NameThisThreadOnce(threads_ == 1 ? kMessageLoopThreadName : kProcessMessageThreadName);
  Taker taker;
  while (TakeInOrder(&taker)) {
    DispatchBatch(taker.batch, [this](Message& msg) { HandOverDispose(msg); });
  }
  os::PlainMutexLock lock(workers_lock_);
  if (--workers_ == 0) tasks_left_.notify_all();
}

void MessageThreadPool::HandOverDispose(Message& msg) {
  // The task carries its own copy of the message, as the batch may be gone when the task runs.
  auto* task = new Task{this, msg};
  {
    os::PlainMutexLock lock(workers_lock_);
    ++disposals_;
  }
  if (apr_thread_pool_push(dispose_pool_, &MessageThreadPool::DisposeTask, task,
                           kTaskPriorityNormal, nullptr) != APR_SUCCESS) {
    delete task;
    // Without a task the payload is deleted here, on the worker's thread, and the count taken
    // back.
    delete msg.data;
    DisposalDone();
  }
}

void MessageThreadPool::DisposalDone() {
  os::PlainMutexLock lock(workers_lock_);
  if (--disposals_ == 0) tasks_left_.notify_all();
}

void* APR_THREAD_FUNC MessageThreadPool::DisposeTask(apr_thread_t*, void* param) {
  auto* task = static_cast<Task*>(param);
  NameThisThreadOnce(kDisposeThreadName);
  // Read before the task is deleted. DisposalDone comes last, so the pool's destructor also waits
  // for the payload's destructor.
  MessageThreadPool* pool = task->pool;
  delete task->msg.data;
  delete task;
  pool->DisposalDone();
  return nullptr;
}

}  // namespace network::base
