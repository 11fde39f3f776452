// Cursors made from pictures: a handle per picture, above the system
// cursors' ids, which the backends turn into their own cursors.
#include <algorithm>
#include <map>
#include <mutex>

#include "Internal.h"

namespace ui {
namespace {

constexpr uintptr_t kFirstPictureCursor = 0x100000;  // far above the IDC_ ids
constexpr int kLargestCursor = 64;

std::mutex gCursorMutex;
std::map<uintptr_t, detail::CursorPicture> gPictureCursors;  // guarded by gCursorMutex
uintptr_t gNextCursor = kFirstPictureCursor;                 // guarded by gCursorMutex

}  // namespace

HCURSOR CreateCursorFromBitmap(const gdi::Bitmap& picture, int hotX, int hotY) {
  if (picture.Width() <= 0 || picture.Height() <= 0 || picture.Width() > kLargestCursor ||
      picture.Height() > kLargestCursor)
    return nullptr;
  detail::CursorPicture made;
  made.picture = std::make_shared<const gdi::Bitmap>(picture.Clone());
  made.hotX = std::clamp(hotX, 0, picture.Width() - 1);
  made.hotY = std::clamp(hotY, 0, picture.Height() - 1);
  std::lock_guard<std::mutex> lock(gCursorMutex);
  const uintptr_t id = gNextCursor++;
  gPictureCursors.emplace(id, std::move(made));
  return reinterpret_cast<HCURSOR>(id);
}

BOOL DestroyCursor(HCURSOR cursor) {
  std::lock_guard<std::mutex> lock(gCursorMutex);
  return gPictureCursors.erase(reinterpret_cast<uintptr_t>(cursor)) ? 1 : 0;
}

namespace detail {

std::optional<CursorPicture> PictureOfCursor(HCURSOR cursor) {
  std::lock_guard<std::mutex> lock(gCursorMutex);
  auto it = gPictureCursors.find(reinterpret_cast<uintptr_t>(cursor));
  if (it == gPictureCursors.end()) return std::nullopt;
  return it->second;
}

}  // namespace detail
}  // namespace ui
