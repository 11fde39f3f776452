// The colour panel's selector widgets as values: the colour field (two
// components picked at once), the component slider and the opacity slider,
// with their modes, the exact conversions between RGB and HSV, the pointer
// and key rules and the way each follows the others. The panel's window
// paints and feeds them; UI thread.
//
// Components: red, green, blue 0..255; hue 0..3599 (tenths of a degree);
// saturation and brightness 0..1000 (thousandths). Colours are COLORREF
// values (0x00BBGGRR, as gdi::COLORREF).
#pragma once

#include <cstdint>

namespace whiteboard::pane {

using ColorRef = uint32_t;

enum GTMode : int {
  kGTModeRed = 0,
  kGTModeGreen = 1,
  kGTModeBlue = 2,
  kGTModeHue = 3,
  kGTModeSaturation = 4,
  kGTModeBrightness = 5,
};
inline constexpr int kGTModeInverted = 0x80;
// The panel's mode: hue across the field, saturation up, brightness on the
// slider with full brightness at the top.
inline constexpr int kPanelSliderMode = kGTModeBrightness | kGTModeInverted;  // 133

// Keys the widgets take (virtual-key codes).
inline constexpr unsigned kKeyPageUp = 0x21, kKeyPageDown = 0x22, kKeyEnd = 0x23, kKeyHome = 0x24,
                          kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27, kKeyDown = 0x28;

// h in degrees, s and v in 0..1; out of range gives black.
ColorRef HsvToColor(double h, double s, double v);
void ColorToHsv(ColorRef color, double* h, double* s, double* v);

// A field or bar rectangle; right and bottom belong to it.
struct SelectorRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

class ColorField {
 public:
  ColorField() { SetMode(kGTModeHue); }
  // A new mode (the inverted flag dropped) resets the components.
  void SetMode(int mode);
  int Mode() const { return mode_; }
  // False when the colour gives the components the field holds already.
  bool SetColor(ColorRef color);
  ColorRef GetColor() const { return ColorOf(x_, y_, z_); }
  // The colour of the field's point (x, y) at the present z.
  ColorRef ColorOf(int x, int y, int z) const;
  // A pointer at (px, py) over the field rectangle; false when neither
  // component changed.
  bool OnPointer(int px, int py, const SelectorRect& field);
  bool OnKey(unsigned key);
  // The slider's component; false when out of range (nothing changes).
  bool OnSlider(int z);
  int X() const { return x_; }
  int Y() const { return y_; }
  int Z() const { return z_; }
  int XMax() const { return xMax_; }
  int YMax() const { return yMax_; }
  int ZMax() const { return zMax_; }
  // Where the marker's centre stands.
  void Marker(const SelectorRect& field, int* cx, int* cy) const;

 private:
  int mode_ = -1;
  int x_ = 0, y_ = 0, z_ = 0;
  int xMax_ = 0, yMax_ = 0, zMax_ = 0;
};

// A vertical bar from a top value to a bottom value.
class SelectorSlider {
 public:
  int Position() const { return position_; }
  int Top() const { return top_; }
  int Bottom() const { return bottom_; }
  // A pointer at y over the bar; false when the position stays.
  bool OnPointer(int py, const SelectorRect& bar);
  bool OnKey(unsigned key);
  int MarkerY(const SelectorRect& bar) const;

 protected:
  bool Move(int position);
  int top_ = 0, bottom_ = 255, position_ = 0, line_ = 1, page_ = 10;
};

// The component slider: its position is the field's z (turned over when
// inverted).
class ColorSlider : public SelectorSlider {
 public:
  ColorSlider() { SetMode(kGTModeGreen); }
  void SetMode(int mode);
  bool Inverted() const { return inverted_; }
  // The component value the position stands for.
  int Component() const { return inverted_ ? bottom_ - position_ : position_; }
  // Follows the field (its other two components and its z).
  bool Follow(const ColorField& field);
  int Other(int i) const { return other_[i]; }

 private:
  int mode_ = kGTModeGreen;
  bool inverted_ = false;
  int other_[2] = {0, 0};
};

// The opacity slider: 255 at the top, 0 at the bottom.
class AlphaSlider : public SelectorSlider {
 public:
  AlphaSlider() {
    top_ = 255;
    bottom_ = 0;
    position_ = 128;
    line_ = -2;
    page_ = -25;
  }
  // False when the value was the present one.
  bool SetValue(int alpha);
};

}  // namespace whiteboard::pane
