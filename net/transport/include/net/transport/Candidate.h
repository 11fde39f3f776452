// An address where a peer can be reached, as channels, sessions and the P2P
// layer pass it around.
#pragma once

#include <cstdint>

#include "net/base/SocketAddress.h"

namespace network::transport {

// Port kinds: which kind of port produced a candidate.
enum PortKind : int32_t {
  kPortNone = 0,
  kPortUdp = 1,    // host address of the port's socket
  kPortStun = 2,   // public address seen by the STUN server
  kPortUpnp = 3,   // external address mapped on the home gateway
  kPortRelay = 5,  // address allocated on the relay server
};

constexpr int32_t kProtocolUdp = 1;

struct Candidate {
  network::base::SocketAddress address;
  int32_t protocol = kProtocolUdp;
  int32_t kind = kPortNone;
  bool operator==(const Candidate& other) const = default;
};

}  // namespace network::transport
