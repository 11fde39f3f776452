#include "shell/AprSync.h"

#include <apr_general.h>

#include <mutex>
#include <new>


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

RwGate::RwGate(uint32_t exclusiveWaitMs) : exclusiveWaitMs_(exclusiveWaitMs) {}

RwGate::~RwGate() = default;

bool RwGate::EnterShared() { return lock_.LockShared(); }

void RwGate::LeaveShared() { lock_.UnlockShared(); }

bool RwGate::EnterExclusive() { return lock_.Lock(os::kInfinite, exclusiveWaitMs_); }

void RwGate::LeaveExclusive() { lock_.Unlock(); }

int RwGate::state() const {
  if (lock_.IsWriteLocked()) return kExclusive;
  return lock_.ReaderCount() > 0 ? kShared : kFree;
}

std::size_t RwGate::SharedHolderCount() { return static_cast<std::size_t>(lock_.ReaderCount()); }
