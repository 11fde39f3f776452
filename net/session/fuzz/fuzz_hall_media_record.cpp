// Received hall media records: the payload found must lie inside the
// datagram, and an addressed record is delivered only to its addressee.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "network/session/MediaSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace network::session;
  if (size < 2) return 0;
  uint16_t own;
  std::memcpy(&own, data, sizeof own);
  // An exact-size copy, so that any read past the datagram is caught.
  std::vector<char> datagram(data + 2, data + size);
  const int len = static_cast<int>(datagram.size());
  const hall::MediaPayload found =
      hall::LocateMediaPayload(datagram.empty() ? nullptr : datagram.data(), len, own);
  if (!found.deliver) return 0;
  if (found.offset < 10 || found.length <= 0 || found.offset + found.length != len) std::abort();
  int32_t type;
  std::memcpy(&type, datagram.data(), sizeof type);
  if (type == hall::kAddressedMedia && found.channel != own) std::abort();
  // Touch every payload byte.
  volatile char sum = 0;
  for (int i = 0; i < found.length; ++i) sum = static_cast<char>(sum + datagram[found.offset + i]);
  return 0;
}
