/*
 * Keeps the set of top-level windows asking for attention and tells the backend when one joins or
 * leaves it through SetFlashing. FlashWindow builds a request for FlashWindowEx, which works on
 * the root of the given window; activation ends a flash the same way. ForgetFlash drops the entry
 * without a word to the backend.
 */
#include "ui/Flash.h"

#include <mutex>
#include <set>

#include "Internal.h"
#include "ui/Display.h"
#include "ui/Window.h"

namespace ui {

namespace {

std::mutex gMutex;
std::set<uintptr_t> gFlashing;  // top-level windows demanding attention; guarded by gMutex

// Tells the desktop only of changes, so that repeated flashes of a window
// already flashing cost nothing.
void SetFlashing(HWND top, bool on) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    const bool changed = on ? gFlashing.insert(detail::IdOf(top)).second
                            : gFlashing.erase(detail::IdOf(top)) > 0;
    if (!changed) return;
  }
  // Called with the lock released, so a backend that asks IsWindowFlashing here does not deadlock.
  GetBackend().WindowAttention(top, on);
}

}  // namespace

BOOL FlashWindowEx(const FLASHWINFO* info) {
  if (!info || !IsWindow(info->hwnd)) return 0;
  const HWND top = GetAncestorRoot(info->hwnd);
  if (!top) return 0;
  const bool wasForeground = GetForegroundWindow() == top;
  if (info->dwFlags == FLASHW_STOP)
    SetFlashing(top, false);
  else if (!wasForeground)
    SetFlashing(top, true);
  // Tells whether the window was in the foreground, not whether it flashes now.
  return wasForeground ? 1 : 0;
}

BOOL FlashWindow(HWND hwnd, BOOL invert) {
  FLASHWINFO info;
  info.hwnd = hwnd;
  info.dwFlags = invert ? (FLASHW_ALL | FLASHW_TIMERNOFG) : FLASHW_STOP;
  info.uCount = 1;
  return FlashWindowEx(&info);
}

bool IsWindowFlashing(HWND hwnd) {
  const HWND top = GetAncestorRoot(hwnd);
  std::lock_guard<std::mutex> lock(gMutex);
  return top && gFlashing.count(detail::IdOf(top)) > 0;
}

namespace detail {

void FlashEndsOnActivation(HWND top) { SetFlashing(top, false); }

void ForgetFlash(HWND hwnd) {
  std::lock_guard<std::mutex> lock(gMutex);
  gFlashing.erase(IdOf(hwnd));
}

}  // namespace detail

}  // namespace ui
