// Pictures on a page: XToolPicture (TOOL_PICTURE 10), a frame whose outline
// clips the picture and whose skew handle slants it, travelling as DRAW_PIC
// chunks of at most 2700 bytes; and XToolBackground (TOOL_BACKGROUND 21),
// the picture under everything on a page of a converted document.
#pragma once

#include <memory>
#include <string>

#include "photos/ImageManager.h"
#include "whiteboard/FrameObjects.h"

class XToolPicture : public XToolFrame {
 public:
  static constexpr size_t kChunkBytes = 2700;
  // The in-memory record (cloning and receiving): the common header, then
  // 83 border shape, 87 twelve frame values, 135 encoding, 139 background
  // flag, 143 stored length, 147 source length, and the stored bytes from
  // 151 on.
  static constexpr size_t kRecordBorder = 83;
  static constexpr size_t kRecordValues = 87;
  static constexpr size_t kRecordEncoding = 135;
  static constexpr size_t kRecordBackground = 139;
  static constexpr size_t kRecordStoredLength = 143;
  static constexpr size_t kRecordSourceLength = 147;
  static constexpr size_t kRecordBytes = 151;

  XToolPicture();
  // A picture file at (x, y); width or height of 0 or less takes the
  // picture's own. A file that cannot be read as a picture is told to
  // `messages` (the object stays empty).
  XToolPicture(const std::string& path, float width, float height, const whiteboard::Guid& owner,
               float x, float y, CImageManager::MessageSink messages);
  // A bitmap (a screen capture) at (x, y).
  XToolPicture(const gdi::Bitmap& bitmap, float x, float y);
  // The clipboard's bitmap at (x, y); empty when the clipboard holds none.
  static std::unique_ptr<XToolPicture> FromClipboard(float x, float y);

  void Serialize(CArchive& ar) override;
  bool IsEmpty() const override { return image_.IsEmpty() != 0; }
  void Draw(whiteboard::Graphics& g, int mode) override;
  void SendData(whiteboard::DrawPage* page) override;
  void FillPacket(std::vector<uint8_t>& body) const override;
  bool ReadPacket(std::span<const uint8_t> body) override;
  void GetOpaqueRegion(whiteboard::Region& region, bool transformed) const override;
  bool SetLineColor(whiteboard::ARGB) override { return false; }
  bool GetLineColor(whiteboard::ARGB&) const override { return false; }
  bool SetLineStyle(int, float) override { return false; }
  bool GetLineStyle(int&, float&) const override { return false; }
  std::unique_ptr<XToolDraw> Clone(bool newId) const override;

  CImageManager& Image() { return image_; }
  const CImageManager& Image() const { return image_; }
  int GetBackgroundFlag() const { return background_; }
  void SetBackgroundFlag(int flag) { background_ = flag; }

  // The DRAW_PIC chunk records of this picture, header complete but for
  // what the sender writes (version, packet GUID, op, view and canvas).
  std::vector<std::vector<uint8_t>> MakeChunks() const;

 protected:
  void DrawPicture(whiteboard::Graphics& g, int opacity) const;
  void PlacePicture(float x, float y, float width, float height);
  void CopyFrom(const XToolPicture& other);

  CImageManager image_;
  int background_ = 0;
};

class XToolBackground : public XToolPicture {
 public:
  XToolBackground();
  // A page of a converted document: a presentation page, a sheet page, a
  // PNG page or (none of the three) any picture file.
  enum class PageSource { kPresentation, kSheet, kPng, kFile };
  explicit XToolBackground(const std::string& path, PageSource source = PageSource::kFile);
  // Page `page` of a converted word-processor document.
  XToolBackground(const std::string& path, int page);
  // Encoded picture bytes (a converted sheet page).
  XToolBackground(const uint8_t* bytes, uint32_t count);

  void Draw(whiteboard::Graphics& g, int mode) override;
  void GetBounds(whiteboard::RectF& rect, bool transformed) const override;
  void OnLButtonDown(whiteboard::DrawPage*, unsigned, whiteboard::PointF) override {}
  void OnLButtonUp(whiteboard::DrawPage*, unsigned, whiteboard::PointF) override {}
  void OnMouseMove(whiteboard::DrawPage*, unsigned, whiteboard::PointF) override {}
  void OnLButtonDblClk(whiteboard::DrawPage*, unsigned, whiteboard::PointF) override {}
  bool ReadPacket(std::span<const uint8_t> body) override;
  std::unique_ptr<XToolDraw> Clone(bool newId) const override;

 private:
  // Corners (0, 0) and the picture's size.
  void SpanPicture();
};

namespace whiteboard {

// Gathers the DRAW_PIC chunks of pictures by tool id and makes the picture
// (or page background) when its last chunk arrives. Sizes are checked: the
// total is capped, every chunk must lie within it and match its record, and
// later chunks without a first one are dropped.
class PictureAssembler {
 public:
  static constexpr size_t kMaxPending = 16;

  // The finished object, or null (more chunks to come, or refused).
  std::unique_ptr<XToolPicture> Add(std::span<const uint8_t> chunkBody);
  size_t PendingCount() const { return pending_.size(); }

 private:
  struct Pending {
    Guid id;
    std::vector<uint8_t> header;  // the first chunk's fixed part
    std::vector<uint8_t> bytes;
    size_t received = 0;
  };
  std::vector<Pending> pending_;
};

// A picture from its gathered in-memory record: a background when the flag
// is set. Null when the record is refused.
std::unique_ptr<XToolPicture> PictureFromRecord(std::span<const uint8_t> body);

}  // namespace whiteboard
