// The colour panel: a colour field with its slider, an alpha slider, a well,
// swatches (one of them fully transparent) and four edit boxes for alpha,
// red, green and blue. It serves the fill, line and text colours. UI thread.
#pragma once

#include <array>
#include <string>

#include "whiteboard/pane/ColorSelector.h"
#include "whiteboard/pane/StyleSelector.h"

class CColorWnd : public CGraphicsStyleSelector {
 public:
  static constexpr int kFirstSwatch = 1017;
  static constexpr int kLastSwatch = 1073;
  static constexpr int kTransparentSwatch = 1035;
  // The edit boxes, in the order alpha, red, green, blue.
  static constexpr std::array<int, 4> kEditIds = {1074, 1076, 1078, 1080};
  // Their spin buttons (0..255), in the same order.
  static constexpr std::array<int, 4> kSpinIds = {1075, 1077, 1079, 1081};

  explicit CColorWnd(CWhiteBoardPane* pane) : CGraphicsStyleSelector(pane, 0) {
    // Hue across the field, saturation up it, brightness on the slider.
    selector_.SetMode(whiteboard::pane::kGTModeBrightness);
    slider_.SetMode(whiteboard::pane::kPanelSliderMode);
  }

  // Makes `argb` the panel's colour: the boxes whose text differs are
  // rewritten, the field and the alpha slider follow; the line colour is
  // shown on the bound page at once. The current value changes nothing.
  void SetColor(whiteboard::ARGB argb);
  // A swatch was clicked; `pixel` is the swatch's colour on screen. The
  // panel takes the colour and closes. False for ids outside the swatches.
  bool OnSwatch(int id, whiteboard::ARGB pixel);
  // An edit box changed; only a change typed into the focused box counts.
  void OnEditChanged(int id, bool focused);
  void SetEditText(int id, std::string text) { edits_[EditIndex(id)] = std::move(text); }
  const std::string& EditText(int id) const { return edits_[EditIndex(id)]; }
  // What the colour field shows (RGB) and the alpha slider's value.
  whiteboard::ARGB FieldColor() const { return field_; }
  int AlphaValue() const { return alpha_; }
  // The colour field or slider picked an RGB value; the alpha slider an alpha.
  void OnFieldChanged(whiteboard::ARGB rgb);
  void OnAlphaChanged(int alpha);
  // Set by the panel's creation; edit boxes are ignored before it.
  void MarkCreated() { created_ = true; }

  // The selector widgets' states, and the pointer and keys over them (the
  // rectangles are the field's and the bars' in the panel's coordinates).
  const whiteboard::pane::ColorField& Field() const { return selector_; }
  const whiteboard::pane::ColorSlider& Slider() const { return slider_; }
  const whiteboard::pane::AlphaSlider& Opacity() const { return opacity_; }
  void OnFieldPointer(int x, int y, const whiteboard::pane::SelectorRect& field);
  void OnSliderPointer(int y, const whiteboard::pane::SelectorRect& bar);
  void OnOpacityPointer(int y, const whiteboard::pane::SelectorRect& bar);
  enum class Widget { kField, kSlider, kOpacity };
  void OnWidgetKey(Widget widget, unsigned key);
  // A spin button's arrow: its box's component goes up (+1) or down (-1)
  // within 0..255 and the colour follows. False for other ids.
  bool OnSpin(int id, int delta);

 protected:
  void TranslateControls() override;

 private:
  static size_t EditIndex(int id);
  // The field or the slider moved: the colour takes the field's red, green
  // and blue.
  void FieldMoved();

  std::array<std::string, 4> edits_;
  whiteboard::ARGB field_ = 0;
  int alpha_ = 0;
  bool created_ = false;
  whiteboard::pane::ColorField selector_;
  whiteboard::pane::ColorSlider slider_;
  whiteboard::pane::AlphaSlider opacity_;
};
