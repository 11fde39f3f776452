/*
 * Computes where the call window's pictures go, from sizes alone and without touching a window.
 * LayOutAvatars serves the calling and voice layout, with SpeakingFrame and its strips around an
 * avatar; LayOutVideo serves video mode and returns fractions of the area as well as pixels.
 * ClampSplitterHeight bounds a pane height.
 */
#include "callui/CallPictureLayout.h"

#include <algorithm>

namespace callui {

namespace {

constexpr int kAvatar = 80;
constexpr int kAvatarGap = 130;
constexpr int kAvatarRow = kAvatar + kAvatarGap + kAvatar;  // 290
constexpr int kSmallMin = 120, kSmallMax = 240;
// The factors are single precision, the arithmetic double and the results
// truncated, so an area limited by a width that is a multiple of 4 gets a
// large picture one pixel lower than 3/4 of it.
constexpr double kAspect = 4.0f / 3.0f;
constexpr float kLargeSmall = 0.382f, kSmallSmall = 0.15f;

gdi::RECT Pixels(const Fractions& f, int cx, int cy) {
  return {static_cast<int>(f.left * cx), static_cast<int>(f.top * cy),
          static_cast<int>(f.right * cx), static_cast<int>(f.bottom * cy)};
}

}  // namespace

AvatarLayout LayOutAvatars(int cx, int cy) {
  AvatarLayout layout;
  // An area of 490 by 300 puts the own avatar at 100..180 and the peer's at 310..390, both with
  // top 100.
  const int left = (cx - kAvatarRow) / 2;
  const int top = (cy - kAvatar) / 2 - 10;
  layout.own = {left, top, left + kAvatar, top + kAvatar};
  layout.peer = {layout.own.right + kAvatarGap, top, layout.own.right + kAvatarGap + kAvatar,
                 top + kAvatar};
  return layout;
}

VideoLayout LayOutVideo(int cx, int cy, bool fill, bool large_small_picture) {
  int width = cx, height = cy;
  if (!fill) {
    // The picture takes the full height first; if that is too wide, the width limits it instead.
    width = static_cast<int>(cy * kAspect);
    height = cy;
    if (width > cx) {
      width = cx;
      height = static_cast<int>(cx / kAspect);
    }
  }
  VideoLayout layout;
  const int left = (cx - width) / 2, top = (cy - height) / 2;
  const int large_bottom = top + height;
  const float fx = static_cast<float>(cx), fy = static_cast<float>(cy);
  layout.large = {left / fx, top / fy, (left + width) / fx, large_bottom / fy};

  int small_height = static_cast<int>(
      height * static_cast<double>(large_small_picture ? kLargeSmall : kSmallSmall));
  // An area of 800 by 300 gives a 400 by 300 picture; the small one, 114 high by the factor 0.382,
  // is raised to 120 and becomes 160 wide.
  small_height = std::clamp(small_height, kSmallMin, kSmallMax);
  const int small_width = static_cast<int>(small_height * (4.0 / 3.0));
  int bottom = cy;
  if (cy > large_bottom) bottom = large_bottom;
  layout.small = {(cx - small_width) / fx, (bottom - small_height) / fy, 1.0f, bottom / fy};

  layout.large_pixels = Pixels(layout.large, cx, cy);
  layout.small_pixels = Pixels(layout.small, cx, cy);
  return layout;
}

int ClampSplitterHeight(int height, int minimum, int limit) {
  // The limit is applied last and wins over a larger minimum.
  if (height < minimum) height = minimum;
  if (height > limit) height = limit;
  return height;
}

gdi::RECT SpeakingFrame(const gdi::RECT& avatar) {
  return {avatar.left - 1, avatar.top - 1, avatar.right + 1, avatar.bottom + 1};
}

void SpeakingFrameStrips(const gdi::RECT& avatar, gdi::RECT strips[4]) {
  // An avatar at 100..180 gets strips spanning 98..182, which touch its edges without covering it.
  const gdi::RECT f = SpeakingFrame(avatar);
  // The 2-pixel pen is centred on the frame's lines.
  strips[0] = {f.left - 1, f.top - 1, f.right + 1, f.top + 1};
  strips[1] = {f.left - 1, f.bottom - 1, f.right + 1, f.bottom + 1};
  strips[2] = {f.left - 1, f.top - 1, f.left + 1, f.bottom + 1};
  strips[3] = {f.right - 1, f.top - 1, f.right + 1, f.bottom + 1};
}

}  // namespace callui
