/*
 * Turns picture files, encoded bytes and bitmaps into a decoded image with its matching encoded
 * form. The makers here empty the holder before they encode or decode, and success ends in Keep,
 * which sets image and bytes together. PNG results get there through MakeFromByte, lossy ones
 * through MakeToJpeg, which afterwards marks the picture as made in memory. DeleteContents clears
 * that mark, so it has to run before a new picture is kept. Store writes the encoded bytes alone,
 * and Load rebuilds the image by decoding them.
 */
#include "photos/ImageManager.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

namespace plus = gdi::plus;

// Pictures the holder encodes lossily are JPEG 2000 files of 6.18 % of the
// raw pixels' size (about 16 times smaller), whatever quality the size
// estimate computed: the pictures other programs in a meeting make are packed
// the same way, so both look alike on every board.
constexpr float kJpeg2000RatePercent = 6.18f;

// Checks the size before allocating, so a huge file costs no memory. False for a missing, empty or
// oversized file and for one that shrinks before the read; `out` may then hold partial data.
bool ReadCapped(const std::string& path, uint64_t cap, std::vector<uint8_t>& out) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size == 0 || size > cap) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.resize(static_cast<std::size_t>(size));
  return static_cast<bool>(
      in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size())));
}

// The extension keeps its dot: "photo.Emf" gives ".EMF", and a path without a dot gives an empty
// string. The dot is searched in the whole path, so "dir.v1/file" gives ".V1/FILE", which matches
// no known extension.
std::string UpperExtension(const std::string& path) {
  auto dot = path.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot);
  // toupper needs a value in the unsigned char range; a negative char from a UTF-8 name would be
  // undefined behaviour.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  return ext;
}

bool Opaque(const gdi::Bitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      if ((bitmap.GetPixel(x, y) >> 24) != 0xFF) return false;
    }
  }
  return true;
}

// Every pixel made opaque: blended onto white, or its alpha dropped.
gdi::Bitmap WithoutAlpha(const gdi::Bitmap& source, bool blendOntoWhite) {
  gdi::Bitmap out = source.Clone();
  for (int y = 0; y < out.Height(); ++y) {
    for (int x = 0; x < out.Width(); ++x) {
      uint32_t p = out.GetPixel(x, y);
      uint32_t a = p >> 24;
      if (a == 0xFF) continue;
      if (blendOntoWhite) {
        // Adding 127 rounds the division by 255 to the nearest value. Black at alpha 128 becomes
        // (0 + 255 * 127 + 127) / 255 = 127, and any colour at alpha 0 becomes 255, plain white.
        auto blend = [a](uint32_t c) { return (c * a + 255 * (255 - a) + 127) / 255; };
        p = blend((p >> 16) & 0xFF) << 16 | blend((p >> 8) & 0xFF) << 8 | blend(p & 0xFF);
      }
      out.SetPixel(x, y, 0xFF000000u | (p & 0xFFFFFFu));
    }
  }
  return out;
}

// An empty vector is the failure signal callers test for, so partial output is dropped.
std::vector<uint8_t> Encode(const gdi::Bitmap& bitmap, gdi::ImageFormat format, int quality) {
  std::vector<uint8_t> out;
  if (gdi::EncodeImage(bitmap, format, quality, out) != gdi::CodecError::None) out.clear();
  return out;
}

std::vector<uint8_t> EncodeImage(const plus::Image* image, std::string_view mime, int quality) {
  std::vector<uint8_t> out;
  if (!image || const_cast<plus::Image*>(image)->Save(out, mime, quality) != plus::Ok) out.clear();
  return out;
}

}  // namespace

CImageManager::CImageManager() = default;
CImageManager::~CImageManager() { DeleteContents(); }

// clear alone would keep the buffer's capacity, which can be many megabytes, hence the request to
// shrink. The message sink survives.
void CImageManager::DeleteContents() {
  image_.reset();
  bytes_.clear();
  bytes_.shrink_to_fit();
  madeInMemory_ = false;
}

int CImageManager::GetWidth() const { return image_ ? static_cast<int>(image_->GetWidth()) : 0; }
int CImageManager::GetHeight() const { return image_ ? static_cast<int>(image_->GetHeight()) : 0; }

