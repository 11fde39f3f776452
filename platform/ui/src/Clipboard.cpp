#include "ui/Clipboard.h"

#include <map>
#include <memory>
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

// What another program holds, as far as it has been read. Unknown: not
// read (or its owner did not answer in time); Reading: the backend reads
// it; Known: `gForeign` is what it holds.
enum class ForeignState { Unknown, Reading, Known };
ForeignState gForeignState = ForeignState::Unknown;
std::shared_ptr<const detail::ForeignClipboard> gForeign;  // Known only
std::shared_ptr<const std::vector<uint8_t>> gForeignDib;  // its picture as a bitmap, once converted

// The windows told once the read ends.
struct Waiter {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Waiter> gWaiters;
bool gNoOtherPrograms = false;  // the backend has no clipboard of other programs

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

// Asks the backend for a read unless one runs or what is held is known
// (gMutex held); true when the caller must call the backend, unlocked.
bool BeginForeignReadLocked() {
  if (gNoOtherPrograms || gForeignState != ForeignState::Unknown) return false;
  gForeignState = ForeignState::Reading;
  return true;
}

// Asks the backend to read (gMutex not held); false when it has no other
// programs (headless): nothing foreign is known then, for good, and the
// waiters added meanwhile are told at once, all but the caller's own
// (`mine`, which it answers itself).
bool ReadForeign(const Waiter* mine = nullptr) {
  if (GetBackend().ReadForeignClipboard()) return true;
  std::vector<Waiter> told;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gNoOtherPrograms = true;
    gForeignState = ForeignState::Unknown;
    told.swap(gWaiters);
  }
  bool skipped = false;
  for (const Waiter& w : told) {
    if (mine && !skipped && w.hwnd == mine->hwnd && w.message == mine->message && w.wParam == mine->wParam &&
        w.lParam == mine->lParam) {
      skipped = true;
      continue;
    }
    PostMessage(w.hwnd, w.message, w.wParam, w.lParam);
  }
  return false;
}

// What another program holds in `format`, as read so far (gMutex held for
// the text; the picture is converted by the caller, unlocked).
std::optional<std::vector<uint8_t>> ForeignTextLocked(UINT format) {
  if (gForeignState != ForeignState::Known || !gForeign->text) return std::nullopt;
  return Utf8Bytes(*gForeign->text, format == CF_UNICODETEXT);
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
  // What the new owner holds is not read yet.
  if (gForeignState == ForeignState::Known) {
    gForeignState = ForeignState::Unknown;
    gForeign.reset();
    gForeignDib.reset();
  }
}

void ForeignClipboardReading() {
  std::lock_guard<std::mutex> lock(gMutex);
  gForeignState = ForeignState::Reading;
  gForeign.reset();
  gForeignDib.reset();
}

void ForeignClipboardRead(std::optional<ForeignClipboard> read) {
  std::vector<Waiter> told;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gForeignDib.reset();
    if (read) {
      gForeign = std::make_shared<const ForeignClipboard>(std::move(*read));
      gForeignState = ForeignState::Known;
    } else {
      // The owner did not answer: the next request asks again.
      gForeign.reset();
      gForeignState = ForeignState::Unknown;
    }
    told.swap(gWaiters);
  }
  for (const Waiter& w : told) PostMessage(w.hwnd, w.message, w.wParam, w.lParam);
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
  std::shared_ptr<const detail::ForeignClipboard> foreign;
  bool read = false;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gOpenBy != GetCurrentThreadId()) return std::nullopt;
    auto it = gData.find(format);
    if (it != gData.end()) return it->second;
    if (gHeldHere || (format != CF_TEXT && format != CF_UNICODETEXT && !IsPictureFormat(format)))
      return std::nullopt;
    // What another program holds, as far as it is read: never waited for.
    read = BeginForeignReadLocked();
    if (!IsPictureFormat(format)) {
      if (!read) return ForeignTextLocked(format);
    } else if (gForeignState == ForeignState::Known && gForeign->picture) {
      if (gForeignDib) return *gForeignDib;
      foreign = gForeign;
    }
  }
  if (read) {
    ReadForeign();
    return std::nullopt;
  }
  if (!foreign) return std::nullopt;
  // Converted once, outside the lock (a large picture takes a while).
  std::optional<std::vector<uint8_t>> dib = PictureAsDib(*foreign->picture);
  if (!dib) return std::nullopt;
  std::lock_guard<std::mutex> lock(gMutex);
  if (gForeign == foreign) gForeignDib = std::make_shared<const std::vector<uint8_t>>(*dib);
  return dib;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  bool read = false;
  BOOL available = 0;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gData.count(format)) return 1;
    if (gHeldHere || (format != CF_TEXT && format != CF_UNICODETEXT && !IsPictureFormat(format))) return 0;
    read = BeginForeignReadLocked();
    if (gForeignState == ForeignState::Known)
      available = IsPictureFormat(format) ? gForeign->picture.has_value() : gForeign->text.has_value();
  }
  if (read) ReadForeign();
  return available;
}

BOOL RequestClipboardData(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const Waiter mine{hwnd, message, wParam, lParam};
  bool read = false;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gHeldHere || gNoOtherPrograms || gForeignState == ForeignState::Known) return 0;
    // In before the backend can answer.
    gWaiters.push_back(mine);
    read = BeginForeignReadLocked();
  }
  return !read || ReadForeign(&mine) ? 1 : 0;
}

}  // namespace ui
