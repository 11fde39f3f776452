/*
 * Holds the picture objects of a page and carries them between memory, archive and network.
 * FillPacket writes a picture as one record, a fixed header followed by the encoded image, and
 * ReadPacket reads it back. For sending, MakeChunks cuts that record into chunks that each repeat
 * the identifying header; PictureAssembler gathers them by id, rebuilds the record and hands it to
 * PictureFromRecord, which picks the plain or the background class by the record's flag. The chunk
 * and record layouts therefore have to change together on both sides. A picture whose image failed
 * to load still exists as an object, so code that creates one has to test IsEmpty.
 */
#include "whiteboard/PictureObjects.h"

#include <algorithm>
#include <cmath>

#include "StrokeForms.h"
#include "mfc/Archive.h"
#include "whiteboard/Compression.h"
#include "whiteboard/pane/WaitCursor.h"

using namespace whiteboard;
using gdi::plus::Color;
using gdi::plus::Pen;

namespace {

// DRAW_PIC chunk fields.
constexpr size_t kChunkKind = wb::kPicOpType;
// Two meanings share this field: the first chunk gives the total of stored bytes, later ones give
// their offset within them.
constexpr size_t kChunkSizeOrOffset = wb::kPicSize;
constexpr size_t kChunkSourceLength = wb::kPicOrgSize;
constexpr size_t kChunkLength = wb::kPicCount;
constexpr size_t kChunkBorder = wb::kPicBorderStyle;
constexpr size_t kChunkBackground = wb::kPicIsBackground;
// Six floats, 24 bytes, where the record has twelve.
constexpr size_t kChunkValues = wb::kPicPoints;
constexpr size_t kChunkEncoding = wb::kPicCompress;
constexpr size_t kChunkData = wb::kPicData;
// A picture that fits in one chunk is sent as kFirstChunk alone, with no kLastChunk after it.
constexpr int32_t kFirstChunk = 0, kLastChunk = 1, kMiddleChunk = 2;

}  // namespace

// ---- XToolPicture

XToolPicture::XToolPicture() {
  type_ = network::session::TOOL_PICTURE;
  // ReadPacket falls back to the same shape when a record's border is out of range.
  shape_ = 6;
  p_ = q_ = 0.001f;
  BuildOutline();
}

XToolPicture::XToolPicture(const std::string& path, float width, float height, const Guid& owner,
                           float x, float y, CImageManager::MessageSink messages)
    : XToolPicture() {
  ownerId_ = owner;
  whiteboard::pane::WaitCursor wait;
  // The sink is set just for the load and cleared right after, so the picture doesn't keep the
  // caller's callback and what it captured.
  image_.SetMessageSink(std::move(messages));
  image_.MakeFromFile(path, 0, 24);
  image_.SetMessageSink({});
  PlacePicture(x, y, width, height);
}

XToolPicture::XToolPicture(const gdi::Bitmap& bitmap, float x, float y) : XToolPicture() {
  image_.MakeFromBitmap(bitmap, 0);
  PlacePicture(x, y, 0, 0);
}

// The result is never null; without a usable picture on the clipboard it is an empty object, to be
// told by IsEmpty.
std::unique_ptr<XToolPicture> XToolPicture::FromClipboard(float x, float y) {
  auto picture = std::make_unique<XToolPicture>();
  if (picture->image_.MakeFromClipboard()) picture->PlacePicture(x, y, 0, 0);
  return picture;
}

// A width or height of zero or less means the image's own size in that direction. A 640 by 480
// image placed at (10, 20) with zeros gets the corners (10, 20) and (650, 500).
void XToolPicture::PlacePicture(float x, float y, float width, float height) {
  if (width <= 0) width = static_cast<float>(image_.GetWidth());
  if (height <= 0) height = static_cast<float>(image_.GetHeight());
  c1_ = PointF(x, y);
  c2_ = PointF(x + width, y + height);
  p_ = q_ = 0.001f;
  Normalize();
}

