// Planar YUV 4:2:0 pictures as the video codec takes and gives them, the
// synthetic camera's test card, and what tests and benchmarks measure.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "gdi/Bitmap.h"

namespace engine {

struct VideoFrame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> y, u, v;  // strides width and (width + 1) / 2

  VideoFrame() = default;
  VideoFrame(int w, int h);
  int ChromaWidth() const { return (width + 1) / 2; }
  int ChromaHeight() const { return (height + 1) / 2; }
};

// The moving test card: colour bars, a box moving with the frame number, the
// channel number and a clock (frame number at 25 frames per second) in
// digits, and the frame number as a row of black and white blocks that
// survive compression. The same arguments always give the same picture.
void DrawTestCard(VideoFrame& frame, int channel, uint32_t frameNumber);
// The frame number read back from the blocks of a (decoded) card; nullopt
// when the picture holds no readable card.
std::optional<uint32_t> ReadTestCardNumber(const VideoFrame& frame);

// Peak signal-to-noise ratio of the luma planes in dB (99 when equal, 0 when
// the sizes differ).
double LumaPsnr(const VideoFrame& a, const VideoFrame& b);

// The picture as opaque ARGB, turned clockwise by degrees (0/90/180/270).
gdi::Bitmap ToBitmap(const VideoFrame& frame, int degrees = 0);

// Capture sizes by resolution code (see DeviceSettings::SetCaptureResolution).
struct FrameSize {
  int width;
  int height;
};
FrameSize CaptureSizeForCode(int code);

}  // namespace engine
