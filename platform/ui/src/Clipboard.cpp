#include "ui/Clipboard.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "gdi/Codec.h"
#include "os/CodePage.h"
#include "os/RegisteredMessage.h"
#include "ui/Display.h"
#include "ui/Message.h"

namespace ui {

namespace {
std::mutex gMutex;
std::map<UINT, std::vector<uint8_t>> gData;
ThreadId gOpenBy = 0;
bool gChanged = false;   // set since the clipboard was opened
bool gHeldHere = false;  // this process holds the clipboard (not another program)

std::vector<uint8_t> Utf8Bytes(const std::string& s, bool wide) {
  if (!wide) {
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
  }
  std::u16string w = os::Utf8ToUtf16Lossy(s);
  std::vector<uint8_t> v;
  for (char16_t c : w) {
    v.push_back(static_cast<uint8_t>(c & 0xFF));
    v.push_back(static_cast<uint8_t>(c >> 8));
  }
  v.push_back(0);
  v.push_back(0);
  return v;
}

bool IsPictureFormat(UINT format) { return format == CF_DIB || format == CF_BITMAP; }

// Another program's picture (an image file's bytes) as the clipboard's
// bitmap: a device-independent bitmap, the bitmap file without its header.
std::optional<std::vector<uint8_t>> PictureAsDib(const std::vector<uint8_t>& file) {
  constexpr size_t kBmpFileHeaderBytes = 14;
  gdi::DecodedImage image;
  if (gdi::DecodeImage(file, image) != gdi::CodecError::None || image.frames.empty()) return std::nullopt;
  std::vector<uint8_t> bmp;
  if (gdi::EncodeImage(image.frames[0].bitmap, gdi::ImageFormat::Bmp, 100, bmp) != gdi::CodecError::None ||
      bmp.size() <= kBmpFileHeaderBytes)
    return std::nullopt;
  return std::vector<uint8_t>(bmp.begin() + kBmpFileHeaderBytes, bmp.end());
}
}  // namespace

namespace detail {

std::optional<std::string> LocalClipboardText() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gHeldHere) return std::nullopt;
  auto text = gData.find(CF_TEXT);
  if (text != gData.end()) {
    std::string s(text->second.begin(), text->second.end());
    return s.substr(0, s.find('\0'));
  }
  auto wide = gData.find(CF_UNICODETEXT);
  if (wide != gData.end()) {
    std::u16string w;
    for (size_t i = 0; i + 1 < wide->second.size(); i += 2) {
      char16_t c = static_cast<char16_t>(wide->second[i] | (wide->second[i + 1] << 8));
      if (!c) break;
      w.push_back(c);
    }
    return os::Utf16ToUtf8Lossy(w);
  }
  return std::nullopt;
}

void ClipboardTakenByAnotherProgram() {
  std::lock_guard<std::mutex> lock(gMutex);
  gHeldHere = false;
  gData.clear();
}

}  // namespace detail

// Clipboard formats and window messages share one table of names, as on
// the system, so a format means the same in every process of the user.
UINT RegisterClipboardFormat(std::string_view name) { return os::RegisterMessage(name); }

BOOL OpenClipboard(HWND) {
  std::lock_guard<std::mutex> lock(gMutex);
  ThreadId me = GetCurrentThreadId();
  if (gOpenBy && gOpenBy != me) return 0;
  gOpenBy = me;
  return 1;
}

BOOL CloseClipboard() {
  bool claim;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gOpenBy != GetCurrentThreadId()) return 0;
    gOpenBy = 0;
    claim = std::exchange(gChanged, false);
    if (claim) gHeldHere = true;
  }
  if (claim) GetBackend().ClaimClipboard();
  return 1;
}

BOOL EmptyClipboard() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gOpenBy != GetCurrentThreadId()) return 0;
  gData.clear();
  gChanged = true;
  return 1;
}

BOOL SetClipboardData(UINT format, std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gOpenBy != GetCurrentThreadId() || format == 0) return 0;
  gData[format] = std::move(data);
  gChanged = true;
  return 1;
}

std::optional<std::vector<uint8_t>> GetClipboardData(UINT format) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gOpenBy != GetCurrentThreadId()) return std::nullopt;
    auto it = gData.find(format);
    if (it != gData.end()) return it->second;
    if (gHeldHere || (format != CF_TEXT && format != CF_UNICODETEXT && !IsPictureFormat(format)))
      return std::nullopt;
  }
  if (IsPictureFormat(format)) {
    // A picture another program holds (image/png and the like).
    std::optional<std::vector<uint8_t>> file = GetBackend().ReadForeignClipboardPicture();
    return file ? PictureAsDib(*file) : std::nullopt;
  }
  // Text another program holds.
  std::optional<std::string> text = GetBackend().ReadForeignClipboardText();
  if (!text) return std::nullopt;
  return Utf8Bytes(*text, format == CF_UNICODETEXT);
}

BOOL IsClipboardFormatAvailable(UINT format) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gData.count(format)) return 1;
    if (gHeldHere || !IsPictureFormat(format)) return 0;
  }
  // Another program's picture counts as a bitmap.
  return GetBackend().ForeignClipboardHasPicture() ? 1 : 0;
}

}  // namespace ui
