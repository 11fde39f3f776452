// Whiteboard record -> WBPackets frame. The operation byte of the record's
// head chooses the messages; every field is read through a bounded view of
// the record, so nothing beyond the record's own length is read.
#include <algorithm>
#include <cstring>
#include <memory>

#include "EnumField.h"
#include "ProtobufFrame.h"
#include "WBProtobuf.pb.h"
#include "WhiteBoardText.h"
#include "network/session/GuidText.h"
#include "network/session/WhiteBoardCodec.h"
#include "network/session/WireRecords.h"

namespace network::session {
namespace {

using namespace com::quorvane::uc::protobuf;

// The body of a record, bounded by the record's length field: a field that
// lies (partly) beyond it reads as zero.
class BodyView {
 public:
  // The view neither copies nor owns the bytes: the record must outlive it and have `size`
  // readable bytes from `body` on, since the size given here is the only bound the other methods
  // know.
  BodyView(const uint8_t* body, size_t size) : body_(body), size_(size) {}

  template <typename T>
  T Get(size_t offset) const {
    // The offset is tested first because size_ - offset would wrap around for an offset beyond the
    // end. With size_ 10, an int32_t at offset 6 is read, while one at offset 8 needs 4 bytes
    // where 2 are left and yields 0.
    if (offset > size_ || sizeof(T) > size_ - offset) return T{};
    return wb::Load<T>(body_, offset);
  }

  // Bytes left from offset on. An offset at or beyond the end gives 0 instead of a wrapped
  // difference, and both Bytes and Count take their bound from this.
  size_t Available(size_t offset) const { return offset < size_ ? size_ - offset : 0; }

  // The result points into the record and is shortened without notice: 32 bytes asked for with 20
  // left give a view of 20. A caller that needs a fixed size has to pad it, as Guid and SetFamily
  // do.
  std::string_view Bytes(size_t offset, size_t count) const {
    return {reinterpret_cast<const char*>(body_) + offset, std::min(count, Available(offset))};
  }

  // The binary GUID is sent as text. Bytes the record no longer holds stay zero, so the field is
  // set even for a record that ends early. The text buffer has one char more than kGuidTextLength,
  // and that last char is not sent.
  void Guid(size_t offset, WBPackets_OGUID* guid) const {
    uint8_t binary[wb::kGuidSize] = {};
    const std::string_view bytes = Bytes(offset, wb::kGuidSize);
    std::memcpy(binary, bytes.data(), bytes.size());
    char text[kGuidTextLength + 1];
    FormatGuidText(binary, text);
    guid->set_data(text, kGuidTextLength);
  }

  // Each coordinate is bounded on its own: a record that ends between the two gives its x and a y
  // of zero.
  void Point(size_t offset, WBPackets_OPointF* point) const {
    point->set_x(Get<float>(offset));
    point->set_y(Get<float>(offset + 4));
  }

  // Entries of a list: the record's count, bounded by what the record holds
  // and by the layout's limit; -1 for a negative count.
  int Count(int32_t count, size_t listOffset, size_t entrySize, int32_t limit) const {
    // Negative counts have to leave before the cast below, where -1 would turn into a huge size_t
    // and be lowered to a plausible count instead of being refused.
    if (count < 0) return -1;
    // The division rounds down, so an entry the record holds only in part is not counted. With 20
    // bytes left and 8-byte entries, 2 are present, and a record count of 5 becomes 2.
    const size_t present = Available(listOffset) / entrySize;
    return static_cast<int>(
        std::min({static_cast<size_t>(count), present, static_cast<size_t>(limit)}));
  }

  // A narrow text (GBK) of `length` bytes at offset, at most wireLimit bytes.
  bool Text(size_t offset, int32_t length, size_t wireLimit, std::string_view& out) const {
    // A negative length would become a huge size_t in the cast and then select the whole rest of
    // the record.
    if (length < 0) return false;
    return wbtext::ToWire(Bytes(offset, static_cast<size_t>(length)), wireLimit, out);
  }

