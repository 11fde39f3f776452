/*
 * Supplies the wire tests with bytes, frames, records and a way to run a program. Varint,
 * FrameOfBytes and BodyOf do the framing on their own, without the codec's varint functions, so a
 * mistake there is not repeated in the expected values. MakeRecord sizes a RecordBuilder for the
 * operation and fills it with fixed and pseudo-random fields; EncodeBody passes such a record
 * through the real encoder and removes the frame.
 */
#include "WireTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "HeadProtobuf.pb.h"
#include "network/session/WhiteBoardCodec.h"

// POSIX leaves it to the program to declare this; RunProgram passes it on so that the child gets
// the same environment.
extern char** environ;

namespace wiretest {

namespace wb = network::session::wb;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    // The cast comes before the shift because char may be signed, and a byte such as 0xB0 would
    // then give a negative index.
    out.push_back(digits[static_cast<uint8_t>(c) >> 4]);
    out.push_back(digits[static_cast<uint8_t>(c) & 0xF]);
  }
  return out;
}

// Puts out the low seven bits first and sets 0x80 while more follow: 300 gives AC 02. The loop
// tests at its end, so 0 still yields one byte, and the 64-bit parameter lets a negative number
// take its full ten bytes.
std::string Varint(uint64_t value) {
  std::string out;
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value) byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (value);
  return out;
}

// A frame is head length, head, body length and body, with both lengths as varints. Nothing is
// checked, so tests can pass any bytes.
std::string FrameOfBytes(std::string_view head, std::string_view body) {
  return Varint(head.size()) + std::string(head) + Varint(body.size()) + std::string(body);
}

std::string Frame(std::string_view type, const google::protobuf::MessageLite& body) {
  ProtoBufProtocol::HeadPackets head;
  head.set_messagetype(std::string(type));
  // The body may lack required fields, which tests leave out on purpose, so it is serialized
  // partially.
  return FrameOfBytes(head.SerializeAsString(), body.SerializePartialAsString());
}

// Takes the varint off the front of the caller's view, so the next read starts behind it. AC 02
// gives 0x2C + (2 << 7) = 300. The view must hold a complete varint.
static uint64_t ReadTestVarint(std::string_view& s) {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<uint8_t>(s.front());
    s.remove_prefix(1);
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return value;
  }
}

// Skips the head without parsing it. The bytes left must match the body length exactly, so a frame
// with something behind it throws as well as one cut short.
std::string BodyOf(std::string_view frame) {
  const uint64_t headLength = ReadTestVarint(frame);
  frame.remove_prefix(headLength);
  const uint64_t bodyLength = ReadTestVarint(frame);
  if (frame.size() != bodyLength) throw std::runtime_error("frame length mismatch");
  return std::string(frame);
}

// The last piece may be shorter than the others. A piece size of 0 would never finish, as nothing
// would be taken off the stream.
void FeedInPieces(network::session::IPacketFilter& filter, std::string_view stream, size_t piece) {
  while (!stream.empty()) {
    const size_t n = std::min(piece, stream.size());
    filter.Feed(stream.data(), static_cast<int>(n));
    stream.remove_prefix(n);
  }
}

// The record gets its final size here and later writes do not extend it, so bodySize must already
// include the variable part. Store takes offsets from the start of the record, Put from the end of
// the head. The + 1 gives seed 0 a state other than zero; from zero, Next() would return zero
// forever.
RecordBuilder::RecordBuilder(uint8_t op, size_t bodySize, uint32_t seed)
    : bytes_(wb::kHeadSize + bodySize, '\0'), state_(seed * 2654435761u + 1) {
  auto* p = bytes_.data();
  wb::Store<int32_t>(p, wb::kHeadNetType, network::session::E_DRAW_DATA);
  wb::Store<int32_t>(p, wb::kHeadLength, static_cast<int32_t>(bytes_.size()));
  wb::Store<uint8_t>(p, wb::kHeadType, op);
  wb::Store<int32_t>(p, wb::kHeadNumber, static_cast<int32_t>(Next()));
  wb::Store<uint16_t>(p, wb::kHeadLastOpChannel, static_cast<uint16_t>(Next()));
  Put<uint8_t>(wb::kVersion, 2);
  RandomGuid(wb::kPacketGuid);
  Put<uint8_t>(wb::kOperation, op);
  Put<uint8_t>(wb::kIsHistory, static_cast<uint8_t>(Next() & 1));
  RandomGuid(wb::kViewGuid);
  RandomGuid(wb::kCanvasGuid);
}

// A xorshift generator: the same seed and the same order of calls give the same record, which lets
// tests build a record twice and compare. Adding a call in the middle changes all random fields
// after it.
uint32_t RecordBuilder::Next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return state_;
}

