/*
 * Collects drawing in an off-screen bitmap and copies it to the target in one BitBlt on
 * destruction, so the target must still exist then. The text and visibility methods forward
 * unchanged to gdi::DC and so work on the bitmap that the constructor selects.
 */
#include "shell/BufferDC.h"

// Negative sizes are clamped for the bitmap only; width_ and height_ keep the raw values that the
// destructor tests.
CBufferDC::CBufferDC(gdi::DC* target, int width, int height, int x, int y)
    : target_(target),
      bitmap_(std::max(0, width), std::max(0, height)),
      width_(width),
      height_(height),
      x_(x),
      y_(y) {
  SelectBitmap(&bitmap_);
}

CBufferDC::~CBufferDC() {
  // The copy reads from this context, so it has to run while the bitmap is still selected.
  if (target_ && width_ > 0 && height_ > 0)
    target_->BitBlt(x_, y_, width_, height_, *this, 0, 0, gdi::SRCCOPY);
  SelectBitmap(nullptr);
}

bool CBufferDC::PtVisible(int x, int y) const { return gdi::DC::PtVisible(x, y); }
bool CBufferDC::RectVisible(const gdi::RECT& r) const { return gdi::DC::RectVisible(r); }
bool CBufferDC::TextOut(int x, int y, std::string_view text) {
  return gdi::DC::TextOut(x, y, text);
}
bool CBufferDC::ExtTextOut(int x, int y, uint32_t options, const gdi::RECT* rect,
                           std::string_view text) {
  return gdi::DC::ExtTextOut(x, y, options, rect, text);
}
int32_t CBufferDC::TabbedTextOut(int x, int y, std::string_view text,
                                 const std::vector<int>& tabStops, int tabOrigin) {
  return gdi::DC::TabbedTextOut(x, y, text, tabStops, tabOrigin);
}
int CBufferDC::DrawText(std::string_view text, gdi::RECT& r, uint32_t format) {
  return gdi::DC::DrawText(text, r, format);
}
int CBufferDC::DrawTextEx(std::string_view text, gdi::RECT& r, uint32_t format) {
  return gdi::DC::DrawTextEx(text, r, format);
}
bool CBufferDC::GrayString(int x, int y, std::string_view text) {
  return gdi::DC::GrayString(x, y, text);
}
int CBufferDC::Escape(int escape, const void* in, int inSize, void* out) {
  return gdi::DC::Escape(escape, in, inSize, out);
}
