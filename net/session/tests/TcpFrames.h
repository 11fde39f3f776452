// Frames as the TCP packet filter cuts them: int32 type, int32 total length
// (both little-endian), then the body.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace network::session::testing {

inline std::string Frame(int32_t type, const std::string& body) {
  std::string frame(8, '\0');
  const int32_t length = static_cast<int32_t>(8 + body.size());
  std::memcpy(frame.data(), &type, 4);
  std::memcpy(frame.data() + 4, &length, 4);
  return frame + body;
}

}  // namespace network::session::testing
