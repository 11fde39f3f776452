/*
 * Does the arithmetic of a colour picker: a two-axis field (x, y) plus a third value z that a
 * slider sets. The mode picks the component z stands for and puts the other two on x and y, either
 * as RGB channels or as HSV with hue in tenths of a degree and the rest in thousandths. Pointer
 * and key input moves a position, ColorOf turns a position into a colour, and SetColor goes the
 * other way. ColorSlider::Follow copies the field's position, so it belongs after a change to the
 * field, with both in the same mode.
 */
#include "whiteboard/pane/ColorSelector.h"

#include <algorithm>
#include <cmath>

namespace whiteboard::pane {

namespace {

struct ModeRow {
  int zMax, xMax, yMax;
};
// Rows are indexed by mode, so their order must match the mode constants. Hue ends at 3599 because
// 3600 would repeat 0.
constexpr ModeRow kModes[6] = {{255, 255, 255},    {255, 255, 255},    {255, 255, 255},
                               {3599, 1000, 1000}, {1000, 3599, 1000}, {1000, 3599, 1000}};

// Rounds to the nearest byte with halves going down: 0.5 gives ceil(127.5 - 0.5) = 127.
uint8_t Byte(double channel) { return static_cast<uint8_t>(std::ceil(channel * 255 - 0.5)); }

ColorRef Rgb(int r, int g, int b) {
  return static_cast<ColorRef>(r & 0xFF) | (static_cast<ColorRef>(g & 0xFF) << 8) |
         (static_cast<ColorRef>(b & 0xFF) << 16);
}
int Red(ColorRef c) { return static_cast<int>(c & 0xFF); }
int Green(ColorRef c) { return static_cast<int>((c >> 8) & 0xFF); }
int Blue(ColorRef c) { return static_cast<int>((c >> 16) & 0xFF); }

}  // namespace

ColorRef HsvToColor(double h, double s, double v) {
  // Written as negated ranges so that NaN, which fails each comparison, also ends up as black.
  if (!(h >= 0 && h <= 360) || !(s <= 1) || !(v >= 0 && v <= 1)) return 0;
  double r = v, g = v, b = v;
  if (s != 0) {
    double sector = h / 60;
    // 360 is the same red as 0; left at sector 6 it would reach the default case with f = 0 and
    // come out magenta.
    if (h == 360) sector = 0;
    const int i = static_cast<int>(sector);
    // f is the way through the 60 degree sector. For h = 90, s = v = 1: i = 1, f = 0.5, p = 0, q =
    // 0.5, which gives (127, 255, 0).
    const double f = sector - i;
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
      case 0:
        r = v, g = t, b = p;
        break;
      case 1:
        r = q, g = v, b = p;
        break;
      case 2:
        r = p, g = v, b = t;
        break;
      case 3:
        r = p, g = q, b = v;
        break;
      case 4:
        r = t, g = p, b = v;
        break;
      default:
        r = v, g = p, b = q;
        break;
    }
  }
  return Rgb(Byte(r), Byte(g), Byte(b));
}

void ColorToHsv(ColorRef color, double* h, double* s, double* v) {
  const double r = Red(color) / 255.0, g = Green(color) / 255.0, b = Blue(color) / 255.0;
  const double largest = std::max({r, g, b}), smallest = std::min({r, g, b});
  *v = largest;
  *h = 0;
  *s = largest == 0 ? 0 : (largest - smallest) / largest;
  // Greys and black have no hue and keep 0; going on would divide by d = 0.
  if (*s == 0) return;
  const double d = largest - smallest;
  double sector;
  if (r == largest) {
    sector = (g - b) / d;
  } else if (g == largest) {
    sector = (b - r) / d + 2;
  } else {
    sector = (r - g) / d + 4;
  }
  *h = 60 * sector;
  // Happens when red is largest and blue exceeds green: (255, 0, 128) gives about -30.1, which
  // becomes 329.9.
  if (*h < 0) *h += 360;
}

// ---- The field

void ColorField::SetMode(int mode) {
  // Direction matters only to the slider, so the field drops the flag. A real mode change resets
  // the position to zero, while repeating the current mode keeps it.
  mode &= ~kGTModeInverted;
  if (mode < 0 || mode > kGTModeBrightness || mode == mode_) return;
  mode_ = mode;
  x_ = y_ = z_ = 0;
  zMax_ = kModes[mode].zMax;
  xMax_ = kModes[mode].xMax;
  yMax_ = kModes[mode].yMax;
}

