// The pane's canvases: one per member who shares drawings, one of them
// current, and the dispatch of every received whiteboard packet to the
// canvas it names (creating another member's canvas on its first page).
// The pane owns one and adds its tabs and windows around it. UI thread only.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "whiteboard/DrawCanvas.h"

namespace whiteboard {

// Packet kinds the host gives records by their operation.
inline constexpr uint32_t kKindObjects = 254;   // 50..58
inline constexpr uint32_t kKindPictures = 188;  // 59, 60
inline constexpr uint32_t kKindStyles = 244;    // 61..64
inline constexpr uint32_t kKindEdits = 147;     // 65..73
inline constexpr uint32_t kKindPages = 222;     // 74..77

class CanvasSet {
 public:
  explicit CanvasSet(CanvasHost* host) : host_(host) {}

  size_t GetCount() const { return canvases_.size(); }
  CDrawCanvas* GetCanvas(size_t index) const;
  CDrawCanvas* FindCanvas(const Guid& id) const;
  CDrawCanvas* CurrentCanvas() const { return current_; }
  // A new canvas at the end; the first one becomes current.
  CDrawCanvas* AddCanvas(const std::string& name, const Guid& id, bool fitDocument);
  void RemoveCanvas(const Guid& id);
  // Makes the canvas current (activating it, deactivating the others).
  bool SelectCanvas(const Guid& id);

  // Applies one received packet: its 15-byte head and the record. 0 when
  // refused (no record, operation 0, another version, a page-level kind
  // with another operation), 1 otherwise.
  int ReceiveWBData(std::span<const uint8_t> packet, bool show);
  // Whether a packet's operation changes whiteboard content.
  static bool IsWBData(std::span<const uint8_t> packet);

 private:
  CanvasHost* host_;
  std::vector<std::unique_ptr<CDrawCanvas>> canvases_;
  CDrawCanvas* current_ = nullptr;
  bool oldVersionShown_ = false;
  bool newVersionShown_ = false;
};

}  // namespace whiteboard
