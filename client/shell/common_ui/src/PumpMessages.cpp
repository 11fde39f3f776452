#include "shell/PumpMessages.h"

#include <chrono>

#include "ui/Message.h"

namespace {

// The program polls its flags every 5 ms while it pumps; waiting on the
// queue for that long (rather than sleeping) answers new messages at once.
constexpr std::chrono::milliseconds kPollInterval{5};

// A WM_QUIT taken from the queue meanwhile is the thread's message loop's,
// not this wait's: it is put back once the wait is over, so the loop still
// ends (a worker that fails a login posts it right after a job this wait
// runs in).
template <class Read>
void Pump(Read read) {
  ui::MSG msg;
  bool quit = false;
  ui::WPARAM exitCode = 0;
  while (read() != 0) {
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
      if (msg.message == ui::WM_QUIT) {
        quit = true;
        exitCode = msg.wParam;
        continue;
      }
      ui::TranslateMessage(&msg);
      ui::DispatchMessage(&msg);
    }
    if (read() == 0) break;
    ui::WaitMessageFor(kPollInterval);
  }
  if (quit) ui::PostQuitMessage(static_cast<int>(exitCode));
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
