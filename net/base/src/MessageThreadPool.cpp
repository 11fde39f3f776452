#include "net/base/MessageThreadPool.h"

#include <apr_time.h>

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

MessageThreadPool::MessageThreadPool(int threads, apr_pool_t* parent) : threads_(threads) {
  if (apr_pool_create(&dispose_memory_, parent) == APR_SUCCESS &&
      apr_thread_pool_create(&dispose_pool_, 1, 1, dispose_memory_) != APR_SUCCESS) {
    dispose_pool_ = nullptr;
  }
  const apr_size_t count = threads == 1 ? 1 : static_cast<apr_size_t>(threads) + 1;
  if (apr_pool_create(&process_memory_, parent) == APR_SUCCESS &&
      apr_thread_pool_create(&process_pool_, count, count, process_memory_) != APR_SUCCESS) {
    process_pool_ = nullptr;
  }
}

MessageThreadPool::~MessageThreadPool() {
  Quit();
  if (started_) loop_finished_.Wait(-1);
  { std::lock_guard<std::mutex> lock(loop_lock_); }
  DrainAndDestroy(process_pool_, process_memory_);
  DrainAndDestroy(dispose_pool_, dispose_memory_);
}

void MessageThreadPool::DrainAndDestroy(apr_thread_pool_t*& pool, apr_pool_t*& memory) {
  if (pool) {
    while (apr_thread_pool_tasks_count(pool) > 0) apr_sleep(10 * 1000);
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
  if (!started_.compare_exchange_strong(expected, true)) return false;
  if (apr_thread_pool_push(process_pool_, &MessageThreadPool::LoopTask, this, kTaskPriorityNormal,
                           nullptr) != APR_SUCCESS) {
    started_ = false;
    return false;
  }
  return true;
}

void* APR_THREAD_FUNC MessageThreadPool::LoopTask(apr_thread_t*, void* param) {
  static_cast<MessageThreadPool*>(param)->RunLoop();
  return nullptr;
}

void MessageThreadPool::RunLoop() {
  os::SetCurrentThreadName(kMessageLoopThreadName);
  {
    std::lock_guard<std::mutex> lock(loop_lock_);
    Message msg;
    while (started_ && Get(&msg, -1)) {
      if (msg.message_id == kMessageIdDispose) {
        auto* task = new Task{this, msg};
        if (apr_thread_pool_push(dispose_pool_, &MessageThreadPool::DisposeTask, task,
                                 kTaskPriorityNormal, nullptr) != APR_SUCCESS) {
          delete task;
          delete msg.data;
        }
        continue;
      }
      if (threads_ != 1) {
        auto* task = new Task{this, msg};
        if (apr_thread_pool_push(process_pool_, &MessageThreadPool::ProcessTask, task,
                                 kTaskPriorityNormal, nullptr) == APR_SUCCESS) {
          continue;
        }
        delete task;
      }
      Dispatch(&msg);
    }
  }
  loop_finished_.Set();
}

void* APR_THREAD_FUNC MessageThreadPool::ProcessTask(apr_thread_t*, void* param) {
  auto* task = static_cast<Task*>(param);
  NameThisThreadOnce(kProcessMessageThreadName);
  task->pool->Dispatch(&task->msg);
  delete task;
  return nullptr;
}

void* APR_THREAD_FUNC MessageThreadPool::DisposeTask(apr_thread_t*, void* param) {
  auto* task = static_cast<Task*>(param);
  NameThisThreadOnce(kDisposeThreadName);
  delete task->msg.data;
  delete task;
  return nullptr;
}

}  // namespace network::base
