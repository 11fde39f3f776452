// Invalid areas, WM_PAINT, device contexts on window surfaces, and showing
// painted surfaces through the backend.
#include <algorithm>
#include <cstring>
#include <utility>

#include "Internal.h"
#include "ui/Display.h"

namespace ui {
using namespace detail;

namespace {

// A DC that keeps its window's surface alive while it is in use.
class WindowDC : public gdi::DC {
 public:
  // The base DC takes surface.get() before the pointer is moved into surface_, because bases are
  // initialised before members whatever the list says. The clip is copied into reach_, so the
  // damage can still be asked for when the DC is given back.
  WindowDC(std::shared_ptr<gdi::Bitmap> surface, POINT origin, const gdi::Region& clip, HWND hwnd)
      : gdi::DC(surface.get(), origin, clip),
        surface_(std::move(surface)),
        hwnd_(hwnd),
        reach_(clip) {}
  HWND Window() const { return hwnd_; }
  // What drawing through this DC may have changed (surface coordinates).
  const gdi::Region& Reach() const { return reach_; }

 private:
  std::shared_ptr<gdi::Bitmap> surface_;
  HWND hwnd_;
  gdi::Region reach_;
};

// The damage a DC of hwnd may have caused, and its top-level window.
gdi::Region ReachOf(HDC dc, HWND hwnd, HWND* top) {
  // Called for its top output; the origin it returns is dropped. If the walk up the parents breaks
  // off, *top keeps what the caller put there, which is why callers start it at nullptr.
  ClientOriginInTop(hwnd, top);
  if (auto* wdc = dynamic_cast<WindowDC*>(dc)) return wdc->Reach();
  return gdi::Region(RECT{0, 0, 1 << 15, 1 << 15});  // unknown: everything
}

// The shared pointers keep the windows of the chain alive while it is used, but not their state:
// rect, style and surface still have to be read under each window's own mutex.
struct Chain {
  std::shared_ptr<Window> top;
  std::vector<std::shared_ptr<Window>> path;  // top ... window
};

// Walks from the window up to its root, then reverses the list, so path.front() is the top-level
// window and path.back() is hwnd itself. It fails if a handle on the way no longer resolves. One
// window is locked at a time, so no lock order between parent and child arises.
bool ChainOf(HWND hwnd, Chain& out) {
  std::vector<std::shared_ptr<Window>> rev;
  for (HWND h = hwnd; h;) {
    auto w = Lookup(h);
    if (!w) return false;
    rev.push_back(w);
    std::lock_guard<std::mutex> lock(w->m);
    h = w->parent;
  }
  out.path.assign(rev.rbegin(), rev.rend());
  out.top = out.path.front();
  return true;
}

// The area a window may draw on, in surface coordinates: its client area
// cut by every ancestor's, without its visible children when it clips them.
// A hidden child, or one under a hidden ancestor, may draw nothing: its
// parent's pixels stay as they are.
gdi::Region DrawableArea(const Chain& c, POINT* origin) {
  // The top-level window adds no offset, since the surface starts at its client origin. A child
  // with rect (10,20)-(110,120) directly under it moves o to (10,20), and the area becomes its
  // client rectangle cut by the top's. A grandchild at (5,5) would then start at (15,25).
  POINT o{0, 0};
  gdi::Region area;
  bool first = true;
  bool hidden = false;
  for (size_t i = 0; i < c.path.size(); ++i) {
    const auto& w = c.path[i];
    std::lock_guard<std::mutex> lock(w->m);
    if (i > 0) {
      o.x += w->rect.left;
      o.y += w->rect.top;
      if (!(w->style & WS_VISIBLE)) hidden = true;
    }
    RECT client{o.x, o.y, o.x + w->rect.Width(), o.y + w->rect.Height()};
    if (first) {
      area = gdi::Region(client);
      first = false;
    } else {
      area.Intersect(gdi::Region(client));
    }
  }
  const auto& w = c.path.back();
  std::vector<HWND> children;
  bool clipChildren;
  {
    std::lock_guard<std::mutex> lock(w->m);
    children = w->children;
    clipChildren = w->style & WS_CLIPCHILDREN;
  }
  if (clipChildren) {
    for (HWND ch : children) {
      auto cw = Lookup(ch);
      if (!cw) continue;
      std::lock_guard<std::mutex> lock(cw->m);
      if (!(cw->style & WS_VISIBLE)) continue;
      RECT r = cw->rect;
      // Child rects are relative to this window's client area, so o brings them to surface
      // coordinates before they are cut out.
      r.Offset(o.x, o.y);
      area.Subtract(gdi::Region(r));
    }
  }
  if (origin) *origin = o;
  // Clearing comes last, so a hidden window still reports a correct origin and gets an empty area
  // to draw on.
  if (hidden) area.Clear();
  return area;
}

// The region is in w's client coordinates and is translated again at each level down. The child
// list is copied under the lock, then the lock is dropped: MarkPaintPending takes the same
// non-recursive mutex, and the recursion locks further windows.
void InvalidateTree(const std::shared_ptr<Window>& w, const gdi::Region& region, bool erase,
                    bool allChildren) {
  std::vector<HWND> children;
  bool descend;
  {
    std::lock_guard<std::mutex> lock(w->m);
    if (w->destroyed) return;
    InvalidateLocked(*w, region, erase);
    children = w->children;
    // A parent with WS_CLIPCHILDREN does not draw over its children, so their pixels stay good and
    // they are left alone unless the caller asks for them too.
    descend = allChildren || !(w->style & WS_CLIPCHILDREN);
  }
  MarkPaintPending(w);
  if (!descend) return;
  for (HWND ch : children) {
    auto cw = Lookup(ch);
    if (!cw) continue;
    RECT r;
    {
      std::lock_guard<std::mutex> lock(cw->m);
      if (!(cw->style & WS_VISIBLE)) continue;
      r = cw->rect;
    }
    // With region (0,0)-(50,50) and a child at (40,30)-(140,130), the overlap is (40,30)-(50,50),
    // which becomes (0,0)-(10,20) in the child's own coordinates.
    gdi::Region part = region;
    part.Intersect(gdi::Region(r));
    if (part.IsEmpty()) continue;
    part.Offset(-r.left, -r.top);
    // A parent that does not clip its children paints over them and over
    // everything inside them there: their own children too, even where the
    // child clips them, so the whole subtree is painted again.
    InvalidateTree(cw, part, erase, true);
  }
}

}  // namespace

namespace detail {

// Expects w->rect to hold the new position already, with oldRect the previous one, both in the
// parent's client coordinates. Pixels that are still good are moved on the surface and the rest of
// the child is invalidated. A top-level window has a path of one entry and returns at once.
void MoveChildPicture(const std::shared_ptr<Window>& w, const RECT& oldRect, bool copyBits) {
  Chain c;
  if (!ChainOf(w->hwnd, c) || c.path.size() < 2) return;
  // The parent's client origin on the surface, and what the ancestors'
  // client areas leave of it.
  POINT po{0, 0};
  gdi::Region clip;
  for (size_t i = 0; i + 1 < c.path.size(); ++i) {
    const auto& a = c.path[i];
    std::lock_guard<std::mutex> lock(a->m);
    if (i > 0) po = POINT{po.x + a->rect.left, po.y + a->rect.top};
    gdi::Region client(RECT{po.x, po.y, po.x + a->rect.Width(), po.y + a->rect.Height()});
    if (i == 0)
      clip = client;
    else
      clip.Intersect(client);
  }
  RECT newRect;
  gdi::Region pending;
  {
    std::lock_guard<std::mutex> lock(w->m);
    newRect = w->rect;
    pending = w->invalid;
  }
  const RECT whole{0, 0, newRect.Width(), newRect.Height()};
  gdi::Region copied;
  std::shared_ptr<gdi::Bitmap> surface;
  {
    std::lock_guard<std::mutex> lock(c.top->m);
    // A window shown from UpdateLayeredWindow's bitmap keeps that picture.
    if (c.top->perPixelAlpha) return;
    surface = c.top->surface;
  }
  // A change of size rules out copying, as does a missing surface. copied then stays empty and the
  // whole child is painted again below.
  if (copyBits && surface && oldRect.Width() == newRect.Width() &&
      oldRect.Height() == newRect.Height()) {
    // What was shown of the child at its old place and is not waiting to be
    // painted, less what siblings above it cover (their pixels, not its).
    RECT oldS = oldRect, newS = newRect;
    oldS.Offset(po.x, po.y);
    newS.Offset(po.x, po.y);
    gdi::Region above;
    {
      std::vector<HWND> siblings;
      {
        std::lock_guard<std::mutex> lock(c.path[c.path.size() - 2]->m);
        siblings = c.path[c.path.size() - 2]->children;
      }
      for (HWND s : siblings) {
        // The list runs from the topmost sibling down, so those met before w lie above it and the
        // rest cannot cover it.
        if (s == w->hwnd) break;
        auto sw = Lookup(s);
        if (!sw) continue;
        std::lock_guard<std::mutex> lock(sw->m);
        if (!(sw->style & WS_VISIBLE)) continue;
        RECT r = sw->rect;
        r.Offset(po.x, po.y);
        above.Union(gdi::Region(r));
      }
    }
    gdi::Region valid(oldS);
    valid.Intersect(clip);
    // The invalid area is in the child's client coordinates; shifting it by the old position lines
    // it up with the pixels it refers to, which are stale and must not be carried along.
    pending.Offset(oldS.left, oldS.top);
    valid.Subtract(pending);
    valid.Subtract(above);
    const int dx = newS.left - oldS.left, dy = newS.top - oldS.top;
    copied = valid;
    // Valid source pixels become destination pixels: a move from x 10 to x 30 gives dx = 20. The
    // siblings above are subtracted a second time here, now to keep their pixels at the new place
    // from being overwritten. The cut to the surface bounds matters because the memcpy below
    // checks nothing.
    copied.Offset(dx, dy);
    copied.Intersect(gdi::Region(newS));
    copied.Intersect(clip);
    copied.Subtract(above);
    copied.Intersect(gdi::Region(RECT{0, 0, surface->Width(), surface->Height()}));
    if (!copied.IsEmpty()) {
      // From a copy: the old and the new place may overlap.
      const RECT b = copied.Bounds();
      RECT from = b;
      from.Offset(-dx, -dy);
      const gdi::Bitmap source = surface->CloneRect(from);
      uint8_t* data = surface->Data();
      const int stride = surface->Stride();
      // Pixel (0,0) of source is the one that lands on the top left corner of b, hence the
      // subtraction of b. With b starting at (30,10), a rectangle starting at (35,12) reads from
      // (5,2). Pixels take 4 bytes.
      for (const RECT& r : copied.Rects()) {
        const size_t bytes = static_cast<size_t>(r.Width()) * 4;
        for (int y = r.top; y < r.bottom; ++y)
          std::memcpy(data + static_cast<size_t>(y) * stride + static_cast<size_t>(r.left) * 4,
                      source.Data() + static_cast<size_t>(y - b.top) * source.Stride() +
                          static_cast<size_t>(r.left - b.left) * 4,
                      bytes);
      }
      surface->MarkDirty();
      // Present locks the top-level window's mutex, so none may be held here. Afterwards copied
      // goes back to the child's client coordinates to be compared with whole.
      Present(c.top, copied);
      copied.Offset(-newS.left, -newS.top);
    }
  }
  // Whatever was not carried along is painted again, children included.
  gdi::Region fresh(whole);
  fresh.Subtract(copied);
  if (!fresh.IsEmpty()) InvalidateTree(w, fresh, true, true);
}

// The caller must hold w.m. The region is in client coordinates, and a part outside the client
// area is dropped. A request to erase sticks: a later call without erase does not take it back,
// while one that clips to nothing changes neither field.
void InvalidateLocked(Window& w, const gdi::Region& region, bool erase) {
  // What UpdateLayeredWindow gave is kept as it is, never painted over.
  if (w.perPixelAlpha) return;
  gdi::Region clipped = region;
  clipped.Intersect(gdi::Region(RECT{0, 0, w.rect.Width(), w.rect.Height()}));
  if (clipped.IsEmpty()) return;
  w.invalid.Union(clipped);
  if (erase) w.erase = true;
}

// Must be called without w->m held, since it locks it.
void MarkPaintPending(const std::shared_ptr<Window>& w) {
  {
    std::lock_guard<std::mutex> lock(w->m);
    if (w->invalid.IsEmpty()) return;
  }
  // A window that is hidden, or under a hidden ancestor, keeps its invalid
  // area until it is shown, which marks it again.
  if (!IsWindowVisible(w->hwnd)) return;
  auto q = w->queue.lock();
  if (!q) return;
  {
    std::lock_guard<std::mutex> lock(q->m);
    // A window already in the set has woken its thread before, so repeated invalidations cost no
    // further wakeups until BeginPaint or ValidateRect takes the id out.
    if (!q->paintPending.insert(w->id).second) return;
    ++q->wakeups;
  }
  q->cv.notify_all();
}

// Adds the position of every ancestor, the top-level window included, where ClientOriginInTop
// leaves the top out. For a top at (100,50) and a child at (10,20) the corner here is (110,70),
// while ClientOriginInTop gives (10,20).
RECT ScreenRectOf(const Window& w) {
  RECT r;
  HWND parent;
  {
    std::lock_guard<std::mutex> lock(w.m);
    r = w.rect;
    parent = w.parent;
  }
  while (parent) {
    auto p = Lookup(parent);
    if (!p) break;
    std::lock_guard<std::mutex> lock(p->m);
    r.Offset(p->rect.left, p->rect.top);
    parent = p->parent;
  }
  return r;
}

POINT ClientOriginInTop(HWND hwnd, HWND* top) {
  POINT o{0, 0};
  for (HWND h = hwnd; h;) {
    auto w = Lookup(h);
    if (!w) break;
    std::lock_guard<std::mutex> lock(w->m);
    // *top is written only when a window without a parent is reached, so it also tells the caller
    // whether the walk got through.
    if (!w->parent) {
      if (top) *top = h;
      break;
    }
    o.x += w->rect.left;
    o.y += w->rect.top;
    h = w->parent;
  }
  return o;
}

// Sizes are raised to at least 1, so an empty window still has a surface. The old picture is kept
// from the top left corner. A WindowDC opened earlier holds its own reference and goes on drawing
// to the old bitmap, not to the new one.
void ResizeSurface(Window& w) {
  auto fresh =
      std::make_shared<gdi::Bitmap>(std::max(1, w.rect.Width()), std::max(1, w.rect.Height()));
  if (w.surface) {
    gdi::DC dc(fresh.get());
    gdi::DC src(w.surface.get());
    dc.BitBlt(0, 0, w.surface->Width(), w.surface->Height(), src, 0, 0, gdi::SRCCOPY);
  }
  w.surface = fresh;
}

namespace {

// Copies rows of area from one bitmap to another of the same size.
void CopyRows(const gdi::Bitmap& from, gdi::Bitmap& to, const gdi::Region& area) {
  // Data() flushes pending drawing: once, not per row.
  uint8_t* dst = to.Data();
  const uint8_t* src = from.Data();
  const size_t dstStride = static_cast<size_t>(to.Stride());
  const size_t srcStride = static_cast<size_t>(from.Stride());
  // The area must already lie inside both bitmaps, because rows are copied without a bounds check.
  // Present cuts it to the surface size first.
  for (const RECT& r : area.Rects()) {
    const size_t bytes = static_cast<size_t>(r.Width()) * 4;
    const size_t left = static_cast<size_t>(r.left) * 4;
    for (int y = r.top; y < r.bottom; ++y)
      std::memcpy(dst + static_cast<size_t>(y) * dstStride + left,
                  src + static_cast<size_t>(y) * srcStride + left, bytes);
  }
  to.MarkDirty();
}

// The backend may supply the bitmap; if it gives none, or a null one, an ordinary bitmap of the
// same size takes its place.
std::shared_ptr<gdi::Bitmap> NewSnapshot(HWND top, SIZE size) {
  if (auto b = GetBackend().NewSnapshot(top, size); b && !b->IsNull()) return b;
  return std::make_shared<gdi::Bitmap>(size.cx, size.cy);
}

}  // namespace

// Copies the surface into a snapshot under the lock and hands that to the backend after the lock
// is released. Must be called without top->m held. The backend thus gets a picture that later
// drawing on the surface does not touch.
void Present(const std::shared_ptr<Window>& top, const gdi::Region& damage) {
  std::shared_ptr<const gdi::Bitmap> shown;
  gdi::Region area = damage;
  std::shared_ptr<gdi::Bitmap> fresh;  // a new snapshot, made without the lock held
  for (;;) {
    std::unique_lock<std::mutex> lock(top->m);
    if (!top->surface || top->destroyed) return;
    const gdi::Bitmap& s = *top->surface;
    const SIZE size{s.Width(), s.Height()};
    auto& p = top->presented;
    // A use count of 1 means the window holds the sole reference, so writing in place disturbs no
    // reader. If someone still holds the snapshot, it is left as it is and a new one replaces it.
    if (p && p.use_count() == 1 && p->Width() == size.cx && p->Height() == size.cy) {
      // Nobody else looks at the snapshot: bring the damaged rows up to date.
      area.Intersect(gdi::Region(RECT{0, 0, size.cx, size.cy}));
      if (area.IsEmpty()) return;
      CopyRows(s, *p, area);
    } else {
      if (!fresh || fresh->Width() != size.cx || fresh->Height() != size.cy) {
        // Everything is tested again after the lock is retaken, since the surface may have changed
        // meanwhile. If it went from 800x600 to 1024x768, the 800x600 snapshot no longer fits and
        // another is made on the next pass.
        lock.unlock();
        fresh = NewSnapshot(top->hwnd, size);
        continue;
      }
      // A new snapshot holds nothing of the old picture, so the whole of it is filled and
      // reported, however small the damage was.
      area = gdi::Region(RECT{0, 0, size.cx, size.cy});
      CopyRows(s, *fresh, area);
      p = std::move(fresh);
    }
    shown = p;
    break;
  }
  GetBackend().Present(top->hwnd, shown, area);
}

void PresentDirty(ThreadQueue& q) {
  std::map<uintptr_t, gdi::Region> dirty;
  // Swapped out first, so damage noted while presenting goes into the emptied map and waits for
  // the next call instead of changing the map being walked.
  dirty.swap(q.dirtyTops);
  for (const auto& [id, damage] : dirty)
    if (auto w = Lookup(HandleOf(id))) Present(w, damage);
}

// Damage from several paints of one top-level window is joined here, so PresentDirty shows them in
// a single step.
void NoteDamage(ThreadQueue& q, HWND top, const gdi::Region& damage) {
  q.dirtyTops[IdOf(top)].Union(damage);
}

SIZE PresentedSize(HWND top) {
  auto w = Lookup(top);
  if (!w) return SIZE{0, 0};
  std::lock_guard<std::mutex> lock(w->m);
  return w->presented ? SIZE{w->presented->Width(), w->presented->Height()} : SIZE{0, 0};
}

// The pointer outlives the lock. It is good only while the window keeps this snapshot, and a later
// Present may rewrite its pixels in place. *size is set on success alone.
const uint8_t* PresentedPixels(HWND top, SIZE* size) {
  auto w = Lookup(top);
  if (!w) return nullptr;
  std::lock_guard<std::mutex> lock(w->m);
  if (!w->presented) return nullptr;
  *size = SIZE{w->presented->Width(), w->presented->Height()};
  return std::as_const(*w->presented).Data();
}

// dst stands for the top left corner of rect, even where rect reaches outside the snapshot; the
// outside part of dst is left untouched. With rect.left = -5, copying starts 20 bytes into the
// row. A snapshot of another size than expected gives false, while a rect that misses it entirely
// gives true with nothing written.
bool ReadPresented(HWND top, const RECT& rect, SIZE expected, uint8_t* dst, int dstStride,
                   bool opaque) {
  auto w = Lookup(top);
  if (!w) return false;
  std::lock_guard<std::mutex> lock(w->m);
  const auto& p = w->presented;
  if (!p || p->Width() != expected.cx || p->Height() != expected.cy) return false;
  RECT r = IntersectRects(rect, RECT{0, 0, p->Width(), p->Height()});
  if (r.IsEmpty()) return true;
  const bool setAlpha = opaque && !w->perPixelAlpha;
  const uint8_t* from = std::as_const(*p).Data();
  const size_t fromStride = static_cast<size_t>(p->Stride());
  for (int y = r.top; y < r.bottom; ++y) {
    uint8_t* row = dst + static_cast<size_t>(y - rect.top) * dstStride + (r.left - rect.left) * 4;
    std::memcpy(row, from + static_cast<size_t>(y) * fromStride + static_cast<size_t>(r.left) * 4,
                static_cast<size_t>(r.Width()) * 4);
    if (setAlpha)
      for (int x = 0; x < r.Width(); ++x) row[x * 4 + 3] = 0xFF;  // native-endian ARGB
  }
  return true;
}

}  // namespace detail

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  auto w = Lookup(hwnd);
  if (!w) return 0;
  RECT area;
  {
    std::lock_guard<std::mutex> lock(w->m);
    area = rect ? *rect : RECT{0, 0, w->rect.Width(), w->rect.Height()};
  }
  // Passing false leaves the children alone if this window clips them.
  InvalidateTree(w, gdi::Region(area), erase, false);
  return 1;
}

