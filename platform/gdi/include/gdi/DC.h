// The GDI device context: pens, brushes, fonts, text, shapes, regions and
// bit-block transfers onto a Bitmap, with the Win32 meanings of each call
// (integer coordinates, no anti-aliasing of shapes, rectangles that exclude
// their right and bottom edges).
//
// A DC draws into a bitmap it does not own (a window surface, or the bitmap
// selected into a memory DC). Window DCs come from platform/ui (BeginPaint,
// GetDC) with their origin and clip set. Use a DC on one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gdi/Bitmap.h"
#include "gdi/Font.h"
#include "gdi/Region.h"
#include "gdi/Types.h"

typedef struct _cairo cairo_t;

namespace gdi {

enum PenStyle {
  PS_SOLID = 0,
  PS_DASH = 1,
  PS_DOT = 2,
  PS_DASHDOT = 3,
  PS_DASHDOTDOT = 4,
  PS_NULL = 5
};
enum BackgroundMode { TRANSPARENT = 1, OPAQUE = 2 };
enum RasterOp : uint32_t {
  SRCCOPY = 0x00CC0020,
  SRCPAINT = 0x00EE0086,
  SRCAND = 0x008800C6,
  PATCOPY = 0x00F00021,
  BLACKNESS = 0x00000042,
  WHITENESS = 0x00FF0062,
};
enum StretchMode { BLACKONWHITE = 1, COLORONCOLOR = 3, HALFTONE = 4 };
// How lines and shapes combine with what is there (SetROP2): R2_XORPEN
// draws rubber bands that a second drawing takes away.
enum Rop2 {
  R2_BLACK = 1,
  R2_NOT = 6,
  R2_XORPEN = 7,
  R2_NOTXORPEN = 10,
  R2_NOP = 11,
  R2_COPYPEN = 13,
  R2_WHITE = 16
};

// DrawText format flags.
enum : uint32_t {
  DT_TOP = 0x0,
  DT_LEFT = 0x0,
  DT_CENTER = 0x1,
  DT_RIGHT = 0x2,
  DT_VCENTER = 0x4,
  DT_BOTTOM = 0x8,
  DT_WORDBREAK = 0x10,
  DT_SINGLELINE = 0x20,
  DT_EXPANDTABS = 0x40,
  DT_NOCLIP = 0x100,
  DT_CALCRECT = 0x400,
  DT_NOPREFIX = 0x800,
  DT_EDITCONTROL = 0x2000,
  DT_PATH_ELLIPSIS = 0x4000,
  DT_END_ELLIPSIS = 0x8000,
  DT_WORD_ELLIPSIS = 0x40000,
};
// ExtTextOut options.
enum : uint32_t { ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4 };

struct Pen {
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct Brush {
  bool null = false;  // NULL_BRUSH / HOLLOW_BRUSH
  COLORREF color = RGB(255, 255, 255);
  static Brush Solid(COLORREF c) { return Brush{false, c}; }
  static Brush Hollow() { return Brush{true, 0}; }
};

struct BLENDFUNCTION {
  uint8_t BlendOp = 0;  // AC_SRC_OVER
  uint8_t BlendFlags = 0;
  uint8_t SourceConstantAlpha = 255;
  uint8_t AlphaFormat = 0;  // AC_SRC_ALPHA = 1: the source has per-pixel alpha
};
constexpr uint8_t AC_SRC_ALPHA = 1;

struct TEXTMETRIC {
  int tmHeight = 0;
  int tmAscent = 0;
  int tmDescent = 0;
  int tmAveCharWidth = 0;
  int tmMaxCharWidth = 0;
};

class DC {
 public:
  // A memory DC with no bitmap (draws nothing until SelectBitmap), like
  // CreateCompatibleDC.
  DC();
  // A DC on target with its (0,0) at origin of the bitmap, drawing only inside
  // clip (in bitmap coordinates). Used by the window layer.
  DC(Bitmap* target, POINT origin, const Region& clip);
  // A memory DC drawing on the whole of target.
  explicit DC(Bitmap* target);
  virtual ~DC();
  DC(const DC&) = delete;
  DC& operator=(const DC&) = delete;

  // Memory DCs: the bitmap drawn into (not owned); returns the previous one.
  Bitmap* SelectBitmap(Bitmap* bitmap);
  Bitmap* GetBitmap() const { return target_; }

  Pen SelectPen(const Pen& pen);
  Brush SelectBrush(const Brush& brush);
  Font SelectFont(const Font& font);
  const Pen& GetPen() const { return pen_; }
  const Brush& GetBrush() const { return brush_; }
  const Font& GetFont() const { return font_; }
  COLORREF SetTextColor(COLORREF c);
  COLORREF GetTextColor() const { return textColor_; }
  COLORREF SetBkColor(COLORREF c);
  int SetBkMode(int mode);
  int SetStretchBltMode(int mode);
  // Lines and shapes (not fills, text or blits) combine by mode; returns the
  // previous mode, 0 for an unknown one (left unchanged).
  int SetROP2(int mode);
  int GetROP2() const { return rop2_; }
  POINT SetViewportOrg(int x, int y);
  POINT GetViewportOrg() const { return viewport_; }

