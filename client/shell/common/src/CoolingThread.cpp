#include "shell/CoolingThread.h"

#include <system_error>

#include "os/Thread.h"

int CoolingThread::Begin(CoolingThreadProc procedure, void* parameter) {
  End();
  stopEvent_ = std::make_unique<os::Event>(true, false);
  // The thread starts held at this gate and is let go once the record is
  // complete, as a thread created suspended and resumed.
  auto started = std::make_shared<os::Event>(true, false);
  try {
    thread_ = std::thread([started, procedure, parameter] {
      started->Wait(os::kInfinite);
      procedure(parameter);
    });
  } catch (const std::system_error&) {
    stopEvent_.reset();
    return 0;
  }
  started->Set();
  return 1;
}

int CoolingThread::End() {
  if (stopEvent_) stopEvent_->Set();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  stopEvent_.reset();
  running.store(0);
  return 1;
}

void SetThreadNameForDebugger(const char* name, uint32_t threadId) {
  if (name == nullptr) return;
  if (threadId == static_cast<uint32_t>(-1)) {
    os::SetCurrentThreadName(name);
  } else {
    os::SetThreadNameById(threadId, name);
  }
}