// The order is frame, background flag, image, and reading must follow it exactly.
void XToolPicture::Serialize(CArchive& ar) {
  SerializeFrame(ar);
  if (ar.IsStoring()) {
    ar << static_cast<int32_t>(background_);
    std::vector<uint8_t> stored;
    image_.Store(stored);
    ar.Write(stored.data(), stored.size());
    return;
  }
  int32_t flag = 0;
  ar >> flag;
  size_t taken = 0;
  // Load parses the bytes still in the archive and reports how many it used; the archive itself
  // moves on only with the Skip below. Without that, the next object would be read from the middle
  // of this image.
  if (!image_.Load(ar.RemainingBytes(), taken))
    throw CArchiveException(CArchiveException::endOfFile, "picture cut short or too large");
  ar.Skip(taken);
  background_ = flag;
  // A picture read from an archive starts without skew or shear, and the outline is rebuilt after
  // these resets so that it reflects them.
  skew_ = PointF();
  shearX_ = shearY_ = 0;
  BuildOutline();
}

void XToolPicture::DrawPicture(Graphics& g, int opacity) const {
  image_.Draw(g, RectF(c1_.X, c1_.Y, c2_.X - c1_.X, c2_.Y - c1_.Y), opacity);
}

void XToolPicture::Draw(Graphics& g, int mode) {
  if (mode < kModeCreating || mode > kModeSelectedAlone) return;
  const auto container = BeginDraw(g);
  // Taken before the shear is applied, so the handles can be drawn without it.
  const Matrix unsheared = g.GetTransform();
  // The matrix maps (x, y) to (x + shearX_ * y, y + shearY_ * x). With shearX_ 0.5 and shearY_ 0,
  // the point (0, 10) lands on (5, 10).
  g.MultiplyTransform(Matrix(1, shearY_, shearX_, 1, 0, 0), gdi::plus::MatrixOrderPrepend);
  if (mode <= kModePlain) {
    g.SetClip(outline_, gdi::plus::CombineModeIntersect);
    DrawPicture(g, 100);
  } else {
    // In the selected modes the image itself is drawn only during a drag, at opacity 60; otherwise
    // just the halo and, for a single selection, the handles appear.
    if (dragging_) {
      g.SetClip(outline_, gdi::plus::CombineModeIntersect);
      DrawPicture(g, 60);
    }
    // The halo is a line centred on the outline, so a clip to that outline would cut off its outer
    // half.
    g.ResetClip();
    g.DrawPath(Pen(Color(kHaloColor), 4), outline_);
    if (mode == kModeSelectedAlone) {
      g.SetTransform(unsheared);
      DrawHandles(g, mode);
    }
  }
  g.EndContainer(container);
}

// Bytes left unset in the header are zero. With an empty image the encoding and both lengths stay
// zero and nothing follows the header.
void XToolPicture::FillPacket(std::vector<uint8_t>& body) const {
  body.assign(kRecordBytes, 0);
  XTool::FillPacket(body);
  uint8_t* b = body.data();
  wb::Store<int32_t>(b, kRecordBorder, shape_);
  // The order of these values is the record's layout: skew_.X, at index 8, lies 32 bytes after
  // kRecordValues. The first six are also what MakeChunks copies into a chunk.
  const float values[12] = {c1_.X,    c1_.Y,    c2_.X,   c2_.Y,   p_,      q_,
                            spare_.X, spare_.Y, skew_.X, skew_.Y, shearX_, shearY_};
  for (int i = 0; i < 12; ++i) wb::Store<float>(b, kRecordValues + 4 * i, values[i]);
  wb::Store<int32_t>(b, kRecordBackground, background_);
  if (image_.IsEmpty()) return;
  const EncodedPicture encoded =
      EncodePicture(image_.GetImageType(), std::span(image_.LockBits(), image_.GetStreamSize()));
  wb::Store<int32_t>(body.data(), kRecordEncoding, encoded.encoding);
  wb::Store<uint32_t>(body.data(), kRecordStoredLength,
                      static_cast<uint32_t>(encoded.stored.size()));
  wb::Store<uint32_t>(body.data(), kRecordSourceLength, encoded.sourceLength);
  // The header fields are written before this insert, because growing the vector may move its
  // buffer and leave b pointing at freed memory.
  body.insert(body.end(), encoded.stored.begin(), encoded.stored.end());
}