BOOL InvalidateRgn(HWND hwnd, const gdi::Region* region, BOOL erase) {
  if (!region) return InvalidateRect(hwnd, nullptr, erase);
  auto w = Lookup(hwnd);
  if (!w) return 0;
  InvalidateTree(w, *region, erase, false);
  return 1;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  auto w = Lookup(hwnd);
  if (!w) return 0;
  bool empty;
  {
    std::lock_guard<std::mutex> lock(w->m);
    if (rect)
      w->invalid.Subtract(gdi::Region(*rect));
    else
      w->invalid.Clear();
    empty = w->invalid.IsEmpty();
    // The erase request goes only with the last of the invalid area. The id then leaves
    // paintPending too, so the thread is not asked to paint a window with nothing to paint.
    if (empty) w->erase = false;
  }
  if (empty)
    if (auto q = w->queue.lock()) {
      std::lock_guard<std::mutex> lock(q->m);
      q->paintPending.erase(w->id);
    }
  return 1;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
  auto w = Lookup(hwnd);
  if (!w) return 0;
  std::lock_guard<std::mutex> lock(w->m);
  if (rect) *rect = w->invalid.Bounds();
  return w->invalid.IsEmpty() ? 0 : 1;
}

namespace {

// The outermost ancestor of hwnd still waiting for its paint, if any.
HWND OutermostPendingAncestor(HWND hwnd) {
  // Overwritten at each pending ancestor on the way up, so the last one found is the outermost.
  // The window itself is not tested. The depth limit ends the walk after 64 steps.
  HWND found = nullptr;
  auto w = Lookup(hwnd);
  for (int depth = 0; w && depth < 64; ++depth) {
    HWND parent;
    {
      std::lock_guard<std::mutex> lock(w->m);
      parent = w->parent;
    }
    if (!parent) break;
    w = Lookup(parent);
    if (!w) break;
    std::lock_guard<std::mutex> lock(w->m);
    if (!w->invalid.IsEmpty()) found = parent;
  }
  return found;
}

// Set while an ancestor is being updated on this thread. If that ancestor's WM_PAINT handler left
// its area invalid, its children would otherwise find it pending again and start it over without
// end.
thread_local bool tUpdatingAncestor = false;

}  // namespace