// The axis assignment here must mirror the one in SetColor, or a colour would not come back from
// its own position.
ColorRef ColorField::ColorOf(int x, int y, int z) const {
  switch (mode_) {
    case kGTModeRed:
      return Rgb(z, y, x);
    case kGTModeGreen:
      return Rgb(y, z, x);
    case kGTModeBlue:
      return Rgb(x, y, z);
    default:
      break;
  }
  double h = 0, s = 0, v = 0;
  if (mode_ == kGTModeHue) {
    h = z / 10.0, s = static_cast<double>(x) / xMax_, v = static_cast<double>(y) / yMax_;
  } else if (mode_ == kGTModeSaturation) {
    h = x / 10.0, s = z / 1000.0, v = static_cast<double>(y) / yMax_;
  } else {
    h = x / 10.0, s = static_cast<double>(y) / yMax_, v = z / 1000.0;
  }
  if (s < 0) return 0;
  return HsvToColor(h, s, v);
}

bool ColorField::SetColor(ColorRef color) {
  int x = 0, y = 0, z = 0;
  switch (mode_) {
    case kGTModeRed:
      z = Red(color), y = Green(color), x = Blue(color);
      break;
    case kGTModeGreen:
      y = Red(color), z = Green(color), x = Blue(color);
      break;
    case kGTModeBlue:
      x = Red(color), y = Green(color), z = Blue(color);
      break;
    default: {
      double h, s, v;
      ColorToHsv(color, &h, &s, &v);
      // Rounds up to whole steps. In hue mode (255, 128, 0) has h of about 30.12, so z = 302, x =
      // 1000 and y = 1000.
      const int hue = static_cast<int>(std::ceil(h * 10));
      const int saturation = static_cast<int>(std::ceil(s * 1000));
      const int brightness = static_cast<int>(std::ceil(v * 1000));
      if (mode_ == kGTModeHue) z = hue, x = saturation, y = brightness;
      if (mode_ == kGTModeSaturation) z = saturation, x = hue, y = brightness;
      if (mode_ == kGTModeBrightness) z = brightness, x = hue, y = saturation;
      break;
    }
  }
  if (x == x_ && y == y_ && z == z_) return false;
  x_ = x, y_ = y, z_ = z;
  return true;
}

// Clamping keeps a drag outside the field on its edge, and y is measured up from the bottom. In a
// 200 by 200 field at the origin with maxima of 255, the point (100, 50) gives x = 128 and y =
// 192.
bool ColorField::OnPointer(int px, int py, const SelectorRect& field) {
  const int width = std::max(1, field.right - field.left);
  const int height = std::max(1, field.bottom - field.top);
  const int x = static_cast<int>(std::ceil(
      static_cast<double>(std::clamp(px, field.left, field.right) - field.left) * xMax_ / width));
  const int y = static_cast<int>(
      std::ceil(static_cast<double>(field.bottom - std::clamp(py, field.top, field.bottom)) *
                yMax_ / height));
  if (x == x_ && y == y_) return false;
  x_ = x, y_ = y;
  return true;
}

// Up raises y because y grows upwards. The page keys jump to the right-hand corners, Home and End
// to the left-hand ones; a press that moves nothing returns false.
bool ColorField::OnKey(unsigned key) {
  int x = x_, y = y_;
  switch (key) {
    case kKeyLeft:
      --x;
      break;
    case kKeyRight:
      ++x;
      break;
    case kKeyUp:
      ++y;
      break;
    case kKeyDown:
      --y;
      break;
    case kKeyPageUp:
      x = xMax_, y = yMax_;
      break;
    case kKeyPageDown:
      x = xMax_, y = 0;
      break;
    case kKeyHome:
      x = 0, y = yMax_;
      break;
    case kKeyEnd:
      x = 0, y = 0;
      break;
    default:
      return false;
  }
  x = std::clamp(x, 0, xMax_);
  y = std::clamp(y, 0, yMax_);
  if (x == x_ && y == y_) return false;
  x_ = x, y_ = y;
  return true;
}

// Out-of-range values are refused, not clamped, and true means accepted even when z stays the
// same.
bool ColorField::OnSlider(int z) {
  if (z < 0 || z > zMax_) return false;
  z_ = z;
  return true;
}

