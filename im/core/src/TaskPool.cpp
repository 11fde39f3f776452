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

int HasATFunction::PendingTasks() const { return pending_.load(std::memory_order_acquire); }

void HasATFunction::WaitForPendingTasks() {
  std::unique_lock<std::mutex> lock(mutex_);
  alive_ = false;
  idle_.wait(lock, [this] { return pending_.load() == 0; });
}

bool HasATFunction::TryAddPending() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!alive_) return false;
  pending_.fetch_add(1);
  return true;
}

void HasATFunction::RemovePending() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Notified under the lock: the waiting destructor may free this object as
  // soon as it sees 0, so nothing of it is touched after the unlock.
  if (pending_.fetch_sub(1) == 1) idle_.notify_all();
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
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return false;  // the task is dropped here, releasing its owner
    queue_.push_back(std::move(task));
    queued_.store(queue_.size(), std::memory_order_release);
    // A worker that is not waiting looks at the queue under this lock before
    // it waits again, and a spinning worker takes one task; so a wake-up call
    // is needed only when some worker waits and the queue holds more tasks
    // than there are spinning workers.
    wake =
        idle_ > 0 && queue_.size() > static_cast<size_t>(spinning_.load(std::memory_order_acquire));
  }
  if (wake) wake_.notify_one();
  return true;
}

void AlmightyThreadPool::Stop() {
  std::deque<std::unique_ptr<TaskBase>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ && workers_.empty()) return;
    running_ = false;
    stopping_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(queue_);
    queued_.store(0, std::memory_order_release);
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

bool AlmightyThreadPool::SpinForWork() {
  spinning_.fetch_add(1, std::memory_order_acq_rel);
  struct Leave {
    std::atomic<int>& count;
    ~Leave() { count.fetch_sub(1, std::memory_order_acq_rel); }
  } leave{spinning_};
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicroseconds);
  for (unsigned round = 0;; ++round) {
    if (queued_.load(std::memory_order_acquire) > 0) return true;
    if ((round & 63) == 63) {
      if (stopping_.load(std::memory_order_acquire)) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
  }
}

void AlmightyThreadPool::WorkerLoop() {
  SetThreadName(kCurrentThread, "AlmightyThread");
  log4cplus::Logger logger = logging::LoggerConfig::GetLogger("AlmightyThreadPool");
  bool spin = false;  // spin only after a task: an idle pool just sleeps
  for (;;) {
    if (spin) SpinForWork();
    std::unique_ptr<TaskBase> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The time-out only bounds how long an idle worker sleeps between looks.
      if (running_ && queue_.empty()) {
        ++idle_;
        wake_.wait_for(lock, std::chrono::milliseconds(kIdleWaitMs),
                       [this] { return !running_ || !queue_.empty(); });
        --idle_;
      }
      if (!running_) return;
      if (queue_.empty()) {
        spin = false;
        continue;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
      queued_.store(queue_.size(), std::memory_order_release);
    }
    spin = true;
    // A task that throws is logged; the worker lives on and the task's owner
    // is released by the task itself.
    const TaskBase& running = *task;
    try {
      task->Run();
    } catch (const std::exception& e) {
      LOG4CPLUS_ERROR_FMT(logger, "task %s threw %s: %s", typeid(running).name(), typeid(e).name(),
                          e.what());
    } catch (...) {
      LOG4CPLUS_ERROR_FMT(logger, "task %s threw a non-standard exception", typeid(running).name());
    }
    task.reset();
  }
}

}  // namespace im