BOOL UpdateWindow(HWND hwnd) {
  return RunOnOwnerThread(hwnd,
                          [&] {
                            auto w = Lookup(hwnd);
                            if (!w) return;
                            // An ancestor still to paint would paint over
                            // this window afterwards: it and what it holds
                            // are brought up to date first, in order.
                            if (!tUpdatingAncestor) {
                              if (HWND up = OutermostPendingAncestor(hwnd);
                                  up && IsWindowVisible(up)) {
                                tUpdatingAncestor = true;
                                UpdateWindow(up);
                                tUpdatingAncestor = false;
                              }
                            }
                            // Read after the ancestor's update, which goes down through the
                            // children and may have painted this window already; it is then not
                            // painted twice.
                            bool pending;
                            {
                              std::lock_guard<std::mutex> lock(w->m);
                              pending = !w->invalid.IsEmpty();
                            }
                            pending = pending && IsWindowVisible(hwnd);
                            if (pending) CallProc(w, WM_PAINT, 0, 0, true);
                            for (HWND c : GetChildren(hwnd)) UpdateWindow(c);
                            // Nested calls for children skip this, so a tree is shown once, when
                            // its top-level window is done. A call on a child leaves its damage
                            // noted in dirtyTops.
                            if (!GetParent(hwnd) || !(GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD))
                              PresentDirty(*CurrentQueue());
                          })
             ? 1
             : 0;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, const gdi::Region* region, UINT flags) {
  auto w = Lookup(hwnd);
  if (!w) return 0;
  if (flags & RDW_INVALIDATE) {
    gdi::Region area;
    // A region takes precedence over rect; with neither, the whole client area is used.
    if (region) {
      area = *region;
    } else {
      std::lock_guard<std::mutex> lock(w->m);
      area = gdi::Region(rect ? *rect : RECT{0, 0, w->rect.Width(), w->rect.Height()});
    }
    InvalidateTree(w, area, flags & RDW_ERASE, flags & RDW_ALLCHILDREN);
  }
  if (flags & RDW_UPDATENOW) UpdateWindow(hwnd);
  return 1;
}

