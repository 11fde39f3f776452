/*
 * Works out where a shared picture sits in a client area and how far it can scroll, without
 * touching a window. Layout returns the picture's rectangle and sets both scroll positions back to
 * 0. Scroll and Wheel then move within the maximum Layout found and return the shift for the
 * contents.
 */
#include "meetingui/video/ScreenShareView.h"

#include <algorithm>

void ScreenShareView::SetPicture(int width, int height, bool available) {
  width_ = width;
  height_ = height;
  available_ = available;
}

gdi::RECT ScreenShareView::Layout(int cx, int cy, gdi::SIZE outer) {
  if (!HasPicture()) {
    ResetScroll(cx, cy, cx, cy);
    return gdi::RECT{0, 0, cx, cy};
  }
  if (autoScale_) {
    // Shrinks but never enlarges: 1920x1080 in 800x600 first gives w = 1066, too wide, so h
    // becomes 450 and the result is {0, 75, 800, 525}.
    const int w0 = std::min(cx, width_), h0 = std::min(cy, height_);
    int w = width_ * h0 / height_, h = h0;
    if (w > w0) {
      h = height_ * w0 / width_;
      w = w0;
    }
    ResetScroll(cx, cy, cx, cy);
    const int x = (cx - w) / 2, y = (cy - h) / 2;
    return gdi::RECT{x, y, x + w, y + h};
  }
  const int x = width_ < cx ? (cx - width_) / 2 : 0;
  const int y = height_ < cy ? (cy - height_) / 2 : 0;
  // If the outer window matches the picture exactly on an axis, the client size is used there, so
  // the frame's few pixels cause no scrolling.
  ResetScroll(outer.cx == width_ ? cx : width_, outer.cy == height_ ? cy : height_, cx, cy);
  return gdi::RECT{x, y, x + width_, y + height_};
}

void ScreenShareView::ResetScroll(int w, int h, int cx, int cy) {
  // A picture smaller than the client has nothing to scroll: the maximum
  // stays 0 rather than going negative.
  h_ = Axis{0, 0, std::max(0, w - cx), w};
  v_ = Axis{0, 0, std::max(0, h - cy), h};
}

int ScreenShareView::Scroll(bool horizontal, ScrollCode code, int thumb) {
  Axis& a = horizontal ? h_ : v_;
  int pos = a.position;
  switch (code) {
    case kLineUp:
      pos -= kLine;
      break;
    case kLineDown:
      pos += kLine;
      break;
    case kPageUp:
      pos -= kPage;
      break;
    case kPageDown:
      pos += kPage;
      break;
    case kThumb:
      pos = thumb;
      break;
  }
  a.position = std::clamp(pos, 0, a.maximum);
  // Old minus new, as contents move against the position: 0 to 40 returns -40.
  const int moved = a.last - a.position;
  a.last = a.position;
  return moved;
}

void ScreenShareView::Wheel(int delta, int* dx, int* dy) {
  const int step = delta > 0 ? -kLine : kLine;
  int v = v_.position + step, h = h_.position;
  // A step past the vertical end is clamped, and the full step also goes to the horizontal axis.
  if (v < 0 || v > v_.maximum) {
    v = std::clamp(v, 0, v_.maximum);
    h += step;
  }
  v_.position = v;
  h_.position = std::clamp(h, 0, h_.maximum);
  *dy = v_.last - v_.position;
  *dx = h_.last - h_.position;
  v_.last = v_.position;
  h_.last = h_.position;
}
