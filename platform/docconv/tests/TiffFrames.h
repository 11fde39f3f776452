// Reads back the frames of a TIFF the converter wrote: size, resolution and
// pixels (0xRRGGBB), for the tests' checks.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace docconv::testing {

struct TiffFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  float x_resolution = 0;
  std::vector<uint32_t> rgba;  // TIFFReadRGBAImageOriented, top-left origin
  uint32_t Rgb(uint32_t x, uint32_t y) const {
    uint32_t p = rgba[static_cast<size_t>(y) * width + x];
    return (TIFFGetR(p) << 16) | (TIFFGetG(p) << 8) | TIFFGetB(p);
  }
};

inline std::vector<TiffFrame> ReadTiffFrames(const std::filesystem::path& path) {
  std::vector<TiffFrame> frames;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return frames;
  do {
    TiffFrame frame;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &frame.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &frame.height);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &frame.x_resolution);
    frame.rgba.resize(static_cast<size_t>(frame.width) * frame.height);
    TIFFReadRGBAImageOriented(tif, frame.width, frame.height, frame.rgba.data(),
                              ORIENTATION_TOPLEFT, 0);
    frames.push_back(std::move(frame));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return frames;
}

}  // namespace docconv::testing
