// Input routing (injected or from the backend), keyboard state, cursors,
// accelerator tables and file drops.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

#include "Internal.h"
#include "ui/Display.h"

namespace ui {
using namespace detail;

namespace {

std::mutex gInputMutex;
std::array<bool, 256> gKeyDown{};
std::array<char32_t, 256> gKeyChar{};
POINT gCursorPos{};
WPARAM gButtons = 0;
HCURSOR gCursor = nullptr;
std::optional<RECT> gCursorClip;  // the confining rectangle, none when free
HWND gCursorClipOwner = nullptr;  // the top-level window the confinement lies on
int gCursorCount = 0;              // shown while >= 0

// The point moved into the confining rectangle; gInputMutex held.
POINT Confined(POINT pt) {
  if (!gCursorClip) return pt;
  return POINT{std::clamp(pt.x, gCursorClip->left, gCursorClip->right - 1),
               std::clamp(pt.y, gCursorClip->top, gCursorClip->bottom - 1)};
}
struct LastClick {
  HWND hwnd = nullptr;
  MouseButton button = MouseButton::Left;
  uint64_t time = 0;
  POINT pt{};
} gLastClick;
constexpr uint64_t kDoubleClickMs = 500;  // the system's default double-click time

struct DropData {
  std::vector<std::string> paths;
  POINT pt;
};

// The deepest visible, enabled window under a screen point; null when the
// point is on no window or on a disabled top-level window (input dropped).
HWND HitTest(POINT pt) {
  for (HWND top : GetTopLevelWindows()) {
    auto w = Lookup(top);
    if (!w) continue;
    RECT r;
    {
      std::lock_guard<std::mutex> lock(w->m);
      if (!(w->style & WS_VISIBLE) || w->iconic) continue;
      r = w->rect;
      if (!r.Contains(pt)) continue;
      if (w->shape && !w->shape->Contains(POINT{pt.x - r.left, pt.y - r.top})) continue;
      if (w->style & WS_DISABLED) return nullptr;
    }
    HWND h = top;
    POINT local{pt.x - r.left, pt.y - r.top};
    for (bool descended = true; descended;) {
      descended = false;
      for (HWND c : GetChildren(h)) {
        auto cw = Lookup(c);
        if (!cw) continue;
        std::lock_guard<std::mutex> lock(cw->m);
        if (!(cw->style & WS_VISIBLE) || (cw->style & WS_DISABLED) || !cw->rect.Contains(local))
          continue;
        local.x -= cw->rect.left;
        local.y -= cw->rect.top;
        h = c;
        descended = true;
        break;
      }
    }
    return h;
  }
  return nullptr;
}

// A press on a disabled top-level window brings the enabled window it owns
// (its modal box) up and active, as the system does: a box hidden under
// another window comes back above its owner.
void BringUpOwnedWindow(POINT pt) {
  HWND disabled = nullptr;
  const std::vector<HWND> tops = GetTopLevelWindows();
  for (HWND top : tops) {
    auto w = Lookup(top);
    if (!w) continue;
    std::lock_guard<std::mutex> lock(w->m);
    if (!(w->style & WS_VISIBLE) || w->iconic || !w->rect.Contains(pt)) continue;
    if (w->shape && !w->shape->Contains(POINT{pt.x - w->rect.left, pt.y - w->rect.top})) continue;
    if (w->style & WS_DISABLED) disabled = top;
    break;
  }
  if (!disabled) return;
  for (HWND top : tops) {
    if (top == disabled || !IsWindowVisible(top) || !IsWindowEnabled(top)) continue;
    // Owned directly or through an owned window (a box over a dialog), by
    // the window itself or one of its children (a pane opens boxes).
    int depth = 0;
    for (HWND owner = GetWindowOwner(top); owner && depth < 8; owner = GetWindowOwner(owner), ++depth) {
      owner = GetAncestorRoot(owner);
      if (owner != disabled) continue;
      PostToOwnerThread(top, [top] { SetActiveWindow(top); });
      return;
    }
  }
}

WPARAM KeyFlags() {
  WPARAM f = gButtons;
  if (gKeyDown[VK_SHIFT]) f |= MK_SHIFT;
  if (gKeyDown[VK_CONTROL]) f |= MK_CONTROL;
  return f;
}

HWND MouseTarget(POINT pt) {
  {
    std::lock_guard<std::mutex> lock(Reg().m);
    if (Reg().capture && Reg().windows.count(IdOf(Reg().capture))) return Reg().capture;
  }
  return HitTest(pt);
}

// As on the system, a move that finds the window's last queued input a
// move of its own replaces it: a busy window sees the latest position
// rather than a growing backlog.
bool MergeMouseMove(HWND target, WPARAM flags, POINT screen) {
  auto w = Lookup(target);
  if (!w) return false;
  auto q = w->queue.lock();
  if (!q) return false;
  POINT client = screen;
  ScreenToClient(target, &client);
  std::lock_guard<std::mutex> lock(q->m);
  if (q->posted.empty()) return false;
  Posted& last = q->posted.back();
  if (last.task || last.msg.hwnd != target || last.msg.message != WM_MOUSEMOVE) return false;
  last.msg.wParam = flags;
  last.msg.lParam = MAKELPARAM(client.x, client.y);
  last.msg.pt = screen;
  last.msg.time = static_cast<DWORD>(NowMs());
  return true;
}

void PostMouse(HWND target, UINT msg, WPARAM wParam, POINT screen) {
  POINT client = screen;
  ScreenToClient(target, &client);
  PostMessage(target, msg, wParam, MAKELPARAM(client.x, client.y));
}

struct Tracked {
  DWORD flags = 0;
  UINT hoverMs = 400;
};
std::map<HWND, Tracked> gTracked;             // guarded by gInputMutex
HWND gUnderPointer = nullptr;                 // guarded by gInputMutex
constexpr UINT_PTR kHoverTimer = 0xFFFF0001;  // a timer id programs do not use

void ArmHover(HWND hwnd, UINT ms) {
  SetTimer(hwnd, kHoverTimer, ms, [](HWND h, UINT, UINT_PTR id, DWORD) {
    KillTimer(h, id);
    bool hover = false;
    POINT pt;
    {
      std::lock_guard<std::mutex> lock(gInputMutex);
      auto it = gTracked.find(h);
      if (it != gTracked.end() && (it->second.flags & TME_HOVER) && gUnderPointer == h) {
        it->second.flags &= ~TME_HOVER;
        if (!it->second.flags) gTracked.erase(it);
        hover = true;
      }
      pt = gCursorPos;
    }
    if (!hover) return;
    ScreenToClient(h, &pt);
    PostMessage(h, WM_MOUSEHOVER, 0, MAKELPARAM(pt.x, pt.y));
  });
}

// The pointer is now over target: leave notices for tracked windows it left,
// and a fresh hover wait for the one it is on.
void PointerOver(HWND target) {
  std::vector<HWND> left;
  std::optional<UINT> hover;
  {
    std::lock_guard<std::mutex> lock(gInputMutex);
    gUnderPointer = target;
    for (auto it = gTracked.begin(); it != gTracked.end();) {
      if (it->first != target && (it->second.flags & TME_LEAVE)) {
        left.push_back(it->first);
        it = gTracked.erase(it);
      } else {
        if (it->first == target && (it->second.flags & TME_HOVER)) hover = it->second.hoverMs;
        ++it;
      }
    }
  }
  for (HWND h : left) PostMessage(h, WM_MOUSELEAVE, 0, 0);
  if (hover) ArmHover(target, *hover);
}

}  // namespace

BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
  if (!tme || !IsWindow(tme->hwndTrack)) return 0;
  HWND h = tme->hwndTrack;
  bool leaveNow = false;
  std::optional<UINT> hover;
  {
    std::lock_guard<std::mutex> lock(gInputMutex);
    if (tme->dwFlags & TME_CANCEL) {
      auto it = gTracked.find(h);
      if (it != gTracked.end()) {
        it->second.flags &= ~(tme->dwFlags & (TME_HOVER | TME_LEAVE));
        if (!it->second.flags) gTracked.erase(it);
      }
      return 1;
    }
    UINT ms = tme->dwHoverTime == HOVER_DEFAULT ? 400 : tme->dwHoverTime;
    if (gUnderPointer != h) {
      leaveNow = tme->dwFlags & TME_LEAVE;
    } else {
      Tracked& t = gTracked[h];
      t.flags |= tme->dwFlags & (TME_HOVER | TME_LEAVE);
      t.hoverMs = ms;
      if (tme->dwFlags & TME_HOVER) hover = ms;
    }
  }
  if (leaveNow) PostMessage(h, WM_MOUSELEAVE, 0, 0);
  if (hover) ArmHover(h, *hover);
  return 1;
}

