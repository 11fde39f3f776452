// CBufferDC: a double-buffer device context for one paint pass. The window
// paints into an off-screen bitmap; the destructor copies the picture to
// the target in one step.
//
//   PAINTSTRUCT ps;
//   HDC dc = ui::BeginPaint(hwnd, &ps);
//   {
//     CBufferDC buffer(dc, width, height, 0, 0);
//     buffer.FillSolidRect(...);   // draw everything; pixels start undefined
//   }                              // copied to dc here
//   ui::EndPaint(hwnd, &ps);
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "gdi/Bitmap.h"
#include "gdi/DC.h"

class CBufferDC : public gdi::DC {
 public:
  // target may be null (nothing is copied then). Width or height 0 copies
  // nothing.
  CBufferDC(gdi::DC* target, int width, int height, int x, int y);
  ~CBufferDC() override;
  CBufferDC(const CBufferDC&) = delete;
  CBufferDC& operator=(const CBufferDC&) = delete;

  bool PtVisible(int x, int y) const override;
  bool RectVisible(const gdi::RECT& r) const override;
  bool TextOut(int x, int y, std::string_view text) override;
  bool ExtTextOut(int x, int y, uint32_t options, const gdi::RECT* rect,
                  std::string_view text) override;
  int32_t TabbedTextOut(int x, int y, std::string_view text, const std::vector<int>& tabStops,
                        int tabOrigin) override;
  int DrawText(std::string_view text, gdi::RECT& r, uint32_t format) override;
  int DrawTextEx(std::string_view text, gdi::RECT& r, uint32_t format) override;
  bool GrayString(int x, int y, std::string_view text) override;
  int Escape(int escape, const void* in, int inSize, void* out) override;

 private:
  gdi::DC* target_;
  gdi::Bitmap bitmap_;
  int32_t width_;
  int32_t height_;
  int32_t x_;
  int32_t y_;
};
