/*
 * Tests the UDP address codec by encoding records into frames, parsing the frame body with
 * protobuf to see the fields on the wire, and decoding the frame back into a record. The helpers
 * Encode and Decode also check what the codec does with its output arguments on refusal, so each
 * test that goes through them covers this too. Further cases feed hand-built bodies and damaged
 * datagrams to the decoder.
 */
#include <gtest/gtest.h>

#include <string>

#include "UDPAddrReqProtobuf.pb.h"
#include "WireTestSupport.h"
#include "network/session/AddressCodec.h"

namespace network::session {
namespace {

using com::quorvane::uc::protobuf::UDPPackets;

std::string Encode(UDPAddressCodec& codec, const void* record) {
  // Starts at -1 so that the 0 expected after a refusal must have been written by the codec.
  int length = -1;
  char* data = nullptr;
  if (!EncodeUDPAddressRequest(&codec, record, &length, &data)) {
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0);
    return {};
  }
  std::string frame(data, length);
  delete[] data;
  return frame;
}

// Decodes a datagram; the record bytes, or nullopt when refused.
std::optional<std::string> Decode(UDPAddressCodec& codec, const std::string& datagram) {
  // The codec replaces the pointer and length it is given. Working on a copy lets the checks below
  // tell an untouched input from a new record: a refusal leaves both as they were, and a success
  // returns a separate array to be freed with delete[].
  std::string input = datagram;
  char* data = input.data();
  int length = static_cast<int>(input.size());
  if (!DecodeUDPAddressResponse(&codec, &data, &length)) {
    EXPECT_EQ(data, input.data());
    EXPECT_EQ(length, static_cast<int>(input.size()));
    return std::nullopt;
  }
  EXPECT_NE(data, input.data());
  std::string record(data, length);
  delete[] data;
  return record;
}

template <typename Record>
Record As(const std::string& bytes) {
  EXPECT_EQ(bytes.size(), sizeof(Record));
  Record r{};
  // The size check above does not stop the test, so the copy is limited to the bytes there are and
  // the rest of r stays zero.
  std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
  return r;
}

TEST(AddressCodecTest, RequestWidensItsFieldsAndComesBack) {
  UDPAddressCodec codec;
  // The values have their top bits set to show how they widen: the time stamp -2 must arrive as
  // 0xFFFFFFFE (4294967294), not as a negative 64-bit number.
  const _UDPRequestPacket request{NetUDP_Request_MeetServer, 0xF0000001u, 0x123456789ALL, 0xFFFF,
                                  -2};
  const std::string frame = Encode(codec, &request);
  UDPPackets body;
  ASSERT_TRUE(body.ParseFromString(wiretest::BodyOf(frame)));
  EXPECT_EQ(body.netudprequest().sessionid(), 0xF0000001LL);
  EXPECT_EQ(body.netudprequest().meetid(), 0x123456789ALL);
  EXPECT_EQ(body.netudprequest().channelid(), 0xFFFF);
  EXPECT_EQ(body.netudprequest().timestamp(), 0xFFFFFFFELL);

  const auto record = Decode(codec, frame);
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, std::string(reinterpret_cast<const char*>(&request), sizeof request));
}

TEST(AddressCodecTest, DoubleAddressReplyGivesBothPortsInOrder) {
  UDPAddressCodec codec;
  _MediaAddressPacket reply{};
  reply.netType = NetUDP_Double_Address;
  reply.sessionID = 42;
  reply.channel = 7;
  reply.listenIp = 0x0100007F;
  reply.port[0] = 5000;
  reply.port[1] = 5001;
  reply.timeStamp = 0xFFFFFFF0u;  // the request's tick count, echoed for the round-trip time
  const std::string frame = Encode(codec, &reply);
  UDPPackets body;
  // Parsing partially and then asking IsInitialized separates a body that cannot be read from one
  // that lacks required fields.
  ASSERT_TRUE(body.ParsePartialFromString(wiretest::BodyOf(frame)));
  EXPECT_TRUE(body.IsInitialized());
  EXPECT_EQ(body.netmediaudpresponse().timestamp(), 0xFFFFFFF0LL);

  const auto record = Decode(codec, frame);
  ASSERT_TRUE(record);
  ASSERT_EQ(record->size(), 28u);
  // Read at fixed offsets, not through the struct, so a change of the record's layout fails here
  // even if encoder and decoder still agree.
  EXPECT_EQ(wb::Load<uint16_t>(record->data(), 14), 5000);
  EXPECT_EQ(wb::Load<uint16_t>(record->data(), 16), 5001);
  EXPECT_EQ(wb::Load<uint32_t>(record->data(), 24), 0xFFFFFFF0u);
  EXPECT_EQ(*record, std::string(reinterpret_cast<const char*>(&reply), sizeof reply));
}