namespace detail {

void RecordKey(int vk, bool down, char32_t ch) {
  std::lock_guard<std::mutex> lock(gInputMutex);
  if (vk < 0 || vk > 255) return;
  gKeyDown[static_cast<size_t>(vk)] = down;
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) gKeyDown[VK_CONTROL] = down;
  if (down) gKeyChar[static_cast<size_t>(vk)] = ch;
}

HWND KeyboardTarget() {
  HWND fg = GetForegroundWindow();
  if (!fg) return nullptr;
  std::lock_guard<std::mutex> lock(Reg().m);
  auto w = Reg().windows.find(IdOf(fg));
  if (w != Reg().windows.end()) {
    auto f = Reg().focus.find(w->second->thread);
    if (f != Reg().focus.end() && f->second) return f->second;
  }
  return fg;
}

char32_t CharForKey(int vk) {
  std::lock_guard<std::mutex> lock(gInputMutex);
  return vk >= 0 && vk <= 255 ? gKeyChar[static_cast<size_t>(vk)] : 0;
}

void NoteCursorPos(POINT screen) {
  std::lock_guard<std::mutex> lock(gInputMutex);
  gCursorPos = Confined(screen);
}

void LeftButtonTakenByDesktop() {
  std::lock_guard<std::mutex> lock(gInputMutex);
  gButtons &= ~static_cast<WPARAM>(MK_LBUTTON);
}

}  // namespace detail

