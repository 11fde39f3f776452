/*
 * Turns picture data into a bitmap on white, fits it into a view, and lets a square selection be
 * dragged over it and cut out at a fixed size. The rectangle from FitIntoView is the frame for
 * everything after it: SelectionEditor keeps its selection inside it, and Crop uses it to map view
 * coordinates back to picture pixels. The editor holds two selections, the one being changed and
 * the last one that passed IsValid, and a change that fails the check falls back to the latter.
 */
#include "widgets/AvatarEditing.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "gdi/Plus.h"

namespace avatar {

namespace {

constexpr float kTolerance = 2.0f;

bool Near(float a, float b) { return std::fabs(a - b) <= kTolerance; }

}  // namespace

// On failure only error, and the format once it is known, are filled in; flat is set on the
// success path alone.
LoadedPicture LoadPictureBytes(const std::vector<uint8_t>& bytes, bool onlyAvatarFormats) {
  LoadedPicture out;
  if (static_cast<int64_t>(bytes.size()) > kMaxFileBytes) {
    out.error = "单张图片大小不得超过30MB";
    return out;
  }
  // The kind comes from the first bytes, before any decoding.
  out.format = gdi::SniffImageFormat(bytes);
  if (out.format == gdi::ImageFormat::Unknown) {
    out.error = "加载图片失败.";
    return out;
  }
  if (onlyAvatarFormats && out.format != gdi::ImageFormat::Bmp &&
      out.format != gdi::ImageFormat::Jpeg && out.format != gdi::ImageFormat::Png) {
    out.error = "头像图片只能是bmp、jpg或png格式.";
    return out;
  }
  gdi::DecodedImage decoded;
  const gdi::CodecError e = gdi::DecodeImage(bytes, decoded);
  // Only the first frame is used, so an animated picture is represented by its opening frame.
  if (e != gdi::CodecError::None || decoded.frames.empty() ||
      decoded.frames[0].bitmap.Width() == 0 || decoded.frames[0].bitmap.Height() == 0) {
    out.error = "无效图片或尺寸太大，加载失败";
    return out;
  }
  const gdi::Bitmap& picture = decoded.frames[0].bitmap;
  gdi::Bitmap flat(picture.Width(), picture.Height());
  if (flat.IsNull()) {
    out.error = "图片尺寸太大，无法显示";
    return out;
  }
  // Transparent parts of the picture blend with this white instead of with undefined or dark
  // pixels.
  flat.Fill(0xFFFFFFFF);
  {
    // The Graphics points at flat, so its scope must end before flat is moved into the result.
    gdi::plus::Graphics g(&flat);
    const auto w = static_cast<float>(picture.Width());
    const auto h = static_cast<float>(picture.Height());
    g.DrawImage(picture, gdi::plus::RectF(0, 0, w, h), gdi::plus::RectF(0, 0, w, h));
  }
  out.flat = std::move(flat);
  return out;
}

LoadedPicture LoadPicture(const std::string& path, bool onlyAvatarFormats) {
  LoadedPicture out;
  std::error_code ec;
  const auto size = std::filesystem::file_size(std::filesystem::path(path), ec);
  std::ifstream in(path, std::ios::binary);
  if (ec || !in) {
    out.error = "打开文件失败";
    return out;
  }
  // Checked before the buffer is allocated, so a huge file costs no memory; LoadPictureBytes
  // repeats the check for callers that already hold the bytes.
  if (size > static_cast<uintmax_t>(kMaxFileBytes)) {
    out.error = "单张图片大小不得超过30MB";
    return out;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size > 0 &&
      !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    out.error = "打开文件失败";
    return out;
  }
  return LoadPictureBytes(bytes, onlyAvatarFormats);
}

// Shrinks but never enlarges, keeping the proportions, then centres the result. For 600x800 in a
// 400x300 view, the width step gives 400x533 and the height step then gives 225x300. The products
// are taken in 64 bits so that large sides cannot overflow.
Fit FitIntoView(int width, int height, const gdi::RECT& view) {
  Fit fit;
  const int vw = view.Width();
  const int vh = view.Height();
  int w = width;
  int h = height;
  if (w > vw) {
    h = static_cast<int>(static_cast<int64_t>(vw) * h / w);
    w = vw;
  }
  if (h > vh) {
    w = static_cast<int>(static_cast<int64_t>(vh) * w / h);
    h = vh;
  }
  // A short side while the other one fills the view is blamed on the proportions; otherwise the
  // picture itself is too small.
  if ((w < kMinSide && h == vh) || (h < kMinSide && w == vw)) {
    fit.error = "图片宽高比例差距太大";
    return fit;
  }
  if (w < kMinSide || h < kMinSide) {
    fit.error = "图片宽度或高度太小";
    return fit;
  }
  const int left = view.left + (vw - w) / 2;
  const int top = view.top + (vh - h) / 2;
  fit.image = gdi::RECT{left, top, left + w, top + h};
  return fit;
}

// Centres a square on the image, leaving a margin of 20 on each side of the shorter dimension when
// that exceeds 140. An image 400 wide and 200 high gives a side of 160, while one of 140 is used
// whole. The halving is done in integers, so the corners start on whole pixels.
Selection FirstSelection(const gdi::RECT& image) {
  int side = std::min(image.Width(), image.Height());
  if (side > 140) side -= 40;
  const float left = static_cast<float>(image.left + (image.Width() - side) / 2);
  const float top = static_cast<float>(image.top + (image.Height() - side) / 2);
  return Selection{left, left + static_cast<float>(side), top, top + static_cast<float>(side)};
}

int HitTest(const Selection& s, float x, float y) {
  const bool left = Near(x, s.left), right = Near(x, s.right);
  const bool top = Near(y, s.top), bottom = Near(y, s.bottom);
  // Corners are tested before edges because their zones overlap: with left 100 and top 50, the
  // point (102, 51) is also between top and bottom and would otherwise count as the left edge.
  if (left && top) return kLeft | kTop;
  if (right && bottom) return kRight | kBottom;
  if (right && top) return kRight | kTop;
  if (left && bottom) return kLeft | kBottom;
  const bool betweenY = y > s.top && y < s.bottom;
  const bool betweenX = x > s.left && x < s.right;
  if (left && betweenY) return kLeft;
  if (right && betweenY) return kRight;
  if (top && betweenX) return kTop;
  if (bottom && betweenX) return kBottom;
  return kNone;
}

bool IsValid(const Selection& s, const gdi::RECT& image) {
  // Half a pixel of difference is allowed for float rounding in the drag arithmetic.
  if (std::fabs(s.Width() - s.Height()) > 0.5f) return false;
  if (s.Width() < kMinSide) return false;
  return s.left >= static_cast<float>(image.left) && s.right <= static_cast<float>(image.right) &&
         s.top >= static_cast<float>(image.top) && s.bottom <= static_cast<float>(image.bottom);
}

gdi::Bitmap Crop(const gdi::Bitmap& flat, const gdi::RECT& image, const Selection& s) {
  if (flat.IsNull() || image.IsEmpty()) return gdi::Bitmap();
  // One scale serves both axes because the fitted image keeps the picture's proportions. A picture
  // 1000 wide shown 400 wide gives 2.5, so a selection 100 wide that starts 40 from the image's
  // left reads 250 pixels from x = 100.
  const float scale = static_cast<float>(flat.Width()) / static_cast<float>(image.Width());
  const gdi::plus::RectF src((s.left - static_cast<float>(image.left)) * scale,
                             (s.top - static_cast<float>(image.top)) * scale, s.Width() * scale,
                             s.Height() * scale);
  gdi::Bitmap cut(kCropSide, kCropSide);
  cut.Fill(0xFFFFFFFF);
  gdi::plus::Graphics g(&cut);
  if (src.Width > kCropSide) g.SetInterpolationMode(gdi::plus::InterpolationModeHighQualityBicubic);
  g.DrawImage(flat, gdi::plus::RectF(0, 0, kCropSide, kCropSide), src);
  return cut;
}

void SelectionEditor::Reset(const gdi::RECT& image) {
  image_ = image;
  // Both copies start equal, so Enforce has something to fall back to from the first change on.
  selection_ = valid_ = FirstSelection(image);
  hit_ = kNone;
  dragging_ = moving_ = false;
}

void SelectionEditor::Clear() {
  image_ = gdi::RECT{};
  selection_ = valid_ = Selection{};
  dragging_ = moving_ = false;
  hit_ = kNone;
}

// A bad change is undone as a whole, not trimmed to the border.
void SelectionEditor::Enforce() {
  if (IsValid(selection_, image_))
    valid_ = selection_;
  else
    selection_ = valid_;
}

void SelectionEditor::Press(gdi::POINT at) {
  dragging_ = true;
  last_ = at;
  hit_ = HitTest(selection_, static_cast<float>(at.x), static_cast<float>(at.y));
  moving_ =
      hit_ == kNone && selection_.Contains(static_cast<float>(at.x), static_cast<float>(at.y));
}

// Handles the grip that Press found. Steps on a grip are cut to whole pixels, and the pointer is
// first clamped to the image.
void SelectionEditor::Drag(gdi::POINT at) {
  if (!dragging_ || !HasPicture()) return;
  const float x = static_cast<float>(std::clamp(at.x, image_.left, image_.right));
  const float y = static_cast<float>(std::clamp(at.y, image_.top, image_.bottom));
  Selection& s = selection_;
  switch (hit_) {
    case kLeft | kTop: {
      const float dx = std::trunc(x - s.left);
      s.left += dx;
      s.top += dx;
      break;
    }
    case kRight | kTop: {
      // For corners only the horizontal distance counts, and the vertical edge follows to keep the
      // square. With 100..200 on both axes, a pointer at x = 210 moves right to 210 and top to 90,
      // giving 110x110.
      const float dx = std::trunc(x - s.right);
      s.right += dx;
      s.top -= dx;
      break;
    }
    case kLeft | kBottom: {
      const float dx = std::trunc(x - s.left);
      s.left += dx;
      s.bottom -= dx;
      break;
    }
    case kRight | kBottom: {
      const float dx = std::trunc(x - s.right);
      s.right += dx;
      s.bottom += dx;
      break;
    }
    case kLeft: {
      // The two neighbouring edges share the change, so the centre line stays put. From 100..200
      // on both axes, a pointer at x = 95 gives d = -5, top 97.5 and bottom 202.5, a side of 105.
      const float d = std::trunc(x - s.left);
      s.left += d;
      s.top += d / 2;
      s.bottom -= d / 2;
      break;
    }
    case kRight: {
      const float d = std::trunc(x - s.right);
      s.right += d;
      s.top -= d / 2;
      s.bottom += d / 2;
      break;
    }
    case kTop: {
      const float d = std::trunc(y - s.top);
      s.top += d;
      s.left += d / 2;
      s.right -= d / 2;
      break;
    }
    case kBottom: {
      const float d = std::trunc(y - s.bottom);
      s.bottom += d;
      s.left -= d / 2;
      s.right += d / 2;
      break;
    }
    default: {
      if (s.Contains(static_cast<float>(last_.x), static_cast<float>(last_.y))) {
        const float dx = x - static_cast<float>(last_.x);
        const float dy = y - static_cast<float>(last_.y);
        s.left += dx;
        s.right += dx;
        s.top += dy;
        s.bottom += dy;
      }
      Enforce();
      // The next move counts from a point inside the selection.
      gdi::POINT next{static_cast<int>(x), static_cast<int>(y)};
      // After a rejected move the selection stays behind the pointer. With left still at 40 and
      // the pointer at 20, the next step counts from 41; a point outside would fail the Contains
      // test above.
      if (static_cast<float>(next.x) < s.left) next.x = static_cast<int>(s.left) + 1;
      if (static_cast<float>(next.x) >= s.right) next.x = static_cast<int>(s.right) - 1;
      if (static_cast<float>(next.y) < s.top) next.y = static_cast<int>(s.top) + 1;
      if (static_cast<float>(next.y) >= s.bottom) next.y = static_cast<int>(s.bottom) - 1;
      last_ = next;
      return;
    }
  }
  Enforce();
}

void SelectionEditor::Release() {
  dragging_ = moving_ = false;
  if (!HasPicture()) return;
  // Edge drags can leave halves: 97.5 and 202.5 become 97 and 202, so the height stays 105.
  Selection s{std::trunc(selection_.left), std::trunc(selection_.right), std::trunc(selection_.top),
              std::trunc(selection_.bottom)};
  if (s.left > s.right) std::swap(s.left, s.right);
  if (s.top > s.bottom) std::swap(s.top, s.bottom);
  selection_ = s;
  Enforce();
}

void SelectionEditor::Nudge(int dx, int dy) {
  if (!HasPicture()) return;
  selection_.left += static_cast<float>(dx);
  selection_.right += static_cast<float>(dx);
  selection_.top += static_cast<float>(dy);
  selection_.bottom += static_cast<float>(dy);
  // A nudge that would cross the image border leaves the selection where it was.
  Enforce();
}

}  // namespace avatar
