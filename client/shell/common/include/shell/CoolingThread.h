// CoolingThread: the record through which the program starts and stops its
// own worker threads.
//
// The worker procedure sets `running` to 1 as its first step and back to 0 as
// its last; owners start a worker only while `running` is 0 and stop it with
// a stop flag of their own, waiting for `running` to drop
// (PumpMessagesWhile(&record.running) on a window's thread).
//
// End() (also run by the destructor) waits for the worker thread to finish,
// so no worker outlives the record; an owner declares the record after the
// members its worker uses, or calls End() first in its own destructor. Call it after the worker was
// told to stop (or has finished), and never while holding something the worker needs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "os/Sync.h"

// A worker procedure: one pointer parameter (as a rule the owning object),
// result 0.
using CoolingThreadProc = unsigned (*)(void* parameter);

class CoolingThread {
 public:
  CoolingThread() = default;
  ~CoolingThread() { End(); }
  CoolingThread(const CoolingThread&) = delete;
  CoolingThread& operator=(const CoolingThread&) = delete;

  // Ends a previous worker of the record, then starts `procedure(parameter)`
  // on a new thread; the worker's first instruction runs only after the
  // record is complete. 1 on success, 0 when no thread could be started.
  int Begin(CoolingThreadProc procedure, void* parameter);
  // Signals the stop event, waits for the worker to finish, releases the
  // thread and the event and sets running to 0. Returns 1. Called on the
  // worker itself it cannot wait and only lets the thread go.
  int End();

  // Manual-reset event signalled by End; nullptr while no worker was begun.
  os::Event* StopEvent() { return stopEvent_.get(); }
  bool IsRunning() const { return running.load() != 0; }

  // 1 while the worker runs: written by the worker procedure itself.
  std::atomic<int32_t> running{0};

 private:
  std::thread thread_;
  std::unique_ptr<os::Event> stopEvent_;
};

// Names a thread for debuggers and logs: `threadId` (uint32_t)-1 names the
// calling thread (full name kept for logs, the kernel's name cut to 15 bytes).
void SetThreadNameForDebugger(const char* name, uint32_t threadId = static_cast<uint32_t>(-1));