// Overwrites bytes within the body and updates no length or count field; the range must lie inside
// the size given to the constructor.
RecordBuilder& RecordBuilder::PutBytes(size_t bodyOffset, std::string_view bytes) {
  std::memcpy(bytes_.data() + wb::kHeadSize + bodyOffset, bytes.data(), bytes.size());
  return *this;
}

RecordBuilder& RecordBuilder::RandomGuid(size_t bodyOffset) {
  for (size_t i = 0; i < wb::kGuidSize; i += 4) Put<uint32_t>(bodyOffset + i, Next());
  return *this;
}

RecordBuilder& RecordBuilder::RandomPoints(size_t bodyOffset, int count) {
  for (int i = 0; i < count; ++i) {
    // A point is x then y, 4 bytes each. x runs from -1000 to 1499.875 in eighths and y from 0 to
    // 1249.9375 in sixteenths, all of which a float holds exactly.
    Put<float>(bodyOffset + 8 * i, static_cast<float>(Next() % 20000) / 8.0f - 1000.0f);
    Put<float>(bodyOffset + 8 * i + 4, static_cast<float>(Next() % 20000) / 16.0f);
  }
  return *this;
}

namespace {

// Fills the 32 bytes between the common header and the operation's own fields: type, GUID,
// position and rotation. The single point written at the x offset covers y too.
void ToolHeader(RecordBuilder& r, int32_t type) {
  r.Put<int32_t>(wb::kToolType, type);
  r.RandomGuid(wb::kToolGuid);
  r.RandomPoints(wb::kToolPosX, 1);
  r.Put<float>(wb::kToolRotation, 33.5f);
}

// n must be the number the body was sized with, since the list is written straight into it.
void GuidList(RecordBuilder& r, size_t countOffset, size_t listOffset, int n) {
  r.Put<int32_t>(countOffset, n);
  for (int i = 0; i < n; ++i) r.RandomGuid(listOffset + 16 * i);
}

std::string Family16(std::u16string_view name) {
  std::string bytes(wb::kFamilySize, '\0');
  // Each character takes two bytes; a longer name is cut at the field's size and a shorter one
  // leaves zeros behind it.
  std::memcpy(bytes.data(), name.data(), std::min(name.size() * 2, wb::kFamilySize));
  return bytes;
}

std::string TextOf(int n) {
  // Mixed ASCII and CJK in GBK, as records hold them; n bytes.
  std::string text;
  // The chunk is 3 bytes: n = 7 gives two chunks and one z. Filling up with z keeps the last
  // character whole.
  const std::string chunk = "a\xB0\xD7";  // "a白"
  while (text.size() + chunk.size() <= static_cast<size_t>(n)) text += chunk;
  while (text.size() < static_cast<size_t>(n)) text.push_back('z');
  return text;
}

}  // namespace