  int SaveDC();
  bool RestoreDC(int saved);  // -1: the last saved state

  // Clipping, in device coordinates of this DC. SelectClipRgn(nullptr)
  // removes the caller's clip.
  int SelectClipRgn(const Region* region);
  int IntersectClipRect(const RECT& r);
  int ExcludeClipRect(const RECT& r);
  RECT GetClipBox() const;

  // Shapes (pen outline, brush fill).
  POINT MoveTo(int x, int y);
  bool LineTo(int x, int y);
  bool Polyline(const std::vector<POINT>& points);
  bool Polygon(const std::vector<POINT>& points);
  bool Rectangle(const RECT& r);
  bool Ellipse(const RECT& r);
  bool RoundRect(const RECT& r, int ellipseWidth, int ellipseHeight);
  void FillRect(const RECT& r, const Brush& brush);
  void FillSolidRect(const RECT& r, COLORREF c);
  void FrameRect(const RECT& r, const Brush& brush);
  void FillRgn(const Region& region, const Brush& brush);
  void FrameRgn(const Region& region, const Brush& brush, int width, int height);
  void SetPixel(int x, int y, COLORREF c);
  COLORREF GetPixel(int x, int y) const;

  // Text (UTF-8). Overridable as a whole, as CBufferDC does.
  virtual bool PtVisible(int x, int y) const;
  virtual bool RectVisible(const RECT& r) const;
  virtual bool TextOut(int x, int y, std::string_view text);
  virtual bool ExtTextOut(int x, int y, uint32_t options, const RECT* rect, std::string_view text);
  // Returns the size of the text drawn, as a packed value (low 16 bits width,
  // high 16 bits height) like the system call.
  virtual int32_t TabbedTextOut(int x, int y, std::string_view text,
                                const std::vector<int>& tabStops, int tabOrigin);
  // Returns the height of the text; DT_CALCRECT sets r's right and bottom.
  virtual int DrawText(std::string_view text, RECT& r, uint32_t format);
  virtual int DrawTextEx(std::string_view text, RECT& r, uint32_t format);
  virtual bool GrayString(int x, int y, std::string_view text);
  virtual int Escape(int escape, const void* in, int inSize, void* out);

  SIZE GetTextExtent(std::string_view text) const;
  TEXTMETRIC GetTextMetrics() const;

  // Moves the pixels of scroll (the whole DC when null) by (dx, dy), only
  // inside clip (everything when null) and the DC's clip. update gets the
  // part of scroll ∩ clip that nothing was moved into (device coordinates),
  // updateRect its bounds.
  bool ScrollDC(int dx, int dy, const RECT* scroll, const RECT* clip, Region* update,
                RECT* updateRect);

  // Bit-block transfers from another DC's bitmap.
  bool BitBlt(int x, int y, int w, int h, const DC& src, int sx, int sy, uint32_t rop);
  bool StretchBlt(int x, int y, int w, int h, const DC& src, int sx, int sy, int sw, int sh,
                  uint32_t rop);
  bool AlphaBlend(int x, int y, int w, int h, const DC& src, int sx, int sy, int sw, int sh,
                  BLENDFUNCTION blend);
  // Draws a bitmap directly (skin pictures) at (x, y) scaled to w x h.
  void DrawBitmap(const Bitmap& bitmap, int x, int y, int w, int h, const RECT* srcRect,
                  uint8_t alpha = 255);

  // A Cairo context with this DC's origin, viewport and clip applied; the
  // caller destroys it. Used by the GDI+ Graphics made from a DC.
  cairo_t* NewCairo() const;
  // Device-to-bitmap offset (origin plus viewport).
  POINT DeviceOffset() const { return POINT{origin_.x + viewport_.x, origin_.y + viewport_.y}; }

 private:
  struct State;
  void DrawShapePath(cairo_t* cr, bool fill, bool stroke) const;
  void ApplyPen(cairo_t* cr) const;
  Region EffectiveClip() const;  // bitmap coordinates
  // A context for a line or shape, and its end: with a raster mode other
  // than R2_COPYPEN the shape is drawn aside and combined pixel by pixel.
  cairo_t* BeginShape() const;
  void EndShape(cairo_t* cr) const;
  int LayoutText(cairo_t* cr, std::string_view text, RECT& r, uint32_t format, bool draw) const;

  Bitmap* target_ = nullptr;
  POINT origin_{};
  Region baseClip_;  // bitmap coordinates; empty plus noBaseClip_ = whole bitmap
  bool hasBaseClip_ = false;
  Region userClip_;  // device coordinates
  bool hasUserClip_ = false;
  POINT viewport_{};
  Pen pen_;
  Brush brush_;
  Font font_;
  COLORREF textColor_ = 0;
  COLORREF bkColor_ = RGB(255, 255, 255);
  int bkMode_ = OPAQUE;
  int stretchMode_ = BLACKONWHITE;
  int rop2_ = R2_COPYPEN;
  POINT current_{};
  std::vector<std::unique_ptr<State>> saved_;
};

using HDC = DC*;

}  // namespace gdi
