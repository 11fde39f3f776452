// WBPackets body -> whiteboard record, in the decoder's output area. The
// messages present choose the body layout; counts and lengths from the wire
// are bounded by the entries the message carries and by the layout's limits,
// and the record length is computed from what is written.
#include <algorithm>
#include <cstring>

#include "ProtobufFrame.h"
#include "WBProtobuf.pb.h"
#include "WhiteBoardText.h"
#include "network/session/GuidText.h"
#include "network/session/WhiteBoardCodec.h"
#include "network/session/WireRecords.h"

namespace network::session {
namespace {

using namespace com::quorvane::uc::protobuf;

// The body shapes a record can take. Several messages may share one: bezier, pen and poly strokes
// all use kStroke. MakePlan chooses the value, and HasToolHeader and WriteBody switch on it, so a
// new layout has to be considered in all three.
enum class Layout {
  kArrow,
  kStroke,
  kShape,
  kLine,
  kSign,
  kPicture,
  kColors,
  kLines,
  kFonts,
  kShapes,
  kDelete,
  kString,
  kMove,
  kShift,
  kAddView,
  kQuery,
  kNodeMove,
  kPoint,
  kToolOnly,
  kHeaderOnly,
};

// Entries to take from a list: the message's count, bounded by the entries it
// carries and by the layout's limit; -1 for a negative count.
int Bounded(int32_t count, int present, int32_t limit) {
  // The callers turn -1 into a refusal of the whole message, while a count that is merely too
  // large is reduced: 10 announced with 4 present gives 4.
  if (count < 0) return -1;
  return std::min({count, present, limit});
}

// Writes fields into a zeroed body.
class BodyWriter {
 public:
  // The writer borrows the body and checks no bounds. The plan's size must have been checked
  // against the area, and the area zeroed, before the first write.
  explicit BodyWriter(uint8_t* body) : body_(body) {}

  template <typename T>
  void Put(size_t offset, T value) const {
    wb::Store<T>(body_, offset, value);
  }

  void Guid(size_t offset, const WBPackets_OGUID& guid) const {
    // Sixteen bytes are written whatever the text holds; a malformed GUID becomes partly or wholly
    // zero and does not fail the message.
    ParseGuidText(guid, body_ + offset);
  }

  void Point(size_t offset, const WBPackets_OPointF& point) const {
    Put<float>(offset, point.x());
    Put<float>(offset + 4, point.y());
  }

  template <typename List>
  void Points(size_t offset, const List& list, int count) const {
    // Count must not exceed the list's size, because Get does no clamping of its own; callers pass
    // a value already bounded by the entries present.
    for (int i = 0; i < count; ++i) Point(offset + wb::kPointSize * i, list.Get(i));
  }

  template <typename List>
  void Guids(size_t offset, const List& list, int count) const {
    for (int i = 0; i < count; ++i) Guid(offset + wb::kGuidSize * i, list.Get(i));
  }

  void Bytes(size_t offset, std::string_view bytes) const {
    // Neither a length nor a closing zero is written; the caller bounds the bytes and relies on
    // the zeroed area for what follows them.
    std::memcpy(body_ + offset, bytes.data(), bytes.size());
  }

  void Family(size_t offset, const std::string& family) const {
    // A longer name is cut to the field, and a shorter one leaves the rest of the field zero.
    Bytes(offset, std::string_view(family).substr(0, wb::kFamilyWireSize));
  }

