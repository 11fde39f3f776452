/*
 * Keeps the registered hot keys and posts WM_HOTKEY to the owning window when one is pressed.
 * RegisterHotKey enters the key in the list and, on X11, grabs it; the grab's callback leads to
 * InjectHotKey, which looks up the owner. The grab calls are made with the list's lock released.
 */
#include "ui/HotKey.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "X11HotKey.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace ui {

namespace {

struct HotKey {
  HWND hwnd;
  int id;
  UINT modifiers;
  UINT vk;
};

std::mutex gMutex;
std::vector<HotKey> gHotKeys;  // guarded by gMutex

constexpr UINT kModifierMask = MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN;

// Letters count by their capital's code, so 'a' is refused.
bool IsHotKeyKey(UINT vk) { return (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'); }

bool OnX11() { return DisplayName() == "x11"; }

}  // namespace

BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk) {
  modifiers &= kModifierMask;
  if (!IsWindow(hwnd) || !IsHotKeyKey(vk)) return 0;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    for (const HotKey& k : gHotKeys) {
      // Refuses an id the window already uses, and a combination taken by any window.
      if ((k.hwnd == hwnd && k.id == id) || (k.modifiers == modifiers && k.vk == vk)) return 0;
    }
    gHotKeys.push_back(HotKey{hwnd, id, modifiers, vk});
  }
  // The entry is in the list before the grab, so a press that arrives at once finds its owner. A
  // failed grab takes it out again.
  if (OnX11() && !detail::X11HotKeyGrab(modifiers, vk, [](UINT m, UINT v) { InjectHotKey(m, v); })) {
    std::lock_guard<std::mutex> lock(gMutex);
    gHotKeys.erase(std::remove_if(gHotKeys.begin(), gHotKeys.end(),
                                  [&](const HotKey& k) { return k.hwnd == hwnd && k.id == id; }),
                   gHotKeys.end());
    return 0;
  }
  return 1;
}

BOOL UnregisterHotKey(HWND hwnd, int id) {
  HotKey removed{};
  {
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = std::find_if(gHotKeys.begin(), gHotKeys.end(),
                           [&](const HotKey& k) { return k.hwnd == hwnd && k.id == id; });
    if (it == gHotKeys.end()) return 0;
    removed = *it;
    gHotKeys.erase(it);
  }
  // Without the registry's lock: the grabs' reader thread takes it for a
  // press and is joined when the last grab goes.
  if (OnX11()) detail::X11HotKeyUngrab(removed.modifiers, removed.vk);
  return 1;
}

bool InjectHotKey(UINT modifiers, UINT vk) {
  modifiers &= kModifierMask;
  HWND owner = nullptr;
  int id = 0;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    for (const HotKey& k : gHotKeys) {
      if (k.modifiers == modifiers && k.vk == vk) {
        owner = k.hwnd;
        id = k.id;
      }
    }
  }
  if (!owner) return false;
  // For Ctrl+K the low word of lParam holds MOD_CONTROL and the high word 0x4B.
  return PostMessage(owner, WM_HOTKEY, static_cast<WPARAM>(id),
                     MAKELPARAM(static_cast<int>(modifiers), static_cast<int>(vk))) != 0;
}

}  // namespace ui
