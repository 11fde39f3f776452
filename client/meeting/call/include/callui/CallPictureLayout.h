// Where the call window's picture area puts its pictures. While calling and
// in voice calls: the own and the peer's avatar side by side. In video mode:
// the peer's video large (4:3, centred, or filling the area) and the own
// camera small in the bottom-right corner; the renderer takes both as
// fractions of the area's client size.
#pragma once

#include "gdi/Types.h"

namespace callui {

struct Fractions {
  float left = 0, top = 0, right = 1, bottom = 1;
};

// The calling/voice layout: two 80 x 80 avatars, 130 pixels apart, centred
// (an area narrower than 290 pixels puts the own one partly outside).
struct AvatarLayout {
  gdi::RECT own;
  gdi::RECT peer;
};
AvatarLayout LayOutAvatars(int cx, int cy);

// The video layout of a cx x cy area. `fill`: the large picture fills the
// area (chat part hidden, full screen). `large_small_picture`: the small
// picture is 38.2 % of the large one's height, else 15 %; 120 to 240 pixels
// high either way.
struct VideoLayout {
  Fractions large;
  Fractions small;
  gdi::RECT large_pixels;
  gdi::RECT small_pixels;
};
VideoLayout LayOutVideo(int cx, int cy, bool fill, bool large_small_picture);

// A splitter drag's new height: never below the minimum height, never
// beyond the owner's limit.
int ClampSplitterHeight(int height, int minimum, int limit);

// The frame drawn around a speaking avatar: 2 pixels wide, 1 pixel outside
// the avatar; and the four strips that erasing it repaints.
gdi::RECT SpeakingFrame(const gdi::RECT& avatar);
void SpeakingFrameStrips(const gdi::RECT& avatar, gdi::RECT strips[4]);

}  // namespace callui
