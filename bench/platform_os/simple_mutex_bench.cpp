// SimpleMutex and the os::RWLock under it beside std::shared_mutex: read
// lock/unlock, uncontended and with 8 reader threads, plus the write side for
// reference.
#include <benchmark/benchmark.h>

#include <shared_mutex>

#include "os/RWLock.h"
#include "shell/SimpleMutex.h"

namespace {

// Each benchmark takes and releases one lock per iteration, with a touch of g_value in between so
// the guarded section is not empty. The locks and the value are global, so the eight threads of a
// read run all meet on the same lock object. The write benchmarks run on one thread and so show
// the uncontended cost.
SimpleMutex g_simple;
os::RWLock g_os;
std::shared_mutex g_shared;
int g_value = 0;

void BM_SimpleMutexRead(benchmark::State& state) {
  for (auto _ : state) {
    g_simple.LockShared();
    benchmark::DoNotOptimize(g_value);
    // The same Unlock ends both shared and exclusive holds of SimpleMutex, unlike the other two
    // locks.
    g_simple.Unlock();
  }
}

void BM_OsRWLockRead(benchmark::State& state) {
  for (auto _ : state) {
    g_os.LockShared();
    benchmark::DoNotOptimize(g_value);
    g_os.UnlockShared();
  }
}

void BM_SharedMutexRead(benchmark::State& state) {
  for (auto _ : state) {
    g_shared.lock_shared();
    benchmark::DoNotOptimize(g_value);
    g_shared.unlock_shared();
  }
}

void BM_SimpleMutexWrite(benchmark::State& state) {
  for (auto _ : state) {
    g_simple.Lock();
    benchmark::DoNotOptimize(++g_value);
    g_simple.Unlock();
  }
}

void BM_SharedMutexWrite(benchmark::State& state) {
  for (auto _ : state) {
    g_shared.lock();
    benchmark::DoNotOptimize(++g_value);
    g_shared.unlock();
  }
}

}  // namespace

BENCHMARK(BM_SimpleMutexRead)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_OsRWLockRead)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_SharedMutexRead)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_SimpleMutexWrite)->Threads(1);
BENCHMARK(BM_SharedMutexWrite)->Threads(1);
