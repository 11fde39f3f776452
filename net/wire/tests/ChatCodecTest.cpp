/*
 * Tests the chat encoder and decoder by passing records through both. A record goes through Encode
 * to become a frame, or a test builds the body by hand and frames it; Feed hands the bytes to the
 * decoder, which calls ChatSink for each finished record, and the test compares the copies stored
 * there. A frame is a varint head length, a head naming the message type, a varint body length and
 * the body. The decoder keeps unfinished bytes between calls to Feed, so a test that loops must
 * clear the sink and end each round with nothing held.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChatProtobuf.pb.h"
#include "WireTestSupport.h"
#include "network/session/ChatCodec.h"

namespace network::session {
namespace {

using com::quorvane::uc::protobuf::ChatPackets;

// What a sink sees of one delivered chat-decoder record.
struct Seen {
  int32_t netType = 0;
  int32_t length = 0;
  std::string bytes;    // flat records: their bytes
  std::string payload;  // chat records: payload bytes
  // The record's length does not count this zero, so it has to be checked apart from the payload.
  bool zeroAfterPayload = false;
  int32_t chatType = 0, seq = 0;
  uint16_t channel = 0;
  int64_t timeStamp = 0;
  // Compares member by member, so a field added to Seen automatically takes part in the
  // split-versus-whole comparison.
  bool operator==(const Seen&) const = default;
};

// Copies what it needs out of each record during the callback, so the tests can look at the
// results after Feed has returned.
struct ChatSink : IPacketHandler {
  std::vector<Seen> seen;
  int errors = 0;
  void OnPacket(const char* data, int len) override {
    Seen s;
    std::memcpy(&s.netType, data, 4);
    s.length = len;
    // The type decides how the rest is read: kinds in this range have a payload reached through
    // the record, others are taken as flat bytes. A chat kind added outside the range would land
    // in the flat branch.
    if (s.netType >= Chat_Action && s.netType <= Chat_Actived) {
      const auto* chat = reinterpret_cast<const _ChatNetPacket*>(data);
      EXPECT_EQ(chat->length, len);
      s.payload.assign(chat->payload, static_cast<size_t>(len - kChatRecordHeadLength));
      // Reads one byte past the counted payload. With 12 payload bytes len is 38, and index 38 -
      // 26 = 12 is the zero that lets a handler treat the payload as a C string.
      s.zeroAfterPayload = chat->payload[len - kChatRecordHeadLength] == '\0';
      s.chatType = chat->chatType;
      s.seq = chat->seq;
      s.channel = chat->channel;
      s.timeStamp = chat->timeStamp;
    } else {
      s.bytes.assign(data, static_cast<size_t>(len));
    }
    seen.push_back(s);
  }
  void OnError() override { ++errors; }
};

// Returns a copy of the frame, or an empty string when the encoder refuses, which is how tests
// check for refusal. A refusal must also overwrite length, which starts at -1, with 0 and leave
// data null; on success the frame must start at the buffer's first byte.
std::string Encode(const void* record) {
  std::vector<char> buffer(kFrameBufferSize);
  int length = -1;
  char* data = nullptr;
  if (!EncodeChatPacket(record, buffer.data(), &length, &data)) {
    EXPECT_EQ(length, 0);
    EXPECT_EQ(data, nullptr);
    return {};
  }
  EXPECT_EQ(data, buffer.data());
  return std::string(data, length);
}

// The length stays 0, yet the messages built here still encode in full, so the encoder must find
// the payload size without it. Channel 0xFFFE is a value that would turn negative if it were
// narrowed to a signed 16-bit field on the way.
_ChatNetPacket ChatRecord(int32_t netType, const char* payload) {
  return _ChatNetPacket{netType, 0, E_ROOM_SINGLE_MESSAGE, 0xFFFE, 77, 1234567890123LL, payload};
}

struct ChatDecoderTest : ::testing::Test {
  ChatConferProtobufDecoder decoder;
  ChatSink sink;
  void SetUp() override { decoder.SetSink(&sink); }
  void Feed(const std::string& bytes) {
    decoder.Feed(bytes.data(), static_cast<int>(bytes.size()));
  }
};

TEST_F(ChatDecoderTest, KeepAliveDecodesToAHeadRecord) {
  const _NetHeadPacket ping{CONFER_PING, 8};
  const std::string frame = Encode(&ping);
  ChatPackets body;
  ASSERT_TRUE(body.ParseFromString(wiretest::BodyOf(frame)));
  EXPECT_FALSE(body.has_chatnetpacket());
  EXPECT_FALSE(body.has_nonrealconfervalid());
  // Tag 08 is field 1 as a varint, and 91 BF 05 is 17 + 63 * 128 + 5 * 16384 = 90001.
  EXPECT_EQ(wiretest::Hex(wiretest::BodyOf(frame)), "08 91 BF 05");
  Feed(frame);
  ASSERT_EQ(sink.seen.size(), 1u);
  // The same 90001 is 0x00015F91, stored low byte first and followed by the record length 8.
  EXPECT_EQ(sink.seen[0].bytes, wiretest::Bytes({0x91, 0x5F, 0x01, 0x00, 8, 0, 0, 0}));
}

TEST_F(ChatDecoderTest, ChatMessageComesBackWithItsFieldsAndAZeroAfterThePayload) {
  const std::string text = "hello \xE4\xBD\xA0\xE5\xA5\xBD";
  const _ChatNetPacket record = ChatRecord(Chat_Action, text.c_str());
  Feed(Encode(&record));
  ASSERT_EQ(sink.seen.size(), 1u);
  const Seen& s = sink.seen[0];
  EXPECT_EQ(s.netType, Chat_Action);
  // The text is 6 ASCII bytes and two three-byte UTF-8 characters, 12 bytes in all, so the length
  // is 38. It counts bytes, not characters.
  EXPECT_EQ(s.length, static_cast<int>(text.size()) + 26);
  EXPECT_EQ(s.payload, text);
  EXPECT_TRUE(s.zeroAfterPayload);
  EXPECT_EQ(s.chatType, E_ROOM_SINGLE_MESSAGE);
  EXPECT_EQ(s.channel, 0xFFFE);
  EXPECT_EQ(s.seq, 77);
  EXPECT_EQ(s.timeStamp, 1234567890123LL);
}

TEST_F(ChatDecoderTest, EmptyPayloadGivesLength26AndASingleZeroByte) {
  const _ChatNetPacket record = ChatRecord(Chat_Actived, "");
  Feed(Encode(&record));
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_EQ(sink.seen[0].length, 26);
  EXPECT_EQ(sink.seen[0].payload, "");
  EXPECT_TRUE(sink.seen[0].zeroAfterPayload);
}

// History payloads are binary and have a fixed size. The zero at index 1 would end a C string
// after one byte, so the encoder must not measure this kind by its terminator.
TEST_F(ChatDecoderTest, HistoryRequestCarriesExactlySixteenBytes) {
  const char payload[16] = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0};
  const _ChatNetPacket record = ChatRecord(Chat_History, payload);
  const std::string frame = Encode(&record);
  ChatPackets body;
  ASSERT_TRUE(body.ParseFromString(wiretest::BodyOf(frame)));
  EXPECT_EQ(body.chatnetpacket().payload(), std::string(payload, 16));
  Feed(frame);
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_EQ(sink.seen[0].payload, std::string(payload, 16));

  // A null payload cannot supply the 16 bytes, so the encoder refuses the record instead of
  // sending a shorter one.
  const _ChatNetPacket missing = ChatRecord(Chat_History, nullptr);
  EXPECT_EQ(Encode(&missing), "");
}

TEST_F(ChatDecoderTest, ValidationWidensOnTheWireAndNarrowsBack) {
  _ConferValidPacket record{};
  record.netType = CONFER_VALID;
  record.length = sizeof record;
  record.sessionID = -1;  // 0xFFFFFFFF
  record.channel = -2;
  std::strcpy(record.conferPass, "secret");
  const std::string frame = Encode(&record);
  ChatPackets body;
  ASSERT_TRUE(body.ParseFromString(wiretest::BodyOf(frame)));
  // The session ID widens as an unsigned value: -1 becomes 4294967295, not a 64-bit -1. The
  // channel below keeps its sign.
  EXPECT_EQ(body.nonrealconfervalid().sessionid(), 0xFFFFFFFFLL);
  EXPECT_EQ(body.nonrealconfervalid().channel(), -2);
  EXPECT_EQ(body.nonrealconfervalid().conferpass(), "secret");
  Feed(frame);
  ASSERT_EQ(sink.seen.size(), 1u);
  ASSERT_EQ(sink.seen[0].bytes.size(), 143u);
  // Comparing all 143 bytes also covers the unused tail of the password field, which must come
  // back as zeros.
  EXPECT_EQ(std::memcmp(sink.seen[0].bytes.data(), &record, 143), 0);
}

TEST_F(ChatDecoderTest, OverLongPasswordIsCutToTheRecord) {
  ChatPackets body;
  body.set_nettype(CONFER_VALID_PASSWORD_ERROR);
  body.mutable_nonrealconfervalid()->set_conferpass(std::string(200, 'p'));
  Feed(wiretest::Frame("ChatPackets", body));
  ASSERT_EQ(sink.seen.size(), 1u);
  const std::string& bytes = sink.seen[0].bytes;
  ASSERT_EQ(bytes.size(), 143u);
  // The password starts at offset 14 and has room for 128 characters plus the zero at offset 142,
  // so 72 of the 200 characters are dropped.
  EXPECT_EQ(bytes.substr(14, 128), std::string(128, 'p'));
  EXPECT_EQ(bytes[142], '\0');
}

TEST_F(ChatDecoderTest, MissingRequiredFieldsStillGiveARecord) {
  ChatPackets body;
  body.set_nettype(Chat_Action);
  body.mutable_chatnetpacket()->set_payload("hi");  // no chatType, channel, seq, timeStamp
  // Confirms that the message really lacks required fields; otherwise the test would not show that
  // the decoder goes on without them.
  ASSERT_FALSE(body.IsInitialized());
  Feed(wiretest::Frame("ChatPackets", body));
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_EQ(sink.seen[0].payload, "hi");
  EXPECT_EQ(sink.seen[0].chatType, E_ROOM_MESSAGE);  // the enum's first value
}

TEST_F(ChatDecoderTest, AFiveByteFrameWaitsForASixthByte) {
  const std::string tiny =
      wiretest::Bytes({1, 0x0A, 2, 0x08, 0x05});  // head "\n", body {netType 5}
  Feed(tiny);
  EXPECT_TRUE(sink.seen.empty());
  const _NetHeadPacket ping{CONFER_PING, 8};
  const std::string next = Encode(&ping);
  // The sixth byte already belongs to the next frame. It releases the held frame and must itself
  // be kept, or the ping fed afterwards would lack its head length.
  Feed(next.substr(0, 1));
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_EQ(sink.seen[0].netType, 5);
  Feed(next.substr(1));
  EXPECT_EQ(sink.seen.size(), 2u);
}

TEST_F(ChatDecoderTest, SplitAtEveryByteEqualsWhole) {
  std::string stream;
  const _NetHeadPacket ping{CONFER_PING, 8};
  const _ChatNetPacket chat = ChatRecord(Chat_Action, "a message long enough to need bytes");
  std::string big(3000, 'q');
  const _ChatNetPacket large = ChatRecord(Chat_Action, big.c_str());
  _ConferValidPacket valid{};
  valid.netType = CONFER_VALID_ERROR;
  stream = Encode(&ping) + Encode(&chat) + Encode(&large) + Encode(&valid) + Encode(&ping);
  ChatSink whole;
  ChatConferProtobufDecoder other;
  other.SetSink(&whole);
  other.Feed(stream.data(), static_cast<int>(stream.size()));
  ASSERT_EQ(whole.seen.size(), 5u);
  // The same decoder serves every cut, so each round depends on the one before having consumed the
  // stream completely. ASSERT ends the loop at the first bad cut, because later ones could fail
  // merely from leftover bytes.
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    sink.seen.clear();
    Feed(stream.substr(0, cut));
    Feed(stream.substr(cut));
    ASSERT_EQ(sink.seen, whole.seen) << cut;
  }
  sink.seen.clear();
  wiretest::FeedInPieces(decoder, stream, 1);
  EXPECT_EQ(sink.seen, whole.seen);
  EXPECT_EQ(sink.errors, 0);
}

// Each malformed frame: exactly one error, nothing delivered, nothing held.
TEST_F(ChatDecoderTest, MalformedFramesGiveOneErrorEach) {
  // The length byte and the name are joined at run time because, in a single literal, the C of
  // ChatPackets would be read as another hex digit of the escape.
  const std::string head = wiretest::Bytes({0x0A, 0x0B}) + "ChatPackets";
  // The cases cover each length alone and the two together. A body of 29990 is within range by
  // itself, but with 14 bytes of head part and 3 of body length the frame reaches 30007. A head of
  // 29996 after its 3-byte length already fills 29999, leaving no room for a body length.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"head length 0", wiretest::Bytes({0, 2, 8, 1, 0, 0, 0})},
      {"head length 30000", wiretest::Varint(30000) + std::string(10, 'h')},
      {"head length negative", wiretest::Varint(static_cast<uint64_t>(-5)) + std::string(10, 'h')},
      {"body length 30000", wiretest::Varint(head.size()) + head + wiretest::Varint(30000)},
      {"body length negative",
       wiretest::Varint(head.size()) + head + wiretest::Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
      {"over-long varint", std::string(11, static_cast<char>(0x81)) + "x"},
      {"frame over 29999 bytes", wiretest::Varint(head.size()) + head + wiretest::Varint(29990)},
      {"head filling the frame", wiretest::Varint(29996) + std::string(40, 'h')},
  };
  for (const auto& [name, bytes] : cases) {
    // Assigning in place keeps the sink's address, so the decoder's pointer to it stays valid. The
    // decoder is not reset, so each case also relies on the previous error having cleared it.
    sink = ChatSink{};
    Feed(bytes);
    EXPECT_EQ(sink.errors, 1) << name;
    EXPECT_TRUE(sink.seen.empty()) << name;
    EXPECT_EQ(decoder.HeldCount(), 0) << name;
  }
}

TEST_F(ChatDecoderTest, TheLongestFrameDecodesWithoutOverrunningTheOutputArea) {
  ChatPackets body;
  body.set_nettype(Chat_Action);
  auto* chat = body.mutable_chatnetpacket();
  chat->set_chattype(com::quorvane::uc::protobuf::ChatPackets_ChatPacketType_E_ROOM_MESSAGE);
  std::string frame;
  // Grow the payload until the frame is exactly the longest accepted.
  for (size_t n = 29900; n < 30000; ++n) {
    chat->set_payload(std::string(n, 'w'));
    frame = wiretest::Frame("ChatPackets", body);
    if (frame.size() >= static_cast<size_t>(kMaxFrameLength)) break;
  }
  ASSERT_EQ(frame.size(), static_cast<size_t>(kMaxFrameLength));
  wiretest::FeedInPieces(decoder, frame, 4096);
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_EQ(sink.seen[0].payload, chat->payload());
  EXPECT_TRUE(sink.seen[0].zeroAfterPayload);
}

TEST(EncodeChatPacketTest, RefusesWhatDoesNotFit) {
  std::vector<char> buffer(kFrameBufferSize);
  // Both outputs start with non-empty values, so the checks prove that a refusal resets them.
  int length = 5;
  char* data = buffer.data();
  EXPECT_FALSE(EncodeChatPacket(nullptr, buffer.data(), &length, &data));
  EXPECT_EQ(length, 0);
  EXPECT_EQ(data, nullptr);
  // The head length and head take 14 bytes, so this text alone brings the frame to 30004, beyond
  // the 29999 the decoder accepts.
  const std::string text(29990, 't');
  const _ChatNetPacket record = ChatRecord(Chat_Action, text.c_str());
  EXPECT_FALSE(EncodeChatPacket(&record, buffer.data(), &length, &data));
  EXPECT_EQ(length, 0);
}

TEST(EncodeChatPacketTest, UnknownKindsAreFramedWithoutABody) {
  // An unknown type is not an error for the encoder: the frame carries the type and neither
  // submessage.
  for (int32_t netType : {30003, 30004, 12345}) {
    const _NetHeadPacket record{netType, 8};
    const std::string frame = Encode(&record);
    ChatPackets body;
    ASSERT_TRUE(body.ParseFromString(wiretest::BodyOf(frame)));
    EXPECT_EQ(body.nettype(), netType);
    EXPECT_FALSE(body.has_chatnetpacket());
    EXPECT_FALSE(body.has_nonrealconfervalid());
  }
}

}  // namespace
}  // namespace network::session
