/*
 * Runs pushed tasks one at a time on a single worker thread, with one mutex guarding the queue and
 * both flags. A push wakes the worker through one condition variable, and the worker reports an
 * empty queue through the other, on which draining waits.
 */
#include "SerialTaskQueue.h"

#include "os/Thread.h"

namespace network::session {

SerialTaskQueue::SerialTaskQueue(std::string thread_name)
    : thread_name_(std::move(thread_name)), worker_([this] { Run(); }) {}

SerialTaskQueue::~SerialTaskQueue() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

bool SerialTaskQueue::Push(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (stopping_) return false;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void SerialTaskQueue::Drain() {
  std::unique_lock<std::mutex> lock(lock_);
  idle_.wait(lock, [this] { return tasks_.empty() && !running_task_; });
}

void SerialTaskQueue::Run() {
  os::SetCurrentThreadName(thread_name_);
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) break;  // stopping, and everything queued has run
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    running_task_ = true;
    lock.unlock();
    // Runs without the lock, so a task may itself push further tasks.
    task();
    // The closure is destroyed before the queue can count as idle, so whatever it captured is gone
    // when Drain returns.
    task = nullptr;
    lock.lock();
    running_task_ = false;
    if (tasks_.empty()) idle_.notify_all();
  }
  idle_.notify_all();
}

}  // namespace network::session
