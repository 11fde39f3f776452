/*
 * Finds the palette entry nearest to a colour by the sum of squared red, green and blue
 * differences. The strict comparison keeps the first of equal entries, and an empty palette gives
 * 0xFFFFFFFF.
 */
#include "gdi/Palette.h"

#include <limits>

namespace gdi {

uint32_t GetNearestPaletteIndex(std::span<const COLORREF> palette, COLORREF color) {
  uint32_t best = 0xFFFFFFFFu;
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < palette.size(); ++i) {
    const int64_t dr = int64_t(GetRValue(palette[i])) - GetRValue(color);
    const int64_t dg = int64_t(GetGValue(palette[i])) - GetGValue(color);
    const int64_t db = int64_t(GetBValue(palette[i])) - GetBValue(color);
    const int64_t distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<uint32_t>(i);
      if (distance == 0) break;
    }
  }
  return best;
}

}  // namespace gdi
