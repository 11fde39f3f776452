/*
 * Updates a Pango context when the target's font options or the scale and shear of its matrix
 * differ from those last seen; a pure translation is ignored. Use one follower per context.
 */
#include "gdi/PangoTarget.h"

#include <pango/pangocairo.h>

namespace gdi {

PangoTargetFollower::~PangoTargetFollower() {
  if (options_) cairo_font_options_destroy(options_);
}

void PangoTargetFollower::Follow(cairo_t* target, PangoContext* context) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_surface_get_font_options(cairo_get_target(target), options);
  cairo_matrix_t m;
  cairo_get_matrix(target, &m);
  bool same = options_ && cairo_font_options_equal(options, options_) && m.xx == matrix_.xx &&
              m.yx == matrix_.yx && m.xy == matrix_.xy && m.yy == matrix_.yy;
  if (same) {
    cairo_font_options_destroy(options);
    return;
  }
  if (options_) cairo_font_options_destroy(options_);
  // The follower owns these options from here until the next change or its destructor.
  options_ = options;
  matrix_ = m;
  pango_cairo_update_context(target, context);
}

}  // namespace gdi