// Returns a DC the caller owns until EndPaint deletes it, and works only on the window's own
// thread.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  auto w = Lookup(hwnd);
  if (!w || !ps || w->thread != GetCurrentThreadId()) return nullptr;
  CaretBeforePaint(hwnd);
  Chain chain;
  if (!ChainOf(hwnd, chain)) return nullptr;
  gdi::Region invalid;
  bool erase;
  {
    std::lock_guard<std::mutex> lock(w->m);
    invalid = w->invalid;
    erase = w->erase;
    // Cleared before any drawing, so that an invalidation made during WM_ERASEBKGND or the
    // painting itself is kept for the next WM_PAINT. Taking the id out of paintPending lets
    // MarkPaintPending queue the window again.
    w->invalid.Clear();
    w->erase = false;
  }
  if (auto q = w->queue.lock()) {
    std::lock_guard<std::mutex> lock(q->m);
    q->paintPending.erase(w->id);
  }
  POINT origin;
  gdi::Region clip = DrawableArea(chain, &origin);
  gdi::Region inv = invalid;
  inv.Offset(origin.x, origin.y);
  clip.Intersect(inv);
  std::shared_ptr<gdi::Bitmap> surface;
  {
    std::lock_guard<std::mutex> lock(chain.top->m);
    surface = chain.top->surface;
  }
  if (!surface) return nullptr;
  auto* dc = new WindowDC(surface, origin, clip, hwnd);
  ps->hdc = dc;
  // In client coordinates and taken from the invalid area before clipping, so it may be larger
  // than what the DC lets through.
  ps->rcPaint = invalid.Bounds();
  ps->fErase = erase ? 1 : 0;
  // fErase stays 1 only if erasing was asked for and the handler returned 0, which leaves the
  // background to the painter.
  if (erase && CallProc(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0, true)) ps->fErase = 0;
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps || !ps->hdc) return 0;
  HWND top = nullptr;
  // Has to come before the delete, since the reach is stored in the DC. The damage is only noted
  // here and shown by a later PresentDirty, whereas ReleaseDC presents at once.
  gdi::Region reach = ReachOf(ps->hdc, hwnd, &top);
  delete ps->hdc;
  CaretAfterPaint(hwnd);
  if (top) NoteDamage(*CurrentQueue(), top, reach);
  return 1;
}