PIC_TYPE CImageManager::GetImageType() const {
  if (!image_) return PIC_NONE;
  // Tested before the raw format, so a picture from MakeToJpeg reports as a memory bitmap whatever
  // its image says. JPEG 2000 bytes that arrive through MakeFromByte or Load lack the flag and get
  // the same answer from the switch.
  if (madeInMemory_) return PIC_MEMORYBMP;
  switch (image_->GetRawFormat()) {
    case gdi::ImageFormat::Bmp:
      return PIC_BMP;
    case gdi::ImageFormat::Gif:
      return PIC_GIF;
    case gdi::ImageFormat::Jpeg:
      return PIC_JPEG;
    case gdi::ImageFormat::Png:
      return PIC_PNG;
    case gdi::ImageFormat::Tiff:
      return PIC_TIFF;
    case gdi::ImageFormat::Wmf:
      return PIC_WMF;
    case gdi::ImageFormat::Jpeg2000:
      // Not a format of the system's imaging library: the picture is a bitmap
      // made from the bytes, as the holder makes one for what it encodes.
      return PIC_MEMORYBMP;
    default:
      return PIC_NONE;
  }
}

// On failure the members stay untouched, so callers that cleared the holder first are left with an
// empty one. It does not touch madeInMemory_; a caller that needs it sets it after success.
bool CImageManager::Keep(std::vector<uint8_t> bytes, std::unique_ptr<plus::Image> image) {
  if (!image || image->GetLastStatus() != plus::Ok || image->GetWidth() == 0) return false;
  bytes_ = std::move(bytes);
  image_ = std::move(image);
  return true;
}

// Null or zero-length input leaves the holder as it was; an oversized count or undecodable bytes
// leave it empty. `bytes` must not point into this holder's own buffer, which is released before
// the copy is made.
int CImageManager::MakeFromByte(const uint8_t* bytes, uint32_t count) {
  if (!bytes || count == 0) return 0;
  DeleteContents();
  if (count > kMaxEncodedBytes) return 0;
  std::vector<uint8_t> copy(bytes, bytes + count);
  auto image = plus::Image::FromMemory(copy);
  return Keep(std::move(copy), std::move(image)) ? 1 : 0;
}

int CImageManager::MakeFromFile(const std::string& path, int, int) {
  DeleteContents();
  std::vector<uint8_t> bytes;
  gdi::DecodedImage decoded;
  if (!ReadCapped(path, kMaxEncodedBytes, bytes) ||
      gdi::DecodeImage(bytes, decoded) != gdi::CodecError::None) {
    // A metafile that cannot be rendered is left to the caller to report (an
    // EMF, which nothing here renders, deserves its own words).
    const std::string ext = UpperExtension(path);
    if (messages_ && ext != ".EMF" && ext != ".WMF") messages_("无效图片或尺寸太大，加载失败");
    return 0;
  }
  // The frame is encoded again rather than keeping the file's bytes, so the stored form is PNG
  // whatever the file's format was. A failure in this step returns 0 without a message.
  return MakeToPng(decoded.frames.front().bitmap);
}

int CImageManager::MakeToPng(const gdi::Bitmap& bitmap) {
  DeleteContents();
  auto png = Encode(bitmap, gdi::ImageFormat::Png, 0);
  if (png.empty()) return 0;
  return MakeFromByte(png.data(), static_cast<uint32_t>(png.size()));
}

int CImageManager::MakeToJpeg(const gdi::Bitmap& bitmap) {
  DeleteContents();
  std::vector<uint8_t> jp2;
  gdi::DecodedImage decoded;
  if (gdi::EncodeJpeg2000(bitmap, kJpeg2000RatePercent, jp2) != gdi::CodecError::None ||
      gdi::DecodeImage(jp2, decoded) != gdi::CodecError::None)
    return 0;
  // The picture is drawn from what the bytes decode to, so drawing and the
  // stored form agree.
  if (!Keep(std::move(jp2), std::make_unique<plus::Bitmap>(decoded.frames.front().bitmap)))
    return 0;
  // Has to follow Keep: DeleteContents reset the flag above, and a failed Keep must leave it
  // false.
  madeInMemory_ = true;
  return 1;
}

