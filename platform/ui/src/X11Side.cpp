/*
 * Lets a thread sleep on an X connection and an eventfd together, and keeps one program-wide time
 * of the latest user input. The loop asks stopped() only after a wake, so the condition has to
 * hold before WakeX11Reader is called.
 */
#include "X11Side.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace ui::detail {

xcb_screen_t* ScreenOf(xcb_connection_t* conn, int screenNumber) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  return it.rem ? it.data : nullptr;
}

void ReadX11Events(xcb_connection_t* conn, int wake, const std::function<bool()>& stopped,
                   const std::function<void(xcb_generic_event_t*)>& handle) {
  const int fd = xcb_get_file_descriptor(conn);
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      uint64_t value = 0;
      [[maybe_unused]] const ssize_t n = read(wake, &value, sizeof value);
      if (stopped()) return;
    }
    // Drained until empty, since poll sees only the socket and not events xcb already holds in its
    // queue.
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) {
      handle(event);
      std::free(event);
    }
    if (xcb_connection_has_error(conn)) return;
  }
}

void WakeX11Reader(int wake) {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake, &one, sizeof one);
}

namespace {
std::atomic<uint32_t> gLastUserTime{0};
}  // namespace

void NoteUserTime(uint32_t serverTime) {
  // A failed exchange reloads seen, so the test runs again on the newer value. Across the wrap,
  // 0x10 after 0xFFFFFFF0 differs by 32 and is taken.
  uint32_t seen = gLastUserTime.load();
  // Server time wraps after 49 days: later is a difference under half the range.
  while ((seen == 0 || static_cast<int32_t>(serverTime - seen) > 0) &&
         !gLastUserTime.compare_exchange_weak(seen, serverTime)) {
  }
}

uint32_t LastUserTime() { return gLastUserTime.load(); }

}  // namespace ui::detail
