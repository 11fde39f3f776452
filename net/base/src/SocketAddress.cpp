/*
 * Converts IPv4 addresses between dotted text and a host-order 32-bit number, held together with a
 * port. Address text that cannot be read is stored as 0.
 */
#include "net/base/SocketAddress.h"

#include <arpa/inet.h>

#include <cstdlib>

namespace network::base {

SocketAddress::SocketAddress(const std::string& ip_text, uint16_t port) : port_(port) {
  if (!StringToIP(ip_text, &ip_)) ip_ = 0;
}

std::string SocketAddress::IPToString(uint32_t ip) {
  // The highest byte comes first: 0x7F000001 gives 127.0.0.1.
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." +
         std::to_string((ip >> 8) & 0xFF) + "." + std::to_string(ip & 0xFF);
}

std::string SocketAddress::IPAsString() const { return IPToString(ip_); }
std::string SocketAddress::PortAsString() const { return std::to_string(port_); }
std::string SocketAddress::ToString() const { return IPAsString() + ":" + PortAsString(); }

bool SocketAddress::FromString(const std::string& text) {
  const auto colon = text.find(':');
  // Only a missing colon fails, and it leaves the object unchanged.
  if (colon == std::string::npos) return false;
  port_ = static_cast<uint16_t>(std::strtoul(text.c_str() + colon + 1, nullptr, 10));
  if (!StringToIP(text.substr(0, colon), &ip_)) ip_ = 0;
  return true;
}

bool SocketAddress::StringToIP(const std::string& text, uint32_t* ip) {
  in_addr addr{};
  if (inet_aton(text.c_str(), &addr) == 0) return false;
  const uint32_t value = ntohl(addr.s_addr);
  // All ones is accepted only in its plain dotted spelling, not in others inet_aton reads, such as
  // 0xffffffff. The output is written only on success.
  if (value == 0xFFFFFFFFu && text != "255.255.255.255") return false;
  *ip = value;
  return true;
}

}  // namespace network::base
