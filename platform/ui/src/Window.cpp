// Window creation, destruction, state, geometry, z-order and activation.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "Internal.h"
#include "ui/Display.h"

namespace ui {
using namespace detail;

namespace {

std::mutex gClassMutex;
std::map<std::string, WNDCLASS, std::less<>> gClasses;

// Runs f(window) on the owner thread of hwnd and returns its result, or
// fallback when the window is gone.
template <class T, class F>
T OnOwner(HWND hwnd, T fallback, F&& f) {
  T result = fallback;
  RunOnOwnerThread(hwnd, [&] {
    if (auto w = Lookup(hwnd)) result = f(w);
  });
  return result;
}

bool IsTopLevel(const Window& w) { return !(w.style & WS_CHILD); }

// Inserts a top-level window in the z-order: topmost windows stay above
// the others.
void PlaceInZOrder(HWND hwnd, bool topmost, HWND after) {
  auto& z = Reg().zorder;
  z.erase(std::remove(z.begin(), z.end(), hwnd), z.end());
  auto isTopmost = [](HWND h) {
    auto it = Reg().windows.find(IdOf(h));
    if (it == Reg().windows.end()) return false;
    std::lock_guard<std::mutex> l(it->second->m);
    return (it->second->exStyle & WS_EX_TOPMOST) != 0;
  };
  if (after == HWND_BOTTOM) {
    z.push_back(hwnd);
    return;
  }
  if (after && after != HWND_TOP && after != HWND_TOPMOST && after != HWND_NOTOPMOST) {
    auto it = std::find(z.begin(), z.end(), after);
    if (it != z.end()) {
      z.insert(it + 1, hwnd);
      return;
    }
  }
  auto pos = z.begin();
  if (!topmost)
    while (pos != z.end() && isTopmost(*pos)) ++pos;
  z.insert(pos, hwnd);
}

// As on the system, the shown windows a top-level window owns (a dialog, its
// message box) stay above it: raising the owner raises them after it, in
// their own order. Called with no registry lock held.
void RaiseOwnedWindows(HWND top) {
  std::vector<HWND> owned;
  const std::vector<HWND> tops = GetTopLevelWindows();  // the top first
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    if (*it == top || !IsWindowVisible(*it)) continue;
    HWND h = *it;
    for (int depth = 0; depth < 8 && h; ++depth) {
      const HWND o = GetWindowOwner(h);
      h = o ? GetAncestorRoot(o) : nullptr;
      if (h == top) {
        owned.push_back(*it);
        break;
      }
    }
  }
  for (HWND h : owned) {
    auto w = Lookup(h);
    if (!w) continue;
    bool topmost;
    {
      std::lock_guard<std::mutex> lock(w->m);
      topmost = w->exStyle & WS_EX_TOPMOST;
    }
    {
      std::lock_guard<std::mutex> lock(Reg().m);
      PlaceInZOrder(h, topmost, HWND_TOP);
    }
    GetBackend().WindowRaised(h);
  }
}

void SendSizeMove(const std::shared_ptr<Window>& w, bool moved, bool sized) {
  RECT r;
  {
    std::lock_guard<std::mutex> lock(w->m);
    r = w->rect;
  }
  if (moved) CallProc(w, WM_MOVE, 0, MAKELPARAM(r.left, r.top), true);
  if (sized) CallProc(w, WM_SIZE, 0, MAKELPARAM(r.Width(), r.Height()), true);
}

// Invalidates the area a child covered in its parent (after it moved, hid
// or went), and the parts of the siblings under it that come into view:
// what they show there is the child's last picture, not theirs. A child
// already gone from its parent's list may have lain over any of them.
void InvalidateInParent(HWND parent, const RECT& area, HWND child) {
  if (!parent || area.IsEmpty()) return;
  InvalidateRect(parent, &area, 1);
  std::vector<HWND> siblings = GetChildren(parent);  // top first
  auto below = std::find(siblings.begin(), siblings.end(), child);
  below = below == siblings.end() ? siblings.begin() : below + 1;
  for (auto it = below; it != siblings.end(); ++it) {
    HWND sibling = *it;
    if (sibling == child || !IsWindowVisible(sibling)) continue;
    RECT r;
    {
      auto sw = Lookup(sibling);
      if (!sw) continue;
      std::lock_guard<std::mutex> lock(sw->m);
      r = sw->rect;
    }
    RECT shown = IntersectRects(area, r);
    if (shown.IsEmpty()) continue;
    shown.Offset(-r.left, -r.top);
    RedrawWindow(sibling, &shown, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
}

HWND WindowInPlaceOfLocked(const Window& gone);
void ActivateInPlaceOf(HWND next, bool desktopDecides);

void DestroyOnOwner(const std::shared_ptr<Window>& w) {
  {
    std::lock_guard<std::mutex> lock(w->m);
    if (w->destroyed || w->destroying) return;
    w->destroying = true;
  }
  NoteStateChange(*w);
  // Owned pop-ups go first, as on the system.
  std::vector<HWND> owned;
  {
    std::lock_guard<std::mutex> lock(Reg().m);
    for (auto& [id, other] : Reg().windows) {
      std::lock_guard<std::mutex> l(other->m);
      if (other->owner == w->hwnd && !other->destroying) owned.push_back(other->hwnd);
    }
  }
  for (HWND h : owned) DestroyWindow(h);

  RECT area;
  HWND parent;
  bool top;
  bool wasVisible;
  {
    std::lock_guard<std::mutex> lock(w->m);
    area = w->rect;
    parent = w->parent;
    top = IsTopLevel(*w);
    wasVisible = w->style & WS_VISIBLE;
    w->style &= ~WS_VISIBLE;
  }
  if (top && wasVisible) GetBackend().WindowShown(w->hwnd, false, false);
  CallProc(w, WM_DESTROY, 0, 0, true);
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> lock(w->m);
    children = w->children;
  }
  // A child made by another thread is destroyed on that thread, which runs
  // its procedure; this thread waits as for SendMessage.
  for (HWND c : children) DestroyWindow(c);
  CallProc(w, WM_NCDESTROY, 0, 0, true);
  ForgetWindowIcons(w->hwnd);
  ForgetFlash(w->hwnd);
  {
    std::lock_guard<std::mutex> lock(w->m);
    w->destroyed = true;
    w->proc = nullptr;
    w->preTranslate = nullptr;
    w->surface.reset();
    w->presented.reset();
  }
  if (auto q = w->queue.lock()) {
    std::lock_guard<std::mutex> lock(q->m);
    for (auto it = q->timers.begin(); it != q->timers.end();)
      it = it->first.first == w->id ? q->timers.erase(it) : std::next(it);
    q->paintPending.erase(w->id);
    q->dirtyTops.erase(w->id);
  }
  HWND nextForeground = nullptr;  // the window that came to the front in this one's place
  const bool desktopDecides = GetBackend().DesktopDecidesActivation();
  {
    std::lock_guard<std::mutex> lock(Reg().m);
    auto& r = Reg();
    r.windows.erase(w->id);
    r.zorder.erase(std::remove(r.zorder.begin(), r.zorder.end(), w->hwnd), r.zorder.end());
    if (r.foreground == w->hwnd || (desktopDecides && r.active[w->thread] == w->hwnd)) {
      r.foreground = nullptr;
      nextForeground = WindowInPlaceOfLocked(*w);
      // Where the desktop decides, it tells when the window is in front.
      if (!desktopDecides) r.foreground = nextForeground;
    }
    if (r.capture == w->hwnd) r.capture = nullptr;
    for (auto& [t, h] : r.focus)
      if (h == w->hwnd) h = nullptr;
    for (auto& [t, h] : r.active)
      if (h == w->hwnd) h = nullptr;
    if (parent) {
      auto it = r.windows.find(IdOf(parent));
      if (it != r.windows.end()) {
        std::lock_guard<std::mutex> l(it->second->m);
        auto& c = it->second->children;
        c.erase(std::remove(c.begin(), c.end(), w->hwnd), c.end());
      }
    }
  }
  if (top) {
    CursorClipOwnerGone(w->hwnd);
    GetBackend().WindowDestroyed(w->hwnd);
  } else if (wasVisible)
    InvalidateInParent(parent, area, w->hwnd);
  if (nextForeground) ActivateInPlaceOf(nextForeground, desktopDecides);
}

// The window that comes to the front when the active window `gone` goes
// (registry lock held): its owner, else the next visible top-level window.
HWND WindowInPlaceOfLocked(const Window& gone) {
  auto& r = Reg();
  HWND owner;
  {
    std::lock_guard<std::mutex> l(gone.m);
    owner = gone.owner;
  }
  std::vector<HWND> candidates;
  if (owner) candidates.push_back(owner);
  candidates.insert(candidates.end(), r.zorder.begin(), r.zorder.end());
  for (HWND c : candidates) {
    auto it = r.windows.find(IdOf(c));
    if (it == r.windows.end() || it->second.get() == &gone) continue;
    std::lock_guard<std::mutex> l(it->second->m);
    if ((it->second->style & WS_VISIBLE) && !it->second->destroying && !it->second->iconic &&
        !(it->second->exStyle & WS_EX_NOACTIVATE) && IsTopLevel(*it->second))
      return c;
  }
  return nullptr;
}

// Brings `next` to the front in place of the active window that went.
void ActivateInPlaceOf(HWND next, bool desktopDecides) {
  // The desktop gives the keyboard to the window in front only when told
  // (without a window manager X falls back to the pointer, or to no
  // window): after the window that went, so its focus cannot follow.
  if (!desktopDecides) GetBackend().WindowActivated(next);
  // Its thread activates it as a click would (WM_ACTIVATE, the keyboard
  // focus), unless something else has come to the front meanwhile. Where
  // the desktop decides, that activation asks it for the window.
  PostToOwnerThread(next, [next, desktopDecides] {
    const HWND fg = GetForegroundWindow();
    if ((desktopDecides ? fg == nullptr || fg == next : fg == next) && GetActiveWindow() != next)
      SetActiveWindow(next);
  });
}

// The maximised rectangle a top-level window asks for: the work area unless
// its WM_GETMINMAXINFO answer says otherwise (sizes kept inside its
// tracking limits).
RECT MaximisedRect(const std::shared_ptr<Window>& w) {
  const RECT work = GetBackend().WorkArea();
  MINMAXINFO info{};
  info.ptMaxSize = POINT{work.Width(), work.Height()};
  info.ptMaxPosition = POINT{work.left, work.top};
  info.ptMaxTrackSize = POINT{INT32_MAX, INT32_MAX};
  CallProc(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info), true);
  const int32_t width =
      std::max(info.ptMinTrackSize.x, std::min(info.ptMaxSize.x, info.ptMaxTrackSize.x));
  const int32_t height =
      std::max(info.ptMinTrackSize.y, std::min(info.ptMaxSize.y, info.ptMaxTrackSize.y));
  return RECT{info.ptMaxPosition.x, info.ptMaxPosition.y, info.ptMaxPosition.x + width,
              info.ptMaxPosition.y + height};
}

void ActivateInPlaceOfHidden(const Window& hidden);

bool ShowOnOwner(const std::shared_ptr<Window>& w, int cmd) {
  NoteStateChange(*w);
  std::optional<RECT> maximised;
  if (cmd == SW_SHOWMAXIMIZED) {
    bool ask;
    {
      std::lock_guard<std::mutex> lock(w->m);
      ask = IsTopLevel(*w) && !w->zoomed;
    }
    if (ask) maximised = MaximisedRect(w);
  }
  bool wasVisible, top;
  HWND parent;
  RECT area;
  bool show = cmd != SW_HIDE;
  bool sized = false;
  bool wasZoomed;
  {
    std::lock_guard<std::mutex> lock(w->m);
    wasZoomed = w->zoomed;
  }
  {
    std::lock_guard<std::mutex> lock(w->m);
    wasVisible = w->style & WS_VISIBLE;
    top = IsTopLevel(*w);
    parent = w->parent;
    if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED) w->iconic = true;
    if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) {
      w->iconic = false;
      if (w->zoomed) {
        w->zoomed = false;
        w->rect = w->restoreRect;
        sized = true;
      }
    }
    if (cmd == SW_SHOWMAXIMIZED && top && !w->zoomed && maximised) {
      w->zoomed = true;
      w->iconic = false;
      w->restoreRect = w->rect;
      w->rect = *maximised;
      sized = true;
    }
    if (sized && top) ResizeSurface(*w);
    area = w->rect;
  }
  if (show != wasVisible) CallProc(w, WM_SHOWWINDOW, show ? 1 : 0, 0, true);
  {
    std::lock_guard<std::mutex> lock(w->m);
    if (show)
      w->style |= WS_VISIBLE;
    else
      w->style &= ~WS_VISIBLE;
    if (show && wasVisible && sized)
      InvalidateLocked(*w, gdi::Region(RECT{0, 0, area.Width(), area.Height()}), true);
  }
  if (show && !wasVisible)
    // Everything inside comes into view: visible children, which got no paint
    // while this window was hidden, are painted after it.
    RedrawWindow(w->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  else if (show)
    MarkPaintPending(w);
  if (sized) {
    if (top) {
      if (IsZoomed(w->hwnd) != static_cast<BOOL>(wasZoomed))
        GetBackend().WindowZoomed(w->hwnd, !wasZoomed);
      GetBackend().WindowMoved(w->hwnd, area);
    }
    SendSizeMove(w, true, true);
  }
  if (top) {
    const bool activate = show && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWNA &&
                          cmd != SW_MINIMIZE && cmd != SW_SHOWMINIMIZED;
    if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_RESTORE)
      GetBackend().WindowIconified(w->hwnd, IsIconic(w->hwnd));
    if (show != wasVisible || cmd == SW_MINIMIZE || cmd == SW_RESTORE)
      GetBackend().WindowShown(w->hwnd, show && !IsIconic(w->hwnd), activate);
    if (activate) SetActiveWindow(w->hwnd);
    if (!show && wasVisible) ActivateInPlaceOfHidden(*w);
  } else if (!show && wasVisible) {
    InvalidateInParent(parent, area, w->hwnd);
  }
  return wasVisible;
}

