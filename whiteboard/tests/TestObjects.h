// Objects with every field set, shared by the record and board-file tests.
#pragma once

#include <memory>

#include "whiteboard/CurveObjects.h"
#include "whiteboard/FrameObjects.h"
#include "whiteboard/LineObjects.h"

namespace wbtest {

inline gdi::plus::Pen StylePen(whiteboard::ARGB argb, float width, gdi::plus::DashStyle dash) {
  gdi::plus::Pen pen{gdi::plus::Color(argb), width};
  pen.SetDashStyle(dash);
  return pen;
}

// A small PNG picture of w x h pixels in two colours.
std::vector<uint8_t> MakePng(int w, int h, bool noisy = false);

}  // namespace wbtest
