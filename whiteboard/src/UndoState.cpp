/*
 * Turns an RGB colour into the value a surface stores for it: a factory picks the converter by
 * pixel format, and the palette converter writes the colour to the first pixel and reads the raw
 * word back.
 */
#include "whiteboard/UndoState.h"

uint32_t CRGB8BIT::Convert(int r, int g, int b) {
  const uint32_t color =
      uint32_t(r & 0xFF) | (uint32_t(g & 0xFF) << 8) | (uint32_t(b & 0xFF) << 16);
  if (lastColor_ && *lastColor_ == color) return lastValue_;
  lastColor_ = color;
  const uint32_t kept = surface_->GetPixel00();
  surface_->SetPixel00(color);
  uint32_t value = 0xFFFFFFFFu;
  if (const std::optional<uint32_t> word = surface_->ReadFirstWord()) {
    const int bits = surface_->BitCount();
    // At 8 bits the mask is 0xFF; 32 stands apart because shifting a 32-bit value by 32 is
    // undefined.
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    value = *word & mask;
  }
  // The probe overwrote this pixel, so its colour goes back even if the read failed.
  surface_->SetPixel00(kept);
  lastValue_ = value;
  return value;
}

std::unique_ptr<ClrConverter> MakeClrConverter(const SurfacePixelFormat& format,
                                               std::shared_ptr<PaletteSurface> surface) {
  if (format.rgb && !format.palette8) {
    switch (format.rgbBitCount) {
      case 15:
        return std::make_unique<CRGBTo16BIT555>();
      case 16:
        return std::make_unique<CRGBTo16BIT565>();
      case 24:
        return std::make_unique<CRGB24BIT>();
      case 32:
        return std::make_unique<CRGB32BIT>();
      default:
        return nullptr;
    }
  }
  if ((format.palette8 || format.indexedTo8) && surface)
    return std::make_unique<CRGB8BIT>(std::move(surface));
  return nullptr;
}
