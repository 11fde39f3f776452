/*
 * Looks up a window's visual over XCB and derives from it a pixel-format description, a palette
 * surface or a colour converter built from both. VisualOf reads the window's attributes and
 * FindVisual adds the depth and bits per pixel from the connection's setup data. PixelFormatOf
 * then sorts the window into palette, low-depth indexed or RGB. For a colormapped window,
 * MakePaletteSurface wraps it in a surface that reads and writes the pixel at (0, 0) through the
 * colormap. Its reads are blocking round trips to the server.
 */
#include "whiteboard/DisplaySurface.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "gdi/Palette.h"

namespace whiteboard {

namespace {

// Replies are freed with free(), as xcb hands them out.
template <typename T>
struct Reply {
  // Owned by this object and null when the request failed. Copying is deleted because two owners
  // would free the same reply twice.
  T* p = nullptr;
  explicit Reply(T* reply) : p(reply) {}
  ~Reply() { std::free(p); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// A visual with the depth it is listed under, which the visual record itself lacks, and the bits
// one pixel takes in a Z-format image. bitsPerPixel stays 0 when no pixmap format exists for that
// depth.
struct VisualInfo {
  xcb_visualtype_t visual{};
  uint8_t depth = 0;
  uint8_t bitsPerPixel = 0;
};

// Walks screens, depths and visuals in setup data the connection already holds, so no request is
// sent. Storage size is looked up apart from depth because the two differ: depth 24 with a 32-bit
// pixmap format gives bitsPerPixel 32.
std::optional<VisualInfo> FindVisual(xcb_connection_t* conn, xcb_visualid_t id) {
  const xcb_setup_t* setup = xcb_get_setup(conn);
  for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s)) {
    for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d)) {
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
        if (v.data->visual_id != id) continue;
        VisualInfo info{*v.data, d.data->depth, 0};
        for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
          if (f.data->depth == info.depth) info.bitsPerPixel = f.data->bits_per_pixel;
        }
        return info;
      }
    }
  }
  return std::nullopt;
}

class X11PaletteSurface : public PaletteSurface {
 public:
  // The graphics context belongs to this object, while the connection, window and colormap are
  // borrowed. The connection must outlive the surface, since the destructor still sends a request
  // on it.
  X11PaletteSurface(xcb_connection_t* conn, xcb_window_t window, xcb_colormap_t colormap,
                    const VisualInfo& info)
      : conn_(conn), window_(window), colormap_(colormap), info_(info), gc_(xcb_generate_id(conn)) {
    xcb_create_gc(conn_, gc_, window_, 0, nullptr);
  }
  ~X11PaletteSurface() override {
    xcb_free_gc(conn_, gc_);
    xcb_flush(conn_);
  }

  uint32_t GetPixel00() override {
    const std::optional<std::vector<uint8_t>> bytes = ReadPixels(1);
    if (!bytes || bytes->empty()) return kInvalidColor;
    // The mask keeps the bits that form a colormap index: at depth 4 it is (1 << 4) - 1 = 0x0F,
    // and from depth 8 up the whole byte counts.
    const uint32_t index = (*bytes)[0] & IndexMask();
    const std::vector<gdi::COLORREF> colors = Colors({index});
    return colors.empty() ? kInvalidColor : colors[0];
  }

  // Fetches the whole colormap on each call, so changes to its entries are seen, and draws the
  // point with the nearest entry. The colour shown can therefore differ from the one asked for.
  void SetPixel00(uint32_t colorref) override {
    if (colorref == kInvalidColor) return;
    std::vector<uint32_t> all(info_.visual.colormap_entries);
    for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
    const uint32_t index = gdi::GetNearestPaletteIndex(Colors(all), colorref);
    if (index == kInvalidColor) return;
    xcb_change_gc(conn_, gc_, XCB_GC_FOREGROUND, &index);
    const xcb_point_t origin{0, 0};
    xcb_poly_point(conn_, XCB_COORD_MODE_ORIGIN, window_, gc_, 1, &origin);
    // XCB only queues requests; without the flush the point could stay in the client's buffer.
    xcb_flush(conn_);
  }

  std::optional<uint32_t> ReadFirstWord() override {
    // At 8 bits per pixel a word takes 32 / 8 = 4 pixels, at 32 bits just one. The lower bound of
    // 1 avoids a division by zero.
    const int perWord = 32 / std::max<int>(info_.bitsPerPixel, 1);
    const std::optional<std::vector<uint8_t>> bytes = ReadPixels(perWord);
    if (!bytes) return std::nullopt;
    // Zeroed first, so bytes that a shorter reply does not hold read as 0.
    uint8_t word[4] = {};
    std::memcpy(word, bytes->data(), std::min<size_t>(bytes->size(), sizeof word));
    // The first word as it lies in memory, read on this (little-endian) host.
    return uint32_t(word[0]) | (uint32_t(word[1]) << 8) | (uint32_t(word[2]) << 16) |
           (uint32_t(word[3]) << 24);
  }

  int BitCount() const override { return info_.bitsPerPixel; }

 private:
  static constexpr uint32_t kInvalidColor = 0xFFFFFFFFu;

  uint32_t IndexMask() const { return info_.depth >= 8 ? 0xFFu : (1u << info_.depth) - 1; }