TEST(AddressCodecTest, ThreePortsKeepTheFirstTwoAndOnePortLeavesTheSecondZero) {
  UDPAddressCodec codec;
  UDPPackets body;
  body.set_nettype(com::quorvane::uc::protobuf::UDPPackets_NetType_NetUDP_Double_Address);
  auto* media = body.mutable_netmediaudpresponse();
  for (int port : {10, 20, 30}) media->add_port(port);
  auto record = Decode(codec, wiretest::Frame("UDPPackets", body));
  ASSERT_TRUE(record);
  const auto three = As<_MediaAddressPacket>(*record);
  // The braces make a copy, so EXPECT_EQ binds its reference to a plain uint16_t and not to the
  // record's own field.
  EXPECT_EQ(uint16_t{three.port[0]}, 10);
  EXPECT_EQ(uint16_t{three.port[1]}, 20);

  media->clear_port();
  // 70000 - 65536 leaves 4464 as the port. The ports of the first half are cleared before, so the
  // expected zero in the second slot cannot come from them.
  media->add_port(70000);  // lower 16 bits
  record = Decode(codec, wiretest::Frame("UDPPackets", body));
  ASSERT_TRUE(record);
  const auto one = As<_MediaAddressPacket>(*record);
  EXPECT_EQ(uint16_t{one.port[0]}, 70000 & 0xFFFF);
  EXPECT_EQ(uint16_t{one.port[1]}, 0);
}

TEST(AddressCodecTest, SingleAddressReplyRoundTrips) {
  UDPAddressCodec codec;
  _NonRealAddressPacket reply{};
  reply.netType = NetUDP_Single_Address;
  reply.sessionID = 0xFFFFFFFFu;
  reply.ip = 0xC0A80001u;
  reply.port = 443;
  reply.timeStamp = 0x89ABCDEFu;  // echoed: the session's round-trip time
  const auto record = Decode(codec, Encode(codec, &reply));
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, std::string(reinterpret_cast<const char*>(&reply), sizeof reply));
}

TEST(AddressCodecTest, OtherKindsCarryOnlyTheirNetType) {
  UDPAddressCodec codec;
  const _UDPHeadPacket goodbye{NetUDP_GoodBye};
  const std::string frame = Encode(codec, &goodbye);
  // 08 is the tag of field 1 as a varint, and A2 9C 01 is its value: 34 + 28 * 128 + 1 * 16384 =
  // 20002. Nothing else may follow.
  EXPECT_EQ(wiretest::Hex(wiretest::BodyOf(frame)), "08 A2 9C 01");
  const auto record = Decode(codec, frame);
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, std::string(reinterpret_cast<const char*>(&goodbye), 4));

  const _UDPHeadPacket none{0};
  // A net type of 0 is refused just like a null record; Encode returns an empty string for both.
  EXPECT_EQ(Encode(codec, &none), "");
  EXPECT_EQ(Encode(codec, nullptr), "");
}

TEST(AddressCodecTest, UndeclaredNetTypeStillTravelsAsItsNumber) {
  UDPAddressCodec codec;
  const _UDPHeadPacket odd{19999};
  const std::string frame = Encode(codec, &odd);
  UDPPackets body;
  ASSERT_TRUE(body.ParsePartialFromString(wiretest::BodyOf(frame)));
  // The parser keeps an undeclared enum number among the unknown fields, so the field counts as
  // unset and its getter returns the default, while 19999 is still there to be read.
  EXPECT_FALSE(body.has_nettype());
  EXPECT_EQ(body.nettype(), 20001);  // the enum's first value
  EXPECT_EQ(body.GetReflection()->GetUnknownFields(body).field(0).varint(), 19999u);
}

// A datagram shorter than the frame its lengths announce is refused before
// anything is read beyond it.
TEST(AddressCodecTest, ShortOrBadDatagramsAreRefusedUntouched) {
  UDPAddressCodec codec;
  _MediaAddressPacket reply{};
  reply.netType = NetUDP_Double_Address;
  const std::string frame = Encode(codec, &reply);
  // Tries every non-empty proper prefix of a good frame. Decode also checks that pointer and
  // length are unchanged after each refusal.
  for (size_t cut = 1; cut < frame.size(); ++cut) {
    EXPECT_FALSE(Decode(codec, frame.substr(0, cut))) << cut;
  }
  EXPECT_FALSE(Decode(codec, wiretest::Bytes({0, 1, 8})));
  // Lengths far beyond the data: 30000 announced with 40 bytes following, and below it a varint of
  // FF FF FF FF 0F, which is 4294967295 and would be negative as a 32-bit int.
  EXPECT_FALSE(Decode(codec, wiretest::Varint(30000) + std::string(40, 'x')));
  EXPECT_FALSE(Decode(codec, wiretest::Bytes({1, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})));
  std::string empty;
  char* data = nullptr;
  int length = 0;
  EXPECT_FALSE(DecodeUDPAddressResponse(&codec, &data, &length));
}

}  // namespace
}  // namespace network::session
