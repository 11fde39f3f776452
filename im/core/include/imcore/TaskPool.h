// The "AlmightyThread" pool: four worker threads that run small queued tasks,
// so that events are delivered off the XMPP parse thread and the network
// threads.
//
//   class MeetingComponent : public im::HasATFunction {
//    public:
//     ~MeetingComponent() { WaitForPendingTasks(); ... }
//     void OnMemberLeft(meeting::MID mid, im::UID uid);
//   };
//   im::AlmightyThreadPool::Instance()->Post(component, &MeetingComponent::OnMemberLeft,
//                                            mid, uid);
//
// A task binds an owner, one of the owner's member operations and copies of
// its arguments. Tasks start in queue order, up to four at once, so two tasks
// of one owner may run concurrently and finish out of order: owners lock
// their own state in the operations that tasks call.
//
// Owners derive from HasATFunction, which counts the owner's tasks that are
// queued or running. An owner calls WaitForPendingTasks() first thing in its
// destructor: from then on posts for it queue nothing, and the call returns
// once every task already posted has run. An owner must not be destroyed by
// one of its own tasks (it would wait for that very task).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace im {

class AlmightyThreadPool;

// Base of every object that posts tasks for itself.
class HasATFunction {
 public:
  HasATFunction();
  // Waits until none of this owner's tasks is pending.
  virtual ~HasATFunction();
  HasATFunction(const HasATFunction&) = delete;
  HasATFunction& operator=(const HasATFunction&) = delete;

  // Tasks queued or running for this owner.
  int PendingTasks() const;

 protected:
  // Refuses further posts for this owner and waits until its pending tasks
  // have run. Safe to call more than once.
  void WaitForPendingTasks();

 private:
  template <class Owner, class Method, class... Params>
  friend class TaskClass;
  friend class AlmightyThreadPool;

  // Counts one more pending task unless the owner is being destroyed. The
  // check and the count happen under one lock, so a post that races the
  // destructor either counts (and the destructor waits for it) or is refused.
  bool TryAddPending();
  void RemovePending();

  // The count changes only under the mutex (so that the alive check and the
  // count are one step); it is atomic so that PendingTasks reads it freely.
  std::mutex mutex_;
  std::condition_variable idle_;
  std::atomic<int> pending_{0};
  bool alive_ = true;
};

// A queued unit of work. The pool owns a queued task and deletes it after Run.
class TaskBase {
 public:
  virtual ~TaskBase() = default;
  virtual int Run() = 0;
};

template <class... T>
using TaskParam1 = std::tuple<T...>;
template <class... T>
using TaskParam2 = std::tuple<T...>;
template <class... T>
using TaskParam3 = std::tuple<T...>;
template <class... T>
using TaskParam4 = std::tuple<T...>;
template <class... T>
using TaskParam5 = std::tuple<T...>;

// A member operation of `Owner` with copies of its arguments. Counted as
// pending for the owner from the post until it has run or was discarded.
template <class Owner, class Method, class... Params>
class TaskClass final : public TaskBase {
 public:
  template <class... Args>
  TaskClass(Owner* owner, HasATFunction* base, Method method, Args&&... args)
      : owner_(owner), base_(base), method_(method), params_(std::forward<Args>(args)...) {}

  ~TaskClass() override {
    // A counted task that never ran (dropped by Stop) still releases its
    // owner, whose destructor may be waiting for it.
    if (counted_) base_->RemovePending();
  }

  // False when the owner is being destroyed: the task must not be queued.
  bool Admit() {
    counted_ = base_->TryAddPending();
    return counted_;
  }

  int Run() override {
    // The count is lowered when the call ends, also by an exception.
    struct Release {
      TaskClass* task;
      ~Release() {
        task->counted_ = false;
        task->base_->RemovePending();
      }
    } release{this};
    std::apply([this](Params&... params) { std::invoke(method_, owner_, params...); }, params_);
    return 0;
  }

 private:
  Owner* owner_;
  HasATFunction* base_;
  Method method_;
  std::tuple<Params...> params_;
  bool counted_ = false;
};

// The process-wide pool.
class AlmightyThreadPool {
 public:
  static constexpr int kWorkers = 4;
  static constexpr int kIdleWaitMs = 1000;
  // A worker that runs out of tasks watches the queue this long before it
  // sleeps, so that a burst of posts needs no wake-up call.
  static constexpr int kSpinMicroseconds = 50;

  // The pool, created and started on first use, and again after it was
  // destroyed.
  static AlmightyThreadPool* Instance();
  // Stops and destroys the pool (the library's DeleteInstance, after the
  // root object and its managers are gone). Tasks still queued are dropped.
  static void DeleteInstance();

  // Queues `(owner->*method)(args...)`. Any thread. False when the owner is
  // being destroyed (nothing is queued then) or the pool was stopped.
  template <class Owner, class Class, class R, class... MethodParams, class... Args>
  bool Post(Owner* owner, R (Class::*method)(MethodParams...), Args&&... args) {
    static_assert(std::is_base_of_v<HasATFunction, Owner>, "task owners derive from HasATFunction");
    static_assert(std::is_base_of_v<Class, Owner>, "the operation is one of the owner's");
    static_assert(sizeof...(MethodParams) == sizeof...(Args), "one argument per parameter");
    using Task = TaskClass<Class, R (Class::*)(MethodParams...), std::decay_t<MethodParams>...>;
    auto task = std::make_unique<Task>(owner, owner, method, std::forward<Args>(args)...);
    if (!task->Admit()) return false;
    return Enqueue(std::move(task));
  }

  // Ends the workers: a running task is finished first; queued tasks are
  // dropped without running. Called once, before the pool is destroyed.
  void Stop();
  // False from the start of Stop.
  bool IsRunning();

  ~AlmightyThreadPool();
  AlmightyThreadPool(const AlmightyThreadPool&) = delete;
  AlmightyThreadPool& operator=(const AlmightyThreadPool&) = delete;

 private:
  AlmightyThreadPool();
  bool Enqueue(std::unique_ptr<TaskBase> task);
  void WorkerLoop();
  // Watches for a queued task (or the stop) for up to kSpinMicroseconds.
  bool SpinForWork();

  std::mutex mutex_;  // guards running_, idle_ and queue_
  std::condition_variable wake_;
  bool running_ = true;
  int idle_ = 0;                       // workers waiting for a task: a post wakes one only then
  std::atomic<size_t> queued_{0};      // queue_.size(), readable without the lock
  std::atomic<bool> stopping_{false};  // !running_, readable without the lock
  std::atomic<int> spinning_{0};       // workers in SpinForWork
  std::deque<std::unique_ptr<TaskBase>> queue_;
  std::vector<std::thread> workers_;
};

}  // namespace im
