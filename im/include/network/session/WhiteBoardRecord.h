// The packed whiteboard record shared by the IM library, the main program and
// the whiteboard library.
//
// A record is a 15-byte head followed by a body of n bytes. Everything is
// little-endian and packed without padding; read and write fields with
// wb::Load / wb::Store (memcpy), never through a misaligned pointer.
//
//   head   0 int32 netType   4 int32 length (15 + n)   8 uint8 operation
//          9 int32 number   13 uint16 lastOpChannel
//   body   0..50  body header (every drawing body)
//          51..82 tool header (bodies of operations on one drawing object)
//          83..   the operation's own fields (layouts below)
//
// The offsets in this header are body offsets; a record offset is
// body offset + kHeadSize. Narrow texts (shape texts, text changes, user
// names) are GBK bytes in the record, as on the wire and in board files;
// WhiteBoardRecordText.h converts them where text is drawn or edited.
//
// Header only: the whiteboard library includes it without linking IM.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace network::session {

// Whiteboard tools; also the type of every drawing object (int32 at body 51).
enum TOOL_TYPE : int32_t {
  TOOL_TEXT = 0,
  TOOL_BEZIER = 1,
  TOOL_PEN = 2,
  TOOL_RECT = 3,
  TOOL_ELLIPSE = 4,
  TOOL_ROUNDRECT = 5,
  TOOL_POLY = 6,
  TOOL_ERASER = 7,
  TOOL_LINE = 8,
  TOOL_CUSTOM = 9,
  TOOL_PICTURE = 10,
  TOOL_ARROW = 11,
  TOOL_SELECT = 12,
  TOOL_MOVE = 13,
  TOOL_ZOOM = 14,
  TOOL_HAND = 15,
  TOOL_DEL = 16,
  TOOL_PICK = 17,
  TOOL_SIGN = 18,
  TOOL_LIMIT = 19,
  TOOL_CROP = 20,
  TOOL_BACKGROUND = 21,
};

// The drawing operation: the byte at head offset 8 and again at body 17.
enum DrawDataType : int32_t {
  DRAW_ARROW = 50,
  DRAW_BEZIER = 51,
  DRAW_SHAPE = 52,
  DRAW_LINE = 53,
  DRAW_PEN = 54,
  DRAW_POLY = 55,
  DRAW_TEXT = 56,
  DRAW_POINT = 57,
  DRAW_SIGN = 58,
  DRAW_PIC = 59,
  DRAW_BACKGROUND = 60,
  DRAW_COLORS = 61,
  DRAW_LINESTYLE = 62,
  DRAW_FONTS = 63,
  DRAW_SHAPES = 64,
  DRAW_DEL = 65,
  DRAW_ERASER = 66,
  DRAW_CLEAR = 67,
  DRAW_STRING = 68,
  DRAW_MOVE = 69,
  DRAW_UNDO = 70,
  DRAW_REDO = 71,
  DRAW_MOVENODE = 72,
  DRAW_SHIFT = 73,
  DRAW_ADDVIEW = 74,
  DRAW_SELVIEW = 75,
  DRAW_DELVIEW = 76,
  DRAW_CLOSECANVAS = 77,
  DRAW_HISTORY = 78,
  DRAW_RANGE = 79,
  OLDDATA_DATARECEIVE_OK = 80,
  OLDDATA_DATARECEIVE_NO = 81,
  WB_ERROR_OVER_CACHE = 82,
  WB_ERROR_PACKET = 83,
  WB_ERROR_MALLOC = 84,
  WB_ERROR_HANDLEDATA = 85,
};

// netType of a drawing record.
inline constexpr int32_t E_DRAW_DATA = 60001;
// netType of the hall's acknowledgement record (wb::kAck* layout).
inline constexpr int32_t WB_Response = 60002;

#pragma pack(push, 1)
// The 15-byte head; the n body bytes follow it in the same block.
struct _WhiteBoardPacket {
  int32_t netType;
  int32_t length;  // 15 + n
  uint8_t type;    // a DrawDataType
  int32_t number;
  uint16_t lastOpChannel;
};
#pragma pack(pop)
static_assert(sizeof(_WhiteBoardPacket) == 15);

