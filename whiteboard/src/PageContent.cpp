/*
 * Holds what is on one whiteboard page, namely its objects, background, hand pointers and
 * selection, and applies incoming records to it. ProcessWB() is the entry point: it checks a
 * record, then creates, changes or removes objects found by id. New objects and finished pictures
 * go through InsertTool(), which decides whether they replace something, are sent on, or scroll
 * the view. Objects changed by a record usually leave the selection as well. Most steps touching
 * the page object are guarded, so the content also works with no page attached.
 */
#include "whiteboard/PageContent.h"

#include <cmath>

#include "os/CodePage.h"
#include "whiteboard/Compression.h"
#include "whiteboard/FrameObjects.h"
#include "whiteboard/ObjectFactory.h"

using namespace whiteboard;
using namespace network::session;

// Reads a count and that many ids, and leaves ids untouched on failure. The count is compared with
// how many ids fit in the rest of the body, by division so that no product can overflow: 40 bytes
// hold two 16-byte ids, so a count of 3 is refused.
bool PageContent::ReadIds(std::span<const uint8_t> body, size_t countAt, size_t idsAt,
                          std::vector<Guid>& ids) const {
  if (body.size() < idsAt) return false;
  const int32_t count = wb::Load<int32_t>(body.data(), countAt);
  if (count < 0 || count > wb::kMaxGuids ||
      static_cast<size_t>(count) > (body.size() - idsAt) / wb::kGuidSize)
    return false;
  ids.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = LoadGuid(body.data(), idsAt + i * wb::kGuidSize);
  return true;
}

void PageContent::DropFromSelection(const std::vector<Guid>& ids) {
  for (const Guid& id : ids) selection_.RemoveTool(id);
}

// Takes ownership of the tool in every case. It returns 1 only when the tool was empty and
// dropped; null, a refused background and a normal insert all give 0.
int PageContent::InsertTool(std::unique_ptr<XToolDraw> tool, bool, bool send, bool scroll) {
  if (!tool) return 0;
  const bool isBackground = tool->GetType() == TOOL_BACKGROUND;
  // The first background stays. A later one is dropped, and the page is told so with false.
  if (isBackground && background_) {
    if (page_) page_->BackgroundArrived(false);
    return 0;
  }
  if (tool->IsEmpty()) return 1;
  // Sending and measuring both need the tool, so they come before its ownership passes on below.
  if (send && page_ && !page_->IsOffline()) tool->SendData(page_);
  RectF bounds;
  tool->GetBounds(bounds, true);
  if (isBackground) {
    background_.reset(static_cast<XToolBackground*>(tool.release()));
    if (page_) page_->BackgroundArrived(true);
  } else {
    // An object with the same id is removed first, so a record that arrives again replaces the old
    // object and does not duplicate it.
    objects_.RemoveTool(tool->GetId());
    objects_.AddTool(std::move(tool));
  }
  if (page_) {
    page_->RecalcExtent();
    if (!isBackground && scroll && bounds.Width > 0 && bounds.Height > 0)
      page_->ScrollIntoView(bounds);
    page_->Invalidate(false);
  }
  return 0;
}

// Keeps at most one hand per creator: show moves the existing one or makes a new one, and hiding
// erases it. The returned pointer still belongs to hands_ and is valid until that hand is erased;
// null means no hand is shown.
XToolPoint* PageContent::MoveHandPoint(bool show, std::string name, PointF position,
                                       const Guid& creator) {
  auto found = std::find_if(hands_.begin(), hands_.end(),
                            [&](const auto& hand) { return hand->GetUser() == creator; });
  if (found != hands_.end()) {
    if (show) {
      (*found)->MoveNode(0, position.X, position.Y, 0);
      return found->get();
    }
    // Only the local user's hand is announced as hidden, and this must happen before the erase
    // destroys it.
    if (page_ && creator == page_->LocalUserId()) {
      (*found)->Hide();
      (*found)->SendData(page_);
    }
    hands_.erase(found);
    return nullptr;
  }
  if (!show) return nullptr;
  auto hand = std::make_unique<XToolPoint>(creator, page_ ? page_->PointerPicture() : nullptr,
                                           std::move(name));
  hand->MoveNode(0, position.X, position.Y, 0);
  hands_.push_back(std::move(hand));
  return hands_.back().get();
}

