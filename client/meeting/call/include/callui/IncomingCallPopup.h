// The incoming-call pop-up's line and where the pop-up goes.
#pragma once

#include <string>

#include "gdi/Types.h"

namespace callui {

// "<name> 视频呼叫." or "<name> 语音呼叫.", every "&" doubled so that the
// label shows it as it is.
std::u16string IncomingCallText(const std::u16string& caller_name, bool video);

// The pop-up's window rectangle and its label's width for a text
// `text_width` pixels wide: the label at least 175 wide, the pop-up 100
// wider; centred over `anchor` (clipped to the work area) while the main
// window is not minimized, else in the work area's bottom-right corner;
// then kept inside the work area's right and bottom edges and the screen
// origin.
struct PopupPlacement {
  gdi::RECT window;
  int label_width = 0;
};
PopupPlacement PlaceIncomingCallPopup(int text_width, int height, bool main_window_shown,
                                      const gdi::RECT& anchor, const gdi::RECT& work_area);

}  // namespace callui
