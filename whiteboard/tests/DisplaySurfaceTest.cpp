// The colour converters on real X visuals: each test starts its own X
// server of the depth it needs; the palette one gives its window a private
// colormap whose entries it stores itself.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "testsupport/PrivateDisplay.h"
#include "whiteboard/DisplaySurface.h"

namespace {

struct Connection {
  explicit Connection(const testsupport::PrivateDisplay& display)
      : conn(xcb_connect(display.name().c_str(), nullptr)),
        screen(xcb_setup_roots_iterator(xcb_get_setup(conn)).data) {}
  ~Connection() { xcb_disconnect(conn); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A mapped 32×32 window of the screen's own visual, once it is exposed
  // (viewable, its background drawn).
  xcb_window_t Window(uint32_t background, xcb_colormap_t colormap) {
    const xcb_window_t window = xcb_generate_id(conn);
    const uint32_t values[] = {background, XCB_EVENT_MASK_EXPOSURE, colormap};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 32, 32, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
    xcb_map_window(conn, window);
    xcb_flush(conn);
    while (xcb_generic_event_t* event = xcb_wait_for_event(conn)) {
      const bool exposed = (event->response_type & 0x7F) == XCB_EXPOSE &&
                           reinterpret_cast<xcb_expose_event_t*>(event)->window == window;
      std::free(event);
      if (exposed) break;
    }
    return window;
  }

  uint8_t PixelAt(xcb_window_t window, int16_t x, int16_t y) {
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, x, y, 1, 1, ~0u), nullptr);
    EXPECT_NE(image, nullptr);
    const uint8_t pixel = image != nullptr ? xcb_get_image_data(image)[0] : 0;
    std::free(image);
    return pixel;
  }

  xcb_connection_t* conn;
  xcb_screen_t* screen;
};

TEST(DisplaySurfaceTest, TheScreensVisualChoosesTheConverter) {
  struct Case {
    int depth;
    SurfacePixelFormat format;
    uint32_t white;  // 0: a palette converter
  };
  const Case cases[] = {
      {15, {.rgb = true, .rgbBitCount = 15}, 0x7FFF},
      {16, {.rgb = true, .rgbBitCount = 16}, 0xFFFF},
      {24, {.rgb = true, .rgbBitCount = 32}, 0xFFFFFF},
      {8, {.palette8 = true}, 0},
  };
  for (const Case& c : cases) {
    testsupport::PrivateDisplay display(64, 64, c.depth);
    Connection x(display);
    ASSERT_EQ(xcb_connection_has_error(x.conn), 0) << c.depth;
    const xcb_window_t window = x.Window(x.screen->black_pixel, x.screen->default_colormap);
    const SurfacePixelFormat format = whiteboard::PixelFormatOf(x.conn, window);
    EXPECT_EQ(format.rgb, c.format.rgb) << c.depth;
    EXPECT_EQ(format.palette8, c.format.palette8) << c.depth;
    EXPECT_EQ(format.indexedTo8, c.format.indexedTo8) << c.depth;
    EXPECT_EQ(format.rgbBitCount, c.format.rgbBitCount) << c.depth;
    std::unique_ptr<ClrConverter> converter = whiteboard::MakeWindowClrConverter(x.conn, window);
    ASSERT_TRUE(converter) << c.depth;
    if (c.white != 0) {
      EXPECT_EQ(converter->Convert(255, 255, 255), c.white) << c.depth;
    } else {
      EXPECT_NE(dynamic_cast<CRGB8BIT*>(converter.get()), nullptr) << c.depth;
    }
  }
  // No window: no format, no converter.
  testsupport::PrivateDisplay display(64, 64, 24);
  Connection x(display);
  EXPECT_EQ(whiteboard::PixelFormatOf(x.conn, 0x7FFFFFFF).rgbBitCount, 0);
  EXPECT_EQ(whiteboard::MakeWindowClrConverter(x.conn, 0x7FFFFFFF), nullptr);
}

// Entry i of a 3-3-2 palette: red from bits 7-5, green 4-2, blue 1-0.
uint8_t Level(uint32_t value, uint32_t top) { return static_cast<uint8_t>(value * 255 / top); }
uint8_t Red(uint32_t i) { return Level((i >> 5) & 7, 7); }
uint8_t Green(uint32_t i) { return Level((i >> 2) & 7, 7); }
uint8_t Blue(uint32_t i) { return Level(i & 3, 3); }

TEST(DisplaySurfaceTest, ColoursAreMatchedOnTheWindowsOwnPalette) {
  testsupport::PrivateDisplay display(64, 64, 8);
  Connection x(display);
  ASSERT_EQ(xcb_connection_has_error(x.conn), 0);
  // Every entry of a private colormap is ours to store.
  const xcb_colormap_t colormap = xcb_generate_id(x.conn);
  ASSERT_EQ(xcb_request_check(x.conn, xcb_create_colormap_checked(x.conn, XCB_COLORMAP_ALLOC_ALL,
                                                                  colormap, x.screen->root,
                                                                  x.screen->root_visual)),
            nullptr);
  auto store = [&](uint32_t pixel, uint8_t r, uint8_t g, uint8_t b) {
    const xcb_coloritem_t item{pixel,
                               static_cast<uint16_t>(r * 257),
                               static_cast<uint16_t>(g * 257),
                               static_cast<uint16_t>(b * 257),
                               XCB_COLOR_FLAG_RED | XCB_COLOR_FLAG_GREEN | XCB_COLOR_FLAG_BLUE,
                               0};
    xcb_store_colors(x.conn, colormap, 1, &item);
  };
  for (uint32_t i = 0; i < 256; ++i) store(i, Red(i), Green(i), Blue(i));
  constexpr uint32_t kBackground = 0x2A;
  const xcb_window_t window = x.Window(kBackground, colormap);

  std::unique_ptr<ClrConverter> converter = whiteboard::MakeWindowClrConverter(x.conn, window);
  ASSERT_NE(dynamic_cast<CRGB8BIT*>(converter.get()), nullptr);
  struct Case {
    int r, g, b;
    uint32_t index;
  };
  const Case cases[] = {
      {0, 0, 0, 0x00},       {255, 255, 255, 0xFF},  {255, 0, 0, 0xE0},
      {0, 255, 0, 0x1C},     {0, 0, 255, 0x03},      {Red(0x2A), Green(0x2A), Blue(0x2A), 0x2A},
      {100, 40, 200, 0x66},  // nearest: red 109, green 36, blue 170
      {250, 250, 5, 0xFC},   {30, 30, 30, 0x24},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(converter->Convert(c.r, c.g, c.b), c.index) << c.r << "," << c.g << "," << c.b;
    // The pixel borrowed for the match has its colour back.
    EXPECT_EQ(x.PixelAt(window, 0, 0), kBackground);
  }

  // The palette is read as it is now: an entry stored with the exact colour
  // is found.
  store(0x07, 100, 40, 200);
  xcb_flush(x.conn);
  EXPECT_EQ(converter->Convert(100, 40, 200), 0x07u);

  // A window that cannot be read: no value.
  xcb_unmap_window(x.conn, window);
  xcb_flush(x.conn);
  EXPECT_EQ(converter->Convert(1, 2, 3), 0xFFFFFFFFu);
}

}  // namespace
