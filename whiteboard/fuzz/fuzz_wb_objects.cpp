// Whiteboard objects from outside bytes: a received record body, board-file
// content and picture chunks. The first byte chooses the reader; whatever
// is read must write itself out again, answer hit tests and draw.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "mfc/Archive.h"
#include "whiteboard/ObjectFactory.h"
#include "whiteboard/PageContent.h"
#include "whiteboard/PictureObjects.h"

namespace {

using namespace whiteboard;

void Exercise(XToolDraw& object) {
  std::vector<uint8_t> body;
  object.FillPacket(body);
  std::vector<uint8_t> node(wb::kNodePoints, 0);
  object.FillMoveNodeEx(node);
  object.ReadMoveNodeEx(node);
  object.HitTest(PointF(10, 10), kModeSelectedAlone);
  object.IsInArea(RectF(0, 0, 50, 50));
  RectF bounds;
  object.GetBounds(bounds, true);
  gdi::Bitmap bitmap(64, 64);
  Graphics g(&bitmap);
  object.Draw(g, kModePlain);
}

}  // namespace

// The whiteboard and picture libraries are shared and carry their own copy
// of the static drawing layer, as the program does; the copies are the same
// code, so their duplicate type names are not a fault here.
extern "C" const char* __asan_default_options() { return "detect_odr_violation=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      if (auto object = ObjectFromRecord(bytes)) Exercise(*object);
      break;
    case 1: {
      CArchive ar{bytes};
      try {
        while (ar.Remaining() > 0) {
          auto object = LoadObject(ar);
          if (auto* drawn = dynamic_cast<XToolDraw*>(object.get())) Exercise(*drawn);
          std::vector<uint8_t> again;
          CArchive out(&again);
          StoreObject(out, *object);
        }
      } catch (const CArchiveException&) {
      }
      break;
    }
    case 3: {
      // Records for one page, each behind a 16-bit length and its operation.
      struct Page : DrawPage {
        CDrawList objects, selection;
        bool IsOffline() const override { return false; }
        Guid PageGuid() const override { return Guid{}; }
        Guid CanvasGuid() const override { return Guid{}; }
        void SendWBData(const void*, int, int) override {}
        XTool* CurrentTool() const override { return nullptr; }
        TOOL_TYPE CurrentToolType() const override { return network::session::TOOL_SELECT; }
        CDrawList& Objects() override { return objects; }
        CDrawList& Selection() override { return selection; }
      } page;
      PageContent content(&page);
      size_t at = 0;
      while (at + 3 <= bytes.size()) {
        const size_t length = bytes[at] | (bytes[at + 1] << 8);
        const int op = bytes[at + 2];
        at += 3;
        if (length > bytes.size() - at) break;
        content.ProcessWB(bytes.subspan(at, length), op);
        at += length;
      }
      gdi::Bitmap bitmap(64, 64);
      Graphics g(&bitmap);
      content.Objects().Draw(g, kModePlain);
      content.SendView();
      break;
    }
    default: {
      // Chunks, each behind a 16-bit length.
      PictureAssembler assembler;
      size_t at = 0;
      while (at + 2 <= bytes.size()) {
        const size_t length = bytes[at] | (bytes[at + 1] << 8);
        at += 2;
        if (length > bytes.size() - at) break;
        if (auto picture = assembler.Add(bytes.subspan(at, length))) Exercise(*picture);
        at += length;
      }
      break;
    }
  }
  return 0;
}
