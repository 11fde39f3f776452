// Damaged areas to the X server, through shared memory when offered.
#include "X11Present.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace ui::detail {

namespace {

constexpr size_t kPutHeaderBytes = 64;        // room for a PutImage request's header
constexpr size_t kReadBandBytes = 64 * 1024;  // read from the snapshot per lock

}  // namespace

X11Presenter::X11Presenter(xcb_connection_t* conn, xcb_screen_t* screen, size_t maxRequestBytes)
    : conn_(conn), screen_(screen), maxRequestBytes_(maxRequestBytes) {
  gc_ = xcb_generate_id(conn_);
  xcb_create_gc(conn_, gc_, screen_->root, 0, nullptr);
  // Shared memory needs the extension and a server on this machine; the
  // first attach tells (a remote server refuses it).
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_shm_id);
  if (ext && ext->present && screen_->root_depth >= 24 && !std::getenv("QUORVANE_NO_SHM")) {
    xcb_shm_query_version_reply_t* v =
        xcb_shm_query_version_reply(conn_, xcb_shm_query_version(conn_), nullptr);
    shm_ = v != nullptr;
    free(v);
    completionEvent_ = static_cast<uint8_t>(ext->first_event + XCB_SHM_COMPLETION);
  }
  stats_.sharedMemory = shm_;
  snapshotsInShm_ = shm_;
}

X11Presenter::~X11Presenter() {
  DetachReleasedSnapshots();
  {
    // Snapshots still shown keep their memory; the server lets go of it.
    std::lock_guard<std::mutex> lock(snapshots_->m);
    for (auto& [pixels, snap] : snapshots_->byPixels) {
      if (snap.seg) xcb_shm_detach(conn_, snap.seg);
      snap.seg = 0;
    }
  }
  for (auto& [h, s] : segments_) FreeSegment(s);
  if (gc_) xcb_free_gc(conn_, gc_);
  if (gc32_) xcb_free_gc(conn_, gc32_);
}

std::shared_ptr<gdi::Bitmap> X11Presenter::NewSnapshot(SIZE size) {
  if (!snapshotsInShm_ || size.cx <= 0 || size.cy <= 0) return nullptr;
  const size_t bytes = static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy) * 4;
  const int shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (shmid < 0) return nullptr;
  void* addr = shmat(shmid, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(shmid, IPC_RMID, nullptr);
    return nullptr;
  }
  // Removed at once, so that it cannot outlive the process: the server
  // still attaches it by its id while we hold it, and it goes away once
  // both sides have detached.
  shmctl(shmid, IPC_RMID, nullptr);
  auto* pixels = static_cast<uint8_t*>(addr);
  {
    std::lock_guard<std::mutex> lock(snapshots_->m);
    snapshots_->byPixels[pixels] = Snapshot{shmid, 0, size};
  }
  std::weak_ptr<Snapshots> registry = snapshots_;
  auto release = [registry, pixels] {
    if (auto r = registry.lock()) {
      std::lock_guard<std::mutex> lock(r->m);
      auto it = r->byPixels.find(pixels);
      if (it != r->byPixels.end()) {
        if (it->second.seg) r->released.push_back(it->second.seg);
        r->byPixels.erase(it);
      }
    }
    shmdt(pixels);  // the server keeps its own attachment until it detaches
  };
  auto bitmap = std::make_shared<gdi::Bitmap>(
      gdi::Bitmap::OverMemory(size.cx, size.cy, pixels, std::move(release)));
  if (bitmap->IsNull()) return nullptr;
  return bitmap;
}