namespace wb {

// Little-endian field access at a byte offset of a record or body.
// The targets we build for are little-endian, like the record.
static_assert(std::endian::native == std::endian::little, "records are little-endian");

template <typename T>
inline T Load(const void* base, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof value);
  return value;
}

template <typename T>
inline void Store(void* base, size_t offset, T value) {
  std::memcpy(static_cast<uint8_t*>(base) + offset, &value, sizeof value);
}

inline uint8_t* Body(_WhiteBoardPacket* record) {
  return reinterpret_cast<uint8_t*>(record) + sizeof(_WhiteBoardPacket);
}
inline const uint8_t* Body(const _WhiteBoardPacket* record) {
  return reinterpret_cast<const uint8_t*>(record) + sizeof(_WhiteBoardPacket);
}

// Head (record offsets).
inline constexpr size_t kHeadSize = 15;
inline constexpr size_t kHeadNetType = 0;
inline constexpr size_t kHeadLength = 4;
inline constexpr size_t kHeadType = 8;
inline constexpr size_t kHeadNumber = 9;
inline constexpr size_t kHeadLastOpChannel = 13;

// A GUID in a record: uint32 Data1, uint16 Data2, uint16 Data3, 8 bytes Data4.
inline constexpr size_t kGuidSize = 16;
inline constexpr size_t kPointSize = 8;  // float X, float Y

// Body header (every drawing body).
inline constexpr size_t kVersion = 0;  // uint8, the whiteboard writes 2
inline constexpr size_t kPacketGuid = 1;
inline constexpr size_t kOperation = 17;  // uint8, the same DrawDataType as the head
inline constexpr size_t kIsHistory = 18;  // uint8
inline constexpr size_t kViewGuid = 19;
inline constexpr size_t kCanvasGuid = 35;
inline constexpr size_t kHeaderOnlySize = 51;

// Tool header.
inline constexpr size_t kToolType = 51;  // int32 TOOL_TYPE
inline constexpr size_t kToolGuid = 55;
inline constexpr size_t kToolPosX = 71;      // float
inline constexpr size_t kToolPosY = 75;      // float
inline constexpr size_t kToolRotation = 79;  // float
inline constexpr size_t kToolOnlySize = 83;

// Arrow (50): two points and a colour.
inline constexpr size_t kArrowPoints = 83;
inline constexpr size_t kArrowArgb = 99;
inline constexpr size_t kArrowSize = 103;

// Stroke (51 Bezier, 54 pen, 55 polygon): 99 + 8n bytes.
inline constexpr size_t kStrokeWidth = 83;  // float
inline constexpr size_t kStrokeStyle = 87;  // uint32 dash style
inline constexpr size_t kStrokeArgb = 91;
inline constexpr size_t kStrokeCount = 95;  // int32
inline constexpr size_t kStrokePoints = 99;
inline constexpr int32_t kMaxStrokePoints = 1000;

// Shape with text (52): 223 + text bytes.
inline constexpr size_t kShapeKind = 83;
inline constexpr size_t kShapeWidth = 87;
inline constexpr size_t kShapeDash = 91;
inline constexpr size_t kShapeFontStyle = 95;
inline constexpr size_t kShapeFillArgb = 99;
inline constexpr size_t kShapeLineArgb = 103;
inline constexpr size_t kShapeTextArgb = 107;
inline constexpr size_t kShapeFamily = 111;  // 64 bytes UTF-16, zero-padded
inline constexpr size_t kShapeFontSize = 175;
inline constexpr size_t kShapePoints = 179;  // five points
inline constexpr int32_t kShapePointCount = 5;
inline constexpr size_t kShapeTextLength = 219;  // int32
inline constexpr size_t kShapeText = 223;
inline constexpr int32_t kMaxTextBytes = 6099;

// Font family fields: 64 bytes in the record, the first 32 travel.
inline constexpr size_t kFamilySize = 64;
inline constexpr size_t kFamilyWireSize = 32;

// Line (53).
inline constexpr size_t kLinePoints = 83;
inline constexpr size_t kLineWidth = 99;
inline constexpr size_t kLineStyle = 103;
inline constexpr size_t kLineArgb = 107;
inline constexpr size_t kLineSize = 111;

