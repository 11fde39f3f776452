/*
 * Passes the name on to the os layer's thread naming.
 */
#include "ThreadName.h"

#include "os/Thread.h"

namespace gloox {
inline namespace quorvane {

void NameCurrentThread(const std::string& name) { os::SetCurrentThreadName(name); }

}  // namespace quorvane
}  // namespace gloox
