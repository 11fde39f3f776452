// Skin files as a user or a downloaded theme may hand them over.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "skin/SkinFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const auto windows =
      LibUIDK::ParseSkin(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  // Either layouts or a reason, never both or neither.
  if (windows.has_value() == !error.empty()) std::abort();
  if (windows) {
    for (const auto& window : *windows) {
      for (const auto& control : window.controls) {
        if (window.FindControl(control.id) == nullptr) std::abort();
      }
    }
  }
  return 0;
}
