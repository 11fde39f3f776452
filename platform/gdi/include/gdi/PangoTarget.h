// Keeps a Pango context in line with the Cairo targets it lays out or draws
// text for. Updating a context marks it changed even when nothing is, and
// every layout made in it is then shaped again, so the context is updated
// only when the target's font options or scale differ from the last one's.
//
// Not thread-safe: the thread that owns the context uses it.
#pragma once

#include <cairo.h>

typedef struct _PangoContext PangoContext;

namespace gdi {

class PangoTargetFollower {
 public:
  PangoTargetFollower() = default;
  ~PangoTargetFollower();
  PangoTargetFollower(const PangoTargetFollower&) = delete;
  PangoTargetFollower& operator=(const PangoTargetFollower&) = delete;

  // Brings `context` up to date with `target` when that differs from the
  // target last followed (where it is drawn does not count).
  void Follow(cairo_t* target, PangoContext* context);

 private:
  cairo_font_options_t* options_ = nullptr;
  cairo_matrix_t matrix_{};
};

}  // namespace gdi