void InjectMouseMove(POINT screen) {
  WPARAM flags;
  {
    std::lock_guard<std::mutex> lock(gInputMutex);
    screen = Confined(screen);
    gCursorPos = screen;
    flags = KeyFlags();
  }
  HWND t = MouseTarget(screen);
  PointerOver(t);
  if (!t) return;
  if (MergeMouseMove(t, flags, screen)) return;
  // The window may choose the cursor before it sees the move.
  PostMessage(t, WM_SETCURSOR, reinterpret_cast<WPARAM>(t),
              MAKELPARAM(1 /* HTCLIENT */, WM_MOUSEMOVE));
  PostMouse(t, WM_MOUSEMOVE, flags, screen);
}

void InjectPointerLeft() { PointerOver(nullptr); }

void InjectMouseButton(MouseButton button, bool down, POINT screen) {
  {
    std::lock_guard<std::mutex> lock(gInputMutex);
    screen = Confined(screen);
  }
  WPARAM bit = button == MouseButton::Left    ? MK_LBUTTON
               : button == MouseButton::Right ? MK_RBUTTON
                                              : MK_MBUTTON;
  UINT base = button == MouseButton::Left    ? WM_LBUTTONDOWN
              : button == MouseButton::Right ? WM_RBUTTONDOWN
                                             : WM_MBUTTONDOWN;
  HWND target = MouseTarget(screen);
  WPARAM flags;
  bool dbl = false;
  {
    std::lock_guard<std::mutex> lock(gInputMutex);
    gCursorPos = screen;
    if (down)
      gButtons |= bit;
    else
      gButtons &= ~bit;
    flags = KeyFlags();
    if (down && target) {
      uint64_t now = NowMs();
      dbl = gLastClick.hwnd == target && gLastClick.button == button &&
            now - gLastClick.time <= kDoubleClickMs && std::abs(gLastClick.pt.x - screen.x) <= 2 &&
            std::abs(gLastClick.pt.y - screen.y) <= 2;
      gLastClick = dbl ? LastClick{} : LastClick{target, button, now, screen};
    }
  }
  if (!target) {
    if (down) BringUpOwnedWindow(screen);
    return;
  }
  if (down) {
    HWND top = GetAncestorRoot(target);
    if (top && GetForegroundWindow() != top)
      PostToOwnerThread(top, [top] { SetActiveWindow(top); });
  }
  if (dbl) {
    auto w = Lookup(target);
    bool wants = false;
    if (w) {
      std::lock_guard<std::mutex> lock(w->m);
      wants = w->classStyle & CS_DBLCLKS;
    }
    if (!wants) dbl = false;
  }
  UINT msg = down ? (dbl ? base + 2 : base) : base + 1;
  PostMouse(target, msg, flags, screen);
}

