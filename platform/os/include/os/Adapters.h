// The machine's network interfaces with their IPv4 addresses.
#pragma once

#include <string>
#include <vector>

namespace os {

struct NetworkAdapter {
  std::string name;
  std::string ipv4;     // dotted quad; empty for an interface without IPv4
  std::string netmask;  // dotted quad; empty with ipv4
  bool up;
  bool loopback;
};

// One entry per IPv4 address of each interface, and one entry with empty
// addresses for an interface that has none. Empty when the list cannot be read.
std::vector<NetworkAdapter> ListAdapters();

}  // namespace os
