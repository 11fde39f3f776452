// The generated messages behave as the wire expects: field numbers, wire
// types, defaults, unknown enum values and initialisation.
#include <gtest/gtest.h>

#include "ChatProtobuf.pb.h"
#include "HeadProtobuf.pb.h"
#include "UDPAddrReqProtobuf.pb.h"
#include "WBProtobuf.pb.h"
#include "WireTestSupport.h"
#include "network/session/WireSchemas.h"

namespace {

using namespace com::quorvane::uc::protobuf;
using wiretest::Hex;

TEST(SchemaTest, RegistrationChecksTheRuntimeAndNamesEverySchema) {
  // protoc builds these names from the schema file name, writing the dot as _2e, so renaming a
  // schema file changes the call.
  protobuf_AddDesc_UDPAddrReqProtobuf_2eproto();
  protobuf_AddDesc_HeadProtobuf_2eproto();
  protobuf_AddDesc_ChatProtobuf_2eproto();
  protobuf_AddDesc_WBProtobuf_2eproto();
  EXPECT_EQ(UDPPackets::descriptor()->file()->name(), "UDPAddrReqProtobuf.proto");
  EXPECT_EQ(ProtoBufProtocol::HeadPackets::descriptor()->full_name(),
            "ProtoBufProtocol.HeadPackets");
  EXPECT_EQ(ChatPackets::descriptor()->full_name(), "com.quorvane.uc.protobuf.ChatPackets");
  EXPECT_EQ(WBPackets::descriptor()->full_name(), "com.quorvane.uc.protobuf.WBPackets");
  // These totals change when a nested message or enum is added to or removed from the schema, and
  // must be updated with it.
  EXPECT_EQ(WBPackets::descriptor()->nested_type_count(), 30);
  EXPECT_EQ(WBPackets::descriptor()->enum_type_count(), 3);
}

TEST(SchemaTest, KeepAliveIsFourBytes) {
  WBPackets ping;
  ping.set_nettype(90001);
  EXPECT_EQ(Hex(ping.SerializeAsString()), "08 91 BF 05");
}

TEST(SchemaTest, FieldsFrom16OnTakeTwoByteTags) {
  WBPackets fonts;
  fonts.set_nettype(60001);
  fonts.mutable_changefonts();
  // A tag is the field number times 8 plus the wire type. Field 16 with a length gives 130, which
  // no longer fits in seven bits and becomes 82 01; the final 00 is the empty message's length.
  // Partial serialisation leaves out the check for required fields.
  EXPECT_EQ(Hex(fonts.SerializePartialAsString()), "08 E1 D4 03 82 01 00");
  WBPackets valid;
  valid.set_nettype(30001);
  valid.mutable_nonrealconfervalid();
  // Field 29 gives 29 * 8 + 2 = 234, written as EA 01.
  EXPECT_EQ(Hex(valid.SerializePartialAsString()), "08 B1 EA 01 EA 01 00");
}

TEST(SchemaTest, HeadDefaultsAreNotWrittenUntilSet) {
  WBPackets_WhiteBoardPacketHead head;
  // A getter returns the default of an unset field, so reading a value does not show that it was
  // sent; the empty serialisation proves it was not.
  EXPECT_EQ(head.nettype(), 30001);
  EXPECT_EQ(head.wbpackettype(), 50);
  EXPECT_EQ(head.SerializePartialAsString(), "");
  head.set_wbpackettype(WBPackets_DrawDataType_DRAW_PEN);
  // Tag 10 is field 2 as a varint, and hex 36 is 54, the value of DRAW_PEN.
  EXPECT_EQ(Hex(head.SerializePartialAsString()), "10 36");
}

TEST(SchemaTest, UndeclaredOperationSurvivesAsAnUnknownField) {
  const std::string bytes = wiretest::Bytes({0x08, 0xE1, 0xD4, 0x03, 0x10, 86});
  WBPackets_WhiteBoardPacketHead head;
  ASSERT_TRUE(head.ParseFromString(bytes));
  EXPECT_FALSE(head.has_wbpackettype());
  // The parser puts the undeclared value 86 among the unknown fields, which are written after the
  // known ones. The bytes match because that field also came last in the input.
  EXPECT_EQ(head.SerializeAsString(), bytes);
}

TEST(SchemaTest, PlainInt32NetTypeTakesAnyValueButTheEnumFieldDoesNot) {
  WBPackets any;
  ASSERT_TRUE(any.ParseFromString(wiretest::Bytes({0x08, 0xB9, 0x60})));  // 12345
  EXPECT_EQ(any.nettype(), 12345);
  WBPackets_NonRealConferValid valid;
  // The same number is not a declared value of this enum, so it is set aside as unknown and the
  // field counts as absent.
  valid.ParsePartialFromString(wiretest::Bytes({0x08, 0xB9, 0x60}));
  EXPECT_FALSE(valid.has_nettype());
  EXPECT_FALSE(valid.IsInitialized());
}

TEST(SchemaTest, RequiredFieldsDecideInitialisation) {
  WBPackets_DrawLine line;
  line.set_width(1);
  // Setting a field to zero still counts as present in this schema style, so only argb is missing
  // at the next check.
  line.set_style(0);
  EXPECT_FALSE(line.IsInitialized());
  line.set_argb(0xFF000000u);
  EXPECT_TRUE(line.IsInitialized());  // an empty pts list is fine

  WBPackets packet;
  packet.set_nettype(60001);
  auto* base = packet.mutable_drawbase();
  base->set_version(2);
  base->set_wbtype(75);
  base->set_ishistory(0);
  base->mutable_uuidpacket()->set_data("x");
  base->mutable_uuiduserid()->set_data("y");
  // Merely touching the submessage makes it present, and then its own required Data field counts
  // too. The check descends from the packet through drawBase, so one gap at the bottom makes the
  // whole packet incomplete.
  base->mutable_uuidview();  // present without Data
  EXPECT_FALSE(packet.IsInitialized());
  base->mutable_uuidview()->set_data("z");
  EXPECT_TRUE(packet.IsInitialized());
}

TEST(SchemaTest, AddressSchemaDefaultsAndUnknownValues) {
  UDPPackets goodbye;
  goodbye.set_nettype(UDPPackets_NetType_NetUDP_GoodBye);
  EXPECT_EQ(Hex(goodbye.SerializeAsString()), "08 A2 9C 01");

  UDPPackets odd;
  ASSERT_TRUE(odd.ParsePartialFromString(wiretest::Bytes({0x08, 0x9F, 0x9C, 0x01})));  // 19999
  EXPECT_FALSE(odd.has_nettype());
  // The getter falls back to the default 20001, so code that skips has_nettype would take an
  // unknown type for a real one.
  EXPECT_EQ(odd.nettype(), 20001);
  EXPECT_EQ(odd.GetReflection()->GetUnknownFields(odd).field_count(), 1);

  UDPPackets_NetMediaUDPResponse media;
  // Three ports survive the round trip: the schema sets no upper bound, so code filling a fixed
  // array must limit the number itself.
  for (int port : {1, 2, 3}) media.add_port(port);
  UDPPackets_NetMediaUDPResponse back;
  back.ParsePartialFromString(media.SerializePartialAsString());
  EXPECT_EQ(back.port_size(), 3);
}

TEST(SchemaTest, ChatSchemaDefaultsAndUnknownValues) {
  ChatPackets ping;
  ping.set_nettype(90001);
  EXPECT_EQ(Hex(ping.SerializeAsString()), "08 91 BF 05");

  ChatPackets_ChatNetPacket chat;
  EXPECT_EQ(chat.chattype(), 10);
  // Fields 2 to 5 are all supplied and only field 1 has an undeclared value, 15. The message is
  // thus incomplete because of chatType alone.
  chat.ParsePartialFromString(wiretest::Bytes({0x08, 15, 0x10, 1, 0x18, 1, 0x20, 1, 0x2A, 0}));
  EXPECT_FALSE(chat.has_chattype());
  EXPECT_FALSE(chat.IsInitialized());
}

TEST(SchemaTest, FloatsAreFixed32AndRepeatedMessagesOneElementEach) {
  WBPackets_OPointF point;
  point.set_x(1.0f);
  point.set_y(-2.0f);
  // 0D and 15 are fields 1 and 2 with four fixed bytes each, low byte first: 1.0 is 3F800000 and
  // -2.0 is C0000000.
  EXPECT_EQ(Hex(point.SerializeAsString()), "0D 00 00 80 3F 15 00 00 00 C0");
  WBPackets_DrawArrow arrow;
  *arrow.add_pts() = point;
  *arrow.add_pts() = point;
  arrow.set_argb(1);
  // Each point repeats the tag 0A and its own length of 10; repeated messages are not packed into
  // one block. The color follows as field 2.
  EXPECT_EQ(Hex(arrow.SerializeAsString()),
            "0A 0A 0D 00 00 80 3F 15 00 00 00 C0 0A 0A 0D 00 00 80 3F 15 00 00 00 C0 10 01");
}

}  // namespace
