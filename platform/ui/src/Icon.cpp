// Window icons: pictures kept by handle, and the pair (small, big) each
// window was given with WM_SETICON, handed to the backend.
#include <map>
#include <memory>
#include <mutex>

#include "Internal.h"
#include "ui/Display.h"
#include "ui/Window.h"

namespace ui {
using namespace detail;

namespace {

std::mutex gIconMutex;
std::map<uintptr_t, std::shared_ptr<const gdi::Bitmap>> gIcons;  // guarded by gIconMutex
std::map<HWND, std::pair<HICON, HICON>> gWindowIcons;            // (small, big); guarded
uintptr_t gNextIcon = 1;                                          // guarded

std::shared_ptr<const gdi::Bitmap> PictureOf(HICON icon) {
  auto it = gIcons.find(reinterpret_cast<uintptr_t>(icon));
  return it == gIcons.end() ? nullptr : it->second;
}

}  // namespace

HICON CreateIconFromBitmap(const gdi::Bitmap& picture) {
  if (picture.IsNull()) return nullptr;
  std::lock_guard<std::mutex> lock(gIconMutex);
  uintptr_t id = gNextIcon++;
  gIcons[id] = std::make_shared<const gdi::Bitmap>(picture.Clone());
  return reinterpret_cast<HICON>(id);
}

BOOL DestroyIcon(HICON icon) {
  std::lock_guard<std::mutex> lock(gIconMutex);
  return gIcons.erase(reinterpret_cast<uintptr_t>(icon)) ? 1 : 0;
}

namespace detail {

LRESULT DefIconProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::vector<std::shared_ptr<const gdi::Bitmap>> pictures;
  HICON old;
  {
    std::lock_guard<std::mutex> lock(gIconMutex);
    auto& pair = gWindowIcons[hwnd];
    HICON& slot = wParam == ICON_BIG ? pair.second : pair.first;
    if (msg == WM_GETICON) return reinterpret_cast<LRESULT>(slot);
    old = slot;
    slot = reinterpret_cast<HICON>(lParam);
    // The desktop picks the size it wants; the larger goes first.
    for (HICON i : {pair.second, pair.first})
      if (auto p = PictureOf(i)) pictures.push_back(p);
  }
  if (!(GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD)) GetBackend().WindowIcon(hwnd, pictures);
  return reinterpret_cast<LRESULT>(old);
}

void ForgetWindowIcons(HWND hwnd) {
  std::lock_guard<std::mutex> lock(gIconMutex);
  gWindowIcons.erase(hwnd);
}

}  // namespace detail

}  // namespace ui