xcb_shm_seg_t X11Presenter::SnapshotSegment(const uint8_t* pixels, SIZE size) {
  if (!pixels || !snapshotsInShm_) return 0;
  // Held while attaching: a release of this snapshot meanwhile waits for it.
  std::lock_guard<std::mutex> lock(snapshots_->m);
  auto it = snapshots_->byPixels.find(pixels);
  if (it == snapshots_->byPixels.end()) return 0;
  Snapshot& snap = it->second;
  if (snap.size.cx != size.cx || snap.size.cy != size.cy) return 0;
  if (snap.seg) return snap.seg;
  const xcb_shm_seg_t seg = xcb_generate_id(conn_);
  xcb_generic_error_t* err = xcb_request_check(
      conn_, xcb_shm_attach_checked(conn_, seg, static_cast<uint32_t>(snap.shmid), 0));
  if (err) {
    free(err);
    snapshotsInShm_ = false;  // copied into segments of our own from now on
    return 0;
  }
  snap.seg = seg;
  return seg;
}

void X11Presenter::DetachReleasedSnapshots() {
  std::vector<xcb_shm_seg_t> released;
  {
    std::lock_guard<std::mutex> lock(snapshots_->m);
    released.swap(snapshots_->released);
  }
  if (released.empty()) return;
  std::lock_guard<std::mutex> lock(m_);
  for (xcb_shm_seg_t seg : released) {
    // After every put from it: requests are taken in order.
    xcb_shm_detach(conn_, seg);
    bool read = false;
    for (const auto& [h, st] : states_) read = read || (st.inFlight && st.inFlightFrom == seg);
    if (read)
      detachedInFlight_.insert(seg);  // its completion is still to come
    else
      bySegment_.erase(seg);
  }
}

bool X11Presenter::Damage(HWND hwnd, const gdi::Region& damage) {
  std::lock_guard<std::mutex> lock(m_);
  ++stats_.requested;
  State& s = states_[hwnd];
  bool wasWaiting = !s.damage.IsEmpty();
  s.damage.Union(damage);
  size_t queued = (s.damage.IsEmpty() ? 0 : 1) + (s.inFlight ? 1 : 0);
  stats_.maxQueuedPerWindow = std::max(stats_.maxQueuedPerWindow, queued);
  // A window with a put in flight is sent again when the put completes.
  return !wasWaiting && !s.inFlight;
}

void X11Presenter::Forget(HWND hwnd) {
  {
    std::lock_guard<std::mutex> lock(m_);
    states_.erase(hwnd);
  }
  auto it = segments_.find(hwnd);
  if (it == segments_.end()) return;
  FreeSegment(it->second);
  segments_.erase(it);
  std::lock_guard<std::mutex> lock(m_);
  stats_.segments = segments_.size();
}

void X11Presenter::FreeSegment(Segment& s) {
  if (s.seg) {
    xcb_shm_detach(conn_, s.seg);
    bySegment_.erase(s.seg);
  }
  if (s.addr) shmdt(s.addr);
  s = Segment{};
}

bool X11Presenter::EnsureSegment(HWND hwnd, SIZE size) {
  Segment& s = segments_[hwnd];
  if (s.addr && s.size.cx == size.cx && s.size.cy == size.cy) return true;
  FreeSegment(s);  // not in flight: the caller checked
  const size_t bytes = static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy) * 4;
  s.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (s.shmid < 0) return false;
  void* addr = shmat(s.shmid, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(s.shmid, IPC_RMID, nullptr);
    return false;
  }
  s.addr = static_cast<uint8_t*>(addr);
  s.seg = xcb_generate_id(conn_);
  xcb_generic_error_t* err = xcb_request_check(
      conn_, xcb_shm_attach_checked(conn_, s.seg, static_cast<uint32_t>(s.shmid), 0));
  // Removed now: the segment goes away when both sides have detached.
  shmctl(s.shmid, IPC_RMID, nullptr);
  if (err) {
    free(err);
    shmdt(s.addr);
    s = Segment{};
    shm_ = false;  // the server cannot reach our memory: plain puts from now on
    std::lock_guard<std::mutex> lock(m_);
    stats_.sharedMemory = false;
    return false;
  }
  s.size = size;
  bySegment_[s.seg] = hwnd;
  std::lock_guard<std::mutex> lock(m_);
  stats_.segments = segments_.size();
  stats_.maxSegmentsPerWindow = std::max<size_t>(stats_.maxSegmentsPerWindow, 1);
  return true;
}

