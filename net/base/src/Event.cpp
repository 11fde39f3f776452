#include "net/base/Event.h"

#include <cstdint>

namespace network::base {

// os::Event notifies while holding its lock, so a waiter that sees the event
// set cannot go on to destroy it while this call still uses it.
bool Event::Set() {
  event_.Set();
  return true;
}

bool Event::Reset() {
  event_.Reset();
  return true;
}

bool Event::Wait(int milliseconds) {
  return event_.Wait(milliseconds < 0 ? os::kInfinite : static_cast<uint32_t>(milliseconds));
}

}  // namespace network::base
