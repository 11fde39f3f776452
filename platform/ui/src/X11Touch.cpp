/*
 * Negotiates XInput 2.2, selects touch events on windows and turns raw events into touch reports.
 * The opcode EnableXInputTouch returns is the one TranslateTouchEvent needs to tell this
 * extension's events from others, so the caller has to keep it.
 */
#include "X11Touch.h"

#include <xcb/xinput.h>

#include <cmath>
#include <cstdlib>

#include "ui/Touch.h"

namespace ui::detail {

std::optional<uint8_t> EnableXInputTouch(xcb_connection_t* conn) {
  // This reply belongs to xcb's own cache and is not freed, unlike the version reply below.
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_input_id);
  if (!ext || !ext->present) return std::nullopt;
  // The server answers with the version both sides speak: touch needs 2.2.
  auto* reply =
      xcb_input_xi_query_version_reply(conn, xcb_input_xi_query_version(conn, 2, 2), nullptr);
  if (!reply) return std::nullopt;
  const bool touch =
      reply->major_version > 2 || (reply->major_version == 2 && reply->minor_version >= 2);
  free(reply);
  if (!touch) return std::nullopt;
  return ext->major_opcode;
}

void SelectTouchEvents(xcb_connection_t* conn, xcb_window_t window) {
  // The request reads the mask words directly behind the head, so both lie in one struct.
  struct {
    xcb_input_event_mask_t head;
    uint32_t bits;
  } mask{};
  mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
  mask.head.mask_len = 1;  // in 4-byte units
  mask.bits = XCB_INPUT_XI_EVENT_MASK_TOUCH_BEGIN | XCB_INPUT_XI_EVENT_MASK_TOUCH_UPDATE |
              XCB_INPUT_XI_EVENT_MASK_TOUCH_END;
  xcb_input_xi_select_events(conn, window, 1, &mask.head);
}

std::optional<TouchReport> TranslateTouchEvent(const xcb_generic_event_t* event,
                                               uint8_t xinputOpcode) {
  if (!event || (event->response_type & 0x7F) != XCB_GE_GENERIC) return std::nullopt;
  const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
  if (generic->extension != xinputOpcode) return std::nullopt;
  TouchReport report;
  switch (generic->event_type) {
    case XCB_INPUT_TOUCH_BEGIN:
      report.flags = TOUCHEVENTF_DOWN;
      break;
    case XCB_INPUT_TOUCH_UPDATE:
      report.flags = TOUCHEVENTF_MOVE;
      break;
    case XCB_INPUT_TOUCH_END:
      report.flags = TOUCHEVENTF_UP;
      break;
    default:
      return std::nullopt;
  }
  // Begin, update and end share one layout.
  const auto* touch = reinterpret_cast<const xcb_input_touch_begin_event_t*>(event);
  report.id = touch->detail;
  // Root coordinates are 16.16 fixed point: the pixel the contact is in.
  report.screen = POINT{static_cast<int32_t>(std::floor(touch->root_x / 65536.0)),
                        static_cast<int32_t>(std::floor(touch->root_y / 65536.0))};
  return report;
}

}  // namespace ui::detail
