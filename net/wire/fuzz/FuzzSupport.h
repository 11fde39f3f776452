// Shared by the fuzz targets: quiet protobuf logs and feeding in pieces.
#pragma once

#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "network/session/PacketFilter.h"

namespace wirefuzz {

inline void QuietProtobuf() {
  static const bool quiet = [] {
    google::protobuf::SetLogHandler(nullptr);
    return true;
  }();
  (void)quiet;
}

inline void Check(bool condition) {
  if (!condition) std::abort();
}

// The first byte chooses the piece size, so that one input also exercises
// reassembly at many boundaries.
inline void FeedInPieces(network::session::IPacketFilter& filter, const uint8_t* data,
                         size_t size) {
  if (size == 0) return;
  const size_t piece = 1 + data[0] % 64;
  ++data;
  --size;
  while (size > 0) {
    const size_t n = piece < size ? piece : size;
    filter.Feed(reinterpret_cast<const char*>(data), static_cast<int>(n));
    Check(filter.HeldCount() >= 0 && filter.HeldCount() < network::session::kFrameBufferSize);
    data += n;
    size -= n;
  }
}

}  // namespace wirefuzz
