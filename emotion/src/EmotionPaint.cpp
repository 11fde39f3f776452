// Drawing shared by the picker and its dialogs: the close box pictures,
// transparent copies, the tab strip and the cells.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "PaintHelpers.h"
#include "emotion/EmotionDlg.h"
#include "gdi/Codec.h"
#include "gdi/Font.h"
#include "ui/Window.h"

namespace emotion {

namespace {

// Row i sets two pixels on each stroke. Row 0 gives x 7, 8 and 13, 12; row 3 gives 10, 11 and 10,
// 9, where the strokes meet; row 6 gives 13, 14 and 7, 6.
gdi::Bitmap MakeCloseBox(gdi::COLORREF cross) {
  gdi::Bitmap b(20, 15);
  gdi::DC dc(&b);
  dc.FillSolidRect({0, 0, 20, 15}, gdi::RGB(55, 55, 55));
  // A 7 × 7 cross, two pixels thick, in the middle.
  for (int i = 0; i < 7; ++i) {
    for (int t = 0; t < 2; ++t) {
      dc.SetPixel(7 + i + t, 4 + i, cross);
      dc.SetPixel(13 - i - t, 4 + i, cross);
    }
  }
  return b;
}

}  // namespace

// Both pictures are built on the first call, whatever `hot` is, and live until the program ends,
// so callers may keep the reference.
const gdi::Bitmap& CloseBoxPicture(bool hot) {
  static const gdi::Bitmap normal = MakeCloseBox(gdi::RGB(190, 190, 190));
  static const gdi::Bitmap red = MakeCloseBox(gdi::RGB(235, 40, 40));
  return hot ? red : normal;
}

void DrawBitmapTransparent(gdi::DC& target, gdi::POINT at, gdi::SIZE size,
                           const gdi::Bitmap& bitmap) {
  // Magenta pixels leave the target as it is; every other pixel is copied:
  // a copy with magenta made fully transparent, drawn in one go.
  const int w = std::min<int>(size.cx, bitmap.Width()), h = std::min<int>(size.cy, bitmap.Height());
  // The area is the smaller of `size` and the bitmap, so a picture is cropped rather than
  // stretched. An empty area ends here, before a bitmap without pixels would be made.
  if (w <= 0 || h <= 0) return;
  gdi::Bitmap masked(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t argb = bitmap.GetPixel(x, y);
      // The comparison drops the alpha byte, so magenta counts at any alpha. Other pixels are
      // forced opaque: 0x00123456 becomes 0xFF123456 and is still drawn.
      masked.SetPixel(x, y, (argb & 0xFFFFFF) == 0xFF00FF ? 0u : (argb | 0xFF000000u));
    }
  }
  masked.MarkDirty();
  target.DrawBitmap(masked, at.x, at.y, w, h, nullptr);
}

// A file that cannot be opened, is too large or does not decode gives an empty bitmap, so callers
// have to test the result before drawing it.
gdi::Bitmap LoadFirstFrame(const std::string& path, int max) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::vector<uint8_t> bytes;
  char buffer[65536];
  // The loop ends once the limit is passed, so a huge file costs at most one buffer more than
  // kMaxPictureBytes in memory.
  while (in && bytes.size() <= kMaxPictureBytes) {
    in.read(buffer, sizeof buffer);
    // The last read usually comes up short and sets the fail bit; gcount still tells how many
    // bytes arrived, so the tail is kept.
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
  }
  if (bytes.size() > kMaxPictureBytes) return {};
  gdi::DecodedImage image;
  if (gdi::DecodeImage(bytes, image) != gdi::CodecError::None) return {};
  return FitInto(image.frames.front().bitmap, max);
}