// n counts points, GUIDs or bytes depending on the operation, and fixed layouts ignore it. Each
// branch asks for exactly the layout's size, so the head's length matches what the decoder should
// give back.
RecordBuilder MakeRecord(uint8_t op, int n, uint32_t seed) {
  using namespace network::session;
  switch (op) {
    case DRAW_ARROW: {
      RecordBuilder r(op, wb::kArrowSize, seed);
      ToolHeader(r, TOOL_ARROW);
      r.RandomPoints(wb::kArrowPoints, 2).Put<uint32_t>(wb::kArrowArgb, 0xFF102030u);
      return r;
    }
    case DRAW_BEZIER:
    case DRAW_PEN:
    case DRAW_POLY: {
      // The three strokes share one layout; only the tool type tells the pen from the other two
      // here.
      RecordBuilder r(op, wb::kStrokePoints + 8 * n, seed);
      ToolHeader(r, op == DRAW_PEN ? TOOL_PEN : TOOL_BEZIER);
      r.Put<float>(wb::kStrokeWidth, 2.5f).Put<uint32_t>(wb::kStrokeStyle, 3);
      r.Put<uint32_t>(wb::kStrokeArgb, 0x80FF00FFu).Put<int32_t>(wb::kStrokeCount, n);
      r.RandomPoints(wb::kStrokePoints, n);
      return r;
    }
    case DRAW_SHAPE: {
      // The text is made first because its byte length sizes the record.
      const std::string text = TextOf(n);
      RecordBuilder r(op, wb::kShapeText + text.size(), seed);
      ToolHeader(r, TOOL_CUSTOM);
      r.Put<int32_t>(wb::kShapeKind, 4).Put<float>(wb::kShapeWidth, 1.5f);
      r.Put<uint32_t>(wb::kShapeDash, 1).Put<int32_t>(wb::kShapeFontStyle, 3);
      r.Put<uint32_t>(wb::kShapeFillArgb, 0x11223344u)
          .Put<uint32_t>(wb::kShapeLineArgb, 0x55667788u);
      r.Put<uint32_t>(wb::kShapeTextArgb, 0x99AABBCCu);
      // Only the first 16 characters of a family name travel, so 32 bytes are written and the rest
      // of the field stays zero.
      r.PutBytes(wb::kShapeFamily, Family16(u"Tahoma").substr(0, 32));
      r.Put<float>(wb::kShapeFontSize, 12.0f).RandomPoints(wb::kShapePoints, 5);
      r.Put<int32_t>(wb::kShapeTextLength, static_cast<int32_t>(text.size()));
      r.PutBytes(wb::kShapeText, text);
      return r;
    }
    case DRAW_LINE: {
      RecordBuilder r(op, wb::kLineSize, seed);
      ToolHeader(r, TOOL_LINE);
      r.RandomPoints(wb::kLinePoints, 2).Put<float>(wb::kLineWidth, 4.0f);
      r.Put<uint32_t>(wb::kLineStyle, 2).Put<uint32_t>(wb::kLineArgb, 0xFEDCBA98u);
      return r;
    }
    case DRAW_POINT: {
      // A point has no tool header: its own fields follow the common header directly.
      RecordBuilder r(op, wb::kPointBodySize, seed);
      r.Put<int32_t>(wb::kPointShow, 1)
          .RandomPoints(wb::kPointPos, 1)
          .RandomGuid(wb::kPointCreatorGuid);
      return r;
    }
    case DRAW_SIGN: {
      RecordBuilder r(op, wb::kSignPoints + 8 * n, seed);
      ToolHeader(r, TOOL_SIGN);
      r.Put<uint32_t>(wb::kSignArgb, 0xFF00FF00u).Put<int32_t>(wb::kSignCount, n);
      r.RandomPoints(wb::kSignPoints, n);
      return r;
    }
    case DRAW_PIC: {
      RecordBuilder r(op, wb::kPicData + n, seed);
      ToolHeader(r, TOOL_PICTURE);
      r.Put<int32_t>(wb::kPicOpType, 2)
          .Put<uint32_t>(wb::kPicSize, 123456)
          .Put<uint32_t>(wb::kPicOrgSize, 654321);
      r.Put<int32_t>(wb::kPicCount, n)
          .Put<int32_t>(wb::kPicBorderStyle, 1)
          .Put<int32_t>(wb::kPicIsBackground, 1);
      r.RandomPoints(wb::kPicPoints, 6).Put<int32_t>(wb::kPicCompress, 2);
      std::string data(n, '\0');
      // As 7 and 256 share no factor, 256 bytes in a row take on every value, zero included, so
      // long pictures show that the data is not handled as text.
      for (int i = 0; i < n; ++i) data[i] = static_cast<char>(i * 7 + 3);
      r.PutBytes(wb::kPicData, data);
      return r;
    }
    case DRAW_COLORS: {
      RecordBuilder r(op, wb::kColorsGuids + 16 * n, seed);
      r.Put<int32_t>(wb::kColorsType, 2).Put<uint32_t>(wb::kColorsArgb, 0xFF112233u);
      GuidList(r, wb::kColorsCount, wb::kColorsGuids, n);
      return r;
    }
    case DRAW_LINESTYLE: {
      RecordBuilder r(op, wb::kLinesGuids + 16 * n, seed);
      r.Put<uint32_t>(wb::kLinesDash, 4).Put<float>(wb::kLinesWidth, 3.0f);
      GuidList(r, wb::kLinesCount, wb::kLinesGuids, n);
      return r;
    }
    case DRAW_FONTS: {
      RecordBuilder r(op, wb::kFontsGuids + 16 * n, seed);
      r.Put<int32_t>(wb::kFontsStyle, 1)
          .PutBytes(wb::kFontsFamily, Family16(u"宋体").substr(0, 32));
      r.Put<float>(wb::kFontsSize, 14.0f);
      GuidList(r, wb::kFontsCount, wb::kFontsGuids, n);
      return r;
    }
    case DRAW_SHAPES: {
      RecordBuilder r(op, wb::kShapesGuids + 16 * n, seed);
      r.Put<int32_t>(wb::kShapesType, 7);
      GuidList(r, wb::kShapesCount, wb::kShapesGuids, n);
      return r;
    }
    case DRAW_DEL: {
      RecordBuilder r(op, wb::kDelGuids + 16 * n, seed);
      GuidList(r, wb::kDelCount, wb::kDelGuids, n);
      return r;
    }
    case DRAW_STRING: {
      const std::string text = TextOf(n);
      RecordBuilder r(op, wb::kStringText + text.size(), seed);
      r.RandomGuid(wb::kStringGuid)
          .Put<int32_t>(wb::kStringLength, static_cast<int32_t>(text.size()));
      r.PutBytes(wb::kStringText, text);
      return r;
    }
    case DRAW_MOVE: {
      RecordBuilder r(op, wb::kMoveGuids + 16 * n, seed);
      r.RandomPoints(wb::kMovePos, 1);
      GuidList(r, wb::kMoveCount, wb::kMoveGuids, n);
      return r;
    }
    case DRAW_MOVENODE: {
      RecordBuilder r(op, wb::kNodePoints + 8 * n, seed);
      // The index of -1 and the 16-bit count check that this layout's short fields keep their sign
      // and width.
      r.RandomGuid(wb::kNodeGuid).Put<int16_t>(wb::kNodeIndex, -1).RandomPoints(wb::kNodePos, 1);
      r.Put<float>(wb::kNodeRotation, 270.0f).Put<int16_t>(wb::kNodeCount, static_cast<int16_t>(n));
      r.RandomPoints(wb::kNodePoints, n);
      return r;
    }
    case DRAW_SHIFT: {
      RecordBuilder r(op, wb::kShiftGuids + 16 * n, seed);
      r.Put<int8_t>(wb::kShiftValue, -1);
      GuidList(r, wb::kShiftCount, wb::kShiftGuids, n);
      return r;
    }
    case DRAW_ADDVIEW: {
      RecordBuilder r(op, wb::kAddViewSize, seed);
      r.Put<uint8_t>(wb::kAddViewIsDocument, 1).Put<uint8_t>(wb::kAddViewIsAutoScale, 1);
      return r;
    }
    case DRAW_HISTORY: {
      RecordBuilder r(op, wb::kQuerySize, seed);
      // 4000000000 does not fit a signed 32-bit number, so a conversion through int32 would show.
      r.Put<uint32_t>(wb::kQueryFrom, 10).Put<uint32_t>(wb::kQueryTo, 4000000000u);
      r.PutBytes(wb::kQueryUserName,
                 "user\xB0\xD7"
                 "7");  // "user白7" in GBK
      r.RandomGuid(wb::kQueryLocationGuid);
      return r;
    }
    case DRAW_CLEAR:
    case DRAW_SELVIEW:
    case DRAW_DELVIEW:
    case DRAW_CLOSECANVAS:
      return RecordBuilder(op, wb::kHeaderOnlySize, seed);
    // Takes every other operation, including undeclared numbers such as 200: common header and
    // tool header only.
    default: {
      RecordBuilder r(op, wb::kToolOnlySize, seed);
      ToolHeader(r, TOOL_SELECT);
      return r;
    }
  }
}

