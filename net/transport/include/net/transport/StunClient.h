// The STUN message codec (RFC 3489, IPv4 only) of the STUN ports: encodes
// binding requests and parses the server's answers. Reentrant; Random is
// safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace network::transport {

enum StunAttributeType : uint16_t {
  kStunMappedAddress = 0x0001,
  kStunResponseAddress = 0x0002,
  kStunChangeRequest = 0x0003,
  kStunSourceAddress = 0x0004,
  kStunChangedAddress = 0x0005,
  kStunUsername = 0x0006,
  kStunPassword = 0x0007,
  kStunMessageIntegrity = 0x0008,
  kStunErrorCode = 0x0009,
  kStunUnknownAttributes = 0x000A,
  kStunReflectedFrom = 0x000B,
  kStunXorOnly = 0x0021,
  kStunXorMappedAddress = 0x8020,
  kStunServerName = 0x8022,
  kStunSecondaryAddress = 0x8050,
};

constexpr uint16_t kStunBindingRequest = 0x0001;
constexpr uint32_t kStunChangeIpFlag = 0x04;
constexpr uint32_t kStunChangePortFlag = 0x02;
constexpr size_t kStunHeaderSize = 20;

struct StunAddress {
  bool present = false;
  uint8_t pad = 0;
  uint8_t family = 0;
  uint16_t port = 0;  // host order
  uint32_t ipv4 = 0;  // host order
};

struct StunText {
  bool present = false;
  std::string value;  // at most 255 bytes
};

struct StunError {
  bool present = false;
  uint16_t pad = 0;
  uint8_t error_class = 0;
  uint8_t number = 0;
  std::string reason;  // at most 257 bytes
};

struct StunMessage {
  uint16_t type = 0;
  uint16_t length = 0;
  std::array<uint8_t, 16> id{};

  StunAddress mapped_address, response_address, source_address, changed_address, reflected_from,
      xor_mapped_address, secondary_address;
  bool has_change_request = false;
  uint32_t change_request = 0;
  StunText username, password, server_name;
  bool has_message_integrity = false;
  std::array<uint8_t, 20> message_integrity{};
  StunError error_code;
  bool has_unknown_attributes = false;
  std::vector<uint16_t> unknown_attributes;  // at most 4
  bool xor_only = false;
};

class StunClient {
 public:
  // False for a datagram that is not a valid STUN message; `message` is
  // cleared first. Every length is checked against the datagram before a
  // byte is read. Why it failed goes to `diagnostic` when given.
  static bool ParseMessage(const uint8_t* bytes, size_t length, StunMessage* message,
                           std::string* diagnostic = nullptr);
  // Writes the message and answers its length. A non-empty password appends
  // a MESSAGE-INTEGRITY attribute holding a fixed placeholder: no peer of
  // this system checks it.
  static size_t EncodeMessage(const StunMessage& message, std::vector<uint8_t>* buffer,
                              const std::string& password);
  // One 32-bit value from the system's cryptographic generator, so that
  // transaction ids cannot be guessed by whoever sees earlier ones.
  static uint32_t Random();
  // The binding request of a STUN port: a fresh unpredictable id whose first
  // byte is 1, and CHANGE-REQUEST 0.
  static StunMessage MakeBindingRequest();
};

}  // namespace network::transport