// A hidden active window gives the activation to the window in its place,
// as a destroyed one does: the keyboard must not stay with a window that
// cannot be seen (a wait box gone, its owner's keys would reach it).
void ActivateInPlaceOfHidden(const Window& hidden) {
  // Where the program itself decides, the hidden window stays the
  // foreground window until another is activated, as it always has.
  const bool desktopDecides = GetBackend().DesktopDecidesActivation();
  if (!desktopDecides) return;
  HWND next = nullptr;
  {
    std::lock_guard<std::mutex> lock(Reg().m);
    auto& r = Reg();
    auto active = r.active.find(hidden.thread);
    const bool wasActive = active != r.active.end() && active->second == hidden.hwnd;
    const bool wasForeground = r.foreground == hidden.hwnd;
    if (!wasForeground && !wasActive) return;
    next = WindowInPlaceOfLocked(hidden);
    // The thread's next activation (of `next`, or of any window) is news.
    if (wasActive) active->second = nullptr;
    if (wasForeground) r.foreground = nullptr;
  }
  if (next) ActivateInPlaceOf(next, true);
}

bool MoveOnOwner(const std::shared_ptr<Window>& w, HWND after, int x, int y, int cx, int cy,
                 UINT flags) {
  NoteStateChange(*w);
  RECT oldRect, newRect;
  bool top;
  HWND parent;
  {
    std::lock_guard<std::mutex> lock(w->m);
    oldRect = w->rect;
    top = IsTopLevel(*w);
    parent = w->parent;
    newRect = oldRect;
    if (!(flags & SWP_NOMOVE)) {
      newRect.right = x + oldRect.Width();
      newRect.bottom = y + oldRect.Height();
      newRect.left = x;
      newRect.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
      newRect.right = newRect.left + std::max(0, cx);
      newRect.bottom = newRect.top + std::max(0, cy);
    }
    w->rect = newRect;
    if (!(flags & SWP_NOZORDER)) {
      if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (after == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
    }
    if (top && (oldRect.Width() != newRect.Width() || oldRect.Height() != newRect.Height()))
      ResizeSurface(*w);
  }
  bool moved = oldRect.left != newRect.left || oldRect.top != newRect.top;
  bool sized = oldRect.Width() != newRect.Width() || oldRect.Height() != newRect.Height();
  if (!(flags & SWP_NOZORDER)) {
    if (top) {
      bool topmost;
      {
        std::lock_guard<std::mutex> lock(w->m);
        topmost = w->exStyle & WS_EX_TOPMOST;
      }
      {
        std::lock_guard<std::mutex> lock(Reg().m);
        PlaceInZOrder(w->hwnd, topmost, after == HWND_NOTOPMOST ? HWND_TOP : after);
      }
      GetBackend().WindowRaised(w->hwnd);
      RaiseOwnedWindows(w->hwnd);
    } else if (auto p = Lookup(parent)) {
      std::lock_guard<std::mutex> lock(p->m);
      auto& c = p->children;
      c.erase(std::remove(c.begin(), c.end(), w->hwnd), c.end());
      if (after == HWND_BOTTOM)
        c.push_back(w->hwnd);
      else
        c.insert(c.begin(), w->hwnd);
    }
  }
  if (top && (moved || sized)) GetBackend().WindowMoved(w->hwnd, newRect);
  if (moved || sized) {
    if (!top && IsWindowVisible(w->hwnd) && !(flags & SWP_NOREDRAW)) {
      // The parent paints where the child was and under it where it is now;
      // the child keeps what it showed (copied along) unless it was sized or
      // SWP_NOCOPYBITS discards it, and paints the rest again.
      InvalidateInParent(parent, oldRect, w->hwnd);
      InvalidateRect(parent, &newRect, 1);
      MoveChildPicture(w, oldRect, !(flags & SWP_NOCOPYBITS) && !sized);
    } else if (sized && !(flags & SWP_NOREDRAW)) {
      InvalidateRect(w->hwnd, nullptr, 1);
    }
    SendSizeMove(w, moved, sized);
  }
  if (flags & SWP_SHOWWINDOW) ShowOnOwner(w, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowOnOwner(w, SW_HIDE);
  return true;
}

// A caption drag under way on this thread: the top-level window follows
// the pointer until the left button is released or it loses capture. Not
// a loop of its own: the thread's messages go on being served meanwhile.
struct CaptionDrag {
  HWND top;
  RECT start;
  POINT from;  // where the button went down
};
thread_local std::optional<CaptionDrag> tCaptionDrag;

void MoveWithPointer(HWND hwnd) {
  HWND top = GetAncestorRoot(hwnd);
  RECT start;
  POINT from = GetMessagePos();  // where the button went down
  if (!GetWindowRect(top, &start)) return;
  // A window manager moves the window itself (and keeps it on its
  // desktop); the window follows the places it reports.
  if (GetCapture()) ReleaseCapture();
  if (GetBackend().MoveWithPointer(top, from)) {
    LeftButtonTakenByDesktop();
    return;
  }
  SetCapture(top);
  tCaptionDrag = CaptionDrag{top, start, from};
}

}  // namespace

bool detail::FollowCaptionDrag(const MSG& msg) {
  if (!tCaptionDrag) return false;
  // Capture taken by another window ends the drag; a notice about some
  // other window's capture does not.
  if (GetCapture() != tCaptionDrag->top) {
    tCaptionDrag.reset();
    return false;
  }
  if (msg.message == WM_MOUSEMOVE) {
    const CaptionDrag& d = *tCaptionDrag;
    SetWindowPos(d.top, nullptr, d.start.left + msg.pt.x - d.from.x,
                 d.start.top + msg.pt.y - d.from.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
  }
  if (msg.message == WM_LBUTTONUP) {
    tCaptionDrag.reset();
    ReleaseCapture();
    return true;
  }
  return false;
}

bool RegisterClass(const WNDCLASS& wc) {
  std::lock_guard<std::mutex> lock(gClassMutex);
  return gClasses.emplace(wc.lpszClassName, wc).second;
}

bool UnregisterClass(std::string_view name) {
  std::lock_guard<std::mutex> lock(gClassMutex);
  auto it = gClasses.find(name);
  if (it == gClasses.end()) return false;
  gClasses.erase(it);
  return true;
}

HWND CreateWindowEx(DWORD exStyle, std::string_view className, std::string_view windowName,
                    DWORD style, int x, int y, int width, int height, HWND parent, UINT_PTR id,
                    void* param, WNDPROC proc) {
  GetBackend();  // picks the display before the first window
  auto q = CurrentQueue();
  auto w = std::make_shared<Window>();
  {
    std::lock_guard<std::mutex> lock(gClassMutex);
    auto it = gClasses.find(className);
    if (it != gClasses.end()) {
      w->proc = it->second.lpfnWndProc;
      w->classStyle = it->second.style;
      w->cursor = it->second.hCursor;
      w->background = it->second.background;
    } else if (!proc) {
      return nullptr;  // no such class and no procedure
    }
  }
  if (proc) w->proc = std::move(proc);
  if ((style & WS_CHILD) && !Lookup(parent)) return nullptr;
  w->thread = q->id;
  w->queue = q;
  w->className = std::string(className);
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  w->text = std::string(windowName);
  w->controlId = (style & WS_CHILD) ? id : 0;
  w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
  if (style & WS_CHILD)
    w->parent = parent;
  else
    w->owner = parent;
  if (!(style & WS_CHILD))
    w->surface = std::make_shared<gdi::Bitmap>(std::max(1, width), std::max(1, height));
  {
    std::lock_guard<std::mutex> lock(Reg().m);
    w->id = Reg().nextId++;
    w->hwnd = HandleOf(w->id);
    Reg().windows[w->id] = w;
    if (!(style & WS_CHILD)) PlaceInZOrder(w->hwnd, exStyle & WS_EX_TOPMOST, HWND_TOP);
  }
  if (auto p = (style & WS_CHILD) ? Lookup(parent) : nullptr) {
    std::lock_guard<std::mutex> lock(p->m);
    p->children.insert(p->children.begin(), w->hwnd);
  }
  if (!(style & WS_CHILD)) {
    GetBackend().WindowCreated(w->hwnd, w->rect, style, exStyle);
    GetBackend().WindowDescribed(w->hwnd, WindowTraits{std::string(windowName),
                                                        std::string(className),
                                                        parent ? GetAncestorRoot(parent) : nullptr,
                                                        style, exStyle});
    EnsureBroadcastListener();
  }
  CREATESTRUCT cs{
      param, parent, w->rect, style, exStyle, std::string(windowName), std::string(className)};
  // Only WM_CREATE returning -1 refuses the window: procedures written as
  // lambdas often answer 0 to what they do not handle.
  CallProc(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs), true);
  if (CallProc(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs), true) == -1) {
    DestroyOnOwner(w);
    return nullptr;
  }
  if (!IsWindow(w->hwnd)) return nullptr;
  SendSizeMove(w, true, true);
  if (style & WS_DISABLED) {
    std::lock_guard<std::mutex> lock(w->m);
    w->style |= WS_DISABLED;
  }
  if (style & WS_VISIBLE) ShowOnOwner(w, SW_SHOW);
  return w->hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
  return OnOwner(hwnd, 0, [](const std::shared_ptr<Window>& w) {
    DestroyOnOwner(w);
    return 1;
  });
}