bool XToolPicture::ReadPacket(std::span<const uint8_t> body) {
  if (body.size() < kRecordBytes) return false;
  const uint8_t* b = body.data();
  const uint32_t stored = wb::Load<uint32_t>(b, kRecordStoredLength);
  // The size test above keeps this subtraction from wrapping. If 10 bytes follow the header, a
  // stored length of 11 is refused.
  if (stored > body.size() - kRecordBytes || stored > kMaxPictureBytes) return false;
  const int32_t border = wb::Load<int32_t>(b, kRecordBorder);
  if (!XTool::ReadPacket(body) || !ReadFrameValues(b, kRecordValues, 12)) return false;
  shape_ = (border >= 0 && border <= kMaxShape) ? border : 6;
  background_ = wb::Load<int32_t>(b, kRecordBackground);
  // The old image goes first, so data that can't be decoded leaves an empty picture and not the
  // previous one. That case still returns true, with the geometry taken over.
  image_.DeleteContents();
  const std::vector<uint8_t> bytes =
      DecodePicture(wb::Load<int32_t>(b, kRecordEncoding), body.subspan(kRecordBytes, stored),
                    wb::Load<uint32_t>(b, kRecordSourceLength));
  if (!bytes.empty()) image_.MakeFromByte(bytes.data(), static_cast<uint32_t>(bytes.size()));
  BuildOutline();
  return true;
}

