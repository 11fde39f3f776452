/*
 * Converts STUN messages between wire bytes and StunMessage, and makes binding requests with
 * random ids. ParseMessage checks the header, then walks the attributes and passes each to
 * ParseAttribute, which stores the ones it knows and flags them as present; EncodeMessage goes the
 * other way and consults those flags. Integers on the wire are big-endian. Parsing stops at the
 * first failure, and each level adds its reason to the optional diagnostic string.
 */
#include "net/transport/StunClient.h"

#include <openssl/rand.h>

#include <cstring>
#include <random>
#include <sstream>

namespace network::transport {
namespace {

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Read32(const uint8_t* p) {
  // Widening to uint32_t before the shift matters: a byte of 0x80 or more shifted left by 24 as a
  // signed int would reach the sign bit.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
void Put16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v >> 16));
  Put16(out, static_cast<uint16_t>(v));
}

// Collects the reasons of a failed parse; only built when asked for.
class Diagnostic {
 public:
  // out may be null, which turns reporting off; otherwise the string must outlive this object.
  explicit Diagnostic(std::string* out) : out_(out) {}
  // Returning false lets a caller report and fail in one statement. Text already in the string is
  // kept and each reason starts a new line, so inner reasons come before outer ones.
  template <typename... T>
  bool Fail(const T&... parts) {
    if (out_) {
      std::ostringstream line;
      (line << ... << parts);
      if (!out_->empty()) out_->push_back('\n');
      out_->append(line.str());
    }
    return false;
  }

 private:
  std::string* out_;
};

const char* AttributeName(uint16_t type) {
  switch (type) {
    case kStunMappedAddress:
      return "MappedAddress";
    case kStunResponseAddress:
      return "ResponseAddress";
    case kStunChangeRequest:
      return "ChangeRequest";
    case kStunSourceAddress:
      return "SourceAddress";
    case kStunChangedAddress:
      return "ChangedAddress";
    case kStunUsername:
      return "Username";
    case kStunPassword:
      return "Password";
    case kStunMessageIntegrity:
      return "MessageIntegrity";
    case kStunErrorCode:
      return "ErrorCode";
    case kStunUnknownAttributes:
      return "UnknownAttribute";
    case kStunReflectedFrom:
      return "ReflectedFrom";
    case kStunXorMappedAddress:
      return "XorMappedAddress";
    case kStunServerName:
      return "ServerName";
    case kStunSecondaryAddress:
      return "secondaryAddress";
    default:
      return "unknown";
  }
}

// The 8 bytes are a pad byte, the family, two bytes of port and four of IPv4 address. present is
// set only after all checks pass, while pad and family are stored before the family is checked.
bool ParseAddress(const uint8_t* p, uint16_t length, StunAddress* out, Diagnostic& diag) {
  if (length != 8) return diag.Fail("hdrLen wrong for Address");
  out->pad = p[0];
  out->family = p[1];
  if (out->family == 2) return diag.Fail("ipv6 not supported");
  // The int conversion makes the stream print a number; a uint8_t would come out as a character.
  if (out->family != 1) return diag.Fail("bad address family: ", int{out->family});
  out->port = Read16(p + 2);
  out->ipv4 = Read32(p + 4);
  out->present = true;
  return true;
}

bool ParseText(const uint8_t* p, uint16_t length, StunText* out, Diagnostic& diag) {
  // Together with the next check this makes 252 bytes the longest accepted text. Zero length is
  // accepted and gives an empty value marked present.
  if (length > 255) return diag.Fail("String is too large");
  if (length % 4 != 0) return diag.Fail("Bad length string ", length);
  out->value.assign(reinterpret_cast<const char*>(p), length);
  out->present = true;
  return true;
}