XToolPoint* PageContent::IsHandVisible() const {
  if (!page_) return nullptr;
  for (const auto& hand : hands_)
    if (hand->GetUser() == page_->LocalUserId()) return hand.get();
  return nullptr;
}

// Clears the objects and the selection; the background and the hand pointers stay.
int PageContent::ClearTools() {
  selection_.DeleteContents();
  objects_.DeleteContents();
  if (page_) {
    page_->RecalcExtent();
    page_->Invalidate(true);
  }
  return 1;
}

// Sends the background first, then the objects in list order, then the hands, so a receiver that
// adds them as they come ends up with the same stacking.
void PageContent::SendView() {
  if (!page_ || page_->IsOffline()) return;
  if (background_) background_->SendData(page_);
  for (size_t i = 0; i < objects_.GetCount(); ++i) objects_.GetAt(i)->SendData(page_);
  for (const auto& hand : hands_) hand->SendData(page_);
}

// Returns 1 when a picture was completed and inserted. It returns 0 while parts are outstanding,
// and also for a finished background on a canvas of more than one page.
int PageContent::ReceivePicturePart(std::span<const uint8_t> body, bool history) {
  if (body.size() < wb::kPicData) return 0;
  const int32_t kind = wb::Load<int32_t>(body.data(), wb::kPicOpType);
  const int32_t backgroundKind = wb::Load<int32_t>(body.data(), wb::kPicIsBackground);
  // With a background already in place, further background parts are not collected. A part of kind
  // 1 still records whether the background is the shared or the stored one.
  if (background_ && backgroundKind != 0) {
    if (kind == 1) (backgroundKind == 1 ? backgroundShared_ : backgroundStored_) = true;
    return 0;
  }
  std::unique_ptr<XToolPicture> picture = pictureParts_.Add(body);
  if (!picture) return 0;
  const bool isBackground = picture->GetType() == TOOL_BACKGROUND;
  if (isBackground) {
    (backgroundKind == 1 ? backgroundShared_ : backgroundStored_) = true;
    picture->SetBackgroundFlag(1);
  }
  // Received pictures are not sent out again, and those from history do not scroll the view.
  InsertTool(std::move(picture), true, false, !history);
  return isBackground && page_ && page_->CanvasPageCount() > 1 ? 0 : 1;
}

