// The confining window and the barriers round it.
#include "X11Confine.h"

#include <xcb/shape.h>

#include <algorithm>
#include <cstdlib>

namespace ui::detail {

X11Confinement::X11Confinement(xcb_connection_t* conn, xcb_screen_t* screen)
    : conn_(conn), screen_(screen) {
  window_ = xcb_generate_id(conn_);
  // Override-redirect: no window manager frames, moves or maps it.
  const uint32_t values[] = {1};
  xcb_create_window(conn_, 0, window_, screen_->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_shape_rectangles(conn_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                       window_, 0, 0, 0, nullptr);
  // XFixes answers other requests only after its version is asked.
  if (auto* v =
          xcb_xfixes_query_version_reply(conn_, xcb_xfixes_query_version(conn_, 5, 0), nullptr)) {
    haveBarriers_ = v->major_version >= 5;
    free(v);
  }
}

X11Confinement::~X11Confinement() {
  DestroyBarriers();
  xcb_destroy_window(conn_, window_);
  xcb_flush(conn_);
}

void X11Confinement::Place(const RECT& rect) {
  const uint32_t geometry[] = {static_cast<uint32_t>(rect.left), static_cast<uint32_t>(rect.top),
                               static_cast<uint32_t>(std::max(1, rect.Width())),
                               static_cast<uint32_t>(std::max(1, rect.Height())),
                               XCB_STACK_MODE_BELOW};
  xcb_configure_window(conn_, window_,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                       geometry);
  if (!placed_) xcb_map_window(conn_, window_);
  placed_ = rect;
  if (barriersWanted_) HoldWithBarriers(true);  // round the new rectangle
}

void X11Confinement::Remove() {
  DestroyBarriers();
  barriersWanted_ = false;
  if (placed_) xcb_unmap_window(conn_, window_);
  placed_.reset();
}

void X11Confinement::HoldWithBarriers(bool hold) {
  DestroyBarriers();
  barriersWanted_ = hold;
  if (!hold || !placed_ || !haveBarriers_) return;
  const RECT& r = *placed_;
  if (auto* p = xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, screen_->root), nullptr)) {
    const int x = std::clamp<int>(p->root_x, r.left, r.right - 1);
    const int y = std::clamp<int>(p->root_y, r.top, r.bottom - 1);
    if (x != p->root_x || y != p->root_y)
      xcb_warp_pointer(conn_, XCB_NONE, screen_->root, 0, 0, 0, 0, static_cast<int16_t>(x),
                       static_cast<int16_t>(y));
    free(p);
  }
  // A barrier on an edge stops the pointer on the rectangle's side of it:
  // at left and top on the line, at right and bottom one pixel before.
  const int edges[4][4] = {{r.left, r.top, r.right, r.top},
                           {r.left, r.bottom, r.right, r.bottom},
                           {r.left, r.top, r.left, r.bottom},
                           {r.right, r.top, r.right, r.bottom}};
  for (size_t i = 0; i < barriers_.size(); ++i) {
    barriers_[i] = xcb_generate_id(conn_);
    xcb_xfixes_create_pointer_barrier(
        conn_, barriers_[i], screen_->root, static_cast<uint16_t>(edges[i][0]),
        static_cast<uint16_t>(edges[i][1]), static_cast<uint16_t>(edges[i][2]),
        static_cast<uint16_t>(edges[i][3]), 0 /*blocks both ways*/, 0, nullptr);
  }
}

void X11Confinement::DestroyBarriers() {
  for (xcb_xfixes_barrier_t& b : barriers_) {
    if (b) xcb_xfixes_delete_pointer_barrier(conn_, b);
    b = 0;
  }
}

}  // namespace ui::detail
