/*
 * Sets the calling thread's name, skipping repeats. Only a view is remembered, so a name's
 * characters must outlive the thread.
 */
#include "ThreadNames.h"

#include "os/Thread.h"

namespace network::base {

void NameThisThreadOnce(std::string_view name) {
  thread_local std::string_view current;
  if (current == name) return;
  current = name;
  os::SetCurrentThreadName(name);
}

}  // namespace network::base
