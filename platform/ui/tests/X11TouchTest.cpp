// XInput2 touch on a real X server. Xvfb speaks XInput 2.4 but has no touch
// device and XTest cannot make touches, so the server is asked only what it
// can answer (the extension and version the backend needs); the events
// themselves are translated from records laid out byte for byte as the
// server sends them.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstring>
#include <optional>

#include "X11Touch.h"
#include "ui/Touch.h"

namespace {

using ui::detail::TouchReport;

TEST(X11Touch, TheServerOffersTouchEventsToTheBackend) {
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(conn));
  const std::optional<uint8_t> opcode = ui::detail::EnableXInputTouch(conn);
  ASSERT_TRUE(opcode.has_value());
  EXPECT_EQ(*opcode, xcb_get_extension_data(conn, &xcb_input_id)->major_opcode);
  // The server keeps the selection (it refuses touch masks below 2.2).
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
  xcb_window_t window = xcb_generate_id(conn);
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 10, 10, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  ui::detail::SelectTouchEvents(conn, window);
  auto* selected = xcb_input_xi_get_selected_events_reply(
      conn, xcb_input_xi_get_selected_events(conn, window), nullptr);
  ASSERT_NE(selected, nullptr);
  bool touch = false;
  for (auto it = xcb_input_xi_get_selected_events_masks_iterator(selected); it.rem;
       xcb_input_event_mask_next(&it)) {
    const uint32_t bits = *xcb_input_event_mask_mask(it.data);
    touch |= it.data->deviceid == XCB_INPUT_DEVICE_ALL_MASTER &&
             (bits & XCB_INPUT_XI_EVENT_MASK_TOUCH_BEGIN) &&
             (bits & XCB_INPUT_XI_EVENT_MASK_TOUCH_UPDATE) &&
             (bits & XCB_INPUT_XI_EVENT_MASK_TOUCH_END);
  }
  free(selected);
  EXPECT_TRUE(touch);
  xcb_disconnect(conn);
}

// A touch event as the server sends it: a generic event of the extension,
// root coordinates in 16.16 fixed point.
xcb_input_touch_begin_event_t Recorded(uint8_t extension, uint16_t type, uint32_t touchId,
                                       int32_t rootX, int32_t rootY) {
  xcb_input_touch_begin_event_t e;
  std::memset(&e, 0, sizeof(e));
  e.response_type = XCB_GE_GENERIC;
  e.extension = extension;
  e.event_type = type;
  e.length = (sizeof(e) - 32) / 4;
  e.deviceid = 2;
  e.sourceid = 11;
  e.detail = touchId;
  e.root_x = rootX;
  e.root_y = rootY;
  e.event_x = rootX - (100 << 16);
  e.event_y = rootY - (100 << 16);
  return e;
}

TEST(X11Touch, RecordedTouchEventsBecomeContacts) {
  constexpr uint8_t kOpcode = 131;
  struct Case {
    const char* what;
    uint8_t extension;
    uint16_t type;
    uint32_t id;
    int32_t x, y;  // 16.16
    std::optional<TouchReport> expected;
  };
  const Case cases[] = {
      {"begin", kOpcode, XCB_INPUT_TOUCH_BEGIN, 5, 300 << 16, 200 << 16,
       TouchReport{5, ui::TOUCHEVENTF_DOWN, {300, 200}}},
      {"update between pixels", kOpcode, XCB_INPUT_TOUCH_UPDATE, 5, (310 << 16) + 0xC000,
       (205 << 16) + 0x4000, TouchReport{5, ui::TOUCHEVENTF_MOVE, {310, 205}}},
      {"end", kOpcode, XCB_INPUT_TOUCH_END, 5, 320 << 16, 210 << 16,
       TouchReport{5, ui::TOUCHEVENTF_UP, {320, 210}}},
      {"left of the screen", kOpcode, XCB_INPUT_TOUCH_UPDATE, 0xFFFFFFF0u, -(3 << 16) + 0x8000, 0,
       TouchReport{0xFFFFFFF0u, ui::TOUCHEVENTF_MOVE, {-3, 0}}},
      {"pointer motion", kOpcode, XCB_INPUT_MOTION, 5, 1 << 16, 1 << 16, std::nullopt},
      {"touch ownership", kOpcode, XCB_INPUT_TOUCH_OWNERSHIP, 5, 1 << 16, 1 << 16, std::nullopt},
      {"another extension", kOpcode + 1, XCB_INPUT_TOUCH_BEGIN, 5, 1 << 16, 1 << 16, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto event = Recorded(c.extension, c.type, c.id, c.x, c.y);
    const auto got = ui::detail::TranslateTouchEvent(
        reinterpret_cast<const xcb_generic_event_t*>(&event), kOpcode);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->id, c.expected->id);
    EXPECT_EQ(got->flags, c.expected->flags);
    EXPECT_EQ(got->screen.x, c.expected->screen.x);
    EXPECT_EQ(got->screen.y, c.expected->screen.y);
  }
  // A core event is none.
  xcb_button_press_event_t press{};
  press.response_type = XCB_BUTTON_PRESS;
  EXPECT_FALSE(ui::detail::TranslateTouchEvent(reinterpret_cast<const xcb_generic_event_t*>(&press),
                                               kOpcode));
}

}  // namespace