  // The first row's bytes of up to `count` pixels from (0, 0); nullopt when
  // the server refuses (the window is not viewable).
  std::optional<std::vector<uint8_t>> ReadPixels(int count) {
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window_), nullptr));
    if (!geometry || geometry->width == 0 || geometry->height == 0) return std::nullopt;
    // The server rejects an image request that reaches outside the window, so the width is cut to
    // what a narrow window has.
    const uint16_t width = static_cast<uint16_t>(std::min<int>(count, geometry->width));
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, 0, width, 1, ~0u),
        nullptr));
    if (!image) return std::nullopt;
    const uint8_t* data = xcb_get_image_data(image.p);
    const int length = xcb_get_image_data_length(image.p);
    return std::vector<uint8_t>(data, data + std::max(length, 0));
  }

  // The colormap's colours of these entries (empty when the query fails).
  std::vector<gdi::COLORREF> Colors(const std::vector<uint32_t>& pixels) {
    Reply<xcb_query_colors_reply_t> reply(xcb_query_colors_reply(
        conn_,
        xcb_query_colors(conn_, colormap_, static_cast<uint32_t>(pixels.size()), pixels.data()),
        nullptr));
    std::vector<gdi::COLORREF> colors;
    if (!reply) return colors;
    const xcb_rgb_t* rgb = xcb_query_colors_colors(reply.p);
    const int n = xcb_query_colors_colors_length(reply.p);
    for (int i = 0; i < n; ++i) {
      // X colour channels are 16 bits wide and the high byte is kept: 0xFFFF becomes 0xFF.
      colors.push_back(gdi::RGB(static_cast<uint8_t>(rgb[i].red >> 8),
                                static_cast<uint8_t>(rgb[i].green >> 8),
                                static_cast<uint8_t>(rgb[i].blue >> 8)));
    }
    return colors;
  }

  xcb_connection_t* const conn_;
  const xcb_window_t window_;
  const xcb_colormap_t colormap_;
  const VisualInfo info_;
  const xcb_gcontext_t gc_;
};

struct WindowVisual {
  VisualInfo info;
  xcb_colormap_t colormap = 0;
};

std::optional<WindowVisual> VisualOf(xcb_connection_t* conn, uint32_t window) {
  if (conn == nullptr || xcb_connection_has_error(conn)) return std::nullopt;
  Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
      conn, xcb_get_window_attributes(conn, window), nullptr));
  if (!attributes) return std::nullopt;
  const std::optional<VisualInfo> info = FindVisual(conn, attributes->visual);
  // A visual without a known storage size is turned down here, so the callers need no check of
  // their own for 0 bits per pixel.
  if (!info || info->bitsPerPixel == 0) return std::nullopt;
  return WindowVisual{*info, attributes->colormap};
}

// True for the classes whose pixel values are plain colormap indices. TrueColor and DirectColor
// pixels are split into channel fields and take the default branch.
bool ThroughColormap(const VisualInfo& info) {
  switch (info.visual._class) {
    case XCB_VISUAL_CLASS_PSEUDO_COLOR:
    case XCB_VISUAL_CLASS_STATIC_COLOR:
    case XCB_VISUAL_CLASS_GRAY_SCALE:
    case XCB_VISUAL_CLASS_STATIC_GRAY:
      return true;
    default:
      return false;
  }
}

}  // namespace

SurfacePixelFormat PixelFormatOf(xcb_connection_t* conn, uint32_t window) {
  SurfacePixelFormat format;
  const std::optional<WindowVisual> visual = VisualOf(conn, window);
  if (!visual) return format;
  const VisualInfo& info = visual->info;
  if (ThroughColormap(info)) {
    format.palette8 = info.depth == 8;
    format.indexedTo8 = info.depth < 8;
    return format;
  }
  format.rgb = true;
  // Both of these formats usually occupy 16 bits per pixel, so the green mask tells them apart:
  // 0x3E0 has five bits set, 0x7E0 has six.
  if (info.visual.green_mask == 0x3E0) {
    format.rgbBitCount = 15;
  } else if (info.visual.green_mask == 0x7E0) {
    format.rgbBitCount = 16;
  } else {
    format.rgbBitCount = info.bitsPerPixel;
  }
  return format;
}

std::shared_ptr<PaletteSurface> MakePaletteSurface(xcb_connection_t* conn, uint32_t window) {
  const std::optional<WindowVisual> visual = VisualOf(conn, window);
  if (!visual || !ThroughColormap(visual->info) || visual->colormap == 0) return nullptr;
  return std::make_shared<X11PaletteSurface>(conn, window, visual->colormap, visual->info);
}

std::unique_ptr<ClrConverter> MakeWindowClrConverter(xcb_connection_t* conn, uint32_t window) {
  const SurfacePixelFormat format = PixelFormatOf(conn, window);
  std::shared_ptr<PaletteSurface> surface;
  // MakePaletteSurface queries the window again, so the surface can be null even though the format
  // says palette, for instance when the window was destroyed in between.
  if (format.palette8 || format.indexedTo8) surface = MakePaletteSurface(conn, window);
  return MakeClrConverter(format, std::move(surface));
}

}  // namespace whiteboard
