// The "AlmightyThread" task pool and the pending count of task owners.
#include "imcore/TaskPool.h"

#include <chrono>
#include <exception>
#include <typeinfo>

#include "imcore/Helpers.h"
#include "imcore/Logging.h"

namespace im {

// ---------------------------------------------------------------------------
// HasATFunction

HasATFunction::HasATFunction() = default;

HasATFunction::~HasATFunction() { WaitForPendingTasks(); }

int HasATFunction::PendingTasks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_;
}

void HasATFunction::WaitForPendingTasks() {
  std::unique_lock<std::mutex> lock(mutex_);
  alive_ = false;
  idle_.wait(lock, [this] { return pending_ == 0; });
}

bool HasATFunction::TryAddPending() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!alive_) return false;
  ++pending_;
  return true;
}

void HasATFunction::RemovePending() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Notified under the lock: the waiting destructor may free this object as
  // soon as it sees 0, so nothing of it is touched after the unlock.
  if (--pending_ == 0) idle_.notify_all();
}

// ---------------------------------------------------------------------------
// AlmightyThreadPool

namespace {

std::mutex& InstanceMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

AlmightyThreadPool* g_pool = nullptr;

}  // namespace

AlmightyThreadPool* AlmightyThreadPool::Instance() {
  std::lock_guard<std::mutex> lock(InstanceMutex());
  if (g_pool == nullptr) g_pool = new AlmightyThreadPool;
  return g_pool;
}

void AlmightyThreadPool::DeleteInstance() {
  AlmightyThreadPool* pool = nullptr;
  {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    pool = g_pool;
    g_pool = nullptr;
  }
  if (pool != nullptr) {
    pool->Stop();
    delete pool;
  }
}

AlmightyThreadPool::AlmightyThreadPool() {
  workers_.reserve(kWorkers);
  for (int i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { WorkerLoop(); });
}

AlmightyThreadPool::~AlmightyThreadPool() { Stop(); }

bool AlmightyThreadPool::Enqueue(std::unique_ptr<TaskBase> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return false;  // the task is dropped here, releasing its owner
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void AlmightyThreadPool::Stop() {
  std::deque<std::unique_ptr<TaskBase>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ && workers_.empty()) return;
    running_ = false;
  }
  wake_.notify_all();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(queue_);
  }
  if (!dropped.empty()) {
    LOG4CPLUS_WARN_FMT(logging::LoggerConfig::GetLogger("AlmightyThreadPool"),
                       "Stop() dropped %zu queued tasks", dropped.size());
  }
  // Deleting the dropped tasks releases their owners' pending counts.
}

bool AlmightyThreadPool::IsRunning() {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

void AlmightyThreadPool::WorkerLoop() {
  SetThreadName(kCurrentThread, "AlmightyThread");
  log4cplus::Logger logger = logging::LoggerConfig::GetLogger("AlmightyThreadPool");
  for (;;) {
    std::unique_ptr<TaskBase> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The time-out only bounds how long an idle worker sleeps between looks.
      wake_.wait_for(lock, std::chrono::milliseconds(kIdleWaitMs),
                     [this] { return !running_ || !queue_.empty(); });
      if (!running_) return;
      if (queue_.empty()) continue;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // A task that throws is logged; the worker lives on and the task's owner
    // is released by the task itself.
    try {
      task->Run();
    } catch (const std::exception& e) {
      LOG4CPLUS_ERROR_FMT(logger, "task %s threw %s: %s", typeid(*task).name(), typeid(e).name(),
                          e.what());
    } catch (...) {
      LOG4CPLUS_ERROR_FMT(logger, "task %s threw a non-standard exception", typeid(*task).name());
    }
    task.reset();
  }
}

}  // namespace im
