/*
 * Checks StunClient's parser and encoder on byte buffers in memory, with no socket or timer
 * involved. Message() builds raw messages by hand, so the parse tests don't depend on the encoder.
 * A table of small messages covers what the parser accepts and refuses, and one larger answer
 * checks the decoded values. The last two tests start from StunMessage structs, comparing encoded
 * bytes directly and then sending a full message through EncodeMessage and back through
 * ParseMessage.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "net/transport/StunClient.h"

namespace network::transport {
namespace {

// A message with a zero id and the given attribute bytes; the length field
// counts them unless `length` overrides it.
std::vector<uint8_t> Message(std::initializer_list<uint8_t> attributes, int length = -1) {
  // Type 0x0101 comes first, then two length bytes that stay zero until the body size is known.
  std::vector<uint8_t> bytes = {0x01, 0x01, 0, 0};
  bytes.resize(20, 0);
  bytes.insert(bytes.end(), attributes);
  // The length excludes the 20 header bytes. An override of 8 with 12 attribute bytes yields the
  // mismatch "8 - 32", where 32 is the whole datagram.
  const size_t body = length >= 0 ? static_cast<size_t>(length) : attributes.size();
  // High byte first, as on the wire: a body of 48 bytes is written as 0x00, 0x30.
  bytes[2] = static_cast<uint8_t>(body >> 8);
  bytes[3] = static_cast<uint8_t>(body);
  return bytes;
}

struct ParseCase {
  const char* name;
  std::vector<uint8_t> bytes;
  bool ok;
  const char* diagnostic;  // a part of the diagnostic on failure
};

TEST(StunClient, ParseAcceptsAndRefusesByTheAttributeRules) {
  // Each attribute is a two-byte type, a two-byte length and the value, so {0, 3, 0, 2, 0, 4} is
  // type 3 with a two-byte value. Types from 0x8000 up are optional: 0x8055 is skipped while
  // 0x0030 fails the parse.
  const std::vector<ParseCase> cases = {
      {"header only", Message({}), true, ""},
      {"short datagram", std::vector<uint8_t>(19, 0), false, "Bad message"},
      {"length 8 but 12 bytes", Message({0, 0x21, 0, 0, 0x80, 0x55, 0, 4, 1, 2, 3, 4}, 8), false,
       "Message header length doesn't match message size: 8 - 32"},
      {"mapped address ipv6", Message({0, 1, 0, 8, 0, 2, 0x12, 0x34, 1, 2, 3, 4}), false,
       "ipv6 not supported\nproblem parsing MappedAddress"},
      {"address family 7", Message({0, 4, 0, 8, 0, 7, 0, 1, 1, 2, 3, 4}), false,
       "bad address family: 7\nproblem parsing SourceAddress"},
      {"address of 4 bytes", Message({0, 5, 0, 4, 0, 1, 0, 1}), false, "hdrLen wrong for Address"},
      {"optional unknown skipped", Message({0x80, 0x55, 0, 4, 9, 9, 9, 9}), true, ""},
      {"mandatory unknown fails", Message({0x00, 0x30, 0, 4, 9, 9, 9, 9}), false,
       "problem parsing"},
      {"integrity of 16 bytes",
       Message({0, 8, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), false,
       "MessageIntegrity must be 20 bytes"},
      {"attribute longer than message", Message({0, 1, 0, 12, 0, 1, 0, 1, 1, 2, 3, 4}), false,
       "claims attribute is larger than size of message (attribute type=1)"},
      {"attribute head cut", Message({0, 1}), false, "claims attribute is larger"},
      {"change request of 2", Message({0, 3, 0, 2, 0, 4}), false,
       "hdr length = 2 expecting 4\nIncorrect size for ChangeRequest"},
      {"username not multiple of 4", Message({0, 6, 0, 3, 'a', 'b', 'c'}), false,
       "Bad length string 3"},
      {"error code shorter than its head", Message({0, 9, 0, 2, 0, 0}), false,
       "problem parsing ErrorCode"},
      {"unknown attributes of 6", Message({0, 0x0A, 0, 6, 0, 1, 0, 2, 0, 3}), false,
       "problem parsing UnknownAttribute"},
  };
  for (const ParseCase& c : cases) {
    StunMessage message;
    message.has_change_request = true;  // must be cleared by the parse
    std::string diagnostic;
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the name tells
    // which one broke.
    EXPECT_EQ(StunClient::ParseMessage(c.bytes.data(), c.bytes.size(), &message, &diagnostic), c.ok)
        << c.name;
    EXPECT_NE(diagnostic.find(c.diagnostic), std::string::npos) << c.name << ": " << diagnostic;
    if (c.ok) {
      // No accepted case carries a change request, so a true flag here could only be left over
      // from before the parse. Refused messages are not checked for it.
      EXPECT_FALSE(message.has_change_request) << c.name;
    }
  }
}

TEST(StunClient, ParsesAServerAnswerIntoHostOrder) {
  const std::vector<uint8_t> bytes = Message({
      0,    1,    0, 8, 0,   1,    0x30, 0x39, 127, 0,   0,   1,    // mapped 127.0.0.1:12345
      0,    9,    0, 8, 0,   0,    4,    20,   'g', 'o', 'n', 'e',  // error 420 "gone"
      0x80, 0x22, 0, 8, 'C', 'o',  't',  'u',  'r', 'n', 0,   0,    // server name
      0,    0x0A, 0, 4, 0,   0x30, 0,    0x31,                      // unknown attributes
      0,    0x21, 0, 0,                                             // xor-only
  });
  StunMessage m;
  ASSERT_TRUE(StunClient::ParseMessage(bytes.data(), bytes.size(), &m));
  EXPECT_EQ(m.type, 0x0101);
  ASSERT_TRUE(m.mapped_address.present);
  // 0x30, 0x39 is 48 * 256 + 57 = 12345.
  EXPECT_EQ(m.mapped_address.port, 12345);
  EXPECT_EQ(m.mapped_address.ipv4, 0x7F000001u);
  ASSERT_TRUE(m.error_code.present);
  // The code travels as a class and a number in separate bytes: 4 * 100 + 20 is 420.
  EXPECT_EQ(m.error_code.error_class, 4);
  EXPECT_EQ(m.error_code.number, 20);
  EXPECT_EQ(m.error_code.reason, "gone");
  // The explicit size 8 keeps the two trailing zero bytes, which the parser leaves in the value; a
  // plain literal would compare only six characters.
  EXPECT_EQ(m.server_name.value, std::string("Coturn\0\0", 8));
  EXPECT_EQ(m.unknown_attributes, (std::vector<uint16_t>{0x30, 0x31}));
  // This attribute has length 0, so its presence alone sets the flag.
  EXPECT_TRUE(m.xor_only);
}

TEST(StunClient, BindingRequestIsTheTwentyEightBytesOfAStunPort) {
  const StunMessage request = StunClient::MakeBindingRequest();
  std::vector<uint8_t> out;
  // 20 header bytes, a 4-byte attribute head and a 4-byte value make 28.
  ASSERT_EQ(StunClient::EncodeMessage(request, &out, ""), 28u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), (std::vector<uint8_t>{0, 1, 0, 8}));
  EXPECT_EQ(out[4], 1);
  // The one attribute is a change request, type 3 and length 4, with no flag set.
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 20, out.end()),
            (std::vector<uint8_t>{0, 3, 0, 4, 0, 0, 0, 0}));
  // Two requests never share an id.
  EXPECT_NE(StunClient::MakeBindingRequest().id, request.id);
}

TEST(StunClient, EncodedMessagesParseBackWithEveryAttribute) {
  StunMessage m;
  m.type = 0x0101;
  m.id[0] = 1;
  m.id[15] = 0xEE;
  m.mapped_address = {true, 0, 1, 5000, 0x0A000001};
  m.changed_address = {true, 0, 1, 3479, 0x7F000002};
  m.xor_mapped_address = {true, 0, 1, 0x1234, 0xC0A80001};
  m.has_change_request = true;
  m.change_request = kStunChangeIpFlag | kStunChangePortFlag;
  // Four characters satisfy the parser's rule that a username length be a multiple of 4.
  m.username = {true, "user"};
  m.error_code = {true, 0, 6, 0, "Global"};
  m.has_unknown_attributes = true;
  m.unknown_attributes = {0x0031, 0x0032};
  std::vector<uint8_t> out;
  const size_t size = StunClient::EncodeMessage(m, &out, "secret");
  // The returned size must cover the whole buffer, since the parser compares the header's length
  // with the datagram size.
  ASSERT_EQ(size, out.size());
  StunMessage back;
  std::string diagnostic;
  ASSERT_TRUE(StunClient::ParseMessage(out.data(), out.size(), &back, &diagnostic)) << diagnostic;
  EXPECT_EQ(back.id, m.id);
  EXPECT_EQ(back.mapped_address.ipv4, m.mapped_address.ipv4);
  EXPECT_EQ(back.changed_address.port, 3479);
  EXPECT_EQ(back.xor_mapped_address.port, 0x1234);
  // Both change flags together, 2 and 4.
  EXPECT_EQ(back.change_request, 6u);
  EXPECT_EQ(back.username.value, "user");
  EXPECT_EQ(back.error_code.reason, "Global");
  EXPECT_EQ(back.unknown_attributes, m.unknown_attributes);
  ASSERT_TRUE(back.has_message_integrity);
  EXPECT_EQ(std::string(back.message_integrity.begin(), back.message_integrity.end()),
            "hmac-not-implemented");
}

}  // namespace
}  // namespace network::transport