void InjectMouseWheel(POINT screen, int delta) {
  // As the system does by default: the window under the pointer scrolls
  // (a window that does not take the wheel passes it to its parent), the
  // keyboard's window when the pointer is over none of ours.
  HWND target = MouseTarget(screen);
  if (!target) target = detail::KeyboardTarget();
  if (!target) return;
  WPARAM flags;
  {
    std::lock_guard<std::mutex> lock(gInputMutex);
    flags = KeyFlags();
  }
  PostMessage(target, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(flags), delta),
              MAKELPARAM(screen.x, screen.y));
}

namespace {

// A key message for the keyboard focus. vk is the key whose state changes;
// shownVk what wParam says (VK_PROCESSKEY for a key the input method took).
void PostKey(int vk, int shownVk, bool down, char32_t ch, bool dead) {
  bool wasDown;
  {
    std::lock_guard<std::mutex> lock(gInputMutex);
    wasDown = vk >= 0 && vk <= 255 && gKeyDown[static_cast<size_t>(vk)];
  }
  RecordKey(vk, down, ch);
  HWND target = KeyboardTarget();
  if (!target) return;
  bool alt;
  std::shared_ptr<const KeyStates> keys;
  {
    std::lock_guard<std::mutex> lock(gInputMutex);
    alt = gKeyDown[VK_MENU];
    keys = std::make_shared<const KeyStates>(gKeyDown);
  }
  UINT msg = down ? (alt || vk == VK_MENU ? WM_SYSKEYDOWN : WM_KEYDOWN)
                  : (alt || vk == VK_MENU ? WM_SYSKEYUP : WM_KEYUP);
  LPARAM l = 1 | (wasDown ? (1 << 30) : 0) | (down ? 0 : (1u << 31)) | (alt ? (1 << 29) : 0);
  if (down) l = WithTypedChar(l, ch, dead);
  PostKeyToFocus(target, msg, static_cast<WPARAM>(shownVk), l, std::move(keys));
}

}  // namespace

void InjectKey(int vk, bool down, char32_t ch) { PostKey(vk, vk, down, ch, false); }

void InjectDeadKey(int vk, bool down, char32_t accent) {
  PostKey(vk, vk, down, down ? accent : 0, down);
}

void InjectImeKey(int vk, bool down) {
  // The press is the input method's (it types nothing itself); the release
  // is the key's own, as on the system.
  PostKey(vk, down ? VK_PROCESSKEY : vk, down, 0, false);
}

bool detail::AcceptsFiles(HWND hwnd) {
  auto w = Lookup(hwnd);
  if (!w) return false;
  std::lock_guard<std::mutex> lock(w->m);
  return w->acceptFiles || (w->exStyle & WS_EX_ACCEPTFILES);
}

