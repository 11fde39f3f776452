/*
 * Builds the adapter list from one getifaddrs snapshot in two passes. The first adds an entry for
 * every IPv4 address, so an interface with two addresses appears twice. The second adds interfaces
 * that have none, with empty address and mask. A failed getifaddrs gives an empty list.
 */
#include "os/Adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

namespace os {
namespace {

std::string Dotted(const sockaddr* address) {
  if (address == nullptr || address->sa_family != AF_INET) return {};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  return text;
}

}  // namespace

std::vector<NetworkAdapter> ListAdapters() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::vector<NetworkAdapter> adapters;
  std::vector<std::string> withAddress;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    adapters.push_back({entry->ifa_name, Dotted(entry->ifa_addr), Dotted(entry->ifa_netmask),
                        (entry->ifa_flags & IFF_UP) != 0, (entry->ifa_flags & IFF_LOOPBACK) != 0});
    withAddress.push_back(entry->ifa_name);
  }
  // Interfaces without an IPv4 address, once each.
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    std::string name = entry->ifa_name;
    if (std::find(withAddress.begin(), withAddress.end(), name) != withAddress.end()) continue;
    // Recording the name here keeps the list to one entry when the same interface comes again, say
    // for its link-layer and its IPv6 address.
    withAddress.push_back(name);
    adapters.push_back(
        {name, {}, {}, (entry->ifa_flags & IFF_UP) != 0, (entry->ifa_flags & IFF_LOOPBACK) != 0});
  }
  freeifaddrs(list);
  return adapters;
}

}  // namespace os