bool ParseAttribute(uint16_t type, const uint8_t* p, uint16_t length, StunMessage* m,
                    Diagnostic& diag) {
  switch (type) {
    case kStunMappedAddress:
      return ParseAddress(p, length, &m->mapped_address, diag);
    case kStunResponseAddress:
      return ParseAddress(p, length, &m->response_address, diag);
    case kStunSourceAddress:
      return ParseAddress(p, length, &m->source_address, diag);
    case kStunChangedAddress:
      return ParseAddress(p, length, &m->changed_address, diag);
    case kStunReflectedFrom:
      return ParseAddress(p, length, &m->reflected_from, diag);
    case kStunXorMappedAddress:
      return ParseAddress(p, length, &m->xor_mapped_address, diag);
    case kStunSecondaryAddress:
      return ParseAddress(p, length, &m->secondary_address, diag);
    case kStunChangeRequest:
      if (length != 4) {
        diag.Fail("hdr length = ", length, " expecting ", 4);
        return diag.Fail("Incorrect size for ChangeRequest");
      }
      m->change_request = Read32(p);
      m->has_change_request = true;
      return true;
    case kStunUsername:
      return ParseText(p, length, &m->username, diag);
    case kStunPassword:
      return ParseText(p, length, &m->password, diag);
    case kStunServerName:
      return ParseText(p, length, &m->server_name, diag);
    case kStunMessageIntegrity:
      if (length != 20) return diag.Fail("MessageIntegrity must be 20 bytes");
      std::memcpy(m->message_integrity.data(), p, 20);
      m->has_message_integrity = true;
      return true;
    case kStunErrorCode:
      if (length > 261) return diag.Fail("head on Error too large");
      // Pad, class and number come before the reason: a shorter attribute
      // has no room for them.
      if (length < 4) return diag.Fail("Error code attribute too short: ", length);
      m->error_code.pad = Read16(p);
      m->error_code.error_class = p[2];
      m->error_code.number = p[3];
      // The reason takes whatever follows the first four bytes, from 0 to 257 bytes.
      m->error_code.reason.assign(reinterpret_cast<const char*>(p + 4), length - 4);
      m->error_code.present = true;
      return true;
    case kStunUnknownAttributes:
      // Each type takes two bytes, so the accepted lengths 0, 4, 8, 12 and 16 give an even number
      // of types, at most eight.
      if (length % 4 != 0 || length > 16) return diag.Fail("Bad length for UnknownAttributes");
      // If the attribute occurs twice, the later list replaces the earlier one.
      m->unknown_attributes.clear();
      for (uint16_t i = 0; i + 1 < length; i += 2) m->unknown_attributes.push_back(Read16(p + i));
      m->has_unknown_attributes = true;
      return true;
    case kStunXorOnly:
      m->xor_only = true;
      return true;
    default:
      // Listed types are matched first, so this skips only types the switch does not name; a
      // listed type with a bad value still fails whatever its number.
      if (type >= 0x8000) return true;  // optional: skipped
      return diag.Fail("Unknown attribute: ", type);
  }
}

void PutAddress(std::vector<uint8_t>* out, uint16_t type, const StunAddress& a) {
  if (!a.present) return;
  Put16(out, type);
  Put16(out, 8);
  out->push_back(a.pad);
  // The family is written as 1 whatever a.family holds. A whole address attribute takes 4 + 8 = 12
  // bytes.
  out->push_back(1);
  Put16(out, a.port);
  Put32(out, a.ipv4);
}

void PutText(std::vector<uint8_t>* out, uint16_t type, const StunText& t) {
  if (!t.present) return;
  Put16(out, type);
  // The value is written without padding, so its size must be a multiple of 4 and at most 252 for
  // ParseText to accept it again.
  Put16(out, static_cast<uint16_t>(t.value.size()));
  out->insert(out->end(), t.value.begin(), t.value.end());
}

}  // namespace

// message is reset first and filled as attributes are read, so after a false result it may hold
// part of the input. A bare header with no attributes is accepted.
bool StunClient::ParseMessage(const uint8_t* bytes, size_t length, StunMessage* message,
                              std::string* diagnostic) {
  *message = StunMessage{};
  Diagnostic diag(diagnostic);
  if (length < kStunHeaderSize) return diag.Fail("Bad message");
  message->type = Read16(bytes);
  message->length = Read16(bytes + 2);
  std::memcpy(message->id.data(), bytes + 4, 16);
  // length counts the whole message while the header field leaves out the header: a single address
  // attribute gives 32 bytes and a field of 12.
  if (message->length != length - kStunHeaderSize)
    return diag.Fail("Message header length doesn't match message size: ", message->length, " - ",
                     length);
  size_t offset = kStunHeaderSize;
  while (offset < length) {
    const size_t remaining = length - offset;
    if (remaining < 4) return diag.Fail("claims attribute is larger than size of message");
    const uint16_t type = Read16(bytes + offset);
    const uint16_t attribute_length = Read16(bytes + offset + 2);
    // Checked before the value is touched, so ParseAttribute can rely on having attribute_length
    // readable bytes at its pointer.
    if (remaining < size_t{attribute_length} + 4)
      return diag.Fail("claims attribute is larger than size of message ", "(attribute type=", type,
                       ")");
    if (!ParseAttribute(type, bytes + offset + 4, attribute_length, message, diag))
      return diag.Fail("problem parsing ", AttributeName(type));
    offset += 4 + attribute_length;  // no padding is skipped
  }
  return true;
}

