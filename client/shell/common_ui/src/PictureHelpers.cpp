#include "shell/PictureHelpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "shell/Common.h"

namespace {

struct ExtensionMime {
  std::string_view extension;
  std::string_view mime;
};
constexpr std::array<ExtensionMime, 6> kExtensions{{
    {"bmp", "image/bmp"},
    {"gif", "image/gif"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"tif", "image/tiff"},
    {"png", "image/png"},
}};

uint32_t U32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes every byte, going on after short or interrupted writes.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Creates a new file beside `path` (same folder, so a rename replaces the
// target at once) and names it in `scratch`; -1 when none can be created.
int CreateScratchFile(const std::string& path, std::string& scratch) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    scratch = path + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
    int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

std::unique_ptr<gdi::plus::Image> ImageFromMemory(size_t count, const void* bytes) {
  if (!bytes && count > 0) return nullptr;
  return gdi::plus::Image::FromMemory(
      std::span<const uint8_t>(static_cast<const uint8_t*>(bytes), count));
}

std::unique_ptr<gdi::plus::Image> LoadImageFromFile(const std::string& path) {
  std::unique_ptr<uint8_t[]> bytes;
  int64_t count = CommonUI::CCommon::ReadWholeFile(path, bytes);
  if (count < 1 || !bytes) return nullptr;
  return ImageFromMemory(static_cast<size_t>(count), bytes.get());
}

int GetEncoderClsid(std::u16string_view mimeType, gdi::plus::CLSID* clsid) {
  std::string narrow;
  for (char16_t c : mimeType) {
    if (c > 0x7F) return -1;  // encoder MIME types are ASCII
    narrow.push_back(static_cast<char>(c));
  }
  int index = gdi::FindEncoderIndex(narrow);
  if (index >= 0 && clsid) *clsid = gdi::plus::EncoderClsid(index);
  return index;
}

bool SaveImageToFile(gdi::plus::Image* image, std::string_view extension, int32_t quality,
                     const std::string& path) {
  if (!image) return false;
  std::string lower;
  for (char c : extension)
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (const auto& e : kExtensions) {
    if (e.extension != lower) continue;
    std::u16string mime(e.mime.begin(), e.mime.end());
    gdi::plus::CLSID clsid;
    if (GetEncoderClsid(mime, &clsid) < 0) return false;
    return image->Save(path, clsid, quality) == gdi::plus::Ok;
  }
  return false;
}

bool SaveBitmapToFile(const gdi::Bitmap* bitmap, std::string_view extension, int32_t quality,
                      const std::string& path) {
  if (!bitmap || bitmap->IsNull()) return false;
  gdi::plus::Bitmap copy(*bitmap);
  if (copy.GetLastStatus() != gdi::plus::Ok) return false;
  return SaveImageToFile(&copy, extension, quality, path);
}

void WriteBitmapFile(std::span<const uint8_t> dib, const std::string& path) {
  if (dib.size() < 40 || U32(dib.data()) < 40 || U32(dib.data()) > dib.size()) return;
  std::vector<uint8_t> buffer(dib.begin(), dib.end());
  const uint32_t headerSize = U32(buffer.data());
  Put32(&buffer[24], 0);  // horizontal resolution
  Put32(&buffer[28], 0);  // vertical resolution
  const uint32_t compression = U32(&buffer[16]);
  if (compression == 3 && headerSize == 40 && buffer.size() >= 52) {
    Put32(&buffer[16], 0);
    buffer.erase(buffer.begin() + 40, buffer.begin() + 52);
  }
  // The pixels follow the header and the colour table.
  const uint16_t bpp = static_cast<uint16_t>(buffer[14] | (buffer[15] << 8));
  uint32_t colors = U32(&buffer[32]);
  if (bpp <= 8 && colors == 0) colors = 1u << bpp;
  if (bpp > 8) colors = 0;
  uint32_t masks = (U32(&buffer[16]) == 3 && headerSize == 40) ? 12 : 0;
  const uint32_t offset = 14 + headerSize + masks + colors * 4;

  uint8_t header[14] = {'B', 'M'};
  Put32(&header[10], offset);  // file size (2..5) and reserved words stay 0
  // The bitmap goes to a scratch file beside the target that replaces it only
  // once complete: a failed write leaves neither a partial file nor a damaged
  // earlier one.
  std::string scratch;
  int fd = CreateScratchFile(path, scratch);
  if (fd < 0) return;
  bool ok = WriteAll(fd, header, sizeof header) && WriteAll(fd, buffer.data(), buffer.size());
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(scratch.c_str(), path.c_str()) != 0) ::unlink(scratch.c_str());
}