// Tries PNG first and turns to JPEG 2000 only when the estimate and then the real size favour it.
// Invalid dimensions return 0 with the holder unchanged. `bitmap` must not belong to this holder,
// whose contents are freed before the pixels are read.
int CImageManager::MakeFromBitmap(const gdi::Bitmap& bitmap, int flatten,
                                  gdi::ImageFormat sourceFormat) {
  if (bitmap.IsNull() || bitmap.Width() <= 0 || bitmap.Height() <= 0) return 0;
  DeleteContents();
  // Lossy sources skip the size comparison and ignore `flatten`; their alpha is dropped, not
  // blended. There is no PNG fallback if the encoding fails.
  if (sourceFormat == gdi::ImageFormat::Jpeg || sourceFormat == gdi::ImageFormat::Jpeg2000)
    return MakeToJpeg(WithoutAlpha(bitmap, false));
  const uint64_t pixels =
      static_cast<uint64_t>(bitmap.Width()) * static_cast<uint64_t>(bitmap.Height());
  gdi::Bitmap picture;
  if (flatten) {
    picture = WithoutAlpha(bitmap, true);
  } else if (!Opaque(bitmap)) {
    uint32_t maxAlpha = 0;
    uint64_t translucent = 0;
    for (int y = 0; y < bitmap.Height(); ++y) {
      for (int x = 0; x < bitmap.Width(); ++x) {
        uint32_t a = bitmap.GetPixel(x, y) >> 24;
        maxAlpha = std::max(maxAlpha, a);
        if (a < 0xFF) ++translucent;
      }
    }
    // With 200 x 100 pixels the limit is 200, so 201 translucent pixels keep the alpha. Below 100
    // pixels the division gives 0 and a single one is enough. At or under the limit the alpha is
    // dropped and those pixels show their full colour.
    if (maxAlpha < 0xFF || translucent > pixels / 100) return MakeToPng(bitmap);
    picture = WithoutAlpha(bitmap, false);
  } else {
    picture = bitmap.Clone();
  }
  auto png = Encode(picture, gdi::ImageFormat::Png, 0);
  if (png.empty()) return MakeToJpeg(picture);
  if (png.size() <= kPngKeepLimit)
    return MakeFromByte(png.data(), static_cast<uint32_t>(png.size()));
  // The picture is opaque by now, so 24 bits per pixel are counted. Both sizes are capped to fit
  // the estimate's narrower parameters.
  const float quality =
      CalcJpeg2000Quality(static_cast<uint32_t>(std::min<uint64_t>(pixels, UINT32_MAX)), 24,
                          static_cast<int32_t>(std::min<std::size_t>(png.size(), INT32_MAX)), 0);
  // Only the sign of the estimate matters here, as MakeToJpeg uses its fixed rate. A million
  // pixels are 3,000,000 raw bytes, about 185,000 at that rate, which beats a PNG of 500,000. For
  // a PNG of 150,000 the estimate is already -1 and no lossy encoding is tried.
  if (quality >= 0 && MakeToJpeg(picture) && bytes_.size() < png.size()) return 1;
  // A lossy form that is not smaller than the PNG is not worth its loss.
  return MakeFromByte(png.data(), static_cast<uint32_t>(png.size()));
}

// Null leaves this holder alone, while an empty source empties it. `other` must be a different
// holder, since the contents are cleared before it is read.
int CImageManager::MakeFromImage(const CImageManager* other) {
  if (!other) return 0;
  DeleteContents();
  if (!other->image_ || other->bytes_.empty()) return 0;
  const auto* frame = other->image_->ActiveFrame();
  if (!frame) return 0;
  auto copy = std::make_unique<plus::Bitmap>(*frame);
  if (other->madeInMemory_) {
    if (!Keep(other->bytes_, std::move(copy))) return 0;
    madeInMemory_ = true;
    return 1;
  }
  // Decoding the bytes again lets GetImageType take the format from their decoder, as it does for
  // the source holder.
  auto image = plus::Image::FromMemory(other->bytes_);
  return Keep(other->bytes_, std::move(image)) ? 1 : 0;
}

void CImageManager::Draw(plus::Graphics& graphics, const plus::RectF& dest, int opacity) const {
  if (!image_ || opacity <= 0) return;
  if (opacity >= 100) {
    graphics.DrawImage(*image_, dest);
    return;
  }
  const auto* frame = image_->ActiveFrame();
  if (!frame) return;
  // An identity matrix with only the alpha factor changed: opacity 25 sets it to 0.25, so a pixel
  // of alpha 200 is drawn with 50 and its colour is kept.
  plus::ColorMatrix fade{};
  for (int i = 0; i < 5; ++i) fade.m[i][i] = 1.0f;
  fade.m[3][3] = static_cast<float>(opacity) / 100.0f;
  plus::ImageAttributes attributes;
  attributes.SetColorMatrix(&fade);
  graphics.DrawImage(
      *frame, dest,
      plus::RectF{0, 0, static_cast<float>(frame->Width()), static_cast<float>(frame->Height())},
      &attributes);
}

// Appends, so several pictures can share one archive. A count of 7200 (0x1C20) is written as 20 1C
// 00 00; an empty holder writes four zero bytes, which Load accepts.
void CImageManager::Store(std::vector<uint8_t>& archive) const {
  const uint32_t count = static_cast<uint32_t>(bytes_.size());
  for (int i = 0; i < 4; ++i) archive.push_back(static_cast<uint8_t>(count >> (8 * i)));
  archive.insert(archive.end(), bytes_.begin(), bytes_.end());
}

