// The colour panel's field and sliders: the conversions, the panel's mode
// (hue across, saturation up, brightness on an inverted slider), pointer
// and keys, and the spin buttons beside the boxes.
#include <gtest/gtest.h>

#include "TestPane.h"
#include "testsupport/TempDir.h"
#include "whiteboard/pane/ColorSelector.h"

namespace whiteboard::pane {
namespace {

using testing::TestPane;

constexpr ColorRef Rgb(int r, int g, int b) {
  return static_cast<ColorRef>(r) | (static_cast<ColorRef>(g) << 8) |
         (static_cast<ColorRef>(b) << 16);
}

TEST(ColorSelector, HsvAndRgbConvertBothWays) {
  struct Case {
    double h, s, v;
    ColorRef rgb;
  };
  const Case cases[] = {
      {0, 1, 1, Rgb(255, 0, 0)},      {120, 1, 1, Rgb(0, 255, 0)},
      {240, 1, 1, Rgb(0, 0, 255)},    {300, 1, 1, Rgb(255, 0, 255)},
      {60, 1, 0.5, Rgb(127, 127, 0)}, {0, 0, 0.5, Rgb(127, 127, 127)},  // ceil(127.5 - 0.5)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HsvToColor(c.h, c.s, c.v), c.rgb) << c.h << " " << c.v;
    double h, s, v;
    ColorToHsv(c.rgb, &h, &s, &v);
    EXPECT_NEAR(h, c.h, 0.5) << c.h;
    EXPECT_NEAR(s, c.s, 0.01) << c.h;
    EXPECT_NEAR(v, c.v, 0.01) << c.h;
  }
  // 360 degrees is 0; out of range is black.
  EXPECT_EQ(HsvToColor(360, 1, 1), Rgb(255, 0, 0));
  EXPECT_EQ(HsvToColor(-1, 1, 1), 0u);
  EXPECT_EQ(HsvToColor(10, 1.5, 1), 0u);
  EXPECT_EQ(HsvToColor(10, 1, 1.1), 0u);
}

TEST(ColorSelector, TheFieldInThePanelsModeMapsPointerAndColour) {
  ColorField field;
  field.SetMode(kPanelSliderMode);  // the inverted flag is the slider's only
  EXPECT_EQ(field.Mode(), kGTModeBrightness);
  EXPECT_EQ(field.XMax(), 3599);
  EXPECT_EQ(field.YMax(), 1000);
  EXPECT_TRUE(field.SetColor(Rgb(0, 255, 0)));
  EXPECT_EQ(field.X(), 1200);  // hue 120 degrees
  EXPECT_EQ(field.Y(), 1000);  // full saturation
  EXPECT_EQ(field.Z(), 1000);  // full brightness
  EXPECT_EQ(field.GetColor(), Rgb(0, 255, 0));
  EXPECT_FALSE(field.SetColor(Rgb(0, 255, 0)));

  const SelectorRect rect{3, 3, 133, 113};
  struct Case {
    int px, py;
    int x, y;
  };
  const Case pointers[] = {
      {3, 113, 0, 0},        // bottom left: hue 0, no saturation
      {133, 3, 3599, 1000},  // top right
      {-50, 500, 0, 0},      // outside: clamped
      {4, 112, 28, 10},      // one pixel in: ceil(3599 / 130), ceil(1000 / 110)
  };
  for (const Case& c : pointers) {
    field.OnPointer(c.px, c.py, rect);
    EXPECT_EQ(field.X(), c.x) << c.px;
    EXPECT_EQ(field.Y(), c.y) << c.px;
  }
  EXPECT_FALSE(field.OnPointer(4, 112, rect)) << "the same point changes nothing";
  int cx = 0, cy = 0;
  field.OnPointer(133, 3, rect);
  field.Marker(rect, &cx, &cy);
  EXPECT_EQ(cx, 133);
  EXPECT_EQ(cy, 3);
  // Keys: Home gives no hue and full saturation, End neither.
  EXPECT_TRUE(field.OnKey(kKeyHome));
  EXPECT_EQ(field.X(), 0);
  EXPECT_EQ(field.Y(), 1000);
  EXPECT_FALSE(field.OnKey(kKeyUp)) << "saturation cannot pass 1000";
  EXPECT_TRUE(field.OnKey(kKeyEnd));
  EXPECT_EQ(field.Y(), 0);
  EXPECT_FALSE(field.OnSlider(1001));
}

TEST(ColorSelector, KeysMoveTheBrightnessAndOpacitySlidersAsThePanelWants) {
  ColorSlider slider;
  slider.SetMode(kPanelSliderMode);
  EXPECT_TRUE(slider.Inverted());
  EXPECT_EQ(slider.Component(), 0);
  struct Case {
    unsigned key;
    int brightness;
  };
  const Case brightness[] = {{kKeyHome, 1000}, {kKeyDown, 990},     {kKeyRight, 980},
                             {kKeyUp, 990},    {kKeyPageDown, 890}, {kKeyPageUp, 990},
                             {kKeyEnd, 0},     {kKeyLeft, 10}};
  for (const Case& c : brightness) {
    slider.OnKey(c.key);
    EXPECT_EQ(slider.Component(), c.brightness) << c.key;
  }
  AlphaSlider opacity;
  EXPECT_EQ(opacity.Position(), 128);
  const Case alpha[] = {{kKeyUp, 126},   {kKeyDown, 128}, {kKeyPageDown, 153}, {kKeyPageUp, 128},
                        {kKeyHome, 255}, {kKeyDown, 255}, {kKeyEnd, 0},        {kKeyUp, 0}};
  for (const Case& c : alpha) {
    opacity.OnKey(c.key);
    EXPECT_EQ(opacity.Position(), c.brightness) << c.key;
  }
  // The pointer: the bar's top is full brightness, its middle half.
  const SelectorRect bar{0, 0, 0, 100};
  slider.OnPointer(0, bar);
  EXPECT_EQ(slider.Component(), 1000);
  slider.OnPointer(50, bar);
  EXPECT_EQ(slider.Component(), 500);
  opacity.OnPointer(100, bar);
  EXPECT_EQ(opacity.Position(), 0);
}

TEST(ColorSelector, ThePanelsWidgetsFollowTheColourAndSetIt) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  pane.OnCreate();
  CColorWnd& panel = pane.ToolBox().ColorPanel();
  panel.SetKind(kFillColor);
  panel.SetColor(0xC000FF00);  // green, alpha 192
  EXPECT_EQ(panel.Field().X(), 1200);
  EXPECT_EQ(panel.Slider().Component(), 1000);
  EXPECT_EQ(panel.Opacity().Position(), 192);

