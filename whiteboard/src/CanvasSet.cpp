/*
 * Keeps the canvases and routes each received packet to the canvas its record names. ReceiveWBData
 * checks the packet's head and record, finds or adds the canvas, lets it process the record and
 * then may make it the current one. canvases_ owns the objects and current_ is a plain pointer to
 * one of them, so current_ has to be let go before its canvas is destroyed.
 */
#include "whiteboard/CanvasSet.h"

namespace whiteboard {

using namespace network::session;

CDrawCanvas* CanvasSet::GetCanvas(size_t index) const {
  return index < canvases_.size() ? canvases_[index].get() : nullptr;
}

CDrawCanvas* CanvasSet::FindCanvas(const Guid& id) const {
  for (const auto& canvas : canvases_)
    if (canvas->IsCanvas(id)) return canvas.get();
  return nullptr;
}

// Does not look for an existing canvas with this id; ReceiveWBData searches first. The unique_ptr
// keeps the returned address valid when the vector grows.
CDrawCanvas* CanvasSet::AddCanvas(const std::string& name, const Guid& id, bool fitDocument) {
  canvases_.push_back(std::make_unique<CDrawCanvas>(host_, id, name.c_str(), fitDocument));
  CDrawCanvas* canvas = canvases_.back().get();
  if (canvases_.size() == 1) SelectCanvas(id);
  return canvas;
}

void CanvasSet::RemoveCanvas(const Guid& id) {
  for (auto it = canvases_.begin(); it != canvases_.end(); ++it) {
    if (!(*it)->IsCanvas(id)) continue;
    // Cleared before the erase; otherwise SelectCanvas below would call Deactivate on a destroyed
    // canvas.
    if (current_ == it->get()) current_ = nullptr;
    canvases_.erase(it);
    if (!current_ && !canvases_.empty()) SelectCanvas(canvases_.front()->GetGuid());
    return;
  }
}

// An unknown id leaves the selection as it was. Selecting the current canvas again only repeats
// Activate.
bool CanvasSet::SelectCanvas(const Guid& id) {
  CDrawCanvas* canvas = FindCanvas(id);
  if (!canvas) return false;
  if (current_ && current_ != canvas) current_->Deactivate();
  current_ = canvas;
  canvas->Activate();
  return true;
}

bool CanvasSet::IsWBData(std::span<const uint8_t> packet) {
  if (packet.size() < wb::kHeadSize) return false;
  const int op = packet[wb::kHeadType];
  return op >= DRAW_ARROW && op <= DRAW_CLOSECANVAS && op != DRAW_BACKGROUND && op != DRAW_SELVIEW;
}

// Returns 0 for a packet it refuses and 1 for one it has dealt with, even if nothing was applied.
int CanvasSet::ReceiveWBData(std::span<const uint8_t> packet, bool show) {
  if (packet.size() < wb::kHeadSize) return 0;
  const uint32_t length = wb::Load<uint32_t>(packet.data(), wb::kHeadLength);
  // The length counts head and record together, and the record must hold its fixed header because
  // the fields below are read from it. Bytes after the length are ignored.
  if (length < wb::kHeadSize + wb::kHeaderOnlySize || length > packet.size()) return 0;
  const std::span<const uint8_t> record = packet.subspan(wb::kHeadSize, length - wb::kHeadSize);
  if (record[wb::kOperation] == 0) return 0;
  const uint8_t version = record[wb::kVersion];
  // Each warning appears once per set, and version 0 is dropped silently.
  if (version != 2) {
    if (version == 1 && !oldVersionShown_) {
      oldVersionShown_ = true;
      host_->MessageBox("您的白板无法使用旧版本数据");
    } else if (version > 2 && !newVersionShown_) {
      newVersionShown_ = true;
      host_->MessageBox("您的白板无法使用新版本数据");
    }
    return 0;
  }
  const uint32_t kind = wb::Load<uint32_t>(packet.data(), wb::kHeadNetType);
  const int op = packet[wb::kHeadType];
  const Guid canvasId = LoadGuid(record.data(), wb::kCanvasGuid);
  const bool live = record[wb::kIsHistory] == 0;
  CDrawCanvas* canvas = FindCanvas(canvasId);
  switch (kind) {
    case kKindPages:
      switch (op) {
        case DRAW_ADDVIEW: {
          if (!canvas) canvas = AddCanvas(host_->GetUserNameByID(canvasId), canvasId, false);
          if (canvasId == Guid{}) return 1;
          const int applied = canvas->processWB(record, op, show);
          // A canvas left without a page is taken out again, so a failed first page leaves no
          // empty canvas.
          if (canvas->GetViewCount() == 0) {
            RemoveCanvas(canvasId);
            return 1;
          }
          if (canvas->GetViewCount() == 1) canvas->SelectView(0);
          // Only a live record that is shown switches canvases; replayed history leaves the user
          // where they are.
          if (applied && show && live) SelectCanvas(canvasId);
          return 1;
        }
        case DRAW_SELVIEW:
          if (canvas && canvasId != Guid{} && canvas->processWB(record, op, show))
            SelectCanvas(canvasId);
          return 1;
        case DRAW_DELVIEW:
          if (!canvas) return 1;
          if (canvas->GetViewCount() == 0)
            RemoveCanvas(canvasId);
          else
            canvas->processWB(record, op, show);
          return 1;
        case DRAW_CLOSECANVAS:
          RemoveCanvas(canvasId);
          return 1;
        default:
          return 0;
      }
    case kKindObjects:
    case kKindPictures:
    case kKindStyles:
    case kKindEdits:
      // These kinds do not create a canvas: without one the record is dropped, yet still counts as
      // dealt with.
      if (canvas && canvas->processWB(record, op, show) && show && live) SelectCanvas(canvasId);
      return 1;
    default:
      return 1;
  }
}

}  // namespace whiteboard
