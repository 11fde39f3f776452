// Small drawing helpers of the emoticon library's windows.
#pragma once

#include <functional>

#include "gdi/Bitmap.h"
#include "gdi/DC.h"
#include "gdi/Font.h"
#include "ui/Types.h"

namespace emotion {

// A copy of the picture shrunk to fit max × max keeping its proportions
// (an unchanged copy when it fits).
gdi::Bitmap FitInto(const gdi::Bitmap& source, int max);
// The windows' font: "宋体" at this pixel height.
gdi::Font PaintFont(int height, int weight, bool underline);
// Answers WM_PAINT: `paint` draws the whole w × h client area into a memory
// bitmap, which goes to the window in one copy.
void PaintBuffered(ui::HWND hwnd, int w, int h, const std::function<void(gdi::DC&)>& paint);
// A one-pixel frame.
void FrameOneRect(gdi::DC& dc, const gdi::RECT& r, gdi::COLORREF c);

}  // namespace emotion