 private:
  uint8_t* body_;
};

// What MakePlan settles before anything is written, so that the size can be checked first. The
// text is a view that owns nothing: the bytes behind it must stay unchanged until WriteBody has
// copied them.
struct Plan {
  Layout layout = Layout::kHeaderOnly;
  int count = 0;          // points, GUIDs or picture bytes
  std::string_view text;  // record text (GBK) of shapes, text changes, user names
  size_t bodySize = 0;
};

template <typename Stroke>
bool PlanStroke(const Stroke& stroke, Plan& plan) {
  plan.layout = Layout::kStroke;
  plan.count = Bounded(stroke.count(), stroke.pts_size(), wb::kMaxStrokePoints);
  // With a count of -1 the cast wraps and this size is meaningless, but the return below refuses
  // the plan, so it is not used. Three points give kStrokePoints plus three times kPointSize.
  plan.bodySize = wb::kStrokePoints + wb::kPointSize * static_cast<size_t>(plan.count);
  return plan.count >= 0;
}

template <typename Message>
bool PlanGuidList(const Message& message, Layout layout, size_t listOffset, Plan& plan) {
  plan.layout = layout;
  plan.count = Bounded(message.count(), message.uuids_size(), wb::kMaxGuids);
  // The list comes last in these layouts, so the body ends right after the final GUID taken.
  plan.bodySize = listOffset + wb::kGuidSize * static_cast<size_t>(plan.count);
  return plan.count >= 0;
}

// A received name (GBK) kept as it is, cut to the record layout's limit.
bool PlanText(int32_t length, const std::string& wire, size_t textOffset, size_t limit,
              Plan& plan) {
  if (length < 0) return false;
  // The announced length can only shorten the text: a length of 5 with 3 bytes present takes 3, a
  // length of 2 takes 2.
  const std::string_view bytes =
      std::string_view(wire).substr(0, std::min(static_cast<size_t>(length), wire.size()));
  if (!wbtext::ToRecord(bytes, limit, plan.text)) return false;
  // Sized from the resulting text, which is what WriteBody copies, and not from the announced
  // length.
  plan.bodySize = textOffset + plan.text.size();
  return true;
}

// A received object text: its bytes as they stand (the whiteboard compresses
// them), no more than the message carries, refused when the layout cannot
// hold them.
bool PlanObjectText(int32_t length, const std::string& wire, size_t textOffset, size_t limit,
                    Plan& plan) {
  if (length < 0) return false;
  const std::string_view bytes =
      std::string_view(wire).substr(0, std::min(static_cast<size_t>(length), wire.size()));
  if (!wbtext::Opaque(bytes, limit, plan.text)) return false;
  plan.bodySize = textOffset + plan.text.size();
  return true;
}

// Chooses the layout by the first body message present and sizes the body.
bool MakePlan(const WBPackets& m, Plan& plan) {
  // The order of these tests decides when a message carries more than one body. WriteBody tests
  // bezier, pen and poly strokes again in the same order, so the count planned here belongs to the
  // stroke written there.
  if (m.has_drawarrow()) {
    plan.layout = Layout::kArrow;
    plan.bodySize = wb::kArrowSize;
    return true;
  }
  if (m.has_drawbezier()) return PlanStroke(m.drawbezier(), plan);
  if (m.has_drawshape()) {
    plan.layout = Layout::kShape;
    return PlanObjectText(m.drawshape().length(), m.drawshape().strtext(), wb::kShapeText,
                          wb::kMaxTextBytes, plan);
  }
  if (m.has_drawline()) {
    plan.layout = Layout::kLine;
    plan.bodySize = wb::kLineSize;
    return true;
  }
  if (m.has_drawpen()) return PlanStroke(m.drawpen(), plan);
  if (m.has_drawpoly()) return PlanStroke(m.drawpoly(), plan);
  if (m.has_drawsign()) {
    plan.layout = Layout::kSign;
    plan.count = Bounded(m.drawsign().count(), m.drawsign().pts_size(), wb::kMaxStrokePoints);
    plan.bodySize = wb::kSignPoints + wb::kPointSize * static_cast<size_t>(plan.count);
    return plan.count >= 0;
  }
  if (m.has_drawpic()) {
    const auto& pic = m.drawpic();
    plan.layout = Layout::kPicture;
    // The size is capped before the cast, so a large size_t never reaches int. The announced
    // count, the bytes present and the limit then all bound the result.
    plan.count = Bounded(pic.count(),
                         static_cast<int>(std::min<size_t>(pic.data().size(), wb::kMaxPicBytes)),
                         wb::kMaxPicBytes);
    plan.bodySize = wb::kPicData + static_cast<size_t>(plan.count);
    return plan.count >= 0;
  }
  if (m.has_changecolors())
    return PlanGuidList(m.changecolors(), Layout::kColors, wb::kColorsGuids, plan);
  if (m.has_changelines())
    return PlanGuidList(m.changelines(), Layout::kLines, wb::kLinesGuids, plan);
  if (m.has_changefonts())
    return PlanGuidList(m.changefonts(), Layout::kFonts, wb::kFontsGuids, plan);
  if (m.has_changeshapes())
    return PlanGuidList(m.changeshapes(), Layout::kShapes, wb::kShapesGuids, plan);
  if (m.has_drawdel()) return PlanGuidList(m.drawdel(), Layout::kDelete, wb::kDelGuids, plan);
  if (m.has_changestring()) {
    plan.layout = Layout::kString;
    return PlanObjectText(m.changestring().length(), m.changestring().strtext(),
                          wb::kStringText, wb::kMaxTextBytes, plan);
  }
  if (m.has_drawmove()) return PlanGuidList(m.drawmove(), Layout::kMove, wb::kMoveGuids, plan);
  if (m.has_drawshift()) return PlanGuidList(m.drawshift(), Layout::kShift, wb::kShiftGuids, plan);
  if (m.has_drawaddview()) {
    plan.layout = Layout::kAddView;
    plan.bodySize = wb::kAddViewSize;
    return true;
  }
  if (m.has_drawquery()) {
    const std::string& name = m.drawquery().username();
    plan.layout = Layout::kQuery;
    // The name's own size serves as the length. The limit passed is one below the field size,
    // which leaves room for a closing zero in the zeroed field.
    if (!PlanText(static_cast<int32_t>(std::min<size_t>(name.size(), wb::kQueryUserNameSize)), name,
                  wb::kQueryUserName, wb::kQueryUserNameSize - 1, plan)) {
      return false;
    }
    // This replaces the size PlanText derived from the name: the name field has a fixed width, so
    // the body does not shrink with a short name.
    plan.bodySize = wb::kQuerySize;
    return true;
  }
  if (m.has_drawmovenodeex()) {
    const auto& node = m.drawmovenodeex();
    plan.layout = Layout::kNodeMove;
    plan.count = Bounded(node.count(), node.pts_size(), wb::kMaxStrokePoints);
    plan.bodySize = wb::kNodePoints + wb::kPointSize * static_cast<size_t>(plan.count);
    return plan.count >= 0;
  }
  if (m.has_drawpoint()) {
    plan.layout = Layout::kPoint;
    plan.bodySize = wb::kPointBodySize;
    return true;
  }
  // A message with no known body is still accepted and gives a record with the common fields, plus
  // the tool fields when a tool is present.
  plan.layout = m.has_drawtool() ? Layout::kToolOnly : Layout::kHeaderOnly;
  plan.bodySize = m.has_drawtool() ? wb::kToolOnlySize : wb::kHeaderOnlySize;
  return true;
}

// Tells which layouts carry the tool fields in front of their own. For the others ConvertMessage
// leaves a received tool out, so a new drawing layout must be listed here to keep its type, GUID,
// position and rotation.
bool HasToolHeader(Layout layout) {
  switch (layout) {
    case Layout::kArrow:
    case Layout::kStroke:
    case Layout::kShape:
    case Layout::kLine:
    case Layout::kSign:
    case Layout::kPicture:
    case Layout::kToolOnly:
      return true;
    default:
      return false;
  }
}

template <typename Stroke>
void WriteStroke(const BodyWriter& out, const Stroke& stroke, int count) {
  out.Put<float>(wb::kStrokeWidth, stroke.width());
  out.Put<uint32_t>(wb::kStrokeStyle, static_cast<uint32_t>(stroke.style()));
  out.Put<uint32_t>(wb::kStrokeArgb, static_cast<uint32_t>(stroke.argb()));
  // The bounded count is written, not the one received, so a reader of the record finds exactly as
  // many points as were stored.
  out.Put<int32_t>(wb::kStrokeCount, count);
  out.Points(wb::kStrokePoints, stroke.pts(), count);
}

// The plan must come from this same message, since its count and text are used without another
// check. Fields the sender left out are read as their protobuf defaults.
void WriteBody(const WBPackets& m, const Plan& plan, const BodyWriter& out) {
  switch (plan.layout) {
    case Layout::kArrow: {
      const auto& arrow = m.drawarrow();
      // An arrow has two points in the record; further ones are dropped and missing ones stay
      // zero.
      out.Points(wb::kArrowPoints, arrow.pts(), std::min(arrow.pts_size(), 2));
      out.Put<uint32_t>(wb::kArrowArgb, static_cast<uint32_t>(arrow.argb()));
      break;
    }
    case Layout::kStroke:
      // Three messages share this layout, so the source has to be found again, in the order
      // MakePlan used.
      if (m.has_drawbezier()) {
        WriteStroke(out, m.drawbezier(), plan.count);
      } else if (m.has_drawpen()) {
        WriteStroke(out, m.drawpen(), plan.count);
      } else {
        WriteStroke(out, m.drawpoly(), plan.count);
      }
      break;
    case Layout::kShape: {
      const auto& shape = m.drawshape();
      out.Put<int32_t>(wb::kShapeKind, shape.shape());
      out.Put<float>(wb::kShapeWidth, shape.width());
      out.Put<uint32_t>(wb::kShapeDash, static_cast<uint32_t>(shape.ds()));
      out.Put<int32_t>(wb::kShapeFontStyle, shape.fontstyle());
      out.Put<uint32_t>(wb::kShapeFillArgb, static_cast<uint32_t>(shape.rgbfill()));
      out.Put<uint32_t>(wb::kShapeLineArgb, static_cast<uint32_t>(shape.rgbline()));
      out.Put<uint32_t>(wb::kShapeTextArgb, static_cast<uint32_t>(shape.rgbtext()));
      out.Family(wb::kShapeFamily, shape.familyname());
      out.Put<float>(wb::kShapeFontSize, shape.fontsize());
      out.Points(wb::kShapePoints, shape.pts(), std::min(shape.pts_size(), wb::kShapePointCount));
      // Length and bytes both come from the plan, so they agree even when the sender announced a
      // different length.
      out.Put<int32_t>(wb::kShapeTextLength, static_cast<int32_t>(plan.text.size()));
      out.Bytes(wb::kShapeText, plan.text);
      break;
    }
    case Layout::kLine: {
      const auto& line = m.drawline();
      out.Points(wb::kLinePoints, line.pts(), std::min(line.pts_size(), 2));
      out.Put<float>(wb::kLineWidth, line.width());
      out.Put<uint32_t>(wb::kLineStyle, static_cast<uint32_t>(line.style()));
      out.Put<uint32_t>(wb::kLineArgb, static_cast<uint32_t>(line.argb()));
      break;
    }
    case Layout::kSign: {
      const auto& sign = m.drawsign();
      out.Put<uint32_t>(wb::kSignArgb, static_cast<uint32_t>(sign.argb()));
      out.Put<int32_t>(wb::kSignCount, plan.count);
      out.Points(wb::kSignPoints, sign.pts(), plan.count);
      break;
    }
    case Layout::kPicture: {
      const auto& pic = m.drawpic();
      out.Put<int32_t>(wb::kPicOpType, pic.optype());
      // The two sizes are passed on as received and need not match the data. Only the count below
      // tells how many picture bytes follow.
      out.Put<uint32_t>(wb::kPicSize, static_cast<uint32_t>(pic.size()));
      out.Put<uint32_t>(wb::kPicOrgSize, static_cast<uint32_t>(pic.orgsize()));
      out.Put<int32_t>(wb::kPicCount, plan.count);
      out.Put<int32_t>(wb::kPicBorderStyle, pic.borderstyle());
      out.Put<int32_t>(wb::kPicIsBackground, pic.isbackground());
      out.Points(wb::kPicPoints, pic.pts(), std::min(pic.pts_size(), wb::kPicPointCount));
      out.Put<int32_t>(wb::kPicCompress, pic.compress());
      // The message may hold more data than the count allows, so the view is cut to the size the
      // body was planned for.
      out.Bytes(wb::kPicData,
                std::string_view(pic.data()).substr(0, static_cast<size_t>(plan.count)));
      break;
    }
    case Layout::kColors: {
      const auto& colors = m.changecolors();
      out.Put<int32_t>(wb::kColorsType, colors.type());
      out.Put<uint32_t>(wb::kColorsArgb, static_cast<uint32_t>(colors.argb()));
      out.Put<int32_t>(wb::kColorsCount, plan.count);
      out.Guids(wb::kColorsGuids, colors.uuids(), plan.count);
      break;
    }
    case Layout::kLines: {
      const auto& lines = m.changelines();
      out.Put<uint32_t>(wb::kLinesDash, static_cast<uint32_t>(lines.ds()));
      out.Put<float>(wb::kLinesWidth, lines.width());
      out.Put<int32_t>(wb::kLinesCount, plan.count);
      out.Guids(wb::kLinesGuids, lines.uuids(), plan.count);
      break;
    }
    case Layout::kFonts: {
      const auto& fonts = m.changefonts();
      out.Put<int32_t>(wb::kFontsStyle, fonts.fontstyle());
      // The family field has a fixed width, so the fields after it keep their offsets whatever the
      // name's length.
      out.Family(wb::kFontsFamily, fonts.familyname());
      out.Put<float>(wb::kFontsSize, fonts.fontsize());
      out.Put<int32_t>(wb::kFontsCount, plan.count);
      out.Guids(wb::kFontsGuids, fonts.uuids(), plan.count);
      break;
    }
    case Layout::kShapes: {
      const auto& shapes = m.changeshapes();
      out.Put<int32_t>(wb::kShapesType, shapes.type());
      out.Put<int32_t>(wb::kShapesCount, plan.count);
      out.Guids(wb::kShapesGuids, shapes.uuids(), plan.count);
      break;
    }
    case Layout::kDelete:
      out.Put<int32_t>(wb::kDelCount, plan.count);
      out.Guids(wb::kDelGuids, m.drawdel().uuids(), plan.count);
      break;
    case Layout::kString:
      out.Guid(wb::kStringGuid, m.changestring().uuidtool());
      out.Put<int32_t>(wb::kStringLength, static_cast<int32_t>(plan.text.size()));
      out.Bytes(wb::kStringText, plan.text);
      break;
    case Layout::kMove:
      out.Point(wb::kMovePos, m.drawmove().pos());
      out.Put<int32_t>(wb::kMoveCount, plan.count);
      out.Guids(wb::kMoveGuids, m.drawmove().uuids(), plan.count);
      break;
    case Layout::kShift:
      // The shift is narrowed to a single signed byte in the record.
      out.Put<int8_t>(wb::kShiftValue, static_cast<int8_t>(m.drawshift().shift()));
      out.Put<int32_t>(wb::kShiftCount, plan.count);
      out.Guids(wb::kShiftGuids, m.drawshift().uuids(), plan.count);
      break;
    case Layout::kAddView:
      out.Put<uint8_t>(wb::kAddViewIsDocument, static_cast<uint8_t>(m.drawaddview().isdocument()));
      out.Put<uint8_t>(wb::kAddViewIsAutoScale,
                       static_cast<uint8_t>(m.drawaddview().isautoscale()));
      break;
    case Layout::kQuery: {
      const auto& query = m.drawquery();
      out.Put<uint32_t>(wb::kQueryFrom, query.from());
      out.Put<uint32_t>(wb::kQueryTo, query.to());
      // The name may be shorter than its field; the GUID after it still goes to its fixed offset.
      out.Bytes(wb::kQueryUserName, plan.text);
      out.Guid(wb::kQueryLocationGuid, query.uuidlocationid());
      break;
    }
    case Layout::kNodeMove: {
      const auto& node = m.drawmovenodeex();
      out.Guid(wb::kNodeGuid, node.uuidtool());
      out.Put<int16_t>(wb::kNodeIndex, static_cast<int16_t>(node.index()));
      out.Point(wb::kNodePos, node.pos());
      out.Put<float>(wb::kNodeRotation, node.rotation());
      // The count takes two bytes here, unlike the four-byte counts of the other layouts.
      out.Put<int16_t>(wb::kNodeCount, static_cast<int16_t>(plan.count));
      out.Points(wb::kNodePoints, node.pts(), plan.count);
      break;
    }
    case Layout::kPoint: {
      const auto& point = m.drawpoint();
      out.Put<int32_t>(wb::kPointShow, point.bshow());
      out.Point(wb::kPointPos, point.pos());
      out.Guid(wb::kPointCreatorGuid, point.uuidcreatorid());
      break;
    }
    // Nothing is left to write: ConvertMessage has already stored the common fields and, for
    // kToolOnly, the tool fields.
    case Layout::kToolOnly:
    case Layout::kHeaderOnly:
      break;
  }
}

// The record of one parsed message in area; its length, or -1 when refused.
int ConvertMessage(const WBPackets& m, uint8_t* area, size_t areaSize) {
  // Conference validation, acknowledgement and the two bare net types are handled first because
  // their records do not use the whiteboard head. Each returns early with a fixed length, and
  // other bodies in the same message are ignored.
  if (m.has_nonrealconfervalid()) {
    const auto& valid = m.nonrealconfervalid();
    // Starting from a zeroed record leaves the bytes after a short password zero.
    _ConferValidPacket record{};
    record.netType = m.nettype();
    record.length = sizeof record;
    record.sessionID = static_cast<int32_t>(static_cast<uint32_t>(valid.sessionid()));
    record.channel = static_cast<int16_t>(static_cast<uint16_t>(valid.channel()));
    const std::string& pass = valid.conferpass();
    std::memcpy(record.conferPass, pass.data(),
                std::min(pass.size(), static_cast<size_t>(kConferPassMaxLength)));
    std::memcpy(area, &record, sizeof record);
    return sizeof record;
  }
  if (m.has_whiteboardpacketresponse()) {
    const auto& response = m.whiteboardpacketresponse();
    // The area still holds the previous record, so it is cleared before the fields are set.
    std::memset(area, 0, wb::kAckSize);
    wb::Store<int32_t>(area, wb::kAckNetType, m.nettype());
    wb::Store<int32_t>(area, wb::kAckLength, static_cast<int32_t>(wb::kAckSize));
    ParseGuidText(response.uuidpacket(), area + wb::kAckPacketGuid);
    wb::Store<int32_t>(area, wb::kAckQueueNumber, response.queuenumber());
    return static_cast<int>(wb::kAckSize);
  }
  // For these two net types the record is the bare head.
  if (m.nettype() == CONFER_PING || m.nettype() == CONFER_VALID_PASS) {
    const _NetHeadPacket record{m.nettype(), sizeof(_NetHeadPacket)};
    std::memcpy(area, &record, sizeof record);
    return sizeof record;
  }

  Plan plan;
  // Planning comes before any write, so a refused message leaves the output area as it was.
  if (!MakePlan(m, plan)) return -1;
  const size_t recordLength = wb::kHeadSize + plan.bodySize;
  // The trailing zero after a text or picture is not part of the record.
  if (recordLength + 1 > areaSize) return -1;
  // One byte more than the record is cleared, so text that ends the record is followed by a zero
  // the length does not count. Clearing also removes what an earlier, longer record left, and lets
  // the code below skip absent fields.
  std::memset(area, 0, recordLength + 1);

  const auto& head = m.whiteboardpackethead();
  // The net type comes from the packet head here, while the short records above take it from the
  // outer message. If the head is absent, protobuf supplies an instance with default values.
  wb::Store<int32_t>(area, wb::kHeadNetType, head.nettype());
  wb::Store<int32_t>(area, wb::kHeadLength, static_cast<int32_t>(recordLength));
  // Optional head fields are stored only when present; otherwise they stay zero from the clearing
  // above, whatever default the message defines.
  if (head.has_wbpackettype())
    wb::Store<uint8_t>(area, wb::kHeadType, static_cast<uint8_t>(head.wbpackettype()));
  if (head.has_number())
    wb::Store<int32_t>(area, wb::kHeadNumber, static_cast<int32_t>(head.number()));
  if (head.has_lastopchannel()) {
    wb::Store<uint16_t>(area, wb::kHeadLastOpChannel, static_cast<uint16_t>(head.lastopchannel()));
  }

  // Body offsets count from the end of the head, so the writer starts there.
  const BodyWriter out(area + wb::kHeadSize);
  if (m.has_drawbase()) {
    const auto& base = m.drawbase();
    out.Put<uint8_t>(wb::kVersion, static_cast<uint8_t>(base.version()));
    out.Guid(wb::kPacketGuid, base.uuidpacket());
    out.Put<uint8_t>(wb::kOperation, static_cast<uint8_t>(base.wbtype()));
    out.Put<uint8_t>(wb::kIsHistory, static_cast<uint8_t>(base.ishistory()));
    out.Guid(wb::kViewGuid, base.uuidview());
    // The canvas GUID of the record is filled from the field called uuiduserid; the two names
    // differ, but this is the mapping in use.
    out.Guid(wb::kCanvasGuid, base.uuiduserid());
  }
  // Both conditions are needed: a tool sent with a layout such as kMove or kDelete is dropped, and
  // a drawing without a tool keeps zeros in these fields.
  if (m.has_drawtool() && HasToolHeader(plan.layout)) {
    const auto& tool = m.drawtool();
    out.Put<int32_t>(wb::kToolType, tool.type());
    out.Guid(wb::kToolGuid, tool.uuidtool());
    // Point stores x at this offset and y four bytes further on.
    out.Point(wb::kToolPosX, tool.pos());
    out.Put<float>(wb::kToolRotation, tool.rotation());
  }
  WriteBody(m, plan, out);
  return static_cast<int>(recordLength);
}

}  // namespace

// The area and the message are allocated once and reused for each frame, so one decoder must not
// convert two messages at the same time.
WBProtobufDecoder::WBProtobufDecoder()
    : output_(new char[kOutputAreaSize]), message_(std::make_unique<WBPackets>()) {}

WBProtobufDecoder::~WBProtobufDecoder() = default;

void WBProtobufDecoder::Feed(const char* data, int len) { FeedFrames(data, len); }

IPacketFilter::ScanResult WBProtobufDecoder::Scan(const char* data, size_t len) {
  size_t pos = 0;
  while (len - pos >= frame::kMinimumExamined) {
    const frame::Located found = frame::Locate(data + pos, len - pos);
    if (found.status == frame::Located::kNeedMore) break;
    if (found.status == frame::Located::kMalformed) return {ScanStatus::kError, pos};
    const char* record = found.body;
    int length = found.bodyLength;
    // The call swaps the pointer and length in place: they go in as the protobuf body and come out
    // as the record in the output area.
    if (!DecodeWBPacket(&record, &length, *this)) return {ScanStatus::kError, pos};
    if (!DeliverFrame(record, length)) return {ScanStatus::kAborted, pos};
    // Advance by the frame's length on the wire; length now holds the record's size, which is
    // unrelated.
    pos += found.frameLength;
  }
  return {ScanStatus::kOk, pos};
}

bool DecodeWBPacket(const char** data, int* length, WBProtobufDecoder& decoder) {
  // A length of 0 is accepted and parses as an empty message.
  if (data == nullptr || *data == nullptr || length == nullptr || *length < 0) return false;
  // The message is shared between calls, but parsing clears it first, so no field of an earlier
  // packet carries over.
  WBPackets& message = *decoder.message_;
  // Whatever parsed is converted, also when required fields are missing.
  message.ParsePartialFromArray(*data, *length);
  auto* area = reinterpret_cast<uint8_t*>(decoder.output_.get());
  const int recordLength =
      ConvertMessage(message, area, static_cast<size_t>(WBProtobufDecoder::kOutputAreaSize));
  // On refusal the caller's pointer and length are left unchanged. On success they refer to the
  // decoder's own area, so the record must be used or copied before the next decode and before the
  // decoder is destroyed.
  if (recordLength < 0) return false;
  *data = decoder.output_.get();
  *length = recordLength;
  return true;
}

}  // namespace network::session
