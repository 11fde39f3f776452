// One worker thread that runs queued tasks in order of arrival: the transfer
// and callback pools of the avatar and file transfers.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace network::session {

class SerialTaskQueue {
 public:
  // `thread_name` names the worker for the debugger.
  explicit SerialTaskQueue(std::string thread_name);
  // Runs the tasks still queued, then stops the worker.
  ~SerialTaskQueue();
  SerialTaskQueue(const SerialTaskQueue&) = delete;
  SerialTaskQueue& operator=(const SerialTaskQueue&) = delete;

  // False once the queue is stopping (the task is not run).
  bool Push(std::function<void()> task);
  // Waits until every task queued so far has run. Not from the worker.
  void Drain();
  // True on the worker thread.
  bool OnWorker() const { return std::this_thread::get_id() == worker_.get_id(); }

 private:
  void Run();

  const std::string thread_name_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> tasks_;
  bool running_task_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace network::session