HDC GetDC(HWND hwnd) {
  auto w = Lookup(hwnd);
  if (!w || w->thread != GetCurrentThreadId()) return nullptr;
  Chain chain;
  if (!ChainOf(hwnd, chain)) return nullptr;
  POINT origin;
  // Unlike BeginPaint, the clip is the whole drawable area, and the invalid area is left as it
  // was.
  gdi::Region clip = DrawableArea(chain, &origin);
  std::shared_ptr<gdi::Bitmap> surface;
  {
    std::lock_guard<std::mutex> lock(chain.top->m);
    surface = chain.top->surface;
  }
  if (!surface) return nullptr;
  return new WindowDC(surface, origin, clip, hwnd);
}

int ReleaseDC(HWND hwnd, HDC dc) {
  if (!dc) return 0;
  HWND top = nullptr;
  gdi::Region reach = ReachOf(dc, hwnd, &top);
  delete dc;
  if (auto w = Lookup(top)) Present(w, reach);
  return 1;
}

int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip,
                   gdi::Region* update, RECT* updateRect, UINT flags) {
  auto w = Lookup(hwnd);
  if (!w) return 0;
  int kind = 0;
  RunOnOwnerThread(hwnd, [&] {
    RECT client;
    GetClientRect(hwnd, &client);
    RECT s = scroll ? *scroll : client;
    HDC dc = GetDC(hwnd);
    if (!dc) return;
    gdi::Region fresh;
    dc->ScrollDC(dx, dy, &s, clip, &fresh, nullptr);
    HWND top = nullptr;
    gdi::Region reach = ReachOf(dc, hwnd, &top);
    delete dc;
    if (auto t = Lookup(top)) Present(t, reach);
    if (flags & SW_SCROLLCHILDREN) {
      // The children's pixels moved with the parent's, unless the parent
      // clips them out of its drawing: then they paint again.
      const bool clipsChildren = GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CLIPCHILDREN;
      for (HWND c : GetChildren(hwnd)) {
        RECT r;
        {
          auto cw = Lookup(c);
          if (!cw) continue;
          std::lock_guard<std::mutex> lock(cw->m);
          r = cw->rect;
        }
        if (IntersectRects(r, s).IsEmpty()) continue;
        // The children's positions follow the scroll without a redraw, because their pixels were
        // moved along on the shared surface. Children that do not touch the scrolled rectangle
        // stay where they are.
        SetWindowPos(c, nullptr, r.left + dx, r.top + dy, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
        if (clipsChildren) InvalidateRect(c, nullptr, 1);
      }
    }
    // Invalid areas move with the pixels they cover.
    {
      std::lock_guard<std::mutex> lock(w->m);
      if (!w->invalid.IsEmpty()) {
        // With s (0,0)-(100,100) and dy = -10, an invalid strip (0,50)-(100,60) becomes
        // (0,40)-(100,50). What leaves s is dropped, and invalid parts outside s stay. This has to
        // precede the InvalidateRgn below, or the newly exposed strip would be shifted as well.
        gdi::Region moved = w->invalid;
        moved.Intersect(gdi::Region(s));
        w->invalid.Subtract(gdi::Region(s));
        moved.Offset(dx, dy);
        moved.Intersect(gdi::Region(s));
        w->invalid.Union(moved);
      }
    }
    if (flags & SW_INVALIDATE) InvalidateRgn(hwnd, &fresh, (flags & SW_ERASE) ? 1 : 0);
    if (update) *update = fresh;
    if (updateRect) *updateRect = fresh.Bounds();
    kind = fresh.IsEmpty() ? gdi::NULLREGION : fresh.Kind();
  });
  return kind;
}

BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip) {
  // Children move along only when the whole client area is scrolled. The result is 0 when the
  // window is not found or no DC could be had, as kind is then left unset.
  return ScrollWindowEx(hwnd, dx, dy, scroll, clip, nullptr, nullptr,
                        SW_INVALIDATE | SW_ERASE | (scroll ? 0u : UINT(SW_SCROLLCHILDREN))) != 0;
}

