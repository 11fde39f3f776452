// Colours on a palette-indexed device: what a device context of an 8-bit
// display does with a colour it is asked to draw — it draws the palette
// entry nearest to it.
#pragma once

#include <cstdint>
#include <span>

#include "gdi/Types.h"

namespace gdi {

// The index of the entry nearest to `color` (least squared distance over
// red, green and blue; the lowest index among equals); the colour's flags
// byte is ignored. CLR_INVALID (0xFFFFFFFF) for an empty palette.
uint32_t GetNearestPaletteIndex(std::span<const COLORREF> palette, COLORREF color);

}  // namespace gdi
