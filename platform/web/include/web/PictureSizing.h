// How pictures in the chat page are sized: no wider than the view allows,
// no taller than the screen.
#pragma once

namespace web {

struct PictureSize {
  int width = 0;
  int height = 0;
  bool operator==(const PictureSize&) const = default;
};

// The widest picture a view of viewWidth pixels shows: 90% of it less the
// avatar column and the cells around the message (160 px).
int MaxPictureWidth(int viewWidth);

// The shown size of a picture of natural size `natural`: scaled down to
// MaxPictureWidth(viewWidth) keeping its proportions; then, when
// screenHeight > 0, scaled down to the screen height. A zero width stays zero
// with the natural height.
PictureSize FitPicture(PictureSize natural, int viewWidth, int screenHeight);

}  // namespace web
