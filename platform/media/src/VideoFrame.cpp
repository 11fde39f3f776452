/*
 * Draws a numbered test card into planar YUV frames, reads the number back, measures how far two
 * frames differ and converts a frame to a bitmap. DrawTestCard paints everything through FillRect,
 * which keeps luma and the half-resolution chroma planes in step. The frame number is a row of
 * black and white blocks placed by BlockGeometry; ReadTestCardNumber uses the same geometry, so a
 * change to the layout must suit both. The functions keep no state between calls.
 */
#include "media/VideoFrame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace engine {

// Negative sizes become 0. The plane sizes are computed from the members, so width and height must
// stay declared before y, u and v, as members are initialised in declaration order.
VideoFrame::VideoFrame(int w, int h)
    : width(std::max(w, 0)), height(std::max(h, 0)),
      y(static_cast<size_t>(width) * height),
      u(static_cast<size_t>(ChromaWidth()) * ChromaHeight()),
      v(static_cast<size_t>(ChromaWidth()) * ChromaHeight()) {}

namespace {

struct Yuv {
  uint8_t y, u, v;
};

// 75% colour bars, BT.601 studio range.
constexpr std::array<Yuv, 8> kBars = {{{180, 128, 128},
                                       {162, 44, 142},
                                       {131, 156, 44},
                                       {112, 72, 58},
                                       {84, 184, 198},
                                       {65, 100, 212},
                                       {35, 212, 114},
                                       {16, 128, 128}}};
constexpr Yuv kWhite{235, 128, 128};
constexpr Yuv kBlack{16, 128, 128};
constexpr Yuv kStrip{40, 128, 128};

// The frame number's blocks: two guards, 16 bits, two guards.
constexpr int kNumberBits = 16;
constexpr int kBlocks = kNumberBits + 4;

// Callers may pass rectangles reaching past the frame, as the corners are clamped first.
void FillRect(VideoFrame& f, int x0, int y0, int x1, int y1, Yuv c) {
  x0 = std::clamp(x0, 0, f.width);
  x1 = std::clamp(x1, 0, f.width);
  y0 = std::clamp(y0, 0, f.height);
  y1 = std::clamp(y1, 0, f.height);
  for (int y = y0; y < y1; ++y) std::fill_n(&f.y[size_t(y) * f.width + x0], x1 - x0, c.y);
  int cw = f.ChromaWidth();
  // Chroma is rounded outwards: luma columns 3 and 4 touch chroma columns 1 and 2, so an odd edge
  // also tints the neighbouring pixel.
  for (int y = y0 / 2; y < (y1 + 1) / 2 && y < f.ChromaHeight(); ++y)
    for (int x = x0 / 2; x < (x1 + 1) / 2 && x < cw; ++x) {
      f.u[size_t(y) * cw + x] = c.u;
      f.v[size_t(y) * cw + x] = c.v;
    }
}

// A 5x7 font for the card's texts: each row is 5 bits, the top bit left.
const std::array<uint8_t, 7>* Glyph(char c) {
  static const std::array<uint8_t, 7> digits[10] = {
      {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
      {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
      {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
      {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
      {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}};
  static const std::array<uint8_t, 7> colon = {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00};
  static const std::array<uint8_t, 7> dot = {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C};
  static const std::array<uint8_t, 7> letterC = {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E};
  static const std::array<uint8_t, 7> letterH = {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11};
  static const std::array<uint8_t, 7> minus = {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00};
  if (c >= '0' && c <= '9') return &digits[c - '0'];
  switch (c) {
    case ':': return &colon;
    case '.': return &dot;
    case 'C': return &letterC;
    case 'H': return &letterH;
    case '-': return &minus;
    default: return nullptr;
  }
}

// A character without a glyph leaves a blank cell, since x advances regardless. A cell is five
// columns plus one of spacing.
void DrawText(VideoFrame& f, int x, int y, int scale, const std::string& text, Yuv c) {
  for (char ch : text) {
    if (const auto* g = Glyph(ch))
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if ((*g)[row] & (0x10 >> col))
            FillRect(f, x + col * scale, y + row * scale, x + (col + 1) * scale,
                     y + (row + 1) * scale, c);
    x += 6 * scale;
  }
}

struct BlockRow {
  int size, x0, y0;
};

BlockRow BlockGeometry(int w, int h) {
  // One block's width is left free at both sides where the width allows: 320x240 gives size 14, x0
  // = (320 - 280) / 2 = 20 and y0 = 240 - 14 - 3 = 223.
  int size = std::max(2, w / (kBlocks + 2));
  return {size, (w - size * kBlocks) / 2, h - size - std::max(1, size / 4)};
}

}  // namespace

void DrawTestCard(VideoFrame& f, int channel, uint32_t frameNumber) {
  const int w = f.width, h = f.height;
  // Too small for text and blocks: the whole picture takes one bar colour, changing with the frame
  // number.
  if (w < 32 || h < 32) {
    FillRect(f, 0, 0, w, h, kBars[frameNumber % kBars.size()]);
    return;
  }
  const int barsBottom = h * 2 / 3;
  // Multiplying before dividing lets neighbouring bars share an edge, so a width that is no
  // multiple of 8 leaves no gap.
  for (int i = 0; i < 8; ++i) FillRect(f, w * i / 8, 0, w * (i + 1) / 8, barsBottom, kBars[i]);
  FillRect(f, 0, barsBottom, w, h, kStrip);

  // The moving box sweeps left to right and back.
  int box = h / 6;
  int span = std::max(1, w - box);
  // The position runs over twice the span and is folded back in the second half. At 320x240 the
  // span is 280: frame 100 gives 400, which folds to 160.
  int pos = static_cast<int>((frameNumber * 4) % (2 * span));
  int bx = pos < span ? pos : 2 * span - pos;
  FillRect(f, bx, h / 4, bx + box, h / 4 + box, kWhite);

  int scale = std::max(1, h / 80);
  int textTop = barsBottom + scale * 2;
  char text[64];
  std::snprintf(text, sizeof text, "CH%d", channel);
  DrawText(f, scale * 3, textTop, scale, text, kWhite);
  // The clock assumes 25 frames a second, 4 hundredths each: frame 1537 is 61 seconds and 12
  // frames, shown as 01:01.48.
  uint32_t frames = frameNumber % 25, seconds = frameNumber / 25;
  std::snprintf(text, sizeof text, "%02u:%02u.%02u", (seconds / 60) % 100, seconds % 60,
                frames * 4);
  // Right-aligned: eight characters of six columns, plus a margin of three.
  DrawText(f, w - scale * (3 + 6 * 8), textTop, scale, text, kWhite);

  BlockRow row = BlockGeometry(w, h);
  // Blocks 2 to 17 carry the low 16 bits, highest first, so frame 5 has blocks 15 and 17 white and
  // frame 65536 looks like 0.
  for (int i = 0; i < kBlocks; ++i) {
    bool white;
    if (i == 0 || i == kBlocks - 1)
      white = true;
    else if (i == 1 || i == kBlocks - 2)
      white = false;
    else
      white = (frameNumber >> (kNumberBits - 1 - (i - 2))) & 1;
    FillRect(f, row.x0 + i * row.size, row.y0, row.x0 + (i + 1) * row.size, row.y0 + row.size,
             white ? kWhite : kBlack);
  }
}

std::optional<uint32_t> ReadTestCardNumber(const VideoFrame& f) {
  // The plane size is checked as well, because the sums below index it by width and height.
  if (f.width < 32 || f.height < 32 || f.y.size() != size_t(f.width) * f.height)
    return std::nullopt;
  BlockRow row = BlockGeometry(f.width, f.height);
  uint32_t number = 0;
  for (int i = 0; i < kBlocks; ++i) {
    // The middle half of the block, away from the edges the codec blurs.
    int x0 = row.x0 + i * row.size + row.size / 4, x1 = x0 + std::max(1, row.size / 2);
    int y0 = row.y0 + row.size / 4, y1 = y0 + std::max(1, row.size / 2);
    long sum = 0, n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x, ++n) sum += f.y[size_t(y) * f.width + x];
    int mean = static_cast<int>(sum / n);
    // 125 lies midway between black at 16 and white at 235. Means from 76 to 174 are taken as
    // unreadable rather than guessed.
    if (std::abs(mean - 125) < 50) return std::nullopt;  // neither black nor white
    bool white = mean > 125;
    // The outer blocks must be white and their inner neighbours black, which rejects most pictures
    // that carry no number row.
    if (i == 0 || i == kBlocks - 1) {
      if (!white) return std::nullopt;
    } else if (i == 1 || i == kBlocks - 2) {
      if (white) return std::nullopt;
    } else {
      number = (number << 1) | (white ? 1 : 0);
    }
  }
  return number;
}

double LumaPsnr(const VideoFrame& a, const VideoFrame& b) {
  // Frames that cannot be compared score 0, the bad end of the scale.
  if (a.width != b.width || a.height != b.height || a.y.size() != b.y.size() || a.y.empty())
    return 0;
  double sse = 0;
  for (size_t i = 0; i < a.y.size(); ++i) {
    double d = double(a.y[i]) - double(b.y[i]);
    sse += d * d;
  }
  // Identical pictures would divide by zero below, so they get a fixed 99. For comparison, a mean
  // squared error of 1 gives about 48.1 dB.
  if (sse == 0) return 99;
  double mse = sse / double(a.y.size());
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

gdi::Bitmap ToBitmap(const VideoFrame& f, int degrees) {
  // Brings negative angles into 0 to 359, so -90 becomes 270. Angles that are not multiples of 90
  // are copied unrotated.
  degrees = ((degrees % 360) + 360) % 360;
  bool swap = degrees == 90 || degrees == 270;
  gdi::Bitmap out(swap ? f.height : f.width, swap ? f.width : f.height);
  if (out.IsNull() || f.y.size() != size_t(f.width) * f.height) return out;
  uint8_t* base = out.Data();
  const int stride = out.Stride(), cw = f.ChromaWidth();
  for (int sy = 0; sy < f.height; ++sy)
    for (int sx = 0; sx < f.width; ++sx) {
      // BT.601 studio range to RGB in 8-bit fixed point, with 128 added for rounding. Neutral luma
      // 235 gives (298 * 219 + 128) >> 8 = 255, and 16 gives 0; the clamps catch colours outside
      // RGB.
      int c = f.y[size_t(sy) * f.width + sx] - 16;
      int d = f.u[size_t(sy / 2) * cw + sx / 2] - 128;
      int e = f.v[size_t(sy / 2) * cw + sx / 2] - 128;
      int r = std::clamp((298 * c + 409 * e + 128) >> 8, 0, 255);
      int g = std::clamp((298 * c - 100 * d - 208 * e + 128) >> 8, 0, 255);
      int b = std::clamp((298 * c + 516 * d + 128) >> 8, 0, 255);
      int dx = sx, dy = sy;
      // Quarter turns are clockwise: at 90 the source's top left pixel lands at the top right.
      if (degrees == 90) {
        dx = f.height - 1 - sy;
        dy = sx;
      } else if (degrees == 180) {
        dx = f.width - 1 - sx;
        dy = f.height - 1 - sy;
      } else if (degrees == 270) {
        dx = sy;
        dy = f.width - 1 - sx;
      }
      // The stride is in bytes, so the row is found before the cast and the column counted in
      // pixels after it.
      auto* px = reinterpret_cast<uint32_t*>(base + size_t(dy) * stride) + dx;
      *px = 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
    }
  out.MarkDirty();
  return out;
}

FrameSize CaptureSizeForCode(int code) {
  switch (code) {
    case 2: return {480, 360};
    case 3: return {640, 480};
    case 4: return {720, 576};
    case 5: return {800, 600};
    case 6: return {1280, 720};
    case 7: return {1920, 1080};
    // Every other code, 0 and 1 included, falls back to this size.
    default: return {320, 240};
  }
}

}  // namespace engine
