// The control service's answer reader on whatever comes back over its
// connection: it may find an address or not, and must never crash or leak.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ControlServiceQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > im::ControlServiceQuery::kMaxAnswerBytes) return 0;  // refused before parsing
  const std::string answer(reinterpret_cast<const char*>(data), size);
  std::string ip = "unset";
  int port = -1;
  im::ControlServiceQuery::ParseAnswer(answer, ip, port);
  if (ip != "unset") {
    if (ip.empty() || ip.size() > 253) std::abort();
    for (char c : ip) {
      const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                           (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == ':';
      if (!allowed) std::abort();
    }
  }
  if (port != -1 && (port < 1 || port > 65535)) std::abort();
  return 0;
}
