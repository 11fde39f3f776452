// An IPv4 address and port, the address value of the whole network layer.
#pragma once

#include <cstdint>
#include <string>

namespace network::base {

class SocketAddress {
 public:
  SocketAddress() = default;
  SocketAddress(uint32_t ip, uint16_t port) : ip_(ip), port_(port) {}
  // An address text that does not parse gives ip 0.
  SocketAddress(const std::string& ip_text, uint16_t port);

  // Host byte order: the first octet is the top byte.
  uint32_t ip() const { return ip_; }
  uint16_t port() const { return port_; }
  void SetIP(uint32_t ip) { ip_ = ip; }
  void SetPort(uint16_t port) { port_ = port; }

  std::string IPAsString() const;    // "10.0.0.1"
  std::string PortAsString() const;  // "8080"
  std::string ToString() const;      // "10.0.0.1:8080"
  // "a.b.c.d:port": false without ":"; the port is the number after the
  // first ":" (kept in 16 bits), the ip 0 when the part before does not parse.
  bool FromString(const std::string& text);

  // Dotted IPv4 text (also the short forms the platform's parser accepts);
  // all ones only for the exact text "255.255.255.255". On failure `ip` is
  // left untouched.
  static bool StringToIP(const std::string& text, uint32_t* ip);
  static std::string IPToString(uint32_t ip);

  bool operator==(const SocketAddress& other) const = default;
  bool operator<(const SocketAddress& other) const {
    return ip_ != other.ip_ ? ip_ < other.ip_ : port_ < other.port_;
  }

 private:
  uint32_t ip_ = 0;
  uint16_t port_ = 0;
};

}  // namespace network::base
