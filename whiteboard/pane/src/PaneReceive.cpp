// Received whiteboard records: the version check, the page and document
// operations the pane handles itself, and the drawing records handed to the
// canvas they name. UI thread.
#include <atomic>

#include "whiteboard/pane/WhiteBoardPane.h"

using namespace network::session;

namespace {

// Told once per process however many such records arrive.
std::atomic<bool> g_oldVersionShown{false};
std::atomic<bool> g_newVersionShown{false};

}  // namespace

// Judged by the type byte of the head alone. DRAW_SELVIEW and DRAW_BACKGROUND lie inside the range
// but are refused, although ReceiveWBData does act on a DRAW_SELVIEW record when it is handed one.
bool CWhiteBoardPane::IsWBData(const uint8_t* packet, size_t size) {
  if (!packet || size < wb::kHeadSize) return false;
  const int op = packet[wb::kHeadType];
  return op >= DRAW_ARROW && op <= DRAW_CLOSECANVAS && op != DRAW_BACKGROUND && op != DRAW_SELVIEW;
}

// Gives 1 for a record that was applied or passed over, such as one for an unknown canvas, and 0
// for a malformed record, another version or an unknown page operation.
int CWhiteBoardPane::ReceiveWBData(const uint8_t* packet, size_t size, bool show) {
  using namespace whiteboard::pane;
  // No record, or one shorter than its header.
  if (!packet || size < wb::kHeadSize + wb::kHeaderOnlySize) return 0;
  std::span<const uint8_t> record(packet + wb::kHeadSize, size - wb::kHeadSize);
  if (record[wb::kOperation] == 0) return 0;
  const uint8_t version = record[wb::kVersion];
  if (version != 2) {
    // exchange returns the old value, so the first record of an older or newer version shows its
    // box and later ones are dropped silently. Version 0 is dropped without a box.
    if (version == 1 && !g_oldVersionShown.exchange(true)) {
      MessageBox("您的白板无法使用旧版本数据", Buttons::kOk);
    } else if (version > 2 && !g_newVersionShown.exchange(true)) {
      MessageBox("您的白板无法使用新版本数据", Buttons::kOk);
    }
    return 0;
  }
  const uint32_t kind = wb::Load<uint32_t>(packet, wb::kHeadNetType);
  const int op = packet[wb::kHeadType];
  const Guid canvasId = whiteboard::LoadGuid(record.data(), wb::kCanvasGuid);
  const bool live = record[wb::kIsHistory] == 0;
  BoardCanvas* canvas = FindCanvas(canvasId);
  // Holds canvas by reference, so DRAW_ADDVIEW can create the canvas first and then apply the
  // record to it. It must not run while canvas is null.
  auto apply = [&] {
    canvas->SetShowRecv(show);
    return canvas->ReceiveRecord(record, op) != 0;
  };
  switch (kind) {
    case kKindPages:
      switch (op) {
        case DRAW_ADDVIEW: {
          if (!canvas) canvas = AddCanvas(GetUserNameByID(canvasId).c_str(), canvasId, 0);
          if (!canvas || canvasId == Guid{}) return 1;
          const bool applied = apply();
          // A canvas still without pages after the record is removed again, whether it was created
          // just above or existed before.
          if (canvas->PageCount() == 0) {
            RemoveCanvas(canvasId);
            return 1;
          }
          if (canvas->PageCount() == 1) canvas->SelectPage(0);
          // History records replay without switching the shown canvas; a live one brings its
          // canvas forward if the caller asked to show it.
          if (applied && show && live) SelectCanvas(canvasId);
          return 1;
        }
        case DRAW_SELVIEW:
          if (canvas && canvasId != Guid{} && apply()) SelectCanvas(canvasId);
          return 1;
        case DRAW_DELVIEW:
          if (!canvas) return 1;
          if (canvas->PageCount() == 0) {
            RemoveCanvas(canvasId);
          } else {
            apply();
          }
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
      if (canvas && apply() && show && live) SelectCanvas(canvasId);
      return 1;
    default:
      return 1;
  }
}
