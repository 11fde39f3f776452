// The one way the drawing code starts a text layout.
#pragma once

#include <pango/pangocairo.h>

namespace gdi {

// A new Pango layout on cr, made only after the program's font
// configuration is in place (EnsureFontsLoaded): Pango's font map, and the
// font configuration worker it starts, must never run on the machine's
// default configuration while the program's is being loaded.
PangoLayout* NewTextLayout(cairo_t* cr);

}  // namespace gdi
