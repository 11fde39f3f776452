/*
 * Parks a calling thread until another thread settles its request; one mutex guards the map and
 * the fields of its waiters. Open has to run before the request is sent, or a fast answer finds no
 * entry and is dropped. Complete and Fail store a result and wake the sleepers, and Wait removes
 * the entry.
 */
#include "RequestTable.h"

#include <chrono>

#include "im/ResultCodes.h"

namespace im::contacts {

struct RequestTable::Waiter {
  std::string id;
  Reader reader;
  bool done = false;
  int result = 0;
};

std::shared_ptr<RequestTable::Waiter> RequestTable::Open(const std::string& id, Reader reader) {
  auto waiter = std::make_shared<Waiter>();
  waiter->id = id;
  waiter->reader = std::move(reader);
  std::lock_guard<std::mutex> lock(mutex_);
  open_[id] = waiter;
  return waiter;
}

int RequestTable::Wait(const std::shared_ptr<Waiter>& waiter, int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A negative time counts as zero. The predicate is tested even then, so a request already
  // completed still yields its result.
  const bool done = answered_.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                                       [&] { return waiter->done; });
  // Erased under the same lock, so no reader can write into the caller's destination once Wait has
  // returned.
  open_.erase(waiter->id);
  return done ? waiter->result : kResultTimeout;
}

bool RequestTable::Complete(const std::string& id, const gloox::Tag* answer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = open_.find(id);
    if (found == open_.end() || found->second->done) return false;
    Waiter& waiter = *found->second;
    waiter.result = waiter.reader ? waiter.reader(answer) : 0;
    waiter.done = true;
  }
  answered_.notify_all();
  return true;
}

bool RequestTable::Fail(const std::string& id, int result) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = open_.find(id);
    if (found == open_.end() || found->second->done) return false;
    found->second->result = result;
    found->second->done = true;
  }
  answered_.notify_all();
  return true;
}

}  // namespace im::contacts
