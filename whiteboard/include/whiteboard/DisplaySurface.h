// The page's display surface on X: the pixel format of a window's visual,
// which chooses the colour converter, and for a palette visual the window
// itself as the surface the palette converter draws on and reads back.
#pragma once

#include <cstdint>
#include <memory>

#include "whiteboard/UndoState.h"

struct xcb_connection_t;

namespace whiteboard {

// The format of the window's visual: TrueColor/DirectColor are RGB with
// their bit count (15 and 16 told apart by the green mask, else the bits
// each pixel takes in an image); visuals through a colormap of 8 bits are
// 8-bit palette, of fewer bits indexed to 8. A failed query leaves the
// format empty (no converter fits).
SurfacePixelFormat PixelFormatOf(xcb_connection_t* conn, uint32_t window);

// A window of a palette visual as a surface: its pixel (0, 0) read and set
// through the window's colormap (a colour set is drawn as the nearest
// entry, as a device context of the display does), the first word read
// from its pixels. Every call is a round trip to the server; the window
// must be viewable for reads to succeed. The connection and the window
// outlive the surface.
std::shared_ptr<PaletteSurface> MakePaletteSurface(xcb_connection_t* conn, uint32_t window);

// The converter for the window's visual, or null (see MakeClrConverter).
std::unique_ptr<ClrConverter> MakeWindowClrConverter(xcb_connection_t* conn, uint32_t window);

}  // namespace whiteboard