std::vector<std::vector<uint8_t>> XToolPicture::MakeChunks() const {
  std::vector<std::vector<uint8_t>> chunks;
  // Receivers gather chunks by id, so a picture with a null id isn't sent, nor is one without an
  // image.
  if (image_.IsEmpty() || id_ == Guid{}) return chunks;
  std::vector<uint8_t> record;
  FillPacket(record);
  const uint32_t total = wb::Load<uint32_t>(record.data(), kRecordStoredLength);
  const uint32_t source = wb::Load<uint32_t>(record.data(), kRecordSourceLength);
  const int32_t encoding = wb::Load<int32_t>(record.data(), kRecordEncoding);
  // With 2.5 times kChunkBytes to send, the offsets are 0, 1 and 2 times kChunkBytes, the kinds
  // first, middle and last, and the final length is half a chunk.
  for (uint32_t offset = 0; offset < total; offset += XToolPicture::kChunkBytes) {
    const uint32_t length = std::min<uint32_t>(XToolPicture::kChunkBytes, total - offset);
    std::vector<uint8_t> chunk(wb::kPicData + length, 0);
    std::copy(record.begin(), record.begin() + wb::kToolOnlySize, chunk.begin());
    uint8_t* c = chunk.data();
    const bool last = offset + length >= total;
    // The offset is tested before last, so a lone chunk is marked first. The assembler completes
    // such a picture on its byte count.
    wb::Store<int32_t>(c, kChunkKind, offset == 0 ? kFirstChunk : last ? kLastChunk : kMiddleChunk);
    wb::Store<uint32_t>(c, kChunkSizeOrOffset, offset == 0 ? total : offset);
    wb::Store<uint32_t>(c, kChunkSourceLength, source);
    wb::Store<uint32_t>(c, kChunkLength, length);
    wb::Store<int32_t>(c, kChunkBorder, shape_);
    wb::Store<int32_t>(c, kChunkBackground, background_);
    // These 24 bytes are c1_, c2_, p_ and q_. The spare, skew and shear values don't travel in
    // chunks and are zero in the record the assembler builds.
    std::copy(record.begin() + kRecordValues, record.begin() + kRecordValues + 24,
              chunk.begin() + kChunkValues);
    wb::Store<int32_t>(c, kChunkEncoding, encoding);
    std::copy(record.begin() + kRecordBytes + offset,
              record.begin() + kRecordBytes + offset + length, chunk.begin() + kChunkData);
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

// The chunks must go out in this order: the assembler ignores later chunks of an id that has no
// first one, and closes the picture at the last.
void XToolPicture::SendData(DrawPage* page) {
  for (std::vector<uint8_t>& chunk : MakeChunks())
    SendRecord(page, chunk, network::session::DRAW_PIC);
}

void XToolPicture::GetOpaqueRegion(Region& region, bool transformed) const {
  region.MakeEmpty();
  const PIC_TYPE kind = image_.IsEmpty() ? PIC_NONE : image_.GetImageType();
  // JPEG and BMP are the kinds counted as opaque. Others, such as PNG, can have see-through parts,
  // so they report an empty region.
  if (kind != PIC_JPEG && kind != PIC_BMP) return;
  GraphicsPath area = outline_;
  area.SetFillMode(gdi::plus::FillModeWinding);
  if (transformed) area.Transform(GetTransform());
  region = Region(area);
}

// Copies placement and style but not the id or the image; Clone supplies those two. A new geometry
// field has to be added here, or clones lose it.
void XToolPicture::CopyFrom(const XToolPicture& other) {
  position_ = other.position_;
  rotation_ = other.rotation_;
  ownerId_ = other.ownerId_;
  background_ = other.background_;
  shape_ = other.shape_;
  c1_ = other.c1_;
  c2_ = other.c2_;
  p_ = other.p_;
  q_ = other.q_;
  spare_ = other.spare_;
  skew_ = other.skew_;
  shearX_ = other.shearX_;
  shearY_ = other.shearY_;
  BuildOutline();
}

// With newId false the copy shares the id of its source, as selection ghosts need. Null comes back
// when there is no image or it can't be copied, so callers must test the result.
std::unique_ptr<XToolDraw> XToolPicture::Clone(bool newId) const {
  if (image_.IsEmpty() || image_.GetImageType() == PIC_NONE) return nullptr;
  // This kind is cloned by way of its record and not through MakeFromImage.
  if (image_.GetImageType() == PIC_EXIF) return CloneThroughRecord(*this, newId);
  auto copy = std::make_unique<XToolPicture>();
  if (!copy->image_.MakeFromImage(&image_) || copy->image_.IsEmpty()) return nullptr;
  copy->CopyFrom(*this);
  copy->id_ = newId ? os::NewGuid() : id_;
  return copy;
}

// ---- XToolBackground

XToolBackground::XToolBackground() {
  type_ = network::session::TOOL_BACKGROUND;
  // The nonzero flag travels in the record and makes PictureFromRecord create this class on the
  // receiving side.
  background_ = 1;
}

XToolBackground::XToolBackground(const std::string& path, PageSource source) : XToolBackground() {
  switch (source) {
    case PageSource::kPresentation:
      image_.MakeFromPPT(path);
      break;
    case PageSource::kSheet:
      image_.MakeFromExcel(path);
      break;
    case PageSource::kPng:
      image_.MakeFromPngFile(path);
      break;
    case PageSource::kFile:
      image_.MakeFromFile(path, 1, 0);
      break;
  }
  SpanPicture();
}

XToolBackground::XToolBackground(const std::string& path, int page) : XToolBackground() {
  image_.MakeFromWord(path, page);
  SpanPicture();
}

// The corners run from the page's origin to the image's size in pixels. An image that failed to
// load leaves them as the constructor set them.
void XToolBackground::SpanPicture() {
  if (!image_.IsEmpty())
    SetCorners(PointF(0, 0), PointF(float(image_.GetWidth()), float(image_.GetHeight())));
}

XToolBackground::XToolBackground(const uint8_t* bytes, uint32_t count) : XToolBackground() {
  image_.MakeFromByte(bytes, count);
  SpanPicture();
}

// The mode is ignored: a background is drawn in full, without outline clip, shear, halo or
// handles.
void XToolBackground::Draw(Graphics& g, int) {
  const auto container = BeginDraw(g);
  DrawPicture(g, 100);
  g.EndContainer(container);
}

// The bounds come from the image and not from the corners, so an empty image gives an empty
// rectangle at the origin.
void XToolBackground::GetBounds(RectF& rect, bool) const {
  rect = RectF(0, 0, float(image_.GetWidth()), float(image_.GetHeight()));
}

bool XToolBackground::ReadPacket(std::span<const uint8_t> body) {
  if (!XToolPicture::ReadPacket(body)) return false;
  // Set again after the base class has read the record, so the object keeps this type whatever the
  // record left in it.
  type_ = network::session::TOOL_BACKGROUND;
  return true;
}

std::unique_ptr<XToolDraw> XToolBackground::Clone(bool newId) const {
  if (image_.IsEmpty()) return nullptr;
  auto copy = std::make_unique<XToolBackground>();
  if (!copy->image_.MakeFromImage(&image_) || copy->image_.IsEmpty()) return nullptr;
  copy->CopyFrom(*this);
  copy->id_ = newId ? os::NewGuid() : id_;
  return copy;
}

// ---- Receiving

namespace whiteboard {

std::unique_ptr<XToolPicture> PictureFromRecord(std::span<const uint8_t> body) {
  if (body.size() < XToolPicture::kRecordBytes) return nullptr;
  std::unique_ptr<XToolPicture> picture;
  // The flag can be read here because the size test above has made sure of a full header. Any
  // nonzero value selects the background class.
  if (wb::Load<int32_t>(body.data(), XToolPicture::kRecordBackground) != 0) {
    picture = std::make_unique<XToolBackground>();
  } else {
    picture = std::make_unique<XToolPicture>();
  }
  if (!picture->ReadPacket(body)) return nullptr;
  return picture;
}

// Returns a picture only with the chunk that completes it. Null stands both for a chunk that was
// stored and for one that was refused, so it isn't by itself an error.
std::unique_ptr<XToolPicture> PictureAssembler::Add(std::span<const uint8_t> chunk) {
  if (chunk.size() < kChunkData) return nullptr;
  const uint8_t* c = chunk.data();
  const int32_t kind = wb::Load<int32_t>(c, kChunkKind);
  const uint32_t sizeOrOffset = wb::Load<uint32_t>(c, kChunkSizeOrOffset);
  const uint32_t length = wb::Load<uint32_t>(c, kChunkLength);
  // The stated length must match the bytes that follow the header exactly, which makes the copies
  // below stay within the chunk.
  if (length != chunk.size() - kChunkData) return nullptr;
  const Guid id = LoadGuid(c, wb::kToolGuid);
  auto found =
      std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.id == id; });
  if (kind == kFirstChunk) {
    // The total is checked before it is used to allocate the buffer, and the first chunk may not
    // be longer than that total.
    if (sizeOrOffset == 0 || sizeOrOffset > kMaxPictureBytes || length > sizeOrOffset)
      return nullptr;
    // A new first chunk for a known id starts that picture over and discards what was gathered.
    if (found != pending_.end()) pending_.erase(found);
    // New entries are added at the back, so the front is the oldest and gives way when the list is
    // full. Either erase can invalidate found, which is set anew after the push.
    if (pending_.size() >= kMaxPending) pending_.erase(pending_.begin());
    Pending p{id, std::vector<uint8_t>(c, c + kChunkData), std::vector<uint8_t>(sizeOrOffset),
              length};
    std::copy(c + kChunkData, c + kChunkData + length, p.bytes.begin());
    pending_.push_back(std::move(p));
    found = pending_.end() - 1;
  } else if (kind == kMiddleChunk || kind == kLastChunk) {
    if (found == pending_.end()) return nullptr;
    // Comparing with the space left avoids the overflow that adding offset and length could cause.
    // In a buffer of 100 bytes, offset 90 with length 11 exceeds the 10 left, and the whole
    // pending picture is dropped.
    if (sizeOrOffset > found->bytes.size() || length > found->bytes.size() - sizeOrOffset) {
      pending_.erase(found);
      return nullptr;
    }
    std::copy(c + kChunkData, c + kChunkData + length, found->bytes.begin() + sizeOrOffset);
    found->received += length;
    if (kind == kMiddleChunk) return nullptr;
  } else {
    return nullptr;
  }
  // A first chunk that already holds every byte falls through and completes the picture; otherwise
  // the entry waits for more.
  if (kind == kFirstChunk && found->received < found->bytes.size()) return nullptr;
  Pending done = std::move(*found);
  pending_.erase(found);
  // The entry is gone by now, so an incomplete picture isn't kept. Of 100 bytes, a first chunk of
  // 40 and a last of 20 without the middle 40 make 60, and the result is null.
  if (done.received != done.bytes.size()) return nullptr;
  // The in-memory record of the gathered picture.
  std::vector<uint8_t> record(XToolPicture::kRecordBytes, 0);
  std::copy(done.header.begin(), done.header.begin() + wb::kToolOnlySize, record.begin());
  const uint8_t* h = done.header.data();
  uint8_t* r = record.data();
  // Geometry, style, encoding and source length come from the first chunk's header; those fields
  // in later chunks are not read.
  wb::Store<int32_t>(r, XToolPicture::kRecordBorder, wb::Load<int32_t>(h, kChunkBorder));
  std::copy(h + kChunkValues, h + kChunkValues + 24, r + XToolPicture::kRecordValues);
  wb::Store<int32_t>(r, XToolPicture::kRecordEncoding, wb::Load<int32_t>(h, kChunkEncoding));
  wb::Store<int32_t>(r, XToolPicture::kRecordBackground, wb::Load<int32_t>(h, kChunkBackground));
  wb::Store<uint32_t>(r, XToolPicture::kRecordStoredLength,
                      static_cast<uint32_t>(done.bytes.size()));
  wb::Store<uint32_t>(r, XToolPicture::kRecordSourceLength,
                      wb::Load<uint32_t>(h, kChunkSourceLength));
  record.insert(record.end(), done.bytes.begin(), done.bytes.end());
  return PictureFromRecord(record);
}

}  // namespace whiteboard