// A graphics context serves drawables of its own depth only.
xcb_gcontext_t X11Presenter::GcFor(uint8_t depth) {
  if (depth == screen_->root_depth) return gc_;
  if (!gc32_) {
    xcb_pixmap_t p = xcb_generate_id(conn_);
    xcb_create_pixmap(conn_, depth, p, screen_->root, 1, 1);
    gc32_ = xcb_generate_id(conn_);
    xcb_create_gc(conn_, gc32_, p, 0, nullptr);
    xcb_free_pixmap(conn_, p);
  }
  return gc32_;
}

bool X11Presenter::Read(const Target& t, HWND hwnd, const RECT& r, SIZE size, uint8_t* dst,
                        int stride) {
  if (t.composed) return ReadComposed(hwnd, r, size, dst, stride);
  return ReadPresented(hwnd, r, size, dst, stride, t.depth == 32);
}

void X11Presenter::PutPlain(const Target& t, HWND hwnd, SIZE size, const RECT& r) {
  const int stride = r.Width() * 4;
  int rows = std::max(
      1, static_cast<int>((maxRequestBytes_ - kPutHeaderBytes) / static_cast<size_t>(stride)));
  for (int y = r.top; y < r.bottom; y += rows) {
    int n = std::min(rows, r.bottom - y);
    scratch_.resize(static_cast<size_t>(n) * static_cast<size_t>(stride));
    if (!Read(t, hwnd, RECT{r.left, y, r.right, y + n}, size, scratch_.data(), stride)) return;
    xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, t.id, GcFor(t.depth),
                  static_cast<uint16_t>(r.Width()), static_cast<uint16_t>(n),
                  static_cast<int16_t>(r.left), static_cast<int16_t>(y), 0, t.depth,
                  static_cast<uint32_t>(scratch_.size()), scratch_.data());
  }
}

