// The undo state of a page view and the converters from a colour to a pixel
// value of the view's display surface.
//
// Undo and redo are not offered: the two lists stay empty for the life of a
// view and nothing stores a page state in them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CArchive;

class CUndo {
 public:
  virtual ~CUndo() = default;
  // The view writes or reads its page content.
  virtual void Serialize(CArchive& ar) = 0;
  // The view clears its page.
  virtual void ResetContents() = 0;
  virtual void OnUndoStateChanged() {}

  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }

 protected:
  CUndo() {
    undo_.reserve(10);
    redo_.reserve(10);
  }

 private:
  std::vector<std::vector<uint8_t>> undo_;
  std::vector<std::vector<uint8_t>> redo_;
};

class ClrConverter {
 public:
  virtual ~ClrConverter() = default;
  // red, green, blue 0..255 -> the surface's pixel value.
  virtual uint32_t Convert(int red, int green, int blue) = 0;
};

class CRGBTo16BIT555 : public ClrConverter {
 public:
  uint32_t Convert(int r, int g, int b) override {
    return ((uint32_t(r) >> 3) << 10) + ((uint32_t(g) >> 3) << 5) + (uint32_t(b) >> 3);
  }
};

class CRGBTo16BIT565 : public ClrConverter {
 public:
  uint32_t Convert(int r, int g, int b) override {
    return ((uint32_t(r) >> 3) << 11) + ((uint32_t(g) >> 2) << 5) + (uint32_t(b) >> 3);
  }
};

class CRGB24BIT : public ClrConverter {
 public:
  uint32_t Convert(int r, int g, int b) override {
    return uint32_t(r) * 65536 + uint32_t(g) * 256 + uint32_t(b);
  }
};

class CRGB32BIT : public CRGB24BIT {};

// What colour matching needs of a palette-indexed display surface.
class PaletteSurface {
 public:
  virtual ~PaletteSurface() = default;
  // The pixel at (0, 0) as a COLORREF, through a device context.
  virtual uint32_t GetPixel00() = 0;
  virtual void SetPixel00(uint32_t colorref) = 0;
  // Locks the whole surface (waiting until it is available), reads its first
  // 32-bit word and unlocks; nullopt when the lock fails.
  virtual std::optional<uint32_t> ReadFirstWord() = 0;
  virtual int BitCount() const = 0;
};

// The surface's own value for a colour, found by drawing it at (0, 0) and
// reading the pixel back; the last answer is kept.
class CRGB8BIT : public ClrConverter {
 public:
  explicit CRGB8BIT(std::shared_ptr<PaletteSurface> surface) : surface_(std::move(surface)) {}
  uint32_t Convert(int r, int g, int b) override;

 private:
  std::shared_ptr<PaletteSurface> surface_;
  std::optional<uint32_t> lastColor_;
  uint32_t lastValue_ = 0;
};

// The pixel format of a display surface.
struct SurfacePixelFormat {
  bool rgb = false;
  bool palette8 = false;
  bool indexedTo8 = false;
  int rgbBitCount = 0;
};

// The converter for a surface of this format, or null (no converter fits:
// the caller keeps any earlier one).
std::unique_ptr<ClrConverter> MakeClrConverter(const SurfacePixelFormat& format,
                                               std::shared_ptr<PaletteSurface> surface);
