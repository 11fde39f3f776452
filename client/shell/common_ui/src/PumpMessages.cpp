#include "shell/PumpMessages.h"

#include <chrono>

#include "ui/Message.h"

namespace {

// The program polls its flags every 5 ms while it pumps; waiting on the
// queue for that long (rather than sleeping) answers new messages at once.
constexpr std::chrono::milliseconds kPollInterval{5};

template <class Read>
void Pump(Read read) {
  ui::MSG msg;
  while (read() != 0) {
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
      ui::TranslateMessage(&msg);
      ui::DispatchMessage(&msg);
    }
    if (read() == 0) break;
    ui::WaitMessageFor(kPollInterval);
  }
}

}  // namespace

void PumpMessagesWhile(const std::atomic<int32_t>* flag) {
  if (!flag) return;
  Pump([flag] { return flag->load(); });
}

void PumpMessagesWhile(const volatile int32_t* flag) {
  if (!flag) return;
  Pump([flag] { return __atomic_load_n(flag, __ATOMIC_ACQUIRE); });
}
