// The picture holder: one picture kept twice, decoded for drawing and
// measuring and as its encoded bytes for storing in board files and sending
// in whiteboard records. Pictures it encodes itself are stored compactly: as
// PNG when that takes at most kPngKeepLimit bytes, else as JPEG 2000 when that
// is smaller than the PNG. Stored pictures of any format are read (JPEG from
// older boards and records included).
//
// Holders are not copied (a second holder of the same picture is made with
// MakeFromImage) and are used by one thread at a time; there is no shared
// state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gdi/Bitmap.h"
#include "gdi/Codec.h"
#include "gdi/Plus.h"

#define PHOTOS_API __attribute__((visibility("default")))

// Format of the held picture, from its decoder's raw format.
enum PIC_TYPE {
  PIC_NONE = 0,
  PIC_PNG = 1,
  PIC_JPEG = 2,
  PIC_TIFF = 3,
  PIC_EMF = 4,
  PIC_WMF = 5,
  PIC_GIF = 6,
  PIC_EXIF = 7,
  PIC_BMP = 8,
  PIC_MEMORYBMP = 9,  // a bitmap the holder made itself
};

class PHOTOS_API CImageManager {
 public:
  // Pictures whose PNG takes at most this many bytes are kept as PNG.
  static constexpr uint32_t kPngKeepLimit = 7200;
  // Encoded pictures larger than this are refused, from files and archives.
  static constexpr uint32_t kMaxEncodedBytes = 64u * 1024 * 1024;
  // Files above this size with many pixels are worth shrinking.
  static constexpr uint64_t kShrinkFileBytes = 102400;
  static constexpr uint64_t kShrinkPixels = 786432;

  // Shows a message with an OK button; called on the holder's thread.
  using MessageSink = std::function<void(const std::string& text)>;

  CImageManager();
  virtual ~CImageManager();
  CImageManager(const CImageManager&) = delete;
  CImageManager& operator=(const CImageManager&) = delete;

  void SetMessageSink(MessageSink sink) { messages_ = std::move(sink); }

  void DeleteContents();
  int IsEmpty() const { return image_ ? 0 : 1; }
  gdi::plus::Image* GetImage() const { return image_.get(); }
  int GetWidth() const;
  int GetHeight() const;
  uint32_t GetStreamSize() const { return static_cast<uint32_t>(bytes_.size()); }
  // The encoded bytes (the holder keeps them); null when there are none.
  const uint8_t* LockBits() const { return bytes_.empty() ? nullptr : bytes_.data(); }
  PIC_TYPE GetImageType() const;

  // Decodes a picture file (its first frame; a WMF metafile rendered) and
  // keeps it as PNG; an undecodable file shows "无效图片或尺寸太大，加载失败",
  // except a metafile (".emf", ".wmf"), whose caller reports it. The two
  // integers have no effect.
  int MakeFromFile(const std::string& path, int unused1 = 1, int unused2 = 0);
  // Copies and decodes encoded bytes, kept as they are.
  int MakeFromByte(const uint8_t* bytes, uint32_t count);
  // The encoding choice for a picture in memory. `sourceFormat` is the format
  // it was decoded from (a JPEG or JPEG 2000 photo stays lossy, as JPEG
  // 2000). With `flatten`, an alpha channel is blended onto white; without, a
  // picture with more than 1 % of translucent pixels is kept as PNG with its
  // alpha.
  int MakeFromBitmap(const gdi::Bitmap& bitmap, int flatten,
                     gdi::ImageFormat sourceFormat = gdi::ImageFormat::Unknown);
  // Copies the other holder's bytes and picture.
  int MakeFromImage(const CImageManager* other);
  // A PNG file kept byte for byte. 0, and the holder as it was, when the file
  // cannot be read or is empty; 0 and the holder empty when it does not
  // decode.
  int MakeFromPngFile(const std::string& path);
  // The clipboard's device-independent bitmap (CF_DIB) through the encoding
  // choice with `flatten`; 0 when there is none, it does not decode, or the
  // clipboard cannot be opened.
  int MakeFromClipboard();
  // A converted presentation page (".png" or ".bmp", any case): kept as PNG
  // with its alpha dropped; 0 for other names or a picture that does not
  // decode.
  int MakeFromPPT(const std::string& path);
  // Page `page` (from 0) of a converted document (".tif" or ".tiff") kept as
  // PNG; 0 for other names, a missing page or a file that does not decode.
  int MakeFromWord(const std::string& path, int page);
  // A converted sheet picture: MakeFromFile.
  int MakeFromExcel(const std::string& path) { return MakeFromFile(path, 1, 0); }

  // Draws into `dest` with the opacity in percent; nothing at 0 or less.
  void Draw(gdi::plus::Graphics& graphics, const gdi::plus::RectF& dest, int opacity) const;

  // The stored form: the byte count as 32-bit little-endian, then the bytes.
  void Store(std::vector<uint8_t>& archive) const;
  // Reads the stored form at `offset` and moves it behind what was read.
  // False (holder empty, offset unchanged) when the archive is cut short or
  // the count is above kMaxEncodedBytes; bytes that do not decode are
  // consumed and leave the holder empty.
  bool Load(std::span<const uint8_t> archive, std::size_t& offset);

  // 1 when the file is a large raster picture worth shrinking.
  static int IsNeedShrink(const std::string& path);
  // Encodings of any image; empty on failure or for a null image.
  static std::vector<uint8_t> ImageToPng(const gdi::plus::Image* image);
  static std::vector<uint8_t> ImageToJpeg(const gdi::plus::Image* image, int quality);
  // Index of the encoder with exactly this MIME type (its class id written
  // out), or -1.
  static int GetEncoderClsid(std::u16string_view mimeType, gdi::plus::CLSID* clsid);
  // Target quality for a picture whose PNG is `pngBytes` long, or -1 when a
  // lossy encoding would not be smaller.
  static float CalcJpeg2000Quality(uint32_t pixels, uint16_t bitsPerPixel, int32_t pngBytes,
                                   int eightBit);
  static double CalcJpeg2000CorrectionFactor(uint32_t pixels);

 protected:
  int MakeToPng(const gdi::Bitmap& bitmap);
  // Keeps the picture as JPEG 2000 (the name is the one its callers know).
  int MakeToJpeg(const gdi::Bitmap& bitmap);

 private:
  bool Keep(std::vector<uint8_t> bytes, std::unique_ptr<gdi::plus::Image> image);

  std::unique_ptr<gdi::plus::Image> image_;
  std::vector<uint8_t> bytes_;
  bool madeInMemory_ = false;
  MessageSink messages_;
};