gdi::Bitmap FitInto(const gdi::Bitmap& source, int max) {
  const int w = source.Width(), h = source.Height();
  if (w <= max && h <= max) return source.Clone();
  // The smaller ratio makes both sides fit. For 200 × 50 and max 100 the ratios are 0.5 and 2, so
  // the result is 100 × 25.
  const double scale = std::min(static_cast<double>(max) / w, static_cast<double>(max) / h);
  // The cast rounds down, so a thin picture could lose a side: 1000 × 2 at max 100 gives a height
  // of 0.2, cut to 0 and raised to 1.
  const int fw = std::max(1, static_cast<int>(w * scale)),
            fh = std::max(1, static_cast<int>(h * scale));
  gdi::Bitmap fitted(fw, fh);
  gdi::DC dc(&fitted);
  dc.DrawBitmap(source, 0, 0, fw, fh, nullptr);
  return fitted;
}

gdi::Font PaintFont(int height, int weight, bool underline) {
  gdi::LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfUnderline = underline;
  lf.lfFaceName = "宋体";
  return gdi::Font(lf);
}

void PaintBuffered(ui::HWND hwnd, int w, int h, const std::function<void(gdi::DC&)>& paint) {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(hwnd, &ps);
  // A client area of zero size still gets a 1 × 1 surface to paint on.
  gdi::Bitmap surface(std::max(1, w), std::max(1, h));
  {
    // The inner block ends the memory DC before its surface is copied to the window.
    gdi::DC memory(&surface);
    paint(memory);
  }
  dc->DrawBitmap(surface, 0, 0, surface.Width(), surface.Height(), nullptr);
  ui::EndPaint(hwnd, &ps);
}

void FrameOneRect(gdi::DC& dc, const gdi::RECT& r, gdi::COLORREF c) {
  dc.FrameRect(r, gdi::Brush::Solid(c));
}

void CTabActions::Draw(gdi::DC& dc) const {
  static const gdi::Font font = PaintFont(13, gdi::FW_NORMAL, false);
  dc.SelectFont(font);
  dc.SetBkMode(gdi::TRANSPARENT);
  dc.SetTextColor(gdi::RGB(50, 50, 50));
  const gdi::COLORREF line = gdi::RGB(150, 150, 150);
  for (const auto& item : items_) {
    gdi::RECT r = Placed(item);
    // The copy grows by one row, which the fill, the hover test and the frame below all use.
    r.bottom += 1;
    dc.FillSolidRect(r, gdi::RGB(245, 245, 245));
    const bool inside =
        hover.x >= r.left && hover.x < r.right && hover.y >= r.top && hover.y < r.bottom;
    if (item.text != selected) {
      if (inside) dc.FillSolidRect(r, gdi::RGB(205, 225, 235));
      FrameOneRect(dc, r, line);
    } else {
      // Open towards the page: left, top and right sides only.
      dc.FillSolidRect({r.left, r.top - 1, r.left + 1, r.bottom}, line);
      dc.FillSolidRect({r.left, r.top - 1, r.right + 1, r.top}, line);
      dc.FillSolidRect({r.right, r.top - 1, r.right + 1, r.bottom}, line);
    }
    gdi::RECT text{r.left, r.top + 4, r.right, r.bottom};
    dc.DrawText(item.text, text, gdi::DT_CENTER | gdi::DT_SINGLELINE);
  }
}

void CEmotionActions::Draw(gdi::DC& dc) const {
  for (const auto& item : items_) {
    const gdi::RECT r = Placed(item);
    if (item.picture != nullptr) {
      dc.DrawBitmap(*item.picture, r.left, r.top, item.picture->Width(), item.picture->Height(),
                    nullptr);
    }
    if (hover.x >= r.left && hover.x < r.right && hover.y >= r.top && hover.y < r.bottom) {
      FrameOneRect(dc, r, gdi::RGB(255, 255, 255));
      // The black frame lies one pixel outside the white one, so the mark stands out on light and
      // dark pictures alike.
      FrameOneRect(dc, {r.left - 1, r.top - 1, r.right + 1, r.bottom + 1}, gdi::RGB(0, 0, 0));
    }
  }
}

}  // namespace emotion