BOOL IsWindow(HWND hwnd) {
  auto w = Lookup(hwnd);
  if (!w) return 0;
  std::lock_guard<std::mutex> lock(w->m);
  return !w->destroyed;
}

namespace {

// A child, grandchild... of a top-level window (not an owned window).
bool IsDescendant(HWND top, HWND h) { return h != top && GetAncestorRoot(h) == top; }

// A window being deactivated notes which of its children has the focus.
// When the focus has already left it (a disabled window lost it before a
// modal dialog came up), what it noted before stays.
void RememberFocus(HWND hwnd) {
  auto w = Lookup(hwnd);
  if (!w) return;
  HWND f = GetFocus();
  const bool inside = f && IsDescendant(hwnd, f);  // before the lock: it takes the windows'
  std::lock_guard<std::mutex> lock(w->m);
  if (f == hwnd)
    w->focusWhenInactive = nullptr;
  else if (inside)
    w->focusWhenInactive = f;
}

// A window activated keeps a focus already inside it; else the child it
// noted gets the focus back while it is still its child, shown and
// enabled, and otherwise the window itself takes it.
void RestoreFocus(HWND hwnd) {
  HWND f = GetFocus();
  if (f && GetAncestorRoot(f) == hwnd) return;
  HWND noted = nullptr;
  if (auto w = Lookup(hwnd)) {
    std::lock_guard<std::mutex> lock(w->m);
    noted = std::exchange(w->focusWhenInactive, nullptr);
  }
  if (noted && IsDescendant(hwnd, noted) && IsWindowVisible(noted) && IsWindowEnabled(noted)) {
    SetFocus(noted);
    if (GetFocus() == noted) return;
  }
  SetFocus(hwnd);
}

}  // namespace

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      auto w = Lookup(hwnd);
      if (!w) return 0;
      std::optional<gdi::COLORREF> bg;
      RECT rc;
      {
        std::lock_guard<std::mutex> lock(w->m);
        bg = w->background;
        rc = RECT{0, 0, w->rect.Width(), w->rect.Height()};
      }
      if (!bg) return 0;
      reinterpret_cast<HDC>(wParam)->FillSolidRect(rc, *bg);
      return 1;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_MOUSEWHEEL:
      // A child that does not take the wheel passes it to its parent.
      if (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD)
        if (HWND parent = GetParent(hwnd)) return SendMessage(parent, msg, wParam, lParam);
      return 0;
    case WM_IME_COMPOSITION:
    case WM_IME_CHAR:
      return DefImeProc(hwnd, msg, wParam, lParam);
    case WM_SETICON:
    case WM_GETICON:
      return DefIconProc(hwnd, msg, wParam, lParam);
    case WM_SETTEXT: {
      auto w = Lookup(hwnd);
      if (!w) return 0;
      std::string text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      {
        std::lock_guard<std::mutex> lock(w->m);
        w->text = text;
      }
      if (!(GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD)) GetBackend().WindowTitle(hwnd, text);
      return 1;
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(GetWindowText(hwnd).size());
    case WM_GETTEXT: {
      if (wParam == 0 || !lParam) return 0;
      std::string t = GetWindowText(hwnd);
      size_t n = std::min<size_t>(t.size(), wParam - 1);
      std::memcpy(reinterpret_cast<char*>(lParam), t.data(), n);
      reinterpret_cast<char*>(lParam)[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_NCHITTEST:
      return 1;  // HTCLIENT
    case WM_NCLBUTTONDOWN:
      if (wParam == 2) MoveWithPointer(hwnd);  // HTCAPTION: the window follows the pointer
      return 0;
    case WM_RBUTTONUP: {
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ClientToScreen(hwnd, &pt);
      SendMessage(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(pt.x, pt.y));
      return 0;
    }
    case WM_CONTEXTMENU:
      if (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD)
        return SendMessage(GetParent(hwnd), msg, wParam, lParam);
      return 0;
    case WM_MOUSEACTIVATE:
      return 1;  // MA_ACTIVATE
    case WM_SETCURSOR: {
      auto w = Lookup(hwnd);
      if (!w) return 0;
      HCURSOR c;
      {
        std::lock_guard<std::mutex> lock(w->m);
        c = w->cursor;
      }
      if (!c) return 0;
      SetCursor(c);
      return 1;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE)
        RememberFocus(hwnd);
      else
        RestoreFocus(hwnd);
      return 0;
    default:
      return 0;
  }
}

LRESULT CallWindowProc(const WNDPROC& proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc) {
  return OnOwner(hwnd, WNDPROC{}, [&](const std::shared_ptr<Window>& w) {
    NoteStateChange(*w);
    std::lock_guard<std::mutex> lock(w->m);
    return std::exchange(w->proc, proc);
  });
}

ThreadId GetWindowThreadId(HWND hwnd) {
  auto w = Lookup(hwnd);
  return w ? w->thread : 0;
}

HWND GetParent(HWND hwnd) {
  auto w = Lookup(hwnd);
  if (!w) return nullptr;
  std::lock_guard<std::mutex> lock(w->m);
  return w->parent ? w->parent : w->owner;
}

HWND SetParent(HWND child, HWND newParent) {
  auto w = Lookup(child);
  auto np = Lookup(newParent);
  if (!w || !np) return nullptr;
  for (HWND up = newParent; up; up = GetParent(up))
    if (up == child) return nullptr;
  HWND old;
  {
    std::lock_guard<std::mutex> lock(w->m);
    if (!(w->style & WS_CHILD) || w->destroyed) return nullptr;
    old = w->parent;
    w->parent = newParent;
  }
  if (auto op = Lookup(old)) {
    std::lock_guard<std::mutex> lock(op->m);
    std::erase(op->children, child);
  }
  {
    std::lock_guard<std::mutex> lock(np->m);
    np->children.insert(np->children.begin(), child);
  }
  InvalidateRect(old, nullptr, 1);
  InvalidateRect(child, nullptr, 1);
  return old;
}

HWND GetWindowOwner(HWND hwnd) {
  auto w = Lookup(hwnd);
  if (!w) return nullptr;
  std::lock_guard<std::mutex> lock(w->m);
  return w->owner;
}

HWND GetAncestorRoot(HWND hwnd) {
  HWND h = hwnd;
  for (;;) {
    auto w = Lookup(h);
    if (!w) return nullptr;
    std::lock_guard<std::mutex> lock(w->m);
    if (!w->parent) return h;
    h = w->parent;
  }
}

std::vector<HWND> GetChildren(HWND hwnd) {
  auto w = Lookup(hwnd);
  if (!w) return {};
  std::lock_guard<std::mutex> lock(w->m);
  return w->children;
}

HWND GetDlgItem(HWND parent, int id) {
  for (HWND c : GetChildren(parent))
    if (GetWindowLongPtr(c, GWLP_ID) == id) return c;
  return nullptr;
}

std::vector<HWND> GetTopLevelWindows() {
  std::lock_guard<std::mutex> lock(Reg().m);
  return Reg().zorder;
}

HWND FindWindow(std::string_view className, std::string_view windowName) {
  for (HWND h : GetTopLevelWindows()) {
    auto w = Lookup(h);
    if (!w) continue;
    std::lock_guard<std::mutex> lock(w->m);
    if ((className.empty() || w->className == className) &&
        (windowName.empty() || w->text == windowName))
      return h;
  }
  return nullptr;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
  return OnOwner(hwnd, 0,
                 [&](const std::shared_ptr<Window>& w) { return ShowOnOwner(w, cmd) ? 1 : 0; });
}

BOOL IsWindowVisible(HWND hwnd) {
  for (HWND h = hwnd; h;) {
    auto w = Lookup(h);
    if (!w) return 0;
    std::lock_guard<std::mutex> lock(w->m);
    if (!(w->style & WS_VISIBLE) || w->destroyed) return 0;
    h = w->parent;
  }
  return hwnd ? 1 : 0;
}

BOOL IsIconic(HWND hwnd) {
  auto w = Lookup(hwnd);
  if (!w) return 0;
  std::lock_guard<std::mutex> lock(w->m);
  return w->iconic;
}

BOOL IsZoomed(HWND hwnd) {
  auto w = Lookup(hwnd);
  if (!w) return 0;
  std::lock_guard<std::mutex> lock(w->m);
  return w->zoomed;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  return OnOwner(hwnd, 0, [&](const std::shared_ptr<Window>& w) {
    NoteStateChange(*w);
    bool wasDisabled;
    {
      std::lock_guard<std::mutex> lock(w->m);
      wasDisabled = w->style & WS_DISABLED;
      if (enable)
        w->style &= ~WS_DISABLED;
      else
        w->style |= WS_DISABLED;
    }
    if (wasDisabled == !enable) return wasDisabled ? 1 : 0;
    if (!enable) {
      HWND f = GetFocus();
      for (HWND h = f; h; h = GetParent(h))
        if (h == hwnd) {
          // A top-level window disabled under a modal dialog loses the
          // focus before it is deactivated: it notes the child that had
          // it here, to give it back when it is activated again.
          if (GetAncestorRoot(hwnd) == hwnd) RememberFocus(hwnd);
          SetFocus(nullptr);
          break;
        }
      if (GetCapture() == hwnd) ReleaseCapture();
    }
    CallProc(w, WM_ENABLE, enable ? 1 : 0, 0, true);
    return wasDisabled ? 1 : 0;
  });
}

BOOL IsWindowEnabled(HWND hwnd) {
  auto w = Lookup(hwnd);
  if (!w) return 0;
  std::lock_guard<std::mutex> lock(w->m);
  return !(w->style & WS_DISABLED);
}

BOOL SetWindowText(HWND hwnd, std::string_view text) {
  std::string copy(text);
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str())) ? 1 : 0;
}