void X11Presenter::SendPending(const std::function<Target(HWND)>& targetOf) {
  DetachReleasedSnapshots();
  std::vector<std::pair<HWND, gdi::Region>> work;
  {
    std::lock_guard<std::mutex> lock(m_);
    for (auto& [h, s] : states_) {
      if (s.inFlight || s.damage.IsEmpty()) continue;
      work.emplace_back(h, std::move(s.damage));
      s.damage = gdi::Region();
    }
  }
  for (auto& [hwnd, damage] : work) {
    const Target target = targetOf(hwnd);
    if (!target.id) {  // destroyed while its present was on the way
      std::lock_guard<std::mutex> lock(m_);
      states_.erase(hwnd);
      continue;
    }
    SIZE size{};
    const uint8_t* shown = PresentedPixels(hwnd, &size);
    damage.Intersect(gdi::Region(RECT{0, 0, size.cx, size.cy}));
    if (damage.IsEmpty()) continue;
    const std::vector<RECT> rects = damage.Rects();
    uint64_t pixels = 0;
    for (const RECT& r : rects) pixels += static_cast<uint64_t>(r.Width()) * r.Height();
    bool viaShm = false;
    // A window drawn as it is (not over others, no alpha to set) is put
    // straight from its snapshot when that is in shared memory.
    xcb_shm_seg_t direct = 0;
    if (shm_ && !target.composed && target.depth == screen_->root_depth)
      direct = SnapshotSegment(shown, size);
    if (direct) {
      for (size_t i = 0; i < rects.size(); ++i) {
        const RECT& r = rects[i];
        xcb_shm_put_image(conn_, target.id, GcFor(target.depth), static_cast<uint16_t>(size.cx),
                          static_cast<uint16_t>(size.cy), static_cast<uint16_t>(r.left),
                          static_cast<uint16_t>(r.top), static_cast<uint16_t>(r.Width()),
                          static_cast<uint16_t>(r.Height()), static_cast<int16_t>(r.left),
                          static_cast<int16_t>(r.top), target.depth, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          i + 1 == rects.size() ? 1 : 0, direct, 0);
      }
      bySegment_[direct] = hwnd;
      viaShm = true;
    } else if (shm_ && EnsureSegment(hwnd, size)) {
      Segment& s = segments_[hwnd];
      const int stride = size.cx * 4;
      bool ok = true;
      // In bands of a few rows: the window's thread waits for the
      // snapshot's lock at most one band long while it presents again.
      for (const RECT& r : rects) {
        const int band =
            std::max(1, static_cast<int>(kReadBandBytes / (static_cast<size_t>(r.Width()) * 4)));
        for (int y = r.top; ok && y < r.bottom; y += band) {
          const RECT part{r.left, y, r.right, std::min(r.bottom, y + band)};
          uint8_t* at = s.addr + static_cast<size_t>(y) * stride + static_cast<size_t>(r.left) * 4;
          ok = Read(target, hwnd, part, size, at, stride);
        }
        if (!ok) break;
      }
      if (!ok) continue;  // resized meanwhile: the new size comes with its own present
      for (size_t i = 0; i < rects.size(); ++i) {
        const RECT& r = rects[i];
        // Only the last put asks for a completion: it follows all the others.
        xcb_shm_put_image(conn_, target.id, GcFor(target.depth), static_cast<uint16_t>(size.cx),
                          static_cast<uint16_t>(size.cy), static_cast<uint16_t>(r.left),
                          static_cast<uint16_t>(r.top), static_cast<uint16_t>(r.Width()),
                          static_cast<uint16_t>(r.Height()), static_cast<int16_t>(r.left),
                          static_cast<int16_t>(r.top), target.depth, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          i + 1 == rects.size() ? 1 : 0, s.seg, 0);
      }
      viaShm = true;
    } else {
      for (const RECT& r : rects) PutPlain(target, hwnd, size, r);
    }
    std::lock_guard<std::mutex> lock(m_);
    stats_.sent += rects.size();
    stats_.pixelsSent += pixels;
    auto it = states_.find(hwnd);
    if (it != states_.end() && viaShm) {
      it->second.inFlight = true;
      it->second.inFlightFrom = direct;
    }
  }
  if (!work.empty()) xcb_flush(conn_);
}

bool X11Presenter::HandleEvent(const xcb_generic_event_t* e) {
  if (!shm_ && completionEvent_ == 0) return false;
  if ((e->response_type & 0x7F) != completionEvent_) return false;
  auto* ev = reinterpret_cast<const xcb_shm_completion_event_t*>(e);
  auto it = bySegment_.find(ev->shmseg);
  if (it == bySegment_.end()) return true;
  std::lock_guard<std::mutex> lock(m_);
  auto st = states_.find(it->second);
  if (st != states_.end()) {
    st->second.inFlight = false;
    st->second.inFlightFrom = 0;
  }
  if (detachedInFlight_.erase(ev->shmseg)) bySegment_.erase(it);
  return true;
}

bool X11Presenter::HasWaiting() const {
  std::lock_guard<std::mutex> lock(m_);
  for (const auto& [h, s] : states_)
    if (!s.damage.IsEmpty()) return true;
  return false;
}

PresentStats X11Presenter::Stats() const {
  size_t snapshots = 0;
  {
    std::lock_guard<std::mutex> lock(snapshots_->m);
    snapshots = snapshots_->byPixels.size();
  }
  std::lock_guard<std::mutex> lock(m_);
  PresentStats out = stats_;
  out.segments += snapshots;
  if (snapshots) out.maxSegmentsPerWindow = std::max<size_t>(out.maxSegmentsPerWindow, 1);
  return out;
}

}  // namespace ui::detail