bool detail::PostDropFiles(HWND hwnd, POINT screen, const std::vector<std::string>& paths) {
  POINT client = screen;
  ScreenToClient(hwnd, &client);
  auto* drop = new DropData{paths, client};
  if (PostMessage(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) return true;
  delete drop;
  return false;
}

void InjectDropFiles(POINT screen, const std::vector<std::string>& paths) {
  HWND target = HitTest(screen);
  // The files go to the first window up the chain that accepts them.
  for (HWND h = target; h; h = GetParent(h)) {
    if (!Lookup(h)) return;
    if (AcceptsFiles(h)) {
      PostDropFiles(h, screen, paths);
      return;
    }
    if (!(GetWindowLongPtr(h, GWL_STYLE) & WS_CHILD)) return;
  }
}

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  if (auto w = Lookup(hwnd)) {
    std::lock_guard<std::mutex> lock(w->m);
    w->acceptFiles = accept;
  }
}

UINT DragQueryFile(HDROP drop, UINT index, std::string* path) {
  auto* d = reinterpret_cast<DropData*>(drop);
  if (!d) return 0;
  if (index == 0xFFFFFFFF) return static_cast<UINT>(d->paths.size());
  if (index >= d->paths.size()) return 0;
  if (path) *path = d->paths[index];
  return static_cast<UINT>(d->paths[index].size());
}

BOOL DragQueryPoint(HDROP drop, POINT* pt) {
  auto* d = reinterpret_cast<DropData*>(drop);
  if (!d || !pt) return 0;
  *pt = d->pt;
  return 1;
}

void DragFinish(HDROP drop) { delete reinterpret_cast<DropData*>(drop); }

// ---- Keyboard state

// As the key message being handled left the keys: a Ctrl+V handled after
// Ctrl was let go (the thread was busy) still has Ctrl down.
int16_t GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  if (const std::shared_ptr<const KeyStates> keys = detail::MessageKeyStates())
    return (*keys)[static_cast<size_t>(vk)] ? static_cast<int16_t>(0x8000) : 0;
  return GetAsyncKeyState(vk);
}

int16_t GetAsyncKeyState(int vk) {
  std::lock_guard<std::mutex> lock(gInputMutex);
  return vk >= 0 && vk <= 255 && gKeyDown[static_cast<size_t>(vk)] ? static_cast<int16_t>(0x8000)
                                                                   : 0;
}

// ---- Cursors

HCURSOR LoadCursor(uintptr_t id) { return reinterpret_cast<HCURSOR>(id); }

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old;
  {
    std::lock_guard<std::mutex> lock(gInputMutex);
    old = std::exchange(gCursor, cursor);
  }
  if (old != cursor) GetBackend().CursorChanged(cursor);
  return old;
}

HCURSOR GetCursor() {
  std::lock_guard<std::mutex> lock(gInputMutex);
  return gCursor;
}

BOOL GetCursorPos(POINT* pt) {
  if (!pt) return 0;
  std::lock_guard<std::mutex> lock(gInputMutex);
  *pt = gCursorPos;
  return 1;
}

BOOL SetCursorPos(int x, int y) {
  std::lock_guard<std::mutex> lock(gInputMutex);
  gCursorPos = Confined(POINT{x, y});
  return 1;
}

namespace {

// The program's shown top-level window under a screen point, upper first.
HWND ShownTopLevelAt(POINT pt) {
  for (HWND top : GetTopLevelWindows()) {
    auto w = Lookup(top);
    if (!w) continue;
    std::lock_guard<std::mutex> lock(w->m);
    if ((w->style & WS_VISIBLE) && !w->iconic && w->rect.Contains(pt)) return top;
  }
  return nullptr;
}

}  // namespace

