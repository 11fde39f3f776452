// ScreenShareView: where the screen-share viewer puts the shared picture and
// how it scrolls. Fit mode scales the picture into the pane keeping its
// aspect (never enlarging it) and centres it; original size shows it pixel
// for pixel, centred when smaller than the pane, with scroll ranges the
// picture's size otherwise.
//
// Threads: none of its own; the viewer's UI thread.
#pragma once

#include "gdi/Types.h"

class ScreenShareView {
 public:
  static constexpr int kLine = 10;
  static constexpr int kPage = 100;
  enum ScrollCode { kLineUp, kLineDown, kPageUp, kPageDown, kThumb };

  struct Axis {
    int position = 0;
    int last = 0;
    int maximum = 0;
    int range = 0;  // 0 … range - 1
  };

  void SetPicture(int width, int height, bool available);
  void SetAutoScale(bool on) { autoScale_ = on; }
  bool AutoScale() const { return autoScale_; }
  bool HasPicture() const { return available_ && width_ > 0 && height_ > 0; }

  // The picture area for a client size; the scroll bars are reset as the
  // arrangement asks. outer: the viewer's window size.
  gdi::RECT Layout(int cx, int cy, gdi::SIZE outer);
  // Scroll ranges w × h for a client of cx × cy; every position back to 0.
  void ResetScroll(int w, int h, int cx, int cy);
  // A scroll bar message; returns how far the contents move (last − new).
  int Scroll(bool horizontal, ScrollCode code, int thumb = 0);
  // The wheel: up scrolls back; at an end of the vertical range the
  // horizontal position takes the step. Moves are given for both axes.
  void Wheel(int delta, int* dx, int* dy);

  const Axis& Horizontal() const { return h_; }
  const Axis& Vertical() const { return v_; }

 private:
  int width_ = 0, height_ = 0;
  bool available_ = false;
  bool autoScale_ = true;
  Axis h_, v_;
};
