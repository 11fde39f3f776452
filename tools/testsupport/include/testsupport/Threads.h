// The threads of the test process, as /proc lists them.
#pragma once

#include <cstddef>

namespace testsupport {

size_t ThreadCount();

// Waits up to five seconds for the thread count to fall to `limit` and
// returns the count then. A joined thread can stay listed in /proc for a
// moment after its join (the join returns when the thread has cleared its
// id, before the kernel lets the task go), so counts taken right after a stop
// may be one or two high under load; a leak never settles.
size_t SettledThreadCount(size_t limit);

}  // namespace testsupport