BOOL ClipCursor(const RECT* rect) {
  std::optional<RECT> clip;
  HWND owner = nullptr;
  if (rect) {
    const SIZE screen = GetBackend().ScreenSize();
    RECT r{std::max(rect->left, 0), std::max(rect->top, 0), std::min(rect->right, screen.cx),
           std::min(rect->bottom, screen.cy)};
    // A rectangle off the screen or empty frees nothing and confines nothing.
    if (r.IsEmpty()) return 0;
    clip = r;
    owner = ShownTopLevelAt(POINT{r.left + r.Width() / 2, r.top + r.Height() / 2});
  }
  {
    std::lock_guard<std::mutex> lock(gInputMutex);
    gCursorClip = clip;
    gCursorClipOwner = owner;
    gCursorPos = Confined(gCursorPos);
  }
  GetBackend().CursorClipChanged();
  return 1;
}

BOOL GetClipCursor(RECT* rect) {
  if (!rect) return 0;
  const SIZE screen = GetBackend().ScreenSize();
  std::lock_guard<std::mutex> lock(gInputMutex);
  *rect = gCursorClip ? *gCursorClip : RECT{0, 0, screen.cx, screen.cy};
  return 1;
}

int ShowCursor(BOOL show) {
  int count;
  bool changed;
  {
    std::lock_guard<std::mutex> lock(gInputMutex);
    const bool was = gCursorCount >= 0;
    count = gCursorCount += show ? 1 : -1;
    changed = was != (count >= 0);
  }
  if (changed) GetBackend().CursorShown(count >= 0);
  return count;
}

BOOL GetCursorInfo(CURSORINFO* info) {
  if (!info || info->cbSize != sizeof(CURSORINFO)) return 0;
  std::lock_guard<std::mutex> lock(gInputMutex);
  info->flags = gCursorCount >= 0 ? DWORD{CURSOR_SHOWING} : DWORD{0};
  info->hCursor = gCursor;
  info->ptScreenPos = gCursorPos;
  return 1;
}

HWND WindowFromPoint(POINT pt) { return HitTest(pt); }

namespace detail {

std::optional<RECT> CursorClip() {
  std::lock_guard<std::mutex> lock(gInputMutex);
  return gCursorClip;
}

void CursorClipOwnerGone(HWND top) {
  {
    std::lock_guard<std::mutex> lock(gInputMutex);
    if (!top || gCursorClipOwner != top) return;
    gCursorClip.reset();
    gCursorClipOwner = nullptr;
  }
  GetBackend().CursorClipChanged();
}

}  // namespace detail

// ---- Accelerators

namespace {
std::mutex gAccelMutex;
std::map<uintptr_t, std::vector<ACCEL>> gAccels;
uintptr_t gNextAccel = 1;
}  // namespace

HACCEL CreateAcceleratorTable(const std::vector<ACCEL>& entries) {
  std::lock_guard<std::mutex> lock(gAccelMutex);
  uintptr_t id = gNextAccel++;
  gAccels[id] = entries;
  return reinterpret_cast<HACCEL>(id);
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  std::lock_guard<std::mutex> lock(gAccelMutex);
  return gAccels.erase(reinterpret_cast<uintptr_t>(table)) ? 1 : 0;
}

int TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return 0;
  std::vector<ACCEL> entries;
  {
    std::lock_guard<std::mutex> lock(gAccelMutex);
    auto it = gAccels.find(reinterpret_cast<uintptr_t>(table));
    if (it == gAccels.end()) return 0;
    entries = it->second;
  }
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0,
       alt = GetKeyState(VK_MENU) < 0;
  for (const ACCEL& a : entries) {
    if (!(a.fVirt & FVIRTKEY) || a.key != msg->wParam) continue;
    if (bool(a.fVirt & FSHIFT) != shift || bool(a.fVirt & FCONTROL) != ctrl ||
        bool(a.fVirt & FALT) != alt)
      continue;
    SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}

namespace detail {
HWND WindowAtPoint(POINT screen) { return HitTest(screen); }
}  // namespace detail

}  // namespace ui