// Applies one style change to every listed object. Ids that match no object are skipped, and the
// call still succeeds. The caller can pass applied to get the listed ids back, including those
// skipped.
bool PageContent::ApplyStyleRecord(std::span<const uint8_t> body, int op,
                                   std::vector<Guid>* applied) {
  std::vector<Guid> local;
  std::vector<Guid>& ids = applied ? *applied : local;
  if (body.size() < wb::kHeaderOnlySize) return false;
  switch (op) {
    case DRAW_COLORS: {
      if (!ReadIds(body, wb::kColorsCount, wb::kColorsGuids, ids)) return false;
      const int32_t kind = wb::Load<int32_t>(body.data(), wb::kColorsType);
      const ARGB argb = wb::Load<uint32_t>(body.data(), wb::kColorsArgb);
      for (const Guid& id : ids)
        if (XToolDraw* object = objects_.FindTool(id); object && object->GetShapeType() != 0) {
          if (kind == 0) object->SetLineColor(argb);
          if (kind == 1) object->SetFillColor(argb);
          if (kind == 2) object->SetTextColor(argb);
        }
      return true;
    }
    case DRAW_LINESTYLE: {
      if (!ReadIds(body, wb::kLinesCount, wb::kLinesGuids, ids)) return false;
      const int32_t dash = wb::Load<int32_t>(body.data(), wb::kLinesDash);
      const float width = wb::Load<float>(body.data(), wb::kLinesWidth);
      for (const Guid& id : ids)
        if (XToolDraw* object = objects_.FindTool(id)) object->SetLineStyle(dash, width);
      return true;
    }
    case DRAW_FONTS: {
      if (!ReadIds(body, wb::kFontsCount, wb::kFontsGuids, ids)) return false;
      std::u16string family;
      // The family name has at most 32 UTF-16 units and may fill them all without a closing zero.
      for (size_t i = 0; i < 32; ++i) {
        const char16_t unit = wb::Load<uint16_t>(body.data(), wb::kFontsFamily + 2 * i);
        if (unit == 0) break;
        family.push_back(unit);
      }
      std::string familyUtf8 = os::Utf16ToUtf8Lossy(family);
      if (familyUtf8.empty()) familyUtf8 = "Arial";
      float size = wb::Load<float>(body.data(), wb::kFontsSize);
      // Sizes that are not finite or lie outside the open range 0 to 1000 fall back to 12: 999.5
      // is kept, 1000 is not.
      if (!std::isfinite(size) || size <= 0 || size >= 1000) size = 12;
      const gdi::plus::Font font(familyUtf8, size,
                                 wb::Load<int32_t>(body.data(), wb::kFontsStyle) & 0xF);
      for (const Guid& id : ids)
        if (auto* text = dynamic_cast<XToolCustom*>(objects_.FindTool(id))) text->SetFont(font);
      return true;
    }
    case DRAW_SHAPES: {
      if (!ReadIds(body, wb::kShapesCount, wb::kShapesGuids, ids)) return false;
      const int32_t type = wb::Load<int32_t>(body.data(), wb::kShapesType);
      for (const Guid& id : ids) {
        XToolDraw* object = objects_.FindTool(id);
        // Only objects with a positive shape type can change shape.
        if (!object || object->GetShapeType() <= 0) continue;
        object->SetShapeType(type, false);
        // The new type can leave an object empty, and an empty one is not kept on the page.
        if (object->IsEmpty()) objects_.RemoveTool(id);
      }
      return true;
    }
    default:
      return false;
  }
}

