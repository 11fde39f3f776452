// A page for object and tool tests: records what the objects send and ask.
#pragma once

#include <memory>
#include <vector>

#include "whiteboard/DrawList.h"
#include "whiteboard/Tool.h"

namespace wbtest {

using whiteboard::Guid;
using whiteboard::PointF;

struct SentRecord {
  std::vector<uint8_t> bytes;
  int op;
};

// A test sets the public fields first, runs the object or tool against the page, then reads the
// counters and vectors. Nothing resets them in between, so counts add up over a test.
class FakePage : public whiteboard::DrawPage {
 public:
  FakePage() : page_(os::NewGuid()), canvas_(os::NewGuid()) {}

  bool offline = false;
  bool canvasOffline = false;
  XTool* tool = nullptr;
  whiteboard::TOOL_TYPE toolType = network::session::TOOL_LINE;
  bool refuseMoves = false;
  std::vector<SentRecord> sent;
  int captures = 0, releases = 0, cursor = 0, lButtonUps = 0;
  std::vector<std::pair<std::vector<Guid>, PointF>> moves;
  std::vector<Guid> deleted;
  std::vector<XToolDraw*> textEdits;

  bool IsOffline() const override { return offline; }
  // Going offline as a page implies an offline canvas, but not the reverse.
  bool IsCanvasOffline() const override { return offline || canvasOffline; }
  Guid PageGuid() const override { return page_; }
  Guid CanvasGuid() const override { return canvas_; }
  void SendWBData(const void* record, int size, int op) override {
    const auto* bytes = static_cast<const uint8_t*>(record);
    // The bytes are copied, so a sender may reuse or free its buffer after the call.
    sent.push_back({std::vector<uint8_t>(bytes, bytes + size), op});
  }
  XTool* CurrentTool() const override { return tool; }
  whiteboard::TOOL_TYPE CurrentToolType() const override { return toolType; }
  void SetCapture() override { ++captures; }
  void ReleaseCapture() override { ++releases; }
  void PostLButtonUp(unsigned, PointF) override { ++lButtonUps; }
  CDrawList& Objects() override { return objects; }
  CDrawList& Selection() override { return selection; }
  void SetCursor(int resource) override { cursor = resource; }
  bool MovePositions(const std::vector<Guid>& ids, PointF offset) override {
    // A refusal leaves no trace: neither the log nor the objects change.
    if (refuseMoves) return false;
    moves.emplace_back(ids, offset);
    // Ids without an object are skipped here, yet they stay in the logged move.
    for (const Guid& id : ids)
      if (XToolDraw* object = objects.FindTool(id)) object->Offset(offset.X, offset.Y);
    return true;
  }
  void AddObject(std::unique_ptr<XToolDraw> object) override {
    // Sending and reading the id must come before the move, which empties the pointer. Removing
    // the same id first makes adding an object again a replacement, not a duplicate.
    object->SendData(this);
    objects.RemoveTool(object->GetId());
    objects.AddTool(std::move(object));
  }
  void DeleteObject(const Guid& id) override {
    deleted.push_back(id);
    objects.RemoveTool(id);
  }
  // Only the pointer is kept; the object still belongs to its list.
  void BeginTextEdit(XToolDraw* object) override { textEdits.push_back(object); }

  // Editing mode for the objects' mouse handlers.
  void Edit() {
    tool = nullptr;
    toolType = network::session::TOOL_SELECT;
  }

  CDrawList objects;
  CDrawList selection;

 private:
  Guid page_, canvas_;
};

}  // namespace wbtest
