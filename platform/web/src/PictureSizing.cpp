/*
 * Shrinks a picture to the view's width and then the screen's height, in proportion and never
 * enlarging it.
 */
#include "web/PictureSizing.h"

#include <cstdint>

namespace web {

// A view 1000 wide allows 900 - 160 = 740.
int MaxPictureWidth(int viewWidth) { return viewWidth * 90 / 100 - 160; }

PictureSize FitPicture(PictureSize natural, int viewWidth, int screenHeight) {
  PictureSize out = natural;
  if (natural.width <= 0) return {0, natural.height};
  int max = MaxPictureWidth(viewWidth);
  if (max < 1) max = 1;  // a view narrower than the margins still shows a sliver
  if (out.width > max) {
    // Needs the old width, so it comes first: 1480 x 1000 at 740 gives height 500. The 64-bit
    // product can't overflow.
    out.height = static_cast<int>(int64_t(out.height) * max / out.width);
    out.width = max;
  }
  if (screenHeight > 0 && out.height > screenHeight) {
    out.width = static_cast<int>(int64_t(out.width) * screenHeight / out.height);
    out.height = screenHeight;
  }
  return out;
}

}  // namespace web