bool CImageManager::Load(std::span<const uint8_t> archive, std::size_t& offset) {
  DeleteContents();
  // Testing the offset first keeps the unsigned subtraction from wrapping. The count is later
  // compared with what remains for the same reason, instead of adding it to the offset.
  if (offset > archive.size() || archive.size() - offset < 4) return false;
  uint32_t count = 0;
  for (int i = 0; i < 4; ++i) count |= static_cast<uint32_t>(archive[offset + i]) << (8 * i);
  if (count > kMaxEncodedBytes || archive.size() - offset - 4 < count) return false;
  offset += 4;
  if (count == 0) return true;
  std::vector<uint8_t> bytes(archive.begin() + static_cast<std::ptrdiff_t>(offset),
                             archive.begin() + static_cast<std::ptrdiff_t>(offset + count));
  // Moved before decoding, so a picture that does not decode still leaves the offset at the next
  // item. From offset 0, a 7200-byte picture ends at 7204.
  offset += count;
  auto image = plus::Image::FromMemory(bytes);
  Keep(std::move(bytes), std::move(image));
  return true;
}

// The cheap tests on name and file size come first, so small files are never decoded. Both limits
// are exclusive: 1024 x 768 is exactly 786432 pixels and gives 0, 1025 x 768 gives 1. Unreadable
// files give 0.
int CImageManager::IsNeedShrink(const std::string& path) {
  const std::string ext = UpperExtension(path);
  if (ext == ".EMF" || ext == ".WMF") return 0;
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size <= kShrinkFileBytes) return 0;
  std::vector<uint8_t> bytes;
  gdi::DecodedImage decoded;
  if (!ReadCapped(path, kMaxEncodedBytes, bytes) ||
      gdi::DecodeImage(bytes, decoded) != gdi::CodecError::None)
    return 0;
  const auto& frame = decoded.frames.front().bitmap;
  return static_cast<uint64_t>(frame.Width()) * static_cast<uint64_t>(frame.Height()) >
                 kShrinkPixels
             ? 1
             : 0;
}

std::vector<uint8_t> CImageManager::ImageToPng(const plus::Image* image) {
  return EncodeImage(image, "image/png", 0);
}

std::vector<uint8_t> CImageManager::ImageToJpeg(const plus::Image* image, int quality) {
  return EncodeImage(image, "image/jpeg", std::clamp(quality, 0, 100));
}

int CImageManager::GetEncoderClsid(std::u16string_view mimeType, plus::CLSID* clsid) {
  std::string narrow;
  for (char16_t c : mimeType) {
    // Without this test the cast would cut the character to its low byte: U+0170 would turn into
    // "p" and could match a real type.
    if (c > 0x7F) return -1;
    narrow.push_back(static_cast<char>(c));
  }
  int index = gdi::FindEncoderIndex(narrow);
  if (index >= 0 && clsid) *clsid = plus::EncoderClsid(index);
  return index;
}

// Grows with the picture, so larger ones are given a higher compression ratio: 1.0 at 400,000
// pixels, 1.8 at 2,000,000.
double CImageManager::CalcJpeg2000CorrectionFactor(uint32_t pixels) {
  return pixels / 2000000.0 + 0.8;
}

// `h` is how many times smaller the PNG is than the raw pixels, `m` the ratio aimed at, and the
// result is 100 / m, a percentage of the raw size. A million 24-bit pixels with a PNG of 500,000
// bytes give h = 6, level 32.86, factor 1.3, m = 42.7 and a result of about 2.34.
float CImageManager::CalcJpeg2000Quality(uint32_t pixels, uint16_t bitsPerPixel, int32_t pngBytes,
                                         int eightBit) {
  if (pngBytes <= 0) return -1;
  const double raw = static_cast<double>(bitsPerPixel / 8) * pixels;
  const double h = raw / pngBytes;
  double level;
  if (eightBit) {
    if (h > 12.36) return -1;
    level = h < 5 ? 50 - 5 * h : 30 - h;
  } else {
    if (h > 16.18) return -1;
    level = h < 6.18 ? 1.4286 * h * h - 23.429 * h + 122 : 39 - 1.5 * h;
  }
  double m = level * CalcJpeg2000CorrectionFactor(pixels);
  // A target of 7200 bytes or less is reset to the smaller of 7200 bytes and half the PNG. Raw
  // 120,000 with a PNG of 10,000 has h = 12 and m = 17.2, so m becomes 24, a target of 5,000
  // bytes.
  if (raw / m <= 7200) m = std::max(2 * h, raw / 7200);
  // Keeps the returned percentage between 1.25 and about 6.18.
  m = std::clamp(m, 16.18, 80.0);
  if (raw / m > pngBytes) return -1;
  return static_cast<float>(100 / m);
}