std::string GetWindowText(HWND hwnd) {
  auto w = Lookup(hwnd);
  if (!w) return {};
  std::lock_guard<std::mutex> lock(w->m);
  return w->text;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(
      hwnd, nullptr, x, y, width, height,
      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  return OnOwner(hwnd, 0, [&](const std::shared_ptr<Window>& w) {
    return MoveOnOwner(w, after, x, y, cx, cy, flags) ? 1 : 0;
  });
}

BOOL BringWindowToTop(HWND hwnd) {
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  auto w = Lookup(hwnd);
  if (!w || !rect) return 0;
  *rect = ScreenRectOf(*w);
  return 1;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  auto w = Lookup(hwnd);
  if (!w || !rect) return 0;
  std::lock_guard<std::mutex> lock(w->m);
  *rect = RECT{0, 0, w->rect.Width(), w->rect.Height()};
  return 1;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
  RECT r;
  if (!pt || !GetWindowRect(hwnd, &r)) return 0;
  pt->x += r.left;
  pt->y += r.top;
  return 1;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
  RECT r;
  if (!pt || !GetWindowRect(hwnd, &r)) return 0;
  pt->x -= r.left;
  pt->y -= r.top;
  return 1;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  auto w = Lookup(hwnd);
  if (!w) return 0;
  std::lock_guard<std::mutex> lock(w->m);
  switch (index) {
    case GWL_STYLE:
      return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_ID:
      return static_cast<LONG_PTR>(w->controlId);
    case GWLP_USERDATA:
      return w->userData;
    default:
      return 0;
  }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  if (index == GWLP_USERDATA) {  // plain data: no need to involve the owner
    auto w = Lookup(hwnd);
    if (!w) return 0;
    std::lock_guard<std::mutex> lock(w->m);
    return std::exchange(w->userData, value);
  }
  return OnOwner(hwnd, LONG_PTR{0}, [&](const std::shared_ptr<Window>& w) -> LONG_PTR {
    NoteStateChange(*w);
    LONG_PTR old = 0;
    bool layeredOff = false;
    {
      std::lock_guard<std::mutex> lock(w->m);
      switch (index) {
        case GWL_STYLE:
          old = static_cast<LONG_PTR>(w->style);
          w->style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
          break;
        case GWL_EXSTYLE:
          old = static_cast<LONG_PTR>(w->exStyle);
          layeredOff = (w->exStyle & WS_EX_LAYERED) && !(static_cast<DWORD>(value) & WS_EX_LAYERED);
          w->exStyle = static_cast<DWORD>(value);
          if (layeredOff) {
            w->alpha = 255;
            w->perPixelAlpha = false;
          }
          break;
        case GWLP_ID:
          old = static_cast<LONG_PTR>(w->controlId);
          w->controlId = static_cast<UINT_PTR>(value);
          break;
        default:
          break;
      }
    }
    if (layeredOff) GetBackend().WindowAlpha(w->hwnd, 255);
    return old;
  });
}

BOOL SetLayeredWindowAttributes(HWND hwnd, gdi::COLORREF key, uint8_t alpha, DWORD flags) {
  return OnOwner(hwnd, 0, [&](const std::shared_ptr<Window>& w) {
    NoteStateChange(*w);
    {
      std::lock_guard<std::mutex> lock(w->m);
      if (!(w->exStyle & WS_EX_LAYERED)) return 0;
      w->colorKey = key;
      w->layeredFlags = flags;
      w->alpha = (flags & LWA_ALPHA) ? alpha : 255;
    }
    GetBackend().WindowAlpha(w->hwnd, (flags & LWA_ALPHA) ? alpha : 255);
    return 1;
  });
}

BOOL UpdateLayeredWindow(HWND hwnd, gdi::DC*, const POINT* dstAt, const SIZE* size, gdi::DC* src,
                         const POINT* srcAt, gdi::COLORREF key, const gdi::BLENDFUNCTION* blend,
                         DWORD flags) {
  return OnOwner(hwnd, 0, [&](const std::shared_ptr<Window>& w) -> BOOL {
    RECT r;
    {
      std::lock_guard<std::mutex> lock(w->m);
      if (!(w->exStyle & WS_EX_LAYERED) || w->parent) return 0;
      r = w->rect;
    }
    const POINT at = dstAt ? *dstAt : POINT{r.left, r.top};
    const SIZE sz = size ? *size : SIZE{r.Width(), r.Height()};
    const POINT from = srcAt ? *srcAt : POINT{0, 0};
    const gdi::Bitmap* pixels = src ? src->GetBitmap() : nullptr;
    if (sz.cx <= 0 || sz.cy <= 0) return 0;
    if (src && (!pixels || from.x < 0 || from.y < 0 || from.x + sz.cx > pixels->Width() ||
                from.y + sz.cy > pixels->Height()))
      return 0;
    if (at.x != r.left || at.y != r.top || sz.cx != r.Width() || sz.cy != r.Height())
      SetWindowPos(hwnd, nullptr, at.x, at.y, sz.cx, sz.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    const bool useAlpha = (flags & ULW_ALPHA) && blend;
    const uint8_t alpha = useAlpha ? blend->SourceConstantAlpha : 255;
    {
      std::lock_guard<std::mutex> lock(w->m);
      w->perPixelAlpha = useAlpha && (blend->AlphaFormat & gdi::AC_SRC_ALPHA);
      w->alpha = alpha;
      w->colorKey = key;
      w->layeredFlags = ((flags & ULW_ALPHA) ? DWORD(LWA_ALPHA) : 0u) |
                        ((flags & ULW_COLORKEY) ? DWORD(LWA_COLORKEY) : 0u);
      w->invalid = gdi::Region();
      w->erase = false;
      if (!w->surface || w->surface->Width() != sz.cx || w->surface->Height() != sz.cy)
        ResizeSurface(*w);
      if (pixels) {
        gdi::Bitmap& s = *w->surface;
        for (int y = 0; y < sz.cy; ++y)
          std::memcpy(s.Data() + static_cast<size_t>(y) * s.Stride(),
                      pixels->Data() + static_cast<size_t>(from.y + y) * pixels->Stride() +
                          static_cast<size_t>(from.x) * 4,
                      static_cast<size_t>(sz.cx) * 4);
        s.MarkDirty();
      }
    }
    GetBackend().WindowAlpha(hwnd, alpha);
    Present(w, gdi::Region(RECT{0, 0, sz.cx, sz.cy}));
    return 1;
  });
}

BOOL GetLayeredWindowAttributes(HWND hwnd, gdi::COLORREF* key, uint8_t* alpha, DWORD* flags) {
  auto w = Lookup(hwnd);
  if (!w) return 0;
  std::lock_guard<std::mutex> lock(w->m);
  if (!(w->exStyle & WS_EX_LAYERED)) return 0;
  if (key) *key = w->colorKey;
  if (alpha) *alpha = w->alpha;
  if (flags) *flags = w->layeredFlags;
  return 1;
}

int SetWindowRgn(HWND hwnd, const gdi::Region* region, BOOL redraw) {
  std::optional<gdi::Region> copy;
  if (region) copy = *region;
  return OnOwner(hwnd, 0, [&](const std::shared_ptr<Window>& w) {
    NoteStateChange(*w);
    bool top;
    {
      std::lock_guard<std::mutex> lock(w->m);
      w->shape = copy;
      top = IsTopLevel(*w);
    }
    if (top) GetBackend().WindowShape(w->hwnd, copy);
    if (redraw) InvalidateRect(w->hwnd, nullptr, 1);
    return 1;
  });
}

std::optional<gdi::Region> GetWindowRgn(HWND hwnd) {
  auto w = Lookup(hwnd);
  if (!w) return std::nullopt;
  std::lock_guard<std::mutex> lock(w->m);
  return w->shape;
}

// ---- Activation, focus and capture

namespace {
thread_local bool tActivatedByDesktop = false;  // SetActiveWindow runs for InjectActivation
}  // namespace

HWND SetActiveWindow(HWND hwnd) {
  HWND top = GetAncestorRoot(hwnd);
  if (!top) return nullptr;
  return OnOwner(top, HWND{nullptr}, [&](const std::shared_ptr<Window>& w) -> HWND {
    // A minimised window the program brings up is restored first (which
    // activates it).
    if (!tActivatedByDesktop && IsIconic(top) && IsWindowVisible(top)) {
      const HWND before = GetActiveWindow();
      ShowWindow(top, SW_RESTORE);
      return before;
    }
    ThreadId me = GetCurrentThreadId();
    // Where the desktop decides which window is in front, the program only
    // asks: the window is the foreground window once the desktop says so
    // (InjectActivation), and until then a flash of it still shows.
    const bool takesEffect = tActivatedByDesktop || !GetBackend().DesktopDecidesActivation();
    HWND old;
    bool appWasInactive;
    {
      std::lock_guard<std::mutex> lock(Reg().m);
      old = Reg().active[me];
      appWasInactive = Reg().foreground == nullptr;
      Reg().active[me] = top;
      if (takesEffect) Reg().foreground = top;
      bool topmost;
      {
        std::lock_guard<std::mutex> l(w->m);
        topmost = w->exStyle & WS_EX_TOPMOST;
      }
      PlaceInZOrder(top, topmost, HWND_TOP);
    }
    GetBackend().WindowRaised(top);
    FlashEndsOnActivation(top);
    RaiseOwnedWindows(top);
    // The desktop's own activation needs no request back to it.
    if (!tActivatedByDesktop && (old != top || appWasInactive)) GetBackend().WindowActivated(top);
    if (appWasInactive && takesEffect) NotifyAppActivation(true);
    if (old == top) return old;
    if (auto ow = Lookup(old)) {
      if (ow->thread == me)
        CallProc(ow, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(top), true);
      else
        PostMessage(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(top));
    }
    CallProc(w, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old), true);
    return old;
  });
}

HWND GetActiveWindow() {
  // The thread's id first: a thread's first call registers its queue under
  // the registry's lock.
  const ThreadId me = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(Reg().m);
  auto it = Reg().active.find(me);
  return it == Reg().active.end() ? nullptr : it->second;
}

BOOL SetForegroundWindow(HWND hwnd) {
  HWND top = GetAncestorRoot(hwnd);
  if (!top) return 0;
  SetActiveWindow(top);
  return 1;
}

HWND GetForegroundWindow() {
  std::lock_guard<std::mutex> lock(Reg().m);
  return Reg().foreground;
}

namespace {
HWND SetFocusOnThread(HWND hwnd) {
  ThreadId me = GetCurrentThreadId();
  HWND old;
  {
    std::lock_guard<std::mutex> lock(Reg().m);
    old = Reg().focus[me];
    if (old == hwnd) return old;
    Reg().focus[me] = hwnd;
  }
  if (auto ow = Lookup(old)) CallProc(ow, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0, true);
  if (auto nw = Lookup(hwnd)) CallProc(nw, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0, true);
  return old;
}
}  // namespace

HWND SetFocus(HWND hwnd) {
  if (!hwnd) return SetFocusOnThread(nullptr);
  return OnOwner(hwnd, HWND{nullptr}, [&](const std::shared_ptr<Window>& w) -> HWND {
    NoteStateChange(*w);
    if (!IsWindowEnabled(hwnd)) return nullptr;
    HWND top = GetAncestorRoot(hwnd);
    if (GetActiveWindow() != top) {
      const bool takesEffect = !GetBackend().DesktopDecidesActivation();
      const ThreadId me = GetCurrentThreadId();
      std::lock_guard<std::mutex> lock(Reg().m);
      Reg().active[me] = top;
      if (takesEffect) Reg().foreground = top;
    }
    return SetFocusOnThread(hwnd);
  });
}

HWND GetFocus() {
  const ThreadId me = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(Reg().m);
  auto it = Reg().focus.find(me);
  return it == Reg().focus.end() ? nullptr : it->second;
}

HWND SetCapture(HWND hwnd) {
  HWND old;
  {
    std::lock_guard<std::mutex> lock(Reg().m);
    old = Reg().capture;
    Reg().capture = hwnd;
  }
  if (old != hwnd) {
    GetBackend().PointerCaptured(hwnd ? GetAncestorRoot(hwnd) : nullptr);
    if (old) NotifyCaptureLost(old, hwnd);
  }
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard<std::mutex> lock(Reg().m);
    old = Reg().capture;
    Reg().capture = nullptr;
  }
  if (old) {
    GetBackend().PointerCaptured(nullptr);
    NotifyCaptureLost(old, nullptr);
  }
  return 1;
}