  // Half way down the brightness bar: green at half brightness, alpha kept.
  panel.OnSliderPointer(50, {0, 0, 0, 100});
  EXPECT_EQ(panel.Color(), 0xC0007F00u);
  // The opacity bar's bottom: fully transparent, colour kept.
  panel.OnOpacityPointer(100, {0, 0, 0, 100});
  EXPECT_EQ(panel.Color(), 0x00007F00u);
  EXPECT_EQ(panel.EditText(1074), "0");
  // The field's top right: red (hue 360) at the slider's brightness.
  panel.OnFieldPointer(130, 0, {0, 0, 130, 110});
  EXPECT_EQ(panel.Color(), 0x007F0000u);
  panel.OnWidgetKey(CColorWnd::Widget::kSlider, kKeyHome);
  EXPECT_EQ(panel.Color(), 0x00FF0000u);

  // The spin buttons count their box's component within 0..255.
  struct Case {
    int spin, delta;
    ARGB colour;
  };
  const Case spins[] = {{1075, -1, 0x00FF0000}, {1075, 1, 0x01FF0000}, {1077, 1, 0x01FF0000},
                        {1077, -1, 0x01FE0000}, {1079, 1, 0x01FE0100}, {1081, -1, 0x01FE0100},
                        {1081, 1, 0x01FE0101}};
  for (const Case& c : spins) {
    EXPECT_TRUE(panel.OnSpin(c.spin, c.delta));
    EXPECT_EQ(panel.Color(), c.colour) << c.spin << " " << c.delta;
  }
  EXPECT_EQ(panel.EditText(1076), "254");
  EXPECT_FALSE(panel.OnSpin(1076, 1));
}

}  // namespace
}  // namespace whiteboard::pane