BOOL DrawVideoFrame(HWND hwnd, const gdi::Bitmap& frame, const RECT& dst) {
  auto w = Lookup(hwnd);
  if (!w || w->thread != GetCurrentThreadId() || frame.IsNull() || dst.IsEmpty()) return 0;
  Chain chain;
  if (!ChainOf(hwnd, chain)) return 0;
  POINT origin;
  gdi::Region clip = DrawableArea(chain, &origin);
  RECT target = dst;
  target.Offset(origin.x, origin.y);
  clip.Intersect(gdi::Region(target));
  // Nothing visible to draw on, for example in a hidden window, counts as success.
  if (clip.IsEmpty()) return 1;
  std::shared_ptr<gdi::Bitmap> surface;
  {
    std::lock_guard<std::mutex> lock(chain.top->m);
    surface = chain.top->surface;
  }
  if (!surface) return 0;
  {
    // The DC's scope ends before Present reads the surface. The frame is scaled to the full dst
    // and the clip merely masks it, so a partly covered video keeps its proportions.
    gdi::DC dc(surface.get(), origin, clip);
    dc.DrawBitmap(frame, dst.left, dst.top, dst.Width(), dst.Height(), nullptr);
  }
  Present(chain.top, clip);
  return 1;
}

// Copies the picture last presented, so drawing not yet presented is missing from it. The clone is
// made under the lock because Present may update the snapshot in place.
std::optional<gdi::Bitmap> CaptureWindowSurface(HWND topLevel) {
  auto w = Lookup(topLevel);
  if (!w) return std::nullopt;
  std::lock_guard<std::mutex> lock(w->m);
  if (!w->presented) return std::nullopt;
  return w->presented->Clone();
}

}  // namespace ui