void detail::NotifyCaptureLost(HWND loser, HWND taker) {
  // At once on the loser's thread (it may be in a loop that must end now);
  // posted to another thread, which must not hold this one up.
  auto w = Lookup(loser);
  if (!w) return;
  if (w->thread == GetCurrentThreadId())
    CallProc(w, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(taker), true);
  else
    PostMessage(loser, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(taker));
}

void detail::NotifyAppActivation(bool active) {
  ThreadId me = GetCurrentThreadId();
  for (HWND h : GetTopLevelWindows()) {
    auto w = Lookup(h);
    if (!w) continue;
    if (w->thread == me)
      CallProc(w, WM_ACTIVATEAPP, active ? 1 : 0, 0, true);
    else
      PostMessage(h, WM_ACTIVATEAPP, active ? 1 : 0, 0);
  }
}

void InjectWindowMoved(HWND top, RECT screen) {
  PostToOwnerThread(top, [top, screen] {
    RECT now;
    if (!GetWindowRect(top, &now) || now == screen) return;
    SetWindowPos(top, nullptr, screen.left, screen.top, screen.Width(), screen.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  });
}

namespace {

// Whether the top-level window `popup` belongs to `owner`, directly or
// through its owner's own owners.
bool OwnedBy(HWND popup, HWND owner) {
  HWND h = popup;
  for (int depth = 0; depth < 16 && h; ++depth) {
    HWND o = GetWindowOwner(h);
    if (!o) return false;
    h = GetAncestorRoot(o);
    if (h == owner) return true;
  }
  return false;
}

}  // namespace

void InjectActivation(HWND top) {
  top = top ? GetAncestorRoot(top) : nullptr;
  if (top) {
    PostToOwnerThread(top, [top] {
      const HWND fg = GetForegroundWindow();
      if (fg == top || !IsWindowVisible(top)) return;
      // Where the desktop decides, the program may have activated one of
      // the window's popups since it asked for the window: the desktop is
      // asked for the popup in turn, and the window stays behind it.
      const HWND active = GetActiveWindow();
      if (GetBackend().DesktopDecidesActivation() && active && active != top &&
          IsWindowVisible(active) && OwnedBy(active, top)) {
        SetActiveWindow(active);
        return;
      }
      // The desktop tells of an activation it saw: often the echo of one
      // the program asked for itself (SetActiveWindow sends it to the
      // desktop), arriving after one of the window's own popups, a dialog
      // say, came up and took the activation. The popup stays in front:
      // raising its owner over it would hide it, and clicks at the dialog
      // would reach the owner.
      if (fg && IsWindowVisible(fg) && OwnedBy(fg, top)) return;
      tActivatedByDesktop = true;
      SetActiveWindow(top);
      tActivatedByDesktop = false;
    });
    return;
  }
  // Another program's window is active now: the foreground window's thread
  // loses activation and focus.
  HWND fg = GetForegroundWindow();
  if (!fg) return;
  PostToOwnerThread(fg, [fg] {
    const ThreadId me = GetCurrentThreadId();
    {
      std::lock_guard<std::mutex> lock(Reg().m);
      if (Reg().foreground != fg) return;
      Reg().foreground = nullptr;
      Reg().active[me] = nullptr;
    }
    // The window is told while the focus is still where it was, so that it
    // can note it and give it back when it is activated again; the focus
    // goes after, as the system orders it.
    if (auto w = Lookup(fg)) CallProc(w, WM_ACTIVATE, WA_INACTIVE, 0, true);
    NotifyAppActivation(false);
    HWND focus = nullptr;
    {
      std::lock_guard<std::mutex> lock(Reg().m);
      if (Reg().active[me] == nullptr) focus = std::exchange(Reg().focus[me], nullptr);
    }
    if (auto fw = Lookup(focus)) CallProc(fw, WM_KILLFOCUS, 0, 0, true);
  });
}

HWND GetCapture() {
  const ThreadId me = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(Reg().m);
  HWND c = Reg().capture;
  auto it = Reg().windows.find(IdOf(c));
  if (it == Reg().windows.end() || it->second->thread != me) return nullptr;
  return c;
}

namespace detail {

void DestroyThreadWindows(ThreadId tid) {
  std::vector<HWND> tops;
  {
    std::lock_guard<std::mutex> lock(Reg().m);
    for (auto& [id, w] : Reg().windows) {
      if (w->thread != tid) continue;
      std::lock_guard<std::mutex> l(w->m);
      if (!w->parent) tops.push_back(w->hwnd);
    }
  }
  for (HWND h : tops)
    if (auto w = Lookup(h)) DestroyOnOwner(w);
  // Children whose parent lives on another thread.
  std::vector<HWND> rest;
  {
    std::lock_guard<std::mutex> lock(Reg().m);
    for (auto& [id, w] : Reg().windows)
      if (w->thread == tid) rest.push_back(w->hwnd);
  }
  for (HWND h : rest)
    if (auto w = Lookup(h)) DestroyOnOwner(w);
}

}  // namespace detail
}  // namespace ui
