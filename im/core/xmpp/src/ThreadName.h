// Names the calling thread for debuggers and logs.
#pragma once

#include <string>

namespace gloox {
inline namespace quorvane {
void NameCurrentThread(const std::string& name);
}
}  // namespace gloox