size_t StunClient::EncodeMessage(const StunMessage& m, std::vector<uint8_t>* out,
                                 const std::string& password) {
  out->clear();
  Put16(out, m.type);
  Put16(out, 0);  // filled in at the end
  out->insert(out->end(), m.id.begin(), m.id.end());
  PutAddress(out, kStunMappedAddress, m.mapped_address);
  PutAddress(out, kStunResponseAddress, m.response_address);
  if (m.has_change_request) {
    Put16(out, kStunChangeRequest);
    Put16(out, 4);
    Put32(out, m.change_request);
  }
  PutAddress(out, kStunSourceAddress, m.source_address);
  PutAddress(out, kStunChangedAddress, m.changed_address);
  PutText(out, kStunUsername, m.username);
  PutText(out, kStunPassword, m.password);
  if (m.error_code.present) {
    Put16(out, kStunErrorCode);
    Put16(out, static_cast<uint16_t>(4 + m.error_code.reason.size()));
    Put16(out, m.error_code.pad);
    out->push_back(m.error_code.error_class);
    out->push_back(m.error_code.number);
    out->insert(out->end(), m.error_code.reason.begin(), m.error_code.reason.end());
  }
  if (m.has_unknown_attributes) {
    Put16(out, kStunUnknownAttributes);
    // ParseAttribute accepts only an even number of types, at most eight: three would give 6
    // bytes, which it refuses.
    Put16(out, static_cast<uint16_t>(2 * m.unknown_attributes.size()));
    for (uint16_t type : m.unknown_attributes) Put16(out, type);
  }
  PutAddress(out, kStunReflectedFrom, m.reflected_from);
  PutAddress(out, kStunXorMappedAddress, m.xor_mapped_address);
  PutText(out, kStunServerName, m.server_name);
  PutAddress(out, kStunSecondaryAddress, m.secondary_address);
  if (!password.empty()) {
    static constexpr char kPlaceholder[] = "hmac-not-implemented";
    Put16(out, kStunMessageIntegrity);
    Put16(out, 20);
    out->insert(out->end(), kPlaceholder, kPlaceholder + 20);
  }
  // The length is known only once all attributes are written, and it must fit in 16 bits. A
  // message with just a change request is 28 bytes, so body is 8 and is stored as 00 08.
  const uint16_t body = static_cast<uint16_t>(out->size() - kStunHeaderSize);
  (*out)[2] = static_cast<uint8_t>(body >> 8);
  (*out)[3] = static_cast<uint8_t>(body);
  return out->size();
}

uint32_t StunClient::Random() {
  uint32_t value = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
    // The generator is always seeded on Linux; this only guards a broken
    // OpenSSL setup.
    std::random_device device;
    value = device();
  }
  return value;
}

StunMessage StunClient::MakeBindingRequest() {
  StunMessage request;
  request.type = kStunBindingRequest;
  for (int word = 0; word < 4; ++word) {
    const uint32_t value = Random();
    // The low byte of each word goes first, and four words fill all 16 id bytes.
    for (int b = 0; b < 4; ++b) request.id[word * 4 + b] = static_cast<uint8_t>(value >> (8 * b));
  }
  // This overwrites one random byte, leaving 15 to tell requests apart.
  request.id[0] = 1;
  request.has_change_request = true;
  // A zero value is still sent, because EncodeMessage tests has_change_request and not the value.
  request.change_request = 0;
  return request;
}

}  // namespace network::transport
