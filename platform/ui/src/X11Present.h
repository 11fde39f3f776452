// Putting painted window contents on the X server: only the damaged area,
// through a shared-memory segment when the server offers MIT-SHM, at most
// one put in flight and one waiting per window (newer damage merges into
// the waiting one). Pixels are read from the window's shown snapshot when
// they are sent, so a burst of paints costs one upload. A snapshot made in
// shared memory (NewSnapshot) is put from where it is, without a copy: a
// present while its put is in flight may show early in part (rows of a
// newer complete paint), and its own put follows with the rest.
#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "Internal.h"
#include "ui/Display.h"

namespace ui::detail {

class X11Presenter {
 public:
  X11Presenter(xcb_connection_t* conn, xcb_screen_t* screen, size_t maxRequestBytes);
  ~X11Presenter();  // display thread, before the connection closes
  X11Presenter(const X11Presenter&) = delete;
  X11Presenter& operator=(const X11Presenter&) = delete;

  // Any thread: damage (window coordinates) to send; true when the display
  // thread has to be woken to send it.
  bool Damage(HWND hwnd, const gdi::Region& damage);

  // An X window to put into: none (0) for a window gone; depth 32 takes the
  // pixels' alpha too (only windows with per-pixel alpha have any).
  struct Target {
    xcb_window_t id = 0;
    uint8_t depth = 24;
    // Shown over our own windows beneath it, as a compositor would show it
    // (a see-through window on a display without one).
    bool composed = false;
  };

  // Any thread: a window's shown snapshot in a shared-memory segment the
  // server reads from directly; null without shared memory.
  std::shared_ptr<gdi::Bitmap> NewSnapshot(SIZE size);

  // Display thread only:
  void Forget(HWND hwnd);
  // Sends the waiting damage of every window without a put in flight.
  void SendPending(const std::function<Target(HWND)>& targetOf);
  // Takes the completion of a shared-memory put; false for other events.
  bool HandleEvent(const xcb_generic_event_t* e);
  PresentStats Stats() const;  // any thread
  bool HasWaiting() const;     // any thread: damage not sent yet

 private:
  struct Segment {
    xcb_shm_seg_t seg = 0;
    int shmid = -1;
    uint8_t* addr = nullptr;
    SIZE size{};
  };
  struct State {
    gdi::Region damage;  // waiting to be sent
    bool inFlight = false;
    xcb_shm_seg_t inFlightFrom = 0;  // the snapshot's segment the put in flight reads
  };
  // Snapshots in shared memory by where their pixels are. Shared with the
  // snapshots' release, which may come after the presenter is gone.
  struct Snapshot {
    int shmid = -1;         // removed already, attachable while we hold it
    xcb_shm_seg_t seg = 0;  // attached by the server at the first put from it
    SIZE size{};
  };
  struct Snapshots {
    std::mutex m;
    std::map<const uint8_t*, Snapshot> byPixels;
    std::vector<xcb_shm_seg_t> released;  // to detach, on the display thread
  };

  bool EnsureSegment(HWND hwnd, SIZE size);
  void FreeSegment(Segment& s);
  void PutPlain(const Target& t, HWND hwnd, SIZE size, const RECT& r);
  // The server's segment of the window's snapshot when it is in shared
  // memory and of the size given (0 otherwise); attaches it at first use.
  xcb_shm_seg_t SnapshotSegment(const uint8_t* pixels, SIZE size);
  void DetachReleasedSnapshots();
  static bool Read(const Target& t, HWND hwnd, const RECT& r, SIZE size, uint8_t* dst, int stride);
  xcb_gcontext_t GcFor(uint8_t depth);

  xcb_connection_t* conn_;
  xcb_screen_t* screen_;
  size_t maxRequestBytes_;
  xcb_gcontext_t gc_ = 0;
  xcb_gcontext_t gc32_ = 0;  // for 32-bit (ARGB) windows, made at their first put
  bool shm_ = false;
  uint8_t completionEvent_ = 0;

  mutable std::mutex m_;  // guards states_ and stats_
  std::map<HWND, State> states_;
  PresentStats stats_{};

  // Display thread only:
  std::map<HWND, Segment> segments_;
  std::map<xcb_shm_seg_t, HWND> bySegment_;
  std::vector<uint8_t> scratch_;              // rows of a put without shared memory
  std::set<xcb_shm_seg_t> detachedInFlight_;  // released snapshots a put still reads

  std::atomic<bool> snapshotsInShm_{false};
  std::shared_ptr<Snapshots> snapshots_ = std::make_shared<Snapshots>();
};

}  // namespace ui::detail