// Returns 1 when the record was handled, even if the object it names is not here, and 0 when it
// was refused or, for pictures, as ReceivePicturePart() decides. The range check relies on
// DRAW_ARROW and DRAW_SHIFT being the lowest and highest codes.
int PageContent::ProcessWB(std::span<const uint8_t> body, int op) {
  if (op < DRAW_ARROW || op > DRAW_SHIFT || body.size() < wb::kHeaderOnlySize) return 0;
  const bool history = body[wb::kIsHistory] != 0;
  std::vector<Guid> ids;
  switch (op) {
    case DRAW_ARROW:
    case DRAW_BEZIER:
    case DRAW_SHAPE:
    case DRAW_LINE:
    case DRAW_PEN:
    case DRAW_POLY:
    case DRAW_TEXT:
    case DRAW_SIGN: {
      auto object = ObjectFromRecord(body, op);
      if (!object) return 0;
      // Text needs the page's drawer before InsertTool() measures its bounds.
      if (auto* text = dynamic_cast<XToolCustom*>(object.get()); text && page_)
        text->SetTextDrawer(page_->TextDrawer());
      // The object came from the network, so it is not sent back out. Replayed history does not
      // scroll the view.
      InsertTool(std::move(object), true, false, !history);
      break;
    }
    case DRAW_POINT: {
      if (body.size() < wb::kPointBodySize) return 0;
      const PointF at(wb::Load<float>(body.data(), wb::kPointPos),
                      wb::Load<float>(body.data(), wb::kPointPos + 4));
      // Checked before the hand is touched, so a bad position leaves it where it was.
      if (!AllDrawable({at.X, at.Y})) return 0;
      const bool show = wb::Load<int32_t>(body.data(), wb::kPointShow) != 0;
      const Guid creator = LoadGuid(body.data(), wb::kPointCreatorGuid);
      const std::string name = page_ ? page_->UserNameById(creator) : std::string();
      XToolPoint* hand = MoveHandPoint(show, name, at, creator);
      if (hand && show && !history && page_) page_->ScrollToPoint(at);
      if (page_) page_->Invalidate(true);
      break;
    }
    case DRAW_PIC:
      return ReceivePicturePart(body, history);
    case DRAW_BACKGROUND:
      return 0;
    case DRAW_COLORS:
    case DRAW_LINESTYLE:
    case DRAW_FONTS:
    case DRAW_SHAPES:
      if (!ApplyStyleRecord(body, op, &ids)) return 0;
      // These objects have just changed under the local user, so they are taken out of the
      // selection.
      DropFromSelection(ids);
      break;
    case DRAW_DEL:
      if (!ReadIds(body, wb::kDelCount, wb::kDelGuids, ids)) return 0;
      for (const Guid& id : ids) objects_.RemoveTool(id);
      DropFromSelection(ids);
      if (page_) page_->RecalcExtent();
      break;
    case DRAW_ERASER:
      break;
    case DRAW_CLEAR:
      ClearTools();
      break;
    case DRAW_STRING: {
      if (body.size() < wb::kStringText) return 0;
      const Guid id = LoadGuid(body.data(), wb::kStringGuid);
      const int32_t length = wb::Load<int32_t>(body.data(), wb::kStringLength);
      // The sign is tested first because a negative length would turn into a huge value in the
      // cast.
      if (length < 0 || static_cast<size_t>(length) > body.size() - wb::kStringText) return 0;
      auto* text = dynamic_cast<XToolCustom*>(objects_.FindTool(id));
      // Text for an object that is not on this page counts as handled and changes nothing.
      if (!text) break;
      selection_.RemoveTool(id);
      std::string decoded;
      DecompressText(length, &decoded, body.data() + wb::kStringText);
      text->SetText(std::move(decoded));
      break;
    }
    case DRAW_MOVE: {
      if (!ReadIds(body, wb::kMoveCount, wb::kMoveGuids, ids)) return 0;
      const float dx = wb::Load<float>(body.data(), wb::kMovePos);
      const float dy = wb::Load<float>(body.data(), wb::kMovePos + 4);
      // The offset is checked before the selection or any object changes, so a bad record has no
      // partial effect.
      if (!AllDrawable({dx, dy})) return 0;
      DropFromSelection(ids);
      for (const Guid& id : ids)
        if (XToolDraw* object = objects_.FindTool(id)) object->Offset(dx, dy);
      if (page_) page_->RecalcExtent();
      break;
    }
    case DRAW_UNDO:
    case DRAW_REDO:
      break;
    case DRAW_MOVENODE: {
      if (body.size() < wb::kNodePoints) return 0;
      const Guid id = LoadGuid(body.data(), wb::kNodeGuid);
      if (XToolDraw* object = objects_.FindTool(id)) {
        object->ReadMoveNodeEx(body);
        selection_.RemoveTool(id);
      }
      break;
    }
    case DRAW_SHIFT: {
      if (!ReadIds(body, wb::kShiftCount, wb::kShiftGuids, ids)) return 0;
      // Selection is cleared of the moved objects before their layers are changed.
      DropFromSelection(ids);
      objects_.ShiftLayer(body);
      break;
    }
    default:
      return 0;
  }
  // DRAW_POINT has already redrawn the page in its own case. Cases that return early skip this
  // redraw.
  if (page_ && op != DRAW_POINT) page_->Invalidate(true);
  return 1;
}
