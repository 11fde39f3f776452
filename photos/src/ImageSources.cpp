// The holder's other sources: PNG files kept as they are, the clipboard's
// bitmap and the pages converted from office documents.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <system_error>

#include "photos/ImageManager.h"
#include "ui/Clipboard.h"

namespace {

// The result keeps its dot, so callers compare against ".png"; "slide.PNG" gives ".png" and a name
// without an extension gives an empty string.
std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // The lambda takes unsigned char because std::tolower is undefined for negative char values.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// The size is checked before `out` grows, so a missing, empty or oversized file costs no
// allocation and leaves `out` alone. After a failed read `out` is already resized and must be
// ignored.
bool ReadWhole(const std::string& path, uint64_t cap, std::vector<uint8_t>& out) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size == 0 || size > cap) return false;
  std::ifstream in(path, std::ios::binary);
  out.resize(static_cast<size_t>(size));
  return in && in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
}

// Does no bounds check of its own: b must hold at least at + 4 bytes, which DibToBmp ensures for
// its fixed offsets.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

// A packed device-independent bitmap (header, colour table, pixels) as a
// BMP file: the file header in front, pointing past the header and table.
std::optional<std::vector<uint8_t>> DibToBmp(const std::vector<uint8_t>& dib) {
  constexpr size_t kFileHeader = 14;
  // Forty bytes cover every fixed field read below; the last one, colorsUsed, ends at byte 35.
  if (dib.size() < 40) return std::nullopt;
  const uint32_t headerSize = Le32(dib, 0);
  if (headerSize < 40 || headerSize > dib.size()) return std::nullopt;
  const uint16_t bitCount = static_cast<uint16_t>(dib[14] | dib[15] << 8);
  const uint32_t compression = Le32(dib, 16);
  const uint32_t colorsUsed = Le32(dib, 32);
  // Four bytes per entry. With no count given, 8 bits mean 256 entries or 1024 bytes, and 24 bits
  // mean no table. The sum is 64-bit so that a huge count cannot wrap past the range check.
  uint64_t table = colorsUsed      ? uint64_t(colorsUsed) * 4
                   : bitCount <= 8 ? (uint64_t(1) << bitCount) * 4
                                   : 0;
  // Only the 40-byte header has its three masks behind it; larger headers contain them.
  if (headerSize == 40 && compression == 3) table += 12;  // BI_BITFIELDS masks
  // A 24-bit picture with a 40-byte header and no table gives 14 + 40 + 0 = 54.
  const uint64_t pixelsAt = kFileHeader + headerSize + table;
  if (pixelsAt > kFileHeader + dib.size()) return std::nullopt;
  // The vector starts zeroed, which leaves the reserved bytes 6 to 9 at zero.
  std::vector<uint8_t> bmp(kFileHeader + dib.size());
  const uint32_t fileSize = static_cast<uint32_t>(bmp.size());
  const uint32_t offset = static_cast<uint32_t>(pixelsAt);
  bmp[0] = 'B';
  bmp[1] = 'M';
  std::memcpy(&bmp[2], &fileSize, 4);  // little-endian host, as the format
  std::memcpy(&bmp[10], &offset, 4);
  std::memcpy(&bmp[kFileHeader], dib.data(), dib.size());
  return bmp;
}

// A result has at least one frame, so callers may use front() unchecked.
std::optional<gdi::DecodedImage> Decode(const std::vector<uint8_t>& bytes) {
  gdi::DecodedImage decoded;
  if (gdi::DecodeImage(bytes, decoded) != gdi::CodecError::None || decoded.frames.empty())
    return std::nullopt;
  return decoded;
}

}  // namespace

int CImageManager::MakeFromPngFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadWhole(path, kMaxEncodedBytes, bytes)) return 0;
  return MakeFromByte(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

int CImageManager::MakeFromClipboard() {
  if (!ui::IsClipboardFormatAvailable(ui::CF_DIB) || !ui::OpenClipboard(nullptr)) return 0;
  // The data is taken as an own copy, so the clipboard can be closed before the slower decoding,
  // and on every path.
  std::optional<std::vector<uint8_t>> dib = ui::GetClipboardData(ui::CF_DIB);
  ui::CloseClipboard();
  if (!dib || dib->size() > kMaxEncodedBytes) return 0;
  std::optional<std::vector<uint8_t>> bmp = DibToBmp(*dib);
  std::optional<gdi::DecodedImage> decoded = bmp ? Decode(*bmp) : std::nullopt;
  if (!decoded) return 0;
  return MakeFromBitmap(decoded->frames.front().bitmap, 1);
}

int CImageManager::MakeFromPPT(const std::string& path) {
  const std::string ext = LowerExtension(path);
  std::vector<uint8_t> bytes;
  if ((ext != ".png" && ext != ".bmp") || !ReadWhole(path, kMaxEncodedBytes, bytes)) return 0;
  std::optional<gdi::DecodedImage> decoded = Decode(bytes);
  if (!decoded) return 0;
  // Alpha is overwritten, not blended: 0x800000FF becomes 0xFF0000FF, keeping its blue.
  gdi::Bitmap opaque = decoded->frames.front().bitmap.Clone();
  for (int y = 0; y < opaque.Height(); ++y)
    for (int x = 0; x < opaque.Width(); ++x)
      opaque.SetPixel(x, y, 0xFF000000u | (opaque.GetPixel(x, y) & 0xFFFFFFu));
  return MakeToPng(opaque);
}

// `page` counts frames from 0, so a single-page TIFF accepts only 0. The decoded format is checked
// as well as the extension.
int CImageManager::MakeFromWord(const std::string& path, int page) {
  const std::string ext = LowerExtension(path);
  std::vector<uint8_t> bytes;
  if ((ext != ".tif" && ext != ".tiff") || page < 0 || !ReadWhole(path, kMaxEncodedBytes, bytes))
    return 0;
  std::optional<gdi::DecodedImage> decoded = Decode(bytes);
  if (!decoded || decoded->format != gdi::ImageFormat::Tiff ||
      static_cast<size_t>(page) >= decoded->frames.size())
    return 0;
  return MakeToPng(decoded->frames[static_cast<size_t>(page)].bitmap);
}