// Pointer mark (57), no tool header.
inline constexpr size_t kPointShow = 51;  // int32
inline constexpr size_t kPointPos = 55;
inline constexpr size_t kPointCreatorGuid = 63;
inline constexpr size_t kPointBodySize = 79;

// Sign (58): 91 + 8n bytes.
inline constexpr size_t kSignArgb = 83;
inline constexpr size_t kSignCount = 87;
inline constexpr size_t kSignPoints = 91;

// Picture piece (59): 159 + n bytes.
inline constexpr size_t kPicOpType = 83;
inline constexpr size_t kPicSize = 87;     // uint32
inline constexpr size_t kPicOrgSize = 91;  // uint32
inline constexpr size_t kPicCount = 95;    // int32 bytes in this record
inline constexpr size_t kPicBorderStyle = 99;
inline constexpr size_t kPicIsBackground = 103;
inline constexpr size_t kPicPoints = 107;  // six points
inline constexpr int32_t kPicPointCount = 6;
inline constexpr size_t kPicCompress = 155;
inline constexpr size_t kPicData = 159;
inline constexpr int32_t kMaxPicBytes = 7199;

// Lists of GUIDs: at most 300 entries.
inline constexpr int32_t kMaxGuids = 300;

// Colour change (61): 63 + 16n.
inline constexpr size_t kColorsType = 51;  // 0 line, 1 fill, 2 text
inline constexpr size_t kColorsArgb = 55;
inline constexpr size_t kColorsCount = 59;
inline constexpr size_t kColorsGuids = 63;

// Line-style change (62): 63 + 16n.
inline constexpr size_t kLinesDash = 51;
inline constexpr size_t kLinesWidth = 55;
inline constexpr size_t kLinesCount = 59;
inline constexpr size_t kLinesGuids = 63;

// Font change (63): 127 + 16n.
inline constexpr size_t kFontsStyle = 51;
inline constexpr size_t kFontsFamily = 55;
inline constexpr size_t kFontsSize = 119;
inline constexpr size_t kFontsCount = 123;
inline constexpr size_t kFontsGuids = 127;

// Shape change (64): 59 + 16n.
inline constexpr size_t kShapesType = 51;
inline constexpr size_t kShapesCount = 55;
inline constexpr size_t kShapesGuids = 59;

// Deletion (65): 55 + 16n.
inline constexpr size_t kDelCount = 51;
inline constexpr size_t kDelGuids = 55;

// Text change (68): 71 + text bytes.
inline constexpr size_t kStringGuid = 51;
inline constexpr size_t kStringLength = 67;  // int32
inline constexpr size_t kStringText = 71;

// Move (69): 63 + 16n.
inline constexpr size_t kMovePos = 51;
inline constexpr size_t kMoveCount = 59;
inline constexpr size_t kMoveGuids = 63;

// Node move (72): 83 + 8n.
inline constexpr size_t kNodeGuid = 51;
inline constexpr size_t kNodeIndex = 67;  // int16
inline constexpr size_t kNodePos = 69;
inline constexpr size_t kNodeRotation = 77;
inline constexpr size_t kNodeCount = 81;  // int16
inline constexpr size_t kNodePoints = 83;

// Shift (73): 56 + 16n.
inline constexpr size_t kShiftValue = 51;  // int8
inline constexpr size_t kShiftCount = 52;
inline constexpr size_t kShiftGuids = 56;

// New page (74).
inline constexpr size_t kAddViewIsDocument = 51;   // uint8
inline constexpr size_t kAddViewIsAutoScale = 52;  // uint8
inline constexpr size_t kAddViewSize = 53;

// History query (78).
inline constexpr size_t kQueryFrom = 51;
inline constexpr size_t kQueryTo = 55;
inline constexpr size_t kQueryUserName = 59;  // 32 bytes, zero-terminated
inline constexpr size_t kQueryUserNameSize = 32;
inline constexpr size_t kQueryLocationGuid = 91;
inline constexpr size_t kQuerySize = 107;

// The hall's acknowledgement record (netType WB_Response), record offsets.
inline constexpr size_t kAckNetType = 0;
inline constexpr size_t kAckLength = 4;
inline constexpr size_t kAckPacketGuid = 8;
inline constexpr size_t kAckQueueNumber = 24;
inline constexpr size_t kAckSize = 28;

}  // namespace wb
}  // namespace network::session
