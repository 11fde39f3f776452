// Small drawing helpers of the emoticon library's windows.
#pragma once

#include "gdi/Bitmap.h"
#include "gdi/DC.h"
#include "gdi/Font.h"

namespace emotion {

// A copy of the picture shrunk to fit max × max keeping its proportions
// (an unchanged copy when it fits).
gdi::Bitmap FitInto(const gdi::Bitmap& source, int max);
// The windows' font: "宋体" at this pixel height.
gdi::Font PaintFont(int height, int weight, bool underline);
// A one-pixel frame.
void FrameOneRect(gdi::DC& dc, const gdi::RECT& r, gdi::COLORREF c);

}  // namespace emotion
