// One thread for the whole process, asleep while nothing is handed over;
// it frees what is left when the process ends.
#include "web/ReleaseLater.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace web::detail {
namespace {

class Releaser {
 public:
  Releaser() : thread_([this] { Run(); }) {}
  ~Releaser() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void Push(std::shared_ptr<void> held) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      queue_.push_back(std::move(held));
    }
    wake_.notify_all();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopped with nothing left
      std::shared_ptr<void> held = std::move(queue_.front());
      queue_.pop_front();
      hold.unlock();
      held.reset();
      hold.lock();
    }
  }

  std::mutex lock_;  // guards queue_ and stop_
  std::condition_variable wake_;
  std::deque<std::shared_ptr<void>> queue_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

void ReleaseOnItsThread(std::shared_ptr<void> held) {
  static Releaser releaser;
  releaser.Push(std::move(held));
}

}  // namespace web::detail