// Reverses the mapping of OnPointer by integer division: x = 128 of 255 over 200 pixels lands on
// 25600 / 255 = 100.
void ColorField::Marker(const SelectorRect& field, int* cx, int* cy) const {
  *cx = field.left + (field.right - field.left) * x_ / std::max(1, xMax_);
  *cy = field.bottom - (field.bottom - field.top) * y_ / std::max(1, yMax_);
}

// ---- The sliders

bool SelectorSlider::Move(int position) {
  // The top value may be the larger one, and std::clamp needs its bounds in ascending order.
  position = std::clamp(position, std::min(top_, bottom_), std::max(top_, bottom_));
  if (position == position_) return false;
  position_ = position;
  return true;
}

bool SelectorSlider::OnPointer(int py, const SelectorRect& bar) {
  const double f = static_cast<double>(std::clamp(py, bar.top, bar.bottom) - bar.top) /
                   std::max(1, bar.bottom - bar.top);
  const double span = f * (bottom_ - top_);
  // The cast truncates towards zero, so half a step is added in the direction of travel. With top
  // 255, bottom 0 and f = 0.25, the span of -63.75 becomes -64 and the position 191.
  const int position = top_ + static_cast<int>(top_ < bottom_ ? span + 0.5 : span - 0.5);
  return Move(position);
}

bool SelectorSlider::OnKey(unsigned key) {
  int d = 0;
  switch (key) {
    case kKeyLeft:
    case kKeyUp:
      d = -line_;
      break;
    case kKeyRight:
    case kKeyDown:
      d = line_;
      break;
    case kKeyPageUp:
      d = -page_;
      break;
    case kKeyPageDown:
      d = page_;
      break;
    case kKeyHome:
      return Move(top_);
    case kKeyEnd:
      return Move(bottom_);
    default:
      return false;
  }
  // Steps are counted down the bar, so their sign flips when values fall from top to bottom.
  return Move(top_ < bottom_ ? position_ + d : position_ - d);
}

int SelectorSlider::MarkerY(const SelectorRect& bar) const {
  // Equal ends would divide by zero below. Otherwise the signs cancel, so the ratio is right for a
  // reversed range too.
  if (bottom_ == top_) return bar.top;
  return bar.top + static_cast<int>(static_cast<double>(position_ - top_) / (bottom_ - top_) *
                                    (bar.bottom - bar.top));
}

void ColorSlider::SetMode(int mode) {
  if ((mode & 0x7F) > 6) return;
  mode_ = mode & 0x7F;
  inverted_ = (mode & kGTModeInverted) != 0;
  top_ = 0;
  if (mode_ == kGTModeHue) {
    bottom_ = 3599, line_ = 10, page_ = 100;
  } else if (mode_ == kGTModeSaturation || mode_ == kGTModeBrightness) {
    bottom_ = 1000, line_ = 10, page_ = 100;
  } else {
    bottom_ = 255, line_ = 1, page_ = 10;
  }
  // An inverted slider shows z = 0 at the bottom end, the same place Follow computes for it.
  position_ = inverted_ ? bottom_ : 0;
  other_[0] = other_[1] = 0;
}

// Takes over the field's two other components, Y first in the channel modes and X first in the HSV
// modes. An out-of-range value leaves the old one in place.
bool ColorSlider::Follow(const ColorField& field) {
  const bool channels = mode_ <= kGTModeBlue;
  const int first = channels ? field.Y() : field.X();
  const int second = channels ? field.X() : field.Y();
  const int firstMax = channels ? field.YMax() : field.XMax();
  const int secondMax = channels ? field.XMax() : field.YMax();
  bool changed = false;
  if (first != other_[0] && first >= 0 && first <= firstMax) other_[0] = first, changed = true;
  if (second != other_[1] && second >= 0 && second <= secondMax) other_[1] = second, changed = true;
  const int position = std::clamp(inverted_ ? bottom_ - field.Z() : field.Z(),
                                  std::min(top_, bottom_), std::max(top_, bottom_));
  if (position != position_) position_ = position, changed = true;
  return changed;
}

// Here bottom_ is the lower bound, so it must not exceed top_.
bool AlphaSlider::SetValue(int alpha) {
  if (alpha == position_) return false;
  position_ = std::clamp(alpha, bottom_, top_);
  return true;
}

}  // namespace whiteboard::pane
