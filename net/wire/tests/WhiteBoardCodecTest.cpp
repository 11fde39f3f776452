/*
 * Checks both directions of the whiteboard codec: EncodeBody turns a flat record into a protobuf
 * body, and Decode turns a body back into a record. Many tests start from MakeRecord, whose bytes
 * repeat for the same arguments, and either compare the round trip or parse the body, change a
 * field and decode the result. A drawing record is a 15-byte head, whose length field covers head
 * and body, followed by a body laid out by operation, with body offsets counted from the end of
 * the head. Acknowledgement, keep-alive and validation records have layouts of their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "WBProtobuf.pb.h"
#include "WireTestSupport.h"
#include "network/session/GuidText.h"
#include "network/session/WhiteBoardCodec.h"
#include "network/session/WireRecords.h"
#include "os/CodePage.h"

namespace network::session {
namespace {

using com::quorvane::uc::protobuf::WBPackets;
using wiretest::EncodeBody;
using wiretest::MakeRecord;
using wiretest::RecordBuilder;

// Decodes a WBPackets body; the record bytes (and the byte after them, which
// the decoder sets to zero), or nullopt when refused.
struct Decoded {
  std::string record;
  char after = 'x';
};
// DecodeWBPacket replaces both the pointer and the length: they go in describing the body and come
// out describing the record. The record is copied into the result, so the caller can go on using
// the decoder or let it end.
std::optional<Decoded> Decode(WBProtobufDecoder& decoder, const std::string& body) {
  const char* data = body.data();
  int length = static_cast<int>(body.size());
  if (!DecodeWBPacket(&data, &length, decoder)) return std::nullopt;
  return Decoded{std::string(data, length), data[length]};
}

// Uses a fresh decoder, which ends with the call; only the copy made by the other overload is
// returned.
std::optional<Decoded> Decode(const std::string& body) {
  WBProtobufDecoder decoder;
  return Decode(decoder, body);
}

// Partial parsing accepts a message whose required fields are not all set. A failed parse is
// recorded as a test failure, yet the message is still returned.
WBPackets Parse(const std::string& body) {
  WBPackets message;
  EXPECT_TRUE(message.ParsePartialFromString(body));
  return message;
}

struct LayoutCase {
  uint8_t op;
  int variable;           // points, GUIDs, bytes or text bytes
  size_t expectedRecord;  // 15 + body size
};

// Every operation and body layout: the record comes back byte for byte.
TEST(WhiteBoardCodecTest, EveryLayoutRoundTrips) {
  // Sizes follow from the layouts. The common header is 51 bytes and the tool header 32, so a
  // record with nothing else is 15 + 51 + 32 = 98 bytes. A stroke has 99 body bytes before its
  // points and 8 per point: 1000 points give 15 + 99 + 8000 = 8114. A GUID in a list takes 16
  // bytes.
  const std::vector<LayoutCase> cases = {
      {DRAW_ARROW, 0, 118},
      {DRAW_BEZIER, 3, 15 + 99 + 24},
      {DRAW_SHAPE, 40, 15 + 223 + 40},
      {DRAW_LINE, 0, 126},
      {DRAW_PEN, 0, 114},
      {DRAW_POLY, 1000, 8114},
      {DRAW_TEXT, 0, 98},
      {DRAW_POINT, 0, 94},
      {DRAW_SIGN, 5, 15 + 91 + 40},
      {DRAW_PIC, 2700, 15 + 159 + 2700},
      {DRAW_BACKGROUND, 0, 98},
      {DRAW_COLORS, 2, 15 + 63 + 32},
      {DRAW_LINESTYLE, 300, 15 + 63 + 4800},
      {DRAW_FONTS, 1, 15 + 127 + 16},
      {DRAW_SHAPES, 0, 15 + 59},
      {DRAW_DEL, 4, 15 + 55 + 64},
      {DRAW_ERASER, 0, 98},
      {DRAW_CLEAR, 0, 66},
      {DRAW_STRING, 12, 15 + 71 + 12},
      {DRAW_MOVE, 3, 15 + 63 + 48},
      {DRAW_UNDO, 0, 98},
      {DRAW_REDO, 0, 98},
      {DRAW_MOVENODE, 7, 15 + 83 + 56},
      {DRAW_SHIFT, 2, 15 + 56 + 32},
      {DRAW_ADDVIEW, 0, 68},
      {DRAW_SELVIEW, 0, 66},
      {DRAW_DELVIEW, 0, 66},
      {DRAW_CLOSECANVAS, 0, 66},
      {DRAW_HISTORY, 0, 122},
      {DRAW_RANGE, 0, 98},
      {OLDDATA_DATARECEIVE_OK, 0, 98},
      {OLDDATA_DATARECEIVE_NO, 0, 98},
      {WB_ERROR_OVER_CACHE, 0, 98},
      {WB_ERROR_PACKET, 0, 98},
      {WB_ERROR_MALLOC, 0, 98},
      {WB_ERROR_HANDLEDATA, 0, 98},
      // The largest form of every layout with a variable part.
      {DRAW_PIC, 7199, 15 + 159 + 7199},
      {DRAW_SHAPE, 6099, 15 + 223 + 6099},
      {DRAW_STRING, 6099, 15 + 71 + 6099},
      {DRAW_SIGN, 1000, 15 + 91 + 8000},
      {DRAW_MOVENODE, 1000, 15 + 83 + 8000},
      {DRAW_BEZIER, 1000, 8114},
      {DRAW_COLORS, 300, 15 + 63 + 4800},
      {DRAW_FONTS, 300, 15 + 127 + 4800},
      {DRAW_SHAPES, 300, 15 + 59 + 4800},
      {DRAW_DEL, 300, 15 + 55 + 4800},
      {DRAW_MOVE, 300, 15 + 63 + 4800},
      {DRAW_SHIFT, 300, 15 + 56 + 4800},
  };
  // One decoder serves all the cases, so short records follow long ones, such as 98 bytes after
  // 8114, and anything left over from the longer one would show in the comparison.
  WBProtobufDecoder decoder;
  for (const LayoutCase& c : cases) {
    const std::string record = MakeRecord(c.op, c.variable).bytes();
    // Guards the table against MakeRecord: without it a wrongly sized record could still round
    // trip and the layout would go unchecked.
    ASSERT_EQ(record.size(), c.expectedRecord) << int(c.op);
    const std::string body = EncodeBody(record);
    ASSERT_FALSE(body.empty()) << int(c.op);
    const auto decoded = Decode(decoder, body);
    ASSERT_TRUE(decoded) << int(c.op);
    EXPECT_EQ(wiretest::Hex(decoded->record), wiretest::Hex(record)) << int(c.op);
    EXPECT_EQ(decoded->after, '\0') << int(c.op);
  }
}

TEST(WhiteBoardCodecTest, ArrowCarriesHeadBaseToolAndArrow) {
  const WBPackets m = Parse(EncodeBody(MakeRecord(DRAW_ARROW, 0).bytes()));
  EXPECT_EQ(m.nettype(), E_DRAW_DATA);
  const auto* reflection = m.GetReflection();
  std::vector<const google::protobuf::FieldDescriptor*> fields;
  // ListFields returns only the fields that are set, ordered by number, so the comparison also
  // shows that no message of another operation was filled in.
  reflection->ListFields(m, &fields);
  std::vector<int> numbers;
  for (const auto* f : fields) numbers.push_back(f->number());
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 19}));
  EXPECT_EQ(m.whiteboardpackethead().wbpackettype(), DRAW_ARROW);
  // The version comes from the RecordBuilder constructor, which writes 2 into each record.
  EXPECT_EQ(m.drawbase().version(), 2u);
  EXPECT_EQ(m.drawarrow().pts_size(), 2);
  EXPECT_EQ(m.drawarrow().argb(), 0xFF102030u);
}

TEST(WhiteBoardCodecTest, OperationsWithoutBodiesCarryWhatTheTableSays) {
  // These operations have only the common header: 15 + 51 = 66 bytes, with no tool part to send.
  for (uint8_t op : {DRAW_SELVIEW, DRAW_CLEAR}) {
    const WBPackets m = Parse(EncodeBody(MakeRecord(op, 0).bytes()));
    EXPECT_TRUE(m.has_drawbase());
    EXPECT_FALSE(m.has_drawtool());
    EXPECT_EQ(Decode(EncodeBody(MakeRecord(op, 0).bytes()))->record.size(), 66u);
  }
  // These have the tool header and nothing after it, which MakeRecord builds in its default
  // branch.
  for (uint8_t op : {DRAW_TEXT, DRAW_ERASER, WB_ERROR_PACKET}) {
    const WBPackets m = Parse(EncodeBody(MakeRecord(op, 0).bytes()));
    EXPECT_TRUE(m.has_drawbase());
    EXPECT_TRUE(m.has_drawtool());
  }
  // An operation outside the enumeration still travels as its number.
  const WBPackets m = Parse(EncodeBody(MakeRecord(200, 0).bytes()));
  EXPECT_TRUE(m.has_drawtool());
  // The generated parser does not store an undeclared enum number in the field. It keeps it among
  // the unknown fields, so the has method says false while the value 200 can still be read there
  // as a varint.
  EXPECT_FALSE(m.whiteboardpackethead().has_wbpackettype());
  EXPECT_EQ(m.whiteboardpackethead()
                .GetReflection()
                ->GetUnknownFields(m.whiteboardpackethead())
                .field(0)
                .varint(),
            200u);
  EXPECT_EQ(Decode(EncodeBody(MakeRecord(200, 0).bytes()))->record.size(), 98u);
}

TEST(WhiteBoardCodecTest, EmptyAndLargestStrokes) {
  // A stroke without points is valid: the record ends right after the count, at 15 + 99 = 114
  // bytes.
  const WBPackets empty = Parse(EncodeBody(MakeRecord(DRAW_PEN, 0).bytes()));
  EXPECT_EQ(empty.drawpen().pts_size(), 0);
  EXPECT_EQ(empty.drawpen().count(), 0);
  EXPECT_EQ(Decode(EncodeBody(MakeRecord(DRAW_PEN, 0).bytes()))->record.size(), 114u);
  const auto largest = Decode(EncodeBody(MakeRecord(DRAW_PEN, 1000).bytes()));
  EXPECT_EQ(largest->record.size(), 8114u);
}

TEST(WhiteBoardCodecTest, AcknowledgementWinsOverDrawingMessages) {
  // The arrow's messages stay in place while the response is added, so the decoder has to choose
  // between two possible records.
  WBPackets m = Parse(EncodeBody(MakeRecord(DRAW_ARROW, 0).bytes()));
  m.set_nettype(WB_Response);
  auto* response = m.mutable_whiteboardpacketresponse();
  response->set_nettype(com::quorvane::uc::protobuf::WBPackets_NetType_WB_Response);
  response->mutable_uuidpacket()->set_data("12345678-ABCD-beef-0123-456789ABCDEF");
  response->set_queuenumber(-7);
  const auto decoded = Decode(m.SerializePartialAsString());
  ASSERT_TRUE(decoded);
  const std::string& r = decoded->record;
  // An acknowledgement has no 15-byte head: net type and length take 8 bytes, the GUID 16 and the
  // queue number 4, which makes 28.
  ASSERT_EQ(r.size(), 28u);
  EXPECT_EQ(wb::Load<int32_t>(r.data(), wb::kAckNetType), WB_Response);
  EXPECT_EQ(wb::Load<int32_t>(r.data(), wb::kAckLength), 28);
  // The first three groups of the text are stored low byte first, so 12345678 becomes 78 56 34 12
  // and beef becomes EF BE; the last eight bytes keep the order of the text.
  EXPECT_EQ(wiretest::Hex(r.substr(8, 16)), "78 56 34 12 CD AB EF BE 01 23 45 67 89 AB CD EF");
  EXPECT_EQ(wb::Load<int32_t>(r.data(), wb::kAckQueueNumber), -7);
}

TEST(WhiteBoardCodecTest, AnAcknowledgementRecordRoundTrips) {
  std::string ack(wb::kAckSize, '\0');
  wb::Store<int32_t>(ack.data(), wb::kAckNetType, WB_Response);
  wb::Store<int32_t>(ack.data(), wb::kAckLength, 28);
  // The sixteen values run from 0x10 to 0x79 without a repeat, so two swapped bytes of the GUID
  // would be noticed.
  for (size_t i = 0; i < 16; ++i) ack[wb::kAckPacketGuid + i] = static_cast<char>(0x10 + i * 7);
  wb::Store<int32_t>(ack.data(), wb::kAckQueueNumber, 123456);
  const WBPackets m = Parse(EncodeBody(ack));
  ASSERT_TRUE(m.has_whiteboardpacketresponse());
  EXPECT_EQ(m.whiteboardpacketresponse().queuenumber(), 123456);
  const auto decoded = Decode(EncodeBody(ack));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->record, ack);
}

TEST(WhiteBoardCodecTest, KeepAliveAndValidationRecords) {
  const _NetHeadPacket ping{CONFER_PING, 8};
  // Only the net type is sent: 08 is the tag of field 1 as a varint, and 91 BF 05 is 0x15F91, or
  // 90001. The record's length of 8 is not on the wire, so the decoder has to supply it.
  const std::string pingBody = EncodeBody(std::string(reinterpret_cast<const char*>(&ping), 8));
  EXPECT_EQ(wiretest::Hex(pingBody), "08 91 BF 05");
  EXPECT_EQ(Decode(pingBody)->record, std::string(reinterpret_cast<const char*>(&ping), 8));

  // Starting from zeros matters because all 143 bytes are compared, including those behind the end
  // of the password.
  _ConferValidPacket valid{};
  valid.netType = CONFER_VALID;
  valid.length = 143;
  // The top bit is set, so the int32 is negative. The message must carry it as the positive number
  // 0x89ABCDEF and not sign-extended, unlike the channel below, which stays -3.
  valid.sessionID = static_cast<int32_t>(0x89ABCDEFu);
  valid.channel = -3;
  std::strcpy(valid.conferPass, "pass word");
  const std::string body = EncodeBody(std::string(reinterpret_cast<const char*>(&valid), 143));
  const WBPackets m = Parse(body);
  EXPECT_EQ(m.nonrealconfervalid().nettype(), CONFER_VALID);
  EXPECT_EQ(m.nonrealconfervalid().sessionid(), 0x89ABCDEFLL);
  EXPECT_EQ(m.nonrealconfervalid().channel(), -3);
  EXPECT_EQ(Decode(body)->record, std::string(reinterpret_cast<const char*>(&valid), 143));

  WBPackets longPass;
  longPass.set_nettype(CONFER_VALID_ERROR);
  // The password starts at byte 14 and fills the remaining 129 of the 143. Of 300 characters 128
  // are kept, and the last byte stays zero as the terminator.
  longPass.mutable_nonrealconfervalid()->set_conferpass(std::string(300, 'k'));
  const auto cut = Decode(longPass.SerializePartialAsString());
  EXPECT_EQ(cut->record.substr(14), std::string(128, 'k') + '\0');
}

TEST(WhiteBoardCodecTest, GuidsTravelAsTextWithALowerCaseThirdGroup) {
  RecordBuilder r = MakeRecord(DRAW_CLEAR, 0);
  const uint8_t guid[16] = {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0xEF, 0xBE,
                            0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  // Replaces the random view GUID with one whose bytes all differ, so the text shows the order
  // within each group: CD AB is written ABCD, and EF BE is written beef.
  r.PutBytes(wb::kViewGuid, std::string_view(reinterpret_cast<const char*>(guid), 16));
  const std::string body = EncodeBody(r.bytes());
  EXPECT_EQ(Parse(body).drawbase().uuidview().data(), "12345678-ABCD-beef-0123-456789ABCDEF");
  EXPECT_EQ(Decode(body)->record, r.bytes());
}

TEST(WhiteBoardCodecTest, FontFamilyTravelsAsItsFirstSixteenCharacters) {
  RecordBuilder r = MakeRecord(DRAW_FONTS, 0);
  // Twenty characters are 40 bytes of the 64-byte field. The first 16, or 32 bytes, return; the
  // other four are lost and the rest of the field is zero.
  const std::u16string name = u"ABCDEFGHIJKLMNOPQRST";  // 20 characters
  std::string bytes(64, '\0');
  std::memcpy(bytes.data(), name.data(), name.size() * 2);
  r.PutBytes(wb::kFontsFamily, bytes);
  const auto decoded = Decode(EncodeBody(r.bytes()));
  const std::string family = decoded->record.substr(wb::kHeadSize + wb::kFontsFamily, 64);
  EXPECT_EQ(family.substr(0, 32), bytes.substr(0, 32));
  EXPECT_EQ(family.substr(32), std::string(32, '\0'));
}

TEST(WhiteBoardCodecTest, ShiftOfMinusOneTravelsAsMinusOne) {
  const std::string record = MakeRecord(DRAW_SHIFT, 1).bytes();
  // The record holds the shift in one signed byte. It has to be widened with its sign, since 0xFF
  // read as unsigned would travel as 255.
  EXPECT_EQ(static_cast<uint8_t>(record[wb::kHeadSize + wb::kShiftValue]), 0xFF);
  const std::string body = EncodeBody(record);
  EXPECT_EQ(Parse(body).drawshift().shift(), -1);
  EXPECT_EQ(Decode(body)->record, record);
}

TEST(WhiteBoardCodecTest, UndeclaredColourKindArrivesAsZero) {
  RecordBuilder r = MakeRecord(DRAW_COLORS, 1);
  // MakeRecord writes kind 2, which is declared; 5 is not. The parsed message then reports no type
  // at all, and the decoder writes 0 for the missing field.
  r.Put<int32_t>(wb::kColorsType, 5);
  const std::string body = EncodeBody(r.bytes());
  EXPECT_FALSE(Parse(body).changecolors().has_type());
  const auto decoded = Decode(body);
  EXPECT_EQ(wb::Load<int32_t>(decoded->record.data(), wb::kHeadSize + wb::kColorsType), 0);
}

TEST(WhiteBoardCodecTest, NarrowTextsAreGbkInTheRecordAndOnTheWire) {
  const std::string record = MakeRecord(DRAW_STRING, 6).bytes();  // "a白a白"
  const std::string body = EncodeBody(record);
  const WBPackets m = Parse(body);
  // The literal is split because a hex escape takes in every hex digit that follows, so the letter
  // a right after \xBD would become part of the escape.
  EXPECT_EQ(m.changestring().strtext(), os::Utf8ToGbk("a\xE7\x99\xBD"
                                                      "a\xE7\x99\xBD"));
  // The length counts GBK bytes, not characters: two times one byte for the letter and two for the
  // ideograph.
  EXPECT_EQ(m.changestring().length(), 6);
  EXPECT_EQ(Decode(body)->record, record);

  const WBPackets query = Parse(EncodeBody(MakeRecord(DRAW_HISTORY, 0).bytes()));
  EXPECT_EQ(query.drawquery().username(), os::Utf8ToGbk("user\xE7\x99\xBD"
                                                        "7"));
}

// An object's text is carried as its bytes (the whiteboard compresses it), so
// it is never cut: a text the layout cannot hold is not sent.
TEST(WhiteBoardCodecTest, ObjectTextsOverTheLayoutLimitAreNotSent) {
  for (size_t size : {size_t{6099}, size_t{6100}}) {
    SCOPED_TRACE(size);
    RecordBuilder shape = MakeRecord(DRAW_SHAPE, static_cast<int32_t>(size));
    // Fills the text with one-byte letters, so the limit is tested by length alone, with no
    // question of where a character ends.
    shape.PutBytes(wb::kShapeText, std::string(size, 'x'));
    const std::string body = EncodeBody(shape.bytes());  // empty: not sent
    if (size == 6099) {
      EXPECT_EQ(Parse(body).drawshape().strtext(), std::string(size, 'x'));
    } else {
      EXPECT_TRUE(body.empty());
    }
  }
}

// A received object text keeps its bytes; one the layout cannot hold is
// refused rather than cut.
TEST(WhiteBoardCodecTest, ReceivedTextsKeepTheRecordWithinItsLimits) {
  // With two bytes per character the odd size 6099 ends in half a character. The record must still
  // hold all 6099 bytes, because object texts are not treated as characters.
  std::string cjk;
  for (int i = 0; i < 3500; ++i) cjk += "\xB0\xD7";  // 7000 bytes, beyond the limit
  struct Case {
    size_t wireBytes;
    size_t recordBytes;
  } cases[] = {{6098, 6098}, {6099, 6099}, {6100, 0}, {7000, 0}, {2, 2}};  // 0: refused
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wireBytes);
    for (bool shape : {false, true}) {
      // The message starts from a record with an empty text; the text and its length are then set
      // together, so the two agree and only the size decides.
      WBPackets m = Parse(EncodeBody(MakeRecord(shape ? DRAW_SHAPE : DRAW_STRING, 0).bytes()));
      const std::string wire = cjk.substr(0, c.wireBytes);
      if (shape) {
        m.mutable_drawshape()->set_strtext(wire);
        m.mutable_drawshape()->set_length(static_cast<int32_t>(wire.size()));
      } else {
        m.mutable_changestring()->set_strtext(wire);
        m.mutable_changestring()->set_length(static_cast<int32_t>(wire.size()));
      }
      const auto decoded = Decode(m.SerializePartialAsString());
      if (c.recordBytes == 0) {
        EXPECT_FALSE(decoded);
        continue;
      }
      ASSERT_TRUE(decoded);
      const char* record = decoded->record.data();
      // Both layouts end in a counted text at different offsets. The checks cover the stored
      // length, the record's total size and the bytes, so all three have to agree.
      const size_t lengthAt = shape ? wb::kShapeTextLength : wb::kStringLength;
      const size_t textAt = shape ? wb::kShapeText : wb::kStringText;
      EXPECT_EQ(wb::Load<int32_t>(record, wb::kHeadSize + lengthAt),
                static_cast<int32_t>(c.recordBytes));
      EXPECT_EQ(decoded->record.size(), wb::kHeadSize + textAt + c.recordBytes);
      EXPECT_EQ(std::string(record + wb::kHeadSize + textAt, c.recordBytes),
                cjk.substr(0, c.recordBytes));
    }
  }
}

TEST(WhiteBoardCodecTest, AUserNameCutInsideACharacterLosesOnlyThatCharacter) {
  RecordBuilder r = MakeRecord(DRAW_HISTORY, 0);
  std::string name;
  // 31 bytes are 15 whole characters and the lead byte of a sixteenth. The encoder drops the lone
  // lead byte, so 30 bytes go out.
  for (int i = 0; i < 16; ++i) name += "\xB0\xD7";  // 32 bytes: the field holds 31 of them
  // Clears the name MakeRecord put there and leaves the last byte of the field zero as the
  // terminator.
  r.PutBytes(wb::kQueryUserName, std::string(32, '\0'));
  r.PutBytes(wb::kQueryUserName, name.substr(0, 31));
  const WBPackets query = Parse(EncodeBody(r.bytes()));
  EXPECT_EQ(query.drawquery().username(), name.substr(0, 30));
}

// Compressed text is not GBK: it goes out and comes back byte for byte.
TEST(WhiteBoardCodecTest, ObjectTextsTravelAsTheirBytes) {
  // The explicit size is needed because the bytes contain a zero, at which a plain literal would
  // end. 81 20 is not a GBK pair and FF is no lead byte, so a conversion on either side would
  // alter the text.
  const std::string packed("x\x9c\x81\x20\x00\xff", 6);
  for (bool shape : {false, true}) {
    SCOPED_TRACE(shape);
    RecordBuilder r = MakeRecord(shape ? DRAW_SHAPE : DRAW_STRING, 6);
    r.PutBytes(shape ? wb::kShapeText : wb::kStringText, packed);
    const std::string body = EncodeBody(r.bytes());
    const WBPackets m = Parse(body);
    EXPECT_EQ(shape ? m.drawshape().strtext() : m.changestring().strtext(), packed);
    const auto decoded = Decode(body);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->record, r.bytes());
  }
}

TEST(WhiteBoardCodecTest, AReceivedObjectTextThatIsNotGbkIsKept) {
  WBPackets m = Parse(EncodeBody(MakeRecord(DRAW_STRING, 4).bytes()));
  // The new text is shorter than the four bytes encoded first, so the record has to end after
  // these two.
  m.mutable_changestring()->set_strtext("\x81\x20");
  m.mutable_changestring()->set_length(2);
  const auto decoded = Decode(m.SerializePartialAsString());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->record.substr(wb::kHeadSize + wb::kStringText), "\x81\x20");
}

// Counts from the wire never make the decoder write more than the message
// carries, nor more than the layout holds; negative counts are refused.
TEST(WhiteBoardCodecTest, ReceivedCountsAreBounded) {
  // The count written is the smallest of the count sent, the points present and the layout's 1000.
  struct Case {
    const char* name;
    int32_t count;
    int points;
    int expectedPoints;  // -1: refused
  };
  // A count of 1000000 with 3 points gives 3 and a record of 15 + 99 + 24 = 138 bytes; a count of
  // 2 with 5 points gives 2 and 130 bytes. INT32_MIN comes with no points, so the refusal depends
  // on the sign alone and not on the points present.
  const Case cases[] = {
      {"count above points", 1000000, 3, 3},      {"count below points", 2, 5, 2},
      {"more than the layout", 1200, 1200, 1000}, {"negative", -1, 3, -1},
      {"minimum int", INT32_MIN, 0, -1},
  };
  for (const Case& c : cases) {
    WBPackets m = Parse(EncodeBody(MakeRecord(DRAW_BEZIER, 0).bytes()));
    auto* stroke = m.mutable_drawbezier();
    for (int i = 0; i < c.points; ++i) {
      auto* p = stroke->add_pts();
      // Each point gets its own x, although the test compares only how many arrive.
      p->set_x(static_cast<float>(i));
      p->set_y(1);
    }
    stroke->set_count(c.count);
    const auto decoded = Decode(m.SerializePartialAsString());
    if (c.expectedPoints < 0) {
      EXPECT_FALSE(decoded) << c.name;
      continue;
    }
    ASSERT_TRUE(decoded) << c.name;
    const std::string& r = decoded->record;
    EXPECT_EQ(r.size(), wb::kHeadSize + wb::kStrokePoints + 8u * c.expectedPoints) << c.name;
    // The length in the head and the count in the body must both describe what was written, not
    // what the message claimed.
    EXPECT_EQ(wb::Load<int32_t>(r.data(), wb::kHeadLength), static_cast<int32_t>(r.size()))
        << c.name;
    EXPECT_EQ(wb::Load<int32_t>(r.data(), wb::kHeadSize + wb::kStrokeCount), c.expectedPoints)
        << c.name;
  }
}

TEST(WhiteBoardCodecTest, ReceivedPictureAndTextLengthsAreBounded) {
  WBPackets pic = Parse(EncodeBody(MakeRecord(DRAW_PIC, 10).bytes()));
  // Picture data over the limit is cut to 7199 bytes, whereas an object text over its limit is
  // refused.
  pic.mutable_drawpic()->set_data(std::string(8000, 'p'));
  pic.mutable_drawpic()->set_count(8000);
  auto decoded = Decode(pic.SerializePartialAsString());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->record.size(), wb::kHeadSize + wb::kPicData + 7199);
  pic.mutable_drawpic()->set_count(-4);
  EXPECT_FALSE(Decode(pic.SerializePartialAsString()));

  WBPackets shape = Parse(EncodeBody(MakeRecord(DRAW_SHAPE, 0).bytes()));
  shape.mutable_drawshape()->set_strtext("abc");
  // The stated length exceeds the three bytes present, so three are taken: the record is 15 + 223
  // + 3 = 241 bytes.
  shape.mutable_drawshape()->set_length(1000);
  decoded = Decode(shape.SerializePartialAsString());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->record.size(), wb::kHeadSize + wb::kShapeText + 3);
  shape.mutable_drawshape()->set_length(-1);
  EXPECT_FALSE(Decode(shape.SerializePartialAsString()));

  WBPackets query = Parse(EncodeBody(MakeRecord(DRAW_HISTORY, 0).bytes()));
  // Of 40 letters 31 are kept, and the last byte of the 32-byte field stays zero.
  query.mutable_drawquery()->set_username(std::string(40, 'u'));
  decoded = Decode(query.SerializePartialAsString());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->record.substr(wb::kHeadSize + wb::kQueryUserName, 32),
            std::string(31, 'u') + '\0');
}

// The encoder reads no further than the record's own length says.
TEST(WhiteBoardCodecTest, EncoderStaysInsideTheRecord) {
  RecordBuilder r = MakeRecord(DRAW_PEN, 4);
  // The record is 15 + 99 + 32 = 146 bytes long, so its length leaves room for 4 points whatever
  // the count says.
  r.Put<int32_t>(wb::kStrokeCount, 1000000);
  // With no spare room behind the record, a read past its end leaves the allocation, where a
  // memory checker can report it.
  std::vector<char> exact(r.bytes().begin(), r.bytes().end());  // heap block of the exact size
  int length = 0;
  char* data = nullptr;
  ASSERT_TRUE(EncodeWBPacket(exact.data(), &length, &data));
  const WBPackets m = Parse(wiretest::BodyOf(std::string_view(data, length)));
  // The encoder allocates the frame with new[] and the caller owns it; BodyOf has already returned
  // a copy of the body.
  delete[] data;
  EXPECT_EQ(m.drawpen().count(), 4);
  EXPECT_EQ(m.drawpen().pts_size(), 4);

  // A record cut short: the missing fields read as zero.
  std::string shortRecord = MakeRecord(DRAW_LINE, 0).bytes().substr(0, wb::kHeadSize + 90);
  // The encoder learns the size only from the head, so the length must follow the cut. 90 of the
  // 111 body bytes remain, and the colour, 0xFEDCBA98 in the full record, reads as 0.
  wb::Store<int32_t>(shortRecord.data(), wb::kHeadLength, static_cast<int32_t>(shortRecord.size()));
  const WBPackets line = Parse(EncodeBody(shortRecord));
  EXPECT_EQ(line.drawline().argb(), 0u);
}

TEST(WhiteBoardCodecTest, EncoderRefusesBrokenRecords) {
  // An empty body stands for refusal here. A negative count is refused whether it is stored in 32
  // bits, as for deletion, or in 16, as for a moved node.
  RecordBuilder negative = MakeRecord(DRAW_DEL, 2);
  negative.Put<int32_t>(wb::kDelCount, -1);
  EXPECT_EQ(EncodeBody(negative.bytes()), "");
  RecordBuilder node = MakeRecord(DRAW_MOVENODE, 2);
  node.Put<int16_t>(wb::kNodeCount, -2);
  EXPECT_EQ(EncodeBody(node.bytes()), "");
  std::string tiny = MakeRecord(DRAW_CLEAR, 0).bytes();
  // 14 is one less than the head itself. All 66 bytes are still there, so it is the stated length
  // that causes the refusal.
  wb::Store<int32_t>(tiny.data(), wb::kHeadLength, 14);
  EXPECT_EQ(EncodeBody(tiny), "");
  // Starts at a value other than zero to show that a refusal resets the length.
  int length = 3;
  char* data = nullptr;
  EXPECT_FALSE(EncodeWBPacket(nullptr, &length, &data));
  EXPECT_EQ(length, 0);
}

TEST(WhiteBoardCodecTest, MissingHeadGivesTheDefaultNetTypeAndZeroHeadFields) {
  WBPackets m = Parse(EncodeBody(MakeRecord(DRAW_LINE, 0).bytes()));
  // The layout is still found from the rest of the message: the record keeps its 15 + 111 = 126
  // bytes although the type in its head reads 0.
  m.clear_whiteboardpackethead();
  const auto decoded = Decode(m.SerializePartialAsString());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(wb::Load<int32_t>(decoded->record.data(), wb::kHeadNetType), 30001);
  EXPECT_EQ(wb::Load<uint8_t>(decoded->record.data(), wb::kHeadType), 0);
  EXPECT_EQ(wb::Load<int32_t>(decoded->record.data(), wb::kHeadNumber), 0);
  EXPECT_EQ(decoded->record.size(), 126u);
}

}  // namespace
}  // namespace network::session
