// Windows metafiles written record by record, for tests that need a real
// WMF file without a program that writes one. Header only: the codec tests
// below the test support library use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace testsupport {

// Builds a metafile: the optional placeable header, the metafile header,
// then records (size in 16-bit words, function, parameters).
class MetafileWriter {
 public:
  // A frame of `w` x `h` units at `unitsPerInch`.
  void Placeable(int16_t w, int16_t h, uint16_t unitsPerInch) {
    U32(0x9AC6CDD7);
    U16(0);
    U16(0), U16(0), U16(static_cast<uint16_t>(w)), U16(static_cast<uint16_t>(h));
    U16(unitsPerInch);
    U32(0);
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(b_[i] | b_[i + 1] << 8);
    U16(sum);
  }
  void Header() {
    header_ = b_.size();
    U16(1), U16(9), U16(0x0300), U32(0), U16(2), U32(8), U16(0);
  }
  void Window(int16_t w, int16_t h) {
    Record(0x020B, {0, 0});                                                // origin y, x
    Record(0x020C, {static_cast<uint16_t>(h), static_cast<uint16_t>(w)});  // extent y, x
  }
  // A solid brush of colour 0x00BBGGRR and no pen, both selected.
  void SolidBrushNoPen(uint32_t colorRef) {
    Record(0x02FC, {0, static_cast<uint16_t>(colorRef), static_cast<uint16_t>(colorRef >> 16), 0});
    Record(0x012D, {0});
    Record(0x02FA, {5, 0, 0, 0, 0});  // PS_NULL
    Record(0x012D, {1});
  }
  void Rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    Record(0x041B, {static_cast<uint16_t>(bottom), static_cast<uint16_t>(right),
                    static_cast<uint16_t>(top), static_cast<uint16_t>(left)});
  }
  std::vector<uint8_t> Finish() {
    Record(0x0000, {});
    const uint32_t words = static_cast<uint32_t>((b_.size() - header_) / 2);
    for (int i = 0; i < 4; ++i) b_[header_ + 6 + i] = static_cast<uint8_t>(words >> (8 * i));
    return b_;
  }

 private:
  void U16(uint16_t v) {
    b_.push_back(static_cast<uint8_t>(v));
    b_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Record(uint16_t function, std::initializer_list<uint16_t> params) {
    U32(static_cast<uint32_t>(3 + params.size()));
    U16(function);
    for (uint16_t p : params) U16(p);
  }
  std::vector<uint8_t> b_;
  size_t header_ = 0;
};

// A 2 x 1 inch frame at 1440 units an inch with a red rectangle in its middle.
inline std::vector<uint8_t> RedRectangleMetafile(bool placeable) {
  MetafileWriter w;
  if (placeable) w.Placeable(2880, 1440, 1440);
  w.Header();
  w.Window(2880, 1440);
  w.SolidBrushNoPen(0x000000FF);
  w.Rectangle(720, 360, 2160, 1080);
  return w.Finish();
}

}  // namespace testsupport
