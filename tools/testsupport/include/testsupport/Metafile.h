// Windows metafiles written record by record, for tests that need a real
// WMF file without a program that writes one. Header only: the codec tests
// below the test support library use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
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
    // Type, header words, version, then the size, the object count and the
    // longest record, filled in by Finish.
    U16(1), U16(9), U16(0x0300), U32(0), U16(3), U32(0), U16(0);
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
  // A solid black pen `width` logical units wide, selected (the file's
  // first object).
  void Pen(uint16_t width) {
    Record(0x02FA, {0, width, 0, 0, 0});  // CREATEPENINDIRECT
    Record(0x012D, {0});
  }
  void Rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    Record(0x041B, {static_cast<uint16_t>(bottom), static_cast<uint16_t>(right),
                    static_cast<uint16_t>(top), static_cast<uint16_t>(left)});
  }
  // `text` (ASCII, at most 32 characters) at (x, y) in a font `height` units
  // high of the family `face`, selected as object 2.
  void Text(int16_t x, int16_t y, const std::string& text, int16_t height,
            const std::string& face = "Arial") {
    std::vector<uint16_t> font = {static_cast<uint16_t>(-height), 0, 0, 0, 400, 0, 0, 0, 0};
    std::string name = face.substr(0, 31);
    name.resize(32, '\0');
    for (size_t i = 0; i < name.size(); i += 2)
      font.push_back(static_cast<uint16_t>(uint8_t(name[i]) | uint8_t(name[i + 1]) << 8));
    Record(0x02FB, font);  // CREATEFONTINDIRECT
    Record(0x012D, {2});
    std::vector<uint16_t> out = {static_cast<uint16_t>(text.size())};
    std::string padded = text.substr(0, 32);
    if (padded.size() % 2) padded.push_back('\0');
    for (size_t i = 0; i < padded.size(); i += 2)
      out.push_back(static_cast<uint16_t>(uint8_t(padded[i]) | uint8_t(padded[i + 1]) << 8));
    out.push_back(static_cast<uint16_t>(y));
    out.push_back(static_cast<uint16_t>(x));
    Record(0x0521, out);  // TEXTOUT
  }
  std::vector<uint8_t> Finish() {
    Record(0x0000, {});
    const uint32_t words = static_cast<uint32_t>((b_.size() - header_) / 2);
    for (int i = 0; i < 4; ++i) {
      b_[header_ + 6 + i] = static_cast<uint8_t>(words >> (8 * i));
      b_[header_ + 12 + i] = static_cast<uint8_t>(longest_ >> (8 * i));
    }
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
    Record(function, std::vector<uint16_t>(params));
  }
  void Record(uint16_t function, const std::vector<uint16_t>& params) {
    const uint32_t words = static_cast<uint32_t>(3 + params.size());
    if (words > longest_) longest_ = words;
    U32(words);
    U16(function);
    for (uint16_t p : params) U16(p);
  }
  std::vector<uint8_t> b_;
  size_t header_ = 0;
  uint32_t longest_ = 0;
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
