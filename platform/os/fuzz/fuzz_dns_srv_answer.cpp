// The DNS SRV answer parser on whatever a name server (or anyone who can
// answer in its place) might send.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "os/DnsSrv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the message is caught.
  std::vector<uint8_t> message(data, data + size);
  const auto records =
      os::ParseSrvAnswer(message.empty() ? nullptr : message.data(), message.size());
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].target.empty() || records[i].target == ".") std::abort();
    if (i > 0 && records[i - 1].priority > records[i].priority) std::abort();
  }
  return 0;
}
