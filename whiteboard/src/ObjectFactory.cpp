/*
 * Creates whiteboard objects from their two stored forms. Network records are dispatched on an
 * operation code and yield null when they cannot be read, while archives are dispatched on a
 * stored type number and throw when it is unknown. The two use different sets of codes, so a new
 * object class needs an entry in each switch it should support.
 */
#include "whiteboard/ObjectFactory.h"

#include "mfc/Archive.h"
#include "whiteboard/CurveObjects.h"
#include "whiteboard/FrameObjects.h"
#include "whiteboard/LineObjects.h"
#include "whiteboard/PictureObjects.h"
#include "whiteboard/PointerTools.h"

namespace whiteboard {

namespace {

// The object reads itself, and one that refuses the body is destroyed here, so callers never see a
// half-read object.
template <typename T>
std::unique_ptr<XToolDraw> Read(std::span<const uint8_t> body) {
  auto object = std::make_unique<T>();
  if (!object->ReadPacket(body)) return nullptr;
  return object;
}

}  // namespace

std::unique_ptr<XToolDraw> ObjectFromRecord(std::span<const uint8_t> body) {
  // The size has to be checked before the operation byte is read.
  if (body.size() < wb::kToolOnlySize) return nullptr;
  return ObjectFromRecord(body, body[wb::kOperation]);
}

// Takes the operation from the caller, as PageContent::ProcessWB() does, and does not compare it
// with the byte in the body.
std::unique_ptr<XToolDraw> ObjectFromRecord(std::span<const uint8_t> body, int op) {
  if (body.size() < wb::kToolOnlySize) return nullptr;
  switch (op) {
    case network::session::DRAW_ARROW:
      return Read<XToolArrow>(body);
    case network::session::DRAW_BEZIER:
      return Read<XToolBezier>(body);
    case network::session::DRAW_SHAPE:
    // Text and shapes share one class, so both codes lead to the same reader.
    case network::session::DRAW_TEXT:
      return Read<XToolCustom>(body);
    case network::session::DRAW_LINE:
      return Read<XToolLine>(body);
    case network::session::DRAW_PEN:
      return Read<XToolPen>(body);
    case network::session::DRAW_POLY:
      return Read<XToolPoly>(body);
    case network::session::DRAW_SIGN:
      return Read<XToolSign>(body);
    case network::session::DRAW_PIC:
      return PictureFromRecord(body);
    default:
      return nullptr;
  }
}

// Writes the type number ahead of the object's own data. LoadObject() needs it first to know which
// class to create, so the two functions must change together.
void StoreObject(CArchive& ar, XTool& object) {
  ar << static_cast<int32_t>(object.GetType());
  object.Serialize(ar);
}

std::unique_ptr<XTool> LoadObject(CArchive& ar) {
  int32_t type = 0;
  ar >> type;
  std::unique_ptr<XTool> object;
  switch (type) {
    case network::session::TOOL_BEZIER:
      object = std::make_unique<XToolBezier>();
      break;
    case network::session::TOOL_PEN:
      object = std::make_unique<XToolPen>();
      break;
    case network::session::TOOL_POLY:
      object = std::make_unique<XToolPoly>();
      break;
    case network::session::TOOL_LINE:
      object = std::make_unique<XToolLine>();
      break;
    case network::session::TOOL_CUSTOM:
      object = std::make_unique<XToolCustom>();
      break;
    case network::session::TOOL_PICTURE:
      object = std::make_unique<XToolPicture>();
      break;
    case network::session::TOOL_ARROW:
      object = std::make_unique<XToolArrow>();
      break;
    case network::session::TOOL_HAND:
      object = std::make_unique<XToolPoint>();
      break;
    case network::session::TOOL_SIGN:
      object = std::make_unique<XToolSign>();
      break;
    case network::session::TOOL_BACKGROUND:
      object = std::make_unique<XToolBackground>();
      break;
    default:
      // Without a known class the length of the data that follows is unknown too, so loading
      // cannot skip the entry and go on.
      throw CArchiveException(CArchiveException::badClass, "unknown object type");
  }
  // The stream now stands just past the type number, where the object's own data begins.
  object->Serialize(ar);
  return object;
}

}  // namespace whiteboard
