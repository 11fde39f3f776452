// Waiting on a GUI thread without freezing its windows.
#pragma once

#include <atomic>
#include <cstdint>

// Dispatches every message of the calling thread's queue (through
// TranslateMessage and DispatchMessage), then waits up to 5 ms for more,
// until *flag is 0. A flag that is already 0 returns at once without
// dispatching. No time limit. Sent messages, timers and work posted to the
// thread keep running while it waits.
void PumpMessagesWhile(const std::atomic<int32_t>* flag);
void PumpMessagesWhile(const volatile int32_t* flag);
