// Backend selection, the headless backend and screen capture.
#include "ui/Display.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <mutex>
#include <string_view>

#include "Internal.h"
#include "gdi/Codec.h"

namespace ui {
using namespace detail;

namespace detail {
std::unique_ptr<Backend> MakeX11Backend();  // X11.cpp; null when no display can be opened
}

namespace {

// Windows paint into memory; the screen exists only as CaptureScreen().
class HeadlessBackend : public Backend {
 public:
  const char* Name() const override { return "headless"; }
  SIZE ScreenSize() const override { return SIZE{1920, 1080}; }
  RECT WorkArea() const override { return RECT{0, 0, 1920, 1040}; }
};

Backend* gBackend = nullptr;
std::once_flag gBackendOnce;

}  // namespace

Backend& GetBackend() {
  std::call_once(gBackendOnce, [] {
    const char* env = std::getenv("QUORVANE_DISPLAY");
    std::string_view want = env ? env : "";
    if (want.empty()) want = std::getenv("DISPLAY") ? "x11" : "headless";
    if (want == "x11") gBackend = MakeX11Backend().release();
    if (!gBackend) gBackend = new HeadlessBackend();  // lives for the process
  });
  return *gBackend;
}

std::string DisplayName() { return GetBackend().Name(); }

namespace {

// Paints the windows of z (bottom first) as they show on screen into cr,
// whose origin is the screen's point origin.
void PaintWindows(cairo_t* cr, const std::vector<HWND>& bottomFirst, POINT origin) {
  for (HWND h : bottomFirst) {
    auto w = Lookup(h);
    if (!w) continue;
    std::shared_ptr<const gdi::Bitmap> img;
    RECT r;
    uint8_t alpha;
    bool perPixel;
    std::optional<gdi::Region> shape;
    {
      std::lock_guard<std::mutex> lock(w->m);
      if (!(w->style & WS_VISIBLE) || w->iconic || !w->presented) continue;
      img = w->presented;
      r = w->rect;
      alpha = (w->exStyle & WS_EX_LAYERED) ? w->alpha : 255;
      perPixel = (w->exStyle & WS_EX_LAYERED) && w->perPixelAlpha;
      shape = w->shape;
    }
    r.Offset(-origin.x, -origin.y);
    cairo_save(cr);
    if (shape) {
      for (const RECT& rc : shape->Rects())
        cairo_rectangle(cr, r.left + rc.left, r.top + rc.top, rc.Width(), rc.Height());
    } else {
      cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
    }
    cairo_clip(cr);
    // Window surfaces are opaque on screen (their alpha channel is ignored)
    // unless UpdateLayeredWindow gave them per-pixel alpha.
    cairo_surface_t* view = cairo_image_surface_create_for_data(
        const_cast<uint8_t*>(img->Data()), perPixel ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
        img->Width(), img->Height(), img->Stride());
    cairo_set_source_surface(cr, view, r.left, r.top);
    cairo_paint_with_alpha(cr, alpha / 255.0);
    cairo_surface_destroy(view);
    cairo_restore(cr);
  }
}

}  // namespace

namespace detail {

bool SeenThrough(HWND top) {
  auto w = Lookup(top);
  if (!w) return false;
  std::lock_guard<std::mutex> lock(w->m);
  return (w->exStyle & WS_EX_LAYERED) && (w->alpha < 255 || w->perPixelAlpha);
}

bool ReadComposed(HWND top, const RECT& rect, SIZE expected, uint8_t* dst, int dstStride) {
  RECT screenRect;
  {
    auto w = Lookup(top);
    if (!w) return false;
    std::lock_guard<std::mutex> lock(w->m);
    if (!w->presented || w->presented->Width() != expected.cx || w->presented->Height() != expected.cy)
      return false;
    screenRect = w->rect;
  }
  if (rect.IsEmpty()) return true;
  // Our own windows from the bottom up to this one: other programs' windows
  // beneath it are not ours to read.
  const std::vector<HWND> z = GetTopLevelWindows();  // top first
  const auto self = std::find(z.begin(), z.end(), top);
  if (self == z.end()) return false;
  // Bottom first, this window last.
  std::vector<HWND> bottomFirst(z.rbegin(), std::make_reverse_iterator(self));
  cairo_surface_t* target = cairo_image_surface_create_for_data(
      dst, CAIRO_FORMAT_RGB24, rect.Width(), rect.Height(), dstStride);
  cairo_t* cr = cairo_create(target);
  const POINT origin{screenRect.left + rect.left, screenRect.top + rect.top};
  // Where none of ours is beneath, the window shows as it is, opaque, as on
  // any display without a compositor.
  if (!ReadPresented(top, rect, expected, dst, dstStride, true)) {
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    return false;
  }
  cairo_surface_mark_dirty(target);
  bool beneath = false;
  for (HWND h : bottomFirst) {
    if (h == top) continue;
    auto w = Lookup(h);
    if (!w) continue;
    std::lock_guard<std::mutex> lock(w->m);
    if (!(w->style & WS_VISIBLE) || w->iconic || !w->presented) continue;
    cairo_rectangle(cr, w->rect.left - origin.x, w->rect.top - origin.y, w->rect.Width(), w->rect.Height());
    beneath = true;
  }
  if (beneath) {
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    PaintWindows(cr, bottomFirst, origin);
  }
  cairo_destroy(cr);
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
  // Opaque on a 32-bit window too.
  for (int y = 0; y < rect.Height(); ++y) {
    uint8_t* row = dst + static_cast<size_t>(y) * dstStride;
    for (int x = 0; x < rect.Width(); ++x) row[x * 4 + 3] = 0xFF;  // native-endian ARGB
  }
  return true;
}

}  // namespace detail

gdi::Bitmap CaptureScreen() {
  SIZE s = GetBackend().ScreenSize();
  gdi::Bitmap screen(s.cx, s.cy);
  screen.Fill(0xFF000000);
  const std::vector<HWND> z = GetTopLevelWindows();
  cairo_t* cr = cairo_create(screen.Surface());
  PaintWindows(cr, std::vector<HWND>(z.rbegin(), z.rend()), POINT{0, 0});
  cairo_destroy(cr);
  screen.MarkDirty();
  return screen;
}

gdi::Bitmap ReadDisplayScreen() {
  Backend& backend = GetBackend();
  backend.Flush();
  if (std::optional<gdi::Bitmap> screen = backend.ReadScreen()) return std::move(*screen);
  return CaptureScreen();
}

bool SaveScreenPng(const std::filesystem::path& file) {
  std::vector<uint8_t> png;
  if (gdi::EncodeImage(CaptureScreen(), gdi::ImageFormat::Png, 100, png) != gdi::CodecError::None)
    return false;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  return static_cast<bool>(out.write(reinterpret_cast<const char*>(png.data()),
                                     static_cast<std::streamsize>(png.size())));
}

int GetSystemMetrics(int index) {
  SIZE s = GetBackend().ScreenSize();
  if (index == SM_CXSCREEN) return s.cx;
  if (index == SM_CYSCREEN) return s.cy;
  return 0;
}

RECT GetWorkArea() { return GetBackend().WorkArea(); }

}  // namespace ui
