/*
 * Passes jobs between threads in order of arrival, with one lock guarding both the queue and the
 * wake counter.
 */
#include "chat/ContactJobs.h"

void ContactJobQueue::Push(ContactJob job) {
  {
    os::PlainMutexLock hold(lock_);
    jobs_.push_back(std::move(job));
  }
  changed_.notify_one();
}

bool ContactJobQueue::Take(ContactJob* job, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  os::PlainMutexLock hold(lock_);
  // A Wake during the wait changes the counter, so an empty-handed Take returns false then and not
  // at the deadline.
  const uint64_t wakes = wakes_;
  while (jobs_.empty() && wakes == wakes_) {
    if (!hold.WaitUntil(changed_, deadline)) break;
  }
  if (jobs_.empty()) return false;
  *job = std::move(jobs_.front());
  jobs_.pop_front();
  return true;
}

size_t ContactJobQueue::Size() {
  os::PlainMutexLock hold(lock_);
  return jobs_.size();
}

void ContactJobQueue::Clear() {
  std::deque<ContactJob> dropped;
  {
    os::PlainMutexLock hold(lock_);
    // Swapped out so that the jobs' payloads are freed after the lock is released.
    dropped.swap(jobs_);
  }
}

void ContactJobQueue::Wake() {
  {
    os::PlainMutexLock hold(lock_);
    ++wakes_;
  }
  changed_.notify_all();
}
