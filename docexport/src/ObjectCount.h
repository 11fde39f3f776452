// Live objects of the library, for DllCanUnloadNow.
#pragma once

#include <atomic>

namespace docexport {

std::atomic<int>& LiveObjects();

}  // namespace docexport
