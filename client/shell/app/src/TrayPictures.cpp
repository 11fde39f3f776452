/*
 * Paints small round dots in code and hands them out as shared pictures. A picture is drawn on the
 * first call to its function and kept in a static, so later calls return the same bitmap.
 */
#include "app/TrayPictures.h"

namespace {

constexpr int kSide = 16;

// A round dot of colour on a transparent square, ringed darker.
TrayPicture MakeDot(uint32_t argb) {
  auto picture = std::make_shared<gdi::Bitmap>(kSide, kSide);
  picture->Fill(0);
  // 7.5, between pixels 7 and 8, keeps the dot symmetric. In row 7, x=0 gives 56.5, above 56.25,
  // and stays transparent; x=1 gives 42.5, ring; x=2 gives 30.5, colour.
  const double centre = (kSide - 1) / 2.0;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const double dx = x - centre, dy = y - centre;
      const double d2 = dx * dx + dy * dy;
      if (d2 <= 7.5 * 7.5) picture->SetPixel(x, y, d2 >= 6.5 * 6.5 ? 0xFF202020u : argb);
    }
  }
  return picture;
}

}  // namespace

TrayPicture ProgramTrayPicture() {
  static const TrayPicture picture = MakeDot(0xFF3C78C8u);
  return picture;
}

TrayPicture PresenceTrayPicture(int userState) {
  static const TrayPicture online = MakeDot(0xFF3CC85Au);
  static const TrayPicture away = MakeDot(0xFFE8C020u);
  static const TrayPicture busy = MakeDot(0xFFD83C3Cu);
  static const TrayPicture offline = MakeDot(0xFF808080u);
  switch (userState) {
    case 1:
      return online;
    case 2:
      return away;
    case 3:
      return busy;
    default:
      return offline;
  }
}
