// Cross-checks our codecs against an independent implementation: Debian's
// protoc decodes what we encode and encodes what we decode, from the same
// schema files.
#include <gtest/gtest.h>

#include <string>

#include "WireTestSupport.h"
#include "network/session/AddressCodec.h"
#include "network/session/ChatCodec.h"
#include "network/session/WhiteBoardCodec.h"

namespace network::session {
namespace {

// The directory comes from the build as a macro and is the import path, so the schema files below
// are given by bare name.
constexpr const char* kProtoDir = QUORVANE_WIRE_PROTO_DIR;

// Decode mode turns message bytes into text and encode mode does the reverse. protoc knows nothing
// of the frame around a message, so callers pass it a bare head or body and add the framing
// themselves. The type must be the full name including its package.
wiretest::ProgramResult Protoc(const std::string& mode, const std::string& type,
                               const std::string& file, const std::string& input) {
  return wiretest::RunProgram({QUORVANE_PROTOC, "--" + mode + "=" + type, "-I", kProtoDir, file},
                              input);
}

TEST(ProtocCrossCheckTest, ProtocReadsOurWhiteBoardFrames) {
  const std::string record = wiretest::MakeRecord(DRAW_PEN, 2).bytes();
  const std::string body = wiretest::EncodeBody(record);
  const auto result =
      Protoc("decode", "com.quorvane.uc.protobuf.WBPackets", "WBProtobuf.proto", body);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The text is searched for single fields instead of being compared whole, so the check does not
  // depend on the layout of the rest of the message.
  EXPECT_NE(result.out.find("netType: 60001"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("WBPacketType: DRAW_PEN"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("type: TOOL_PEN"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("count: 2"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("version: 2"), std::string::npos) << result.out;

  // And encodes the same text back to bytes that decode to the same record.
  const auto again =
      Protoc("encode", "com.quorvane.uc.protobuf.WBPackets", "WBProtobuf.proto", result.out);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  WBProtobufDecoder decoder;
  const char* data = again.out.data();
  int length = static_cast<int>(again.out.size());
  // The pointer and length go in describing the message and come out describing the decoded
  // record, which is why the comparison below uses the same two variables.
  ASSERT_TRUE(DecodeWBPacket(&data, &length, decoder));
  EXPECT_EQ(std::string(data, length), record);
}

TEST(ProtocCrossCheckTest, OurDecoderReadsProtocsWhiteBoardMessages) {
  // Several values are chosen at or beyond the width of the record's fields, to pin down how the
  // decoder narrows them.
  const std::string text = R"(netType: 60001
whiteBoardPacketHead { netType: E_DRAW_DATA WBPacketType: DRAW_SIGN number: 4294967295 lastOpChannel: 65537 }
drawBase { version: 2 uuidPacket { Data: "00000001-0002-0003-0405-060708090A0B" } wbType: 58 isHistory: 1
           uuidView { Data: "FFFFFFFF-FFFF-ffff-FFFF-FFFFFFFFFFFF" } uuidUserID { Data: "" } }
drawTool { type: TOOL_SIGN uuidTool { Data: "10000000-2000-3000-4000-500000000000" } pos { X: 1.5 Y: -2 } rotation: 90 }
drawSign { argb: 4278255360 count: 2 pts { X: 1 Y: 2 } pts { X: 3 Y: 4 } }
)";
  const auto encoded =
      Protoc("encode", "com.quorvane.uc.protobuf.WBPackets", "WBProtobuf.proto", text);
  ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
  WBProtobufDecoder decoder;
  wiretest::RecordingSink sink;
  decoder.SetSink(&sink);
  const std::string frame =
      wiretest::FrameOfBytes(wiretest::Bytes({0x0A, 0x09}) + "WBPackets", encoded.out);
  decoder.Feed(frame.data(), static_cast<int>(frame.size()));
  ASSERT_EQ(sink.packets.size(), 1u);
  const std::string& r = sink.packets[0];
  // Two points of two 4-byte floats add 16 bytes after the fixed part of the sign body.
  ASSERT_EQ(r.size(), wb::kHeadSize + wb::kSignPoints + 16);
  EXPECT_EQ(wb::Load<int32_t>(r.data(), wb::kHeadNetType), E_DRAW_DATA);
  EXPECT_EQ(wb::Load<uint8_t>(r.data(), wb::kHeadType), DRAW_SIGN);
  // 4294967295 has all 32 bits set, so it reads back as -1 from the signed field.
  EXPECT_EQ(wb::Load<int32_t>(r.data(), wb::kHeadNumber), -1);
  // Only the low 16 bits are kept: 65537 - 65536 = 1.
  EXPECT_EQ(wb::Load<uint16_t>(r.data(), wb::kHeadLastOpChannel), 1);
  const char* body = r.data() + wb::kHeadSize;
  // The first three groups are swapped to low byte first, 00000001 becoming 01 00 00 00, while
  // 0405 and the last group keep their order.
  EXPECT_EQ(wiretest::Hex(std::string(body + wb::kPacketGuid, 16)),
            "01 00 00 00 02 00 03 00 04 05 06 07 08 09 0A 0B");
  EXPECT_EQ(wb::Load<uint8_t>(body, wb::kIsHistory), 1);
  EXPECT_EQ(std::string(body + wb::kViewGuid, 16), std::string(16, '\xFF'));
  EXPECT_EQ(std::string(body + wb::kCanvasGuid, 16), std::string(16, '\0'));
  EXPECT_EQ(wb::Load<int32_t>(body, wb::kToolType), TOOL_SIGN);
  EXPECT_EQ(wb::Load<float>(body, wb::kToolPosY), -2.0f);
  // 4278255360 in hex, with alpha and green full.
  EXPECT_EQ(wb::Load<uint32_t>(body, wb::kSignArgb), 0xFF00FF00u);
  // Offset 12 skips the first point's 8 bytes and the second point's X, so this is the last Y.
  EXPECT_EQ(wb::Load<float>(body, wb::kSignPoints + 12), 4.0f);
}

TEST(ProtocCrossCheckTest, ChatFramesBothWays) {
  const std::string text = "über";
  const _ChatNetPacket chat{Chat_Action, 0, E_ROOM_MESSAGE, 9, 3, 77, text.c_str()};
  std::string buffer(kFrameBufferSize, '\0');
  int length = 0;
  char* data = nullptr;
  ASSERT_TRUE(EncodeChatPacket(&chat, buffer.data(), &length, &data));
  const std::string frame(data, length);
  const auto head = Protoc("decode", "ProtoBufProtocol.HeadPackets", "HeadProtobuf.proto",
                           frame.substr(1, static_cast<uint8_t>(frame[0])));
  ASSERT_EQ(head.exitCode, 0) << head.err;
  EXPECT_EQ(head.out, "messageType: \"ChatPackets\"\n");
  const auto decoded = Protoc("decode", "com.quorvane.uc.protobuf.ChatPackets",
                              "ChatProtobuf.proto", wiretest::BodyOf(frame));
  ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
  // The whole text is compared, so an extra or missing field would fail. protoc prints non-ASCII
  // bytes in octal, and the two UTF-8 bytes of the first letter, C3 BC, appear as 303 274.
  EXPECT_EQ(decoded.out,
            "netType: 50001\nchatNetPacket {\n  chatType: E_ROOM_MESSAGE\n  channel: 9\n  seq: 3\n"
            "  timeStamp: 77\n  payload: \"\\303\\274ber\"\n}\n");

  const auto encoded =
      Protoc("encode", "com.quorvane.uc.protobuf.ChatPackets", "ChatProtobuf.proto",
             "netType: 30007 nonRealConferValid { sessionID: 5 channel: 6 conferPass: \"pw\" }");
  ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
  ChatConferProtobufDecoder decoder;
  wiretest::RecordingSink sink;
  decoder.SetSink(&sink);
  const std::string in =
      wiretest::FrameOfBytes(frame.substr(1, static_cast<uint8_t>(frame[0])), encoded.out);
  decoder.Feed(in.data(), static_cast<int>(in.size()));
  ASSERT_EQ(sink.packets.size(), 1u);
  // Zeroing the record first matters, because all 143 bytes are compared, including the password
  // bytes after the terminator.
  _ConferValidPacket expected{};
  expected.netType = 30007;
  expected.length = 143;
  expected.sessionID = 5;
  expected.channel = 6;
  std::strcpy(expected.conferPass, "pw");
  EXPECT_EQ(sink.packets[0], std::string(reinterpret_cast<const char*>(&expected), 143));
}

TEST(ProtocCrossCheckTest, AddressFramesBothWays) {
  UDPAddressCodec codec;
  const _UDPRequestPacket request{NetUDP_Request_MeetServer, 1, 2, 3, 4};
  int length = 0;
  char* data = nullptr;
  ASSERT_TRUE(EncodeUDPAddressRequest(&codec, &request, &length, &data));
  const std::string frame(data, length);
  // The encoder hands over an array the caller must free with delete[], so the frame is copied out
  // first.
  delete[] data;
  const auto decoded = Protoc("decode", "com.quorvane.uc.protobuf.UDPPackets",
                              "UDPAddrReqProtobuf.proto", wiretest::BodyOf(frame));
  ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
  EXPECT_EQ(decoded.out,
            "netType: NetUDP_Request_MeetServer\nnetUDPRequest {\n  sessionID: 1\n  meetID: 2\n"
            "  channelID: 3\n  timeStamp: 4\n}\n");

  const auto encoded = Protoc(
      "encode", "com.quorvane.uc.protobuf.UDPPackets", "UDPAddrReqProtobuf.proto",
      "netType: NetUDP_Double_Address netMediaUDPResponse { sessionID: 8 channel: 2 listenIp: "
      "2130706433 port: 5000 port: 5001 timeStamp: 1 }");
  ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
  // The second 0A is the length 10 of UDPPackets. The escape ends there because U is not a hex
  // digit.
  std::string datagram = wiretest::FrameOfBytes("\x0A\x0AUDPPackets", encoded.out);
  char* in = datagram.data();
  int inLength = static_cast<int>(datagram.size());
  // On success the pointer no longer refers to the datagram but to a new array holding the record.
  // That array is what gets freed below, while the string keeps its own storage.
  ASSERT_TRUE(DecodeUDPAddressResponse(&codec, &in, &inLength));
  _MediaAddressPacket record;
  ASSERT_EQ(inLength, 28);
  std::memcpy(&record, in, 28);
  delete[] in;
  // Packed fields are copied out before they are compared.
  EXPECT_EQ(uint32_t{record.sessionID}, 8u);
  EXPECT_EQ(uint16_t{record.channel}, 2);
  EXPECT_EQ(uint32_t{record.listenIp}, 2130706433u);
  EXPECT_EQ(uint16_t{record.port[0]}, 5000);
  EXPECT_EQ(uint16_t{record.port[1]}, 5001);
}

// The schema tests and the chat encoder expect these same four bytes; here they come from protoc,
// so the expectation does not rest on our own build alone.
TEST(ProtocCrossCheckTest, ProtocAgreesOnTheKeepAliveBytes) {
  const auto encoded =
      Protoc("encode", "com.quorvane.uc.protobuf.WBPackets", "WBProtobuf.proto", "netType: 90001");
  ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
  EXPECT_EQ(wiretest::Hex(encoded.out), "08 91 BF 05");
}

}  // namespace
}  // namespace network::session