// Returns an empty string when the encoder refuses, which tests use as the sign of refusal. The
// encoder is not told the string's size and goes by the length in the head, so the two must agree.
std::string EncodeBody(const std::string& record) {
  int length = 0;
  char* frame = nullptr;
  if (!network::session::EncodeWBPacket(record.data(), &length, &frame)) return {};
  std::string body = BodyOf(std::string_view(frame, length));
  delete[] frame;
  return body;
}

// Runs a program to its end with its input and outputs in files. Unlike pipes, these cannot fill
// up and leave parent and child waiting for each other. argv[0] must be a path, because
// posix_spawn does not search PATH.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& input) {
  namespace fs = std::filesystem;
  char dirTemplate[] = "/tmp/qv-wire-XXXXXX";
  // mkdtemp writes the chosen name over the X characters, which is why the template is a writable
  // array.
  if (mkdtemp(dirTemplate) == nullptr) throw std::runtime_error("mkdtemp");
  const fs::path dir = dirTemplate;
  const fs::path in = dir / "in", out = dir / "out", err = dir / "err";
  // The stream is a temporary, closed at the end of this statement, so the input is fully written
  // before the child opens it.
  std::ofstream(in, std::ios::binary) << input;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  // The array only points into argv's strings; the list must end with a null pointer, added below.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ProgramResult result;
  if (rc == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and is reported as -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ostringstream o, e;
    o << std::ifstream(out, std::ios::binary).rdbuf();
    e << std::ifstream(err, std::ios::binary).rdbuf();
    result.out = o.str();
    result.err = e.str();
  }
  // Both outputs are in memory by now, so the directory can go.
  fs::remove_all(dir);
  return result;
}

}  // namespace wiretest
