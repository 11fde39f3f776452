// Touch contacts to the windows registered for them: each contact stays
// with the window it first touched, and every change arrives as one
// WM_TOUCH whose inputs are kept until the window closes their handle.
#include "ui/Touch.h"

#include <map>
#include <mutex>
#include <optional>

#include "Internal.h"
#include "ui/Display.h"
#include "ui/Message.h"

namespace ui {
namespace {

// Inputs no window closed are dropped past this many handles, oldest first.
constexpr size_t kMaxOpenHandles = 4096;

std::mutex gTouchMutex;
std::map<HWND, uint32_t> gTouchWindows;                    // registration flags
std::map<DWORD, HWND> gContactTargets;                     // live contacts
std::optional<DWORD> gPrimary;                             // the first finger down
std::map<uintptr_t, std::vector<TOUCHINPUT>> gOpenInputs;  // by handle
uintptr_t gNextHandle = 1;
// The first finger on a window that takes no touch works the mouse there.
std::optional<DWORD> gMouseFinger;

}  // namespace

BOOL RegisterTouchWindow(HWND hwnd, uint32_t flags) {
  if (!IsWindow(hwnd)) return 0;
  std::lock_guard<std::mutex> lock(gTouchMutex);
  gTouchWindows[hwnd] = flags;
  return 1;
}

BOOL UnregisterTouchWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(gTouchMutex);
  return gTouchWindows.erase(hwnd) ? 1 : 0;
}

BOOL IsTouchWindow(HWND hwnd, uint32_t* flags) {
  std::lock_guard<std::mutex> lock(gTouchMutex);
  auto it = gTouchWindows.find(hwnd);
  if (it == gTouchWindows.end() || !IsWindow(hwnd)) return 0;
  if (flags) *flags = it->second;
  return 1;
}

BOOL GetTouchInputInfo(HTOUCHINPUT input, UINT count, TOUCHINPUT* inputs, int size) {
  if (!inputs || size != static_cast<int>(sizeof(TOUCHINPUT))) return 0;
  std::lock_guard<std::mutex> lock(gTouchMutex);
  auto it = gOpenInputs.find(reinterpret_cast<uintptr_t>(input));
  if (it == gOpenInputs.end()) return 0;
  const size_t n = std::min<size_t>(count, it->second.size());
  for (size_t i = 0; i < n; ++i) inputs[i] = it->second[i];
  return 1;
}

BOOL CloseTouchInputHandle(HTOUCHINPUT input) {
  std::lock_guard<std::mutex> lock(gTouchMutex);
  return gOpenInputs.erase(reinterpret_cast<uintptr_t>(input)) ? 1 : 0;
}

void InjectTouch(DWORD id, DWORD flags, POINT screen) {
  flags &= TOUCHEVENTF_MOVE | TOUCHEVENTF_DOWN | TOUCHEVENTF_UP;
  if (!flags) return;
  // Hit-tested before the touch lock: the window lookup takes window locks.
  const HWND under = (flags & TOUCHEVENTF_DOWN) ? detail::WindowAtPoint(screen) : nullptr;
  HWND target = nullptr;
  uintptr_t handle = 0;
  bool mouse = false;
  {
    std::lock_guard<std::mutex> lock(gTouchMutex);
    if (flags & TOUCHEVENTF_DOWN) {
      if (!under || !gTouchWindows.count(under)) {
        // A window not registered for touch gets the first finger as the
        // mouse, and no touch input.
        if (!gMouseFinger && gContactTargets.empty()) gMouseFinger = id;
      } else {
        gContactTargets[id] = under;
        if (!gPrimary) gPrimary = id;
      }
    }
    if (gMouseFinger == id) {
      mouse = true;
      if (flags & TOUCHEVENTF_UP) gMouseFinger.reset();
    }
  }
  if (mouse) {
    InjectMouseMove(screen);
    if (flags & (TOUCHEVENTF_DOWN | TOUCHEVENTF_UP))
      InjectMouseButton(MouseButton::Left, (flags & TOUCHEVENTF_DOWN) != 0, screen);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(gTouchMutex);
    auto it = gContactTargets.find(id);
    if (it == gContactTargets.end()) return;  // a contact that never came down here
    target = it->second;
    TOUCHINPUT input;
    input.x = screen.x * 100;
    input.y = screen.y * 100;
    input.dwID = id;
    input.dwFlags = flags;
    if (!(flags & TOUCHEVENTF_UP)) input.dwFlags |= TOUCHEVENTF_INRANGE;
    if (gPrimary == id) input.dwFlags |= TOUCHEVENTF_PRIMARY;
    input.dwTime = static_cast<DWORD>(NowMs());
    if (flags & TOUCHEVENTF_UP) {
      gContactTargets.erase(it);
      if (gPrimary == id) gPrimary.reset();
    }
    while (gOpenInputs.size() >= kMaxOpenHandles) gOpenInputs.erase(gOpenInputs.begin());
    handle = gNextHandle++;
    gOpenInputs[handle] = {input};
  }
  if (!PostMessage(target, WM_TOUCH, 1, static_cast<LPARAM>(handle))) {
    std::lock_guard<std::mutex> lock(gTouchMutex);
    gOpenInputs.erase(handle);
  }
}

}  // namespace ui