  // An object's text: its bytes at offset as they stand (no more than the
  // record holds), refused over wireLimit.
  bool ObjectText(size_t offset, int32_t length, size_t wireLimit, std::string_view& out) const {
    if (length < 0) return false;
    // Bytes shortens to the record first, and the limit is then checked against what is left: a
    // stated length of 100 with 40 bytes present is judged, and sent, as 40 bytes.
    return wbtext::Opaque(Bytes(offset, static_cast<size_t>(length)), wireLimit, out);
  }

 private:
  const uint8_t* body_;
  size_t size_;
};

// Adds exactly `count` points without checking the count against the record; points beyond its end
// come out as zeros. Variable lists therefore get their count from BodyView::Count first, while
// fixed ones, such as the two ends of an arrow, always have their full number of elements.
template <typename List>
void AddPoints(const BodyView& body, size_t offset, int count, List* list) {
  for (int i = 0; i < count; ++i) body.Point(offset + wb::kPointSize * i, list->Add());
}

// Like AddPoints, this relies on a count already bounded by the caller. Each element added is a
// GUID in text form.
template <typename List>
void AddGuids(const BodyView& body, size_t offset, int count, List* list) {
  for (int i = 0; i < count; ++i) body.Guid(offset + wb::kGuidSize * i, list->Add());
}

void FillTool(const BodyView& body, WBPackets_DrawTool* tool) {
  const auto type = body.Get<int32_t>(wb::kToolType);
  // Generated enum setters assert that the value is declared, so the raw number goes along with
  // the result of IsValid, and the setter is handed over as a callback instead of being called
  // directly.
  SetEnumField(*tool, WBPackets_DrawTool::kTypeFieldNumber, type, WBPackets_TOOL_TYPE_IsValid(type),
               [&](int32_t v) { tool->set_type(static_cast<WBPackets_TOOL_TYPE>(v)); });
  body.Guid(wb::kToolGuid, tool->mutable_uuidtool());
  body.Point(wb::kToolPosX, tool->mutable_pos());
  tool->set_rotation(body.Get<float>(wb::kToolRotation));
}

// Shared by the bezier, pen and poly messages, which have the same fields and are read from the
// same offsets. A negative point count refuses the record; a count that is too high is lowered,
// and the lowered value is what goes out, so it matches the number of points added.
template <typename Stroke>
bool FillStroke(const BodyView& body, Stroke* stroke) {
  const int count = body.Count(body.Get<int32_t>(wb::kStrokeCount), wb::kStrokePoints,
                               wb::kPointSize, wb::kMaxStrokePoints);
  if (count < 0) return false;
  stroke->set_width(body.Get<float>(wb::kStrokeWidth));
  stroke->set_style(body.Get<uint32_t>(wb::kStrokeStyle));
  stroke->set_argb(body.Get<uint32_t>(wb::kStrokeArgb));
  stroke->set_count(count);
  AddPoints(body, wb::kStrokePoints, count, stroke->mutable_pts());
  return true;
}

// The first 32 bytes of a 64-byte family field, zero-padded when the record
// ends inside them.
template <typename Message>
void SetFamily(const BodyView& body, size_t offset, Message* message) {
  // The field always goes out at its full kFamilyWireSize, padding included, because its size is
  // passed explicitly and not found by a terminator.
  char family[wb::kFamilyWireSize] = {};
  const std::string_view bytes = body.Bytes(offset, wb::kFamilyWireSize);
  std::memcpy(family, bytes.data(), bytes.size());
  message->set_familyname(family, sizeof family);
}

// Only the text can make a shape fail: a negative length, or more than kMaxTextBytes present. All
// other fields read as zero when the record ends before them.
bool FillShape(const BodyView& body, WBPackets_DrawShape* shape) {
  std::string_view text;
  if (!body.ObjectText(wb::kShapeText, body.Get<int32_t>(wb::kShapeTextLength),
                       wb::kMaxTextBytes, text)) {
    return false;
  }
  shape->set_shape(body.Get<int32_t>(wb::kShapeKind));
  shape->set_width(body.Get<float>(wb::kShapeWidth));
  shape->set_ds(body.Get<uint32_t>(wb::kShapeDash));
  shape->set_fontstyle(body.Get<int32_t>(wb::kShapeFontStyle));
  shape->set_rgbfill(body.Get<uint32_t>(wb::kShapeFillArgb));
  shape->set_rgbline(body.Get<uint32_t>(wb::kShapeLineArgb));
  shape->set_rgbtext(body.Get<uint32_t>(wb::kShapeTextArgb));
  SetFamily(body, wb::kShapeFamily, shape);
  shape->set_fontsize(body.Get<float>(wb::kShapeFontSize));
  AddPoints(body, wb::kShapePoints, wb::kShapePointCount, shape->mutable_pts());
  // The length sent is that of the bytes really attached, not the record's own figure, so the two
  // agree even when the record ended inside the text.
  shape->set_length(static_cast<int32_t>(text.size()));
  shape->set_strtext(text.data(), text.size());
  return true;
}

bool FillPicture(const BodyView& body, WBPackets_DrawPic* pic) {
  // With an entry size of 1 the count is a number of bytes, so one call bounds it by the record's
  // end and by kMaxPicBytes. The size and orgsize fields are separate and go out as the record
  // states them.
  const int count = body.Count(body.Get<int32_t>(wb::kPicCount), wb::kPicData, 1, wb::kMaxPicBytes);
  if (count < 0) return false;
  pic->set_optype(body.Get<int32_t>(wb::kPicOpType));
  pic->set_size(body.Get<uint32_t>(wb::kPicSize));
  pic->set_orgsize(body.Get<uint32_t>(wb::kPicOrgSize));
  pic->set_count(count);
  pic->set_borderstyle(body.Get<int32_t>(wb::kPicBorderStyle));
  pic->set_isbackground(body.Get<int32_t>(wb::kPicIsBackground));
  AddPoints(body, wb::kPicPoints, wb::kPicPointCount, pic->mutable_pts());
  pic->set_compress(body.Get<int32_t>(wb::kPicCompress));
  const std::string_view data = body.Bytes(wb::kPicData, static_cast<size_t>(count));
  pic->set_data(data.data(), data.size());
  return true;
}

// A list of GUIDs with its count; the message's other fields are set by the
// caller.
template <typename Message>
bool FillGuidList(const BodyView& body, size_t countOffset, size_t listOffset, Message* message) {
  // The list offset must be the one AddGuids reads from below, as the number of entries present is
  // measured from there.
  const int count =
      body.Count(body.Get<int32_t>(countOffset), listOffset, wb::kGuidSize, wb::kMaxGuids);
  if (count < 0) return false;
  message->set_count(count);
  AddGuids(body, listOffset, count, message->mutable_uuids());
  return true;
}

// Fills the head and the base for every operation, then the messages that belong to the operation.
// False means a negative count or a text that was refused; the message may then be half filled,
// which does no harm because the caller drops it and ClearedMessage empties it before the next
// record.
bool FillDrawing(const uint8_t* record, const BodyView& body, WBPackets& message) {
  // The operation that steers the switch comes from the record's head. The body has an operation
  // byte too, which is only passed on as wbtype in the base and chooses nothing.
  const uint8_t op = wb::Load<uint8_t>(record, wb::kHeadType);

  auto* head = message.mutable_whiteboardpackethead();
  head->set_nettype(WBPackets_NetType_E_DRAW_DATA);
  SetEnumField(*head, WBPackets_WhiteBoardPacketHead::kWBPacketTypeFieldNumber, op,
               WBPackets_DrawDataType_IsValid(op),
               [&](int32_t v) { head->set_wbpackettype(static_cast<WBPackets_DrawDataType>(v)); });
  // The signed number is sent by its bit pattern: -1 goes out as 4294967295.
  head->set_number(static_cast<uint32_t>(wb::Load<int32_t>(record, wb::kHeadNumber)));
  head->set_lastopchannel(wb::Load<uint16_t>(record, wb::kHeadLastOpChannel));

  auto* base = message.mutable_drawbase();
  base->set_version(body.Get<uint8_t>(wb::kVersion));
  body.Guid(wb::kPacketGuid, base->mutable_uuidpacket());
  base->set_wbtype(body.Get<uint8_t>(wb::kOperation));
  base->set_ishistory(body.Get<uint8_t>(wb::kIsHistory));
  body.Guid(wb::kViewGuid, base->mutable_uuidview());
  // The canvas GUID of the record travels in the field named uuiduserid; a reader of the frame has
  // to look for it there.
  body.Guid(wb::kCanvasGuid, base->mutable_uuiduserid());

  switch (op) {
    case DRAW_ARROW: {
      FillTool(body, message.mutable_drawtool());
      auto* arrow = message.mutable_drawarrow();
      AddPoints(body, wb::kArrowPoints, 2, arrow->mutable_pts());
      arrow->set_argb(body.Get<uint32_t>(wb::kArrowArgb));
      return true;
    }
    case DRAW_BEZIER:
      FillTool(body, message.mutable_drawtool());
      return FillStroke(body, message.mutable_drawbezier());
    case DRAW_PEN:
      FillTool(body, message.mutable_drawtool());
      return FillStroke(body, message.mutable_drawpen());
    case DRAW_POLY:
      FillTool(body, message.mutable_drawtool());
      return FillStroke(body, message.mutable_drawpoly());
    case DRAW_SHAPE:
      FillTool(body, message.mutable_drawtool());
      return FillShape(body, message.mutable_drawshape());
    case DRAW_LINE: {
      FillTool(body, message.mutable_drawtool());
      auto* line = message.mutable_drawline();
      AddPoints(body, wb::kLinePoints, 2, line->mutable_pts());
      line->set_width(body.Get<float>(wb::kLineWidth));
      line->set_style(body.Get<uint32_t>(wb::kLineStyle));
      line->set_argb(body.Get<uint32_t>(wb::kLineArgb));
      return true;
    }
    // Unlike the other drawing operations above, a point carries no tool message, only its own
    // position and creator.
    case DRAW_POINT: {
      auto* point = message.mutable_drawpoint();
      point->set_bshow(body.Get<int32_t>(wb::kPointShow));
      body.Point(wb::kPointPos, point->mutable_pos());
      body.Guid(wb::kPointCreatorGuid, point->mutable_uuidcreatorid());
      return true;
    }
    case DRAW_SIGN: {
      FillTool(body, message.mutable_drawtool());
      auto* sign = message.mutable_drawsign();
      // A sign has its own offsets and no width or style, so FillStroke does not fit, but the
      // count follows the same rule and the same limit.
      const int count = body.Count(body.Get<int32_t>(wb::kSignCount), wb::kSignPoints,
                                   wb::kPointSize, wb::kMaxStrokePoints);
      if (count < 0) return false;
      sign->set_argb(body.Get<uint32_t>(wb::kSignArgb));
      sign->set_count(count);
      AddPoints(body, wb::kSignPoints, count, sign->mutable_pts());
      return true;
    }
    case DRAW_PIC:
      FillTool(body, message.mutable_drawtool());
      return FillPicture(body, message.mutable_drawpic());
    // This and the other change operations name the tools they apply to by a GUID list. The new
    // values are set first, and FillGuidList then decides whether the record is accepted.
    case DRAW_COLORS: {
      auto* colors = message.mutable_changecolors();
      const auto type = body.Get<int32_t>(wb::kColorsType);
      SetEnumField(*colors, WBPackets_ChangeColors::kTypeFieldNumber, type,
                   WBPackets_ChangeColors_typeEnum_IsValid(type), [&](int32_t v) {
                     colors->set_type(static_cast<WBPackets_ChangeColors_typeEnum>(v));
                   });
      colors->set_argb(body.Get<uint32_t>(wb::kColorsArgb));
      return FillGuidList(body, wb::kColorsCount, wb::kColorsGuids, colors);
    }
    case DRAW_LINESTYLE: {
      auto* lines = message.mutable_changelines();
      lines->set_ds(body.Get<uint32_t>(wb::kLinesDash));
      lines->set_width(body.Get<float>(wb::kLinesWidth));
      return FillGuidList(body, wb::kLinesCount, wb::kLinesGuids, lines);
    }
    case DRAW_FONTS: {
      auto* fonts = message.mutable_changefonts();
      fonts->set_fontstyle(body.Get<int32_t>(wb::kFontsStyle));
      SetFamily(body, wb::kFontsFamily, fonts);
      fonts->set_fontsize(body.Get<float>(wb::kFontsSize));
      return FillGuidList(body, wb::kFontsCount, wb::kFontsGuids, fonts);
    }
    case DRAW_SHAPES: {
      auto* shapes = message.mutable_changeshapes();
      shapes->set_type(body.Get<int32_t>(wb::kShapesType));
      return FillGuidList(body, wb::kShapesCount, wb::kShapesGuids, shapes);
    }
    case DRAW_DEL:
      return FillGuidList(body, wb::kDelCount, wb::kDelGuids, message.mutable_drawdel());
    // For these the head and the base already say everything; no further message is created, not
    // even a tool.
    case DRAW_CLEAR:
    case DRAW_SELVIEW:
    case DRAW_DELVIEW:
    case DRAW_CLOSECANVAS:
      return true;
    case DRAW_STRING: {
      std::string_view text;
      // The text is checked before mutable_changestring, which would create the sub-message by
      // being called.
      if (!body.ObjectText(wb::kStringText, body.Get<int32_t>(wb::kStringLength),
                           wb::kMaxTextBytes, text)) {
        return false;
      }
      auto* change = message.mutable_changestring();
      body.Guid(wb::kStringGuid, change->mutable_uuidtool());
      change->set_length(static_cast<int32_t>(text.size()));
      change->set_strtext(text.data(), text.size());
      return true;
    }
    case DRAW_MOVE: {
      auto* move = message.mutable_drawmove();
      body.Point(wb::kMovePos, move->mutable_pos());
      return FillGuidList(body, wb::kMoveCount, wb::kMoveGuids, move);
    }
    case DRAW_MOVENODE: {
      auto* node = message.mutable_drawmovenodeex();
      // The node count is a 16-bit field here, not 32-bit as in the strokes. Reading it wider
      // would mix in the bytes that follow it. The sign is kept, so a negative count is still
      // refused.
      const int count = body.Count(body.Get<int16_t>(wb::kNodeCount), wb::kNodePoints,
                                   wb::kPointSize, wb::kMaxStrokePoints);
      if (count < 0) return false;
      body.Guid(wb::kNodeGuid, node->mutable_uuidtool());
      node->set_index(body.Get<int16_t>(wb::kNodeIndex));
      body.Point(wb::kNodePos, node->mutable_pos());
      node->set_rotation(body.Get<float>(wb::kNodeRotation));
      node->set_count(count);
      AddPoints(body, wb::kNodePoints, count, node->mutable_pts());
      return true;
    }
    case DRAW_SHIFT: {
      auto* shift = message.mutable_drawshift();
      // Read as a signed byte, so 0xFF is a shift of -1 and not 255.
      shift->set_shift(body.Get<int8_t>(wb::kShiftValue));
      return FillGuidList(body, wb::kShiftCount, wb::kShiftGuids, shift);
    }
    case DRAW_ADDVIEW: {
      auto* view = message.mutable_drawaddview();
      view->set_isdocument(body.Get<uint8_t>(wb::kAddViewIsDocument));
      view->set_isautoscale(body.Get<uint8_t>(wb::kAddViewIsAutoScale));
      return true;
    }
    case DRAW_HISTORY: {
      // The last byte of the name field is left out, so at most kQueryUserNameSize - 1 bytes count
      // as the name even if no terminator is found.
      const std::string_view field = body.Bytes(wb::kQueryUserName, wb::kQueryUserNameSize - 1);
      // The name ends at its first zero byte or, without one, at the end of the view. strnlen
      // keeps the search inside the record, since the view is already shortened to what the record
      // holds.
      const std::string_view name = field.substr(0, strnlen(field.data(), field.size()));
      std::string_view wire;
      // A name that is not GBK refuses the whole record, before the query message is created.
      // ToWire may also shorten the name, so `wire` is what gets sent, not `name`.
      if (!body.Text(wb::kQueryUserName, static_cast<int32_t>(name.size()),
                     wb::kQueryUserNameSize - 1, wire)) {
        return false;
      }
      auto* query = message.mutable_drawquery();
      query->set_from(body.Get<uint32_t>(wb::kQueryFrom));
      query->set_to(body.Get<uint32_t>(wb::kQueryTo));
      query->set_username(wire.data(), wire.size());
      body.Guid(wb::kQueryLocationGuid, query->mutable_uuidlocationid());
      return true;
    }
    default:  // tool-only operations and every operation without a body of its own
      FillTool(body, message.mutable_drawtool());
      return true;
  }
}

// One message per sending thread, cleared for every record: its sub-messages,
// lists and strings keep their memory, so a record costs no allocation beyond
// its frame.
WBPackets& ClearedMessage() {
  // Being thread_local, the message needs no lock. The returned reference is good until the next
  // call on the same thread, which clears the contents; nothing that must last longer may point
  // into it.
  thread_local const std::unique_ptr<WBPackets> message = std::make_unique<WBPackets>();
  message->Clear();
  return *message;
}

}  // namespace

// Turns one record into a newly allocated frame. On success the caller owns the array in *outData
// and frees it with delete[]; on every refusal the outputs stay at 0 and null, since they are
// reset before anything is checked. A net type without a branch of its own still gives a frame,
// which carries just that number.
bool EncodeWBPacket(const void* record, int* outLength, char** outData) {
  if (outLength != nullptr) *outLength = 0;
  if (outData != nullptr) *outData = nullptr;
  if (record == nullptr) return false;

  const auto netType = wb::Load<int32_t>(record, wb::kHeadNetType);
  WBPackets& message = ClearedMessage();
  message.set_nettype(netType);
  if (IsValidationNetType(netType)) {
    _ConferValidPacket valid;
    // Copies the full struct, so a validation record must be at least sizeof(_ConferValidPacket)
    // bytes long; there is no length field to check it by.
    std::memcpy(&valid, record, sizeof valid);
    auto* body = message.mutable_nonrealconfervalid();
    body->set_nettype(static_cast<WBPackets_NetType>(netType));
    body->set_sessionid(static_cast<uint32_t>(valid.sessionID));
    body->set_channel(valid.channel);
    // A password that fills its field has no terminator, so the search stops at
    // kConferPassMaxLength.
    body->set_conferpass(valid.conferPass, strnlen(valid.conferPass, kConferPassMaxLength));
  } else if (netType == WB_Response) {
    // The hall's acknowledgement: the acknowledged packet's GUID and queue
    // number (a 28-byte record).
    const BodyView ack(static_cast<const uint8_t*>(record), wb::kAckSize);
    auto* response = message.mutable_whiteboardpacketresponse();
    response->set_nettype(WBPackets_NetType_WB_Response);
    ack.Guid(wb::kAckPacketGuid, response->mutable_uuidpacket());
    response->set_queuenumber(ack.Get<int32_t>(wb::kAckQueueNumber));
  } else if (netType == E_DRAW_DATA) {
    const auto length = wb::Load<int32_t>(record, wb::kHeadLength);
    // The length covers head and body. One below kHeadSize would make the subtraction below wrap
    // to an enormous body size and undo the bounds of BodyView; a length equal to it gives an
    // empty body, whose fields read as zero.
    if (length < static_cast<int32_t>(wb::kHeadSize)) return false;
    const auto* bytes = static_cast<const uint8_t*>(record);
    const BodyView body(bytes + wb::kHeadSize, static_cast<size_t>(length) - wb::kHeadSize);
    if (!FillDrawing(bytes, body, message)) return false;
  }

  const size_t bodySize = message.ByteSizeLong();
  const std::string& head = frame::WhiteBoardHead();
  const size_t total = frame::FrameLength(head, bodySize);
  // The limit holds for the whole frame, not just the body. Checking it before the allocation also
  // keeps the later cast of total to int within range.
  if (total > static_cast<size_t>(kMaxFrameLength)) return false;
  std::unique_ptr<char[]> frameBytes(new char[total]);
  // A frame that does not come out at the computed size is dropped, and the unique_ptr frees it on
  // this return.
  if (frame::Write(head, message, frameBytes.get()) != total) return false;
  if (outLength != nullptr) *outLength = static_cast<int>(total);
  // Ownership moves only if the caller asked for the data. With a null outData the frame is freed
  // here, while the length is still reported and the call succeeds.
  if (outData != nullptr) {
    *outData = frameBytes.release();
  }
  return true;
}

}  // namespace network::session
