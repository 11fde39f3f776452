#include "shell/AprSync.h"

#include <apr_general.h>

#include <algorithm>
#include <mutex>
#include <new>

#include "os/Thread.h"

namespace {

apr_pool_t* NewPool(apr_pool_t* parent) {
  apr_pool_t* pool = nullptr;
  if (apr_pool_create(&pool, parent) != APR_SUCCESS) throw std::bad_alloc();
  return pool;
}

apr_thread_mutex_t* NewNestedMutex(apr_pool_t* pool) {
  apr_thread_mutex_t* mutex = nullptr;
  if (apr_thread_mutex_create(&mutex, APR_THREAD_MUTEX_NESTED, pool) != APR_SUCCESS) {
    throw std::bad_alloc();
  }
  return mutex;
}

}  // namespace

void EnsureAprInitialized() {
  static std::once_flag once;
  std::call_once(once, [] { apr_initialize(); });
}

AprMutex::AprMutex() {
  EnsureAprInitialized();
  pool_ = NewPool(nullptr);
  try {
    mutex_ = NewNestedMutex(pool_);
  } catch (...) {
    apr_pool_destroy(pool_);
    throw;
  }
}

AprMutex::~AprMutex() {
  apr_thread_mutex_destroy(mutex_);
  apr_pool_destroy(pool_);
}

void AprMutex::Lock() { apr_thread_mutex_lock(mutex_); }

void AprMutex::Unlock() { apr_thread_mutex_unlock(mutex_); }

std::shared_ptr<os::Event> LazyEvent::Get() {
  std::lock_guard lock(mutex_);
  if (!event_) event_ = std::make_shared<os::Event>(manualReset_, initiallySignalled_);
  return event_;
}

bool LazyEvent::Set() {
  Get()->Set();
  return true;
}

void LazyEvent::Reset() { Get()->Reset(); }

bool LazyEvent::Wait(uint32_t timeoutMs) { return Get()->Wait(timeoutMs); }

void LazyEvent::Close() {
  std::lock_guard lock(mutex_);
  event_.reset();
}

bool LazyEvent::IsCreated() {
  std::lock_guard lock(mutex_);
  return event_ != nullptr;
}

RwGate::RwGate(uint32_t exclusiveWaitMs) : exclusiveWaitMs_(exclusiveWaitMs) {
  EnsureAprInitialized();
  pool_ = NewPool(nullptr);
  try {
    exclusive_ = NewNestedMutex(NewPool(pool_));
    list_ = NewNestedMutex(NewPool(pool_));
  } catch (...) {
    apr_pool_destroy(pool_);
    throw;
  }
}

RwGate::~RwGate() {
  // The mutexes live in sub-pools of the pool and go with it.
  apr_pool_destroy(pool_);
}

bool RwGate::EnterShared() {
  apr_thread_mutex_lock(exclusive_);
  apr_thread_mutex_lock(list_);
  sharedHolders_.push_back(os::CurrentThreadId());
  state_.store(kShared);
  apr_thread_mutex_unlock(list_);
  apr_thread_mutex_unlock(exclusive_);
  return true;
}

void RwGate::LeaveShared() {
  apr_thread_mutex_lock(list_);
  auto found = std::find(sharedHolders_.begin(), sharedHolders_.end(), os::CurrentThreadId());
  if (found != sharedHolders_.end()) sharedHolders_.erase(found);
  if (sharedHolders_.empty()) {
    state_.store(kFree);
    released_.Set();
  }
  apr_thread_mutex_unlock(list_);
}

bool RwGate::EnterExclusive() {
  apr_thread_mutex_lock(exclusive_);
  while (state_.load() == kShared) {
    if (!released_.Wait(exclusiveWaitMs_)) {
      apr_thread_mutex_unlock(exclusive_);
      return false;
    }
  }
  ++exclusiveCount_;
  exclusiveOwner_.store(os::CurrentThreadId());
  state_.store(kExclusive);
  return true;
}

void RwGate::LeaveExclusive() {
  if (--exclusiveCount_ == 0) {
    exclusiveOwner_.store(0);
    state_.store(kFree);
  }
  apr_thread_mutex_unlock(exclusive_);
}

std::size_t RwGate::SharedHolderCount() {
  apr_thread_mutex_lock(list_);
  std::size_t count = sharedHolders_.size();
  apr_thread_mutex_unlock(list_);
  return count;
}
