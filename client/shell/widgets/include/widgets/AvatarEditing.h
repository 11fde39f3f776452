// The picture work of the avatar editor, apart from its window: reading and
// checking a picture file, fitting it into the view, the square selection
// the user drags (its edges, corners and moves never leave it smaller than
// 16 pixels or outside the picture), and the 200 × 200 cut-out.
//
//   avatar::LoadedPicture picture = avatar::LoadPicture(path, true);
//   if (!picture.error.empty()) { show(picture.error); return; }
//   avatar::Fit fit = avatar::FitIntoView(w, h, view);
//   avatar::SelectionEditor editor;
//   editor.Reset(fit.image);
//   editor.Press(pt); editor.Move(pt2); editor.Release();
//   gdi::Bitmap cut = avatar::Crop(picture.flat, fit.image, editor.Selection());
//
// Threads: stateless functions, any thread; a SelectionEditor belongs to
// the thread that uses it.
#pragma once

#include <cstdint>
#include <string>

#include "gdi/Bitmap.h"
#include "gdi/Codec.h"
#include "gdi/Types.h"

namespace avatar {

constexpr int64_t kMaxFileBytes = 31457280;  // 30 MiB
constexpr int kMinSide = 16;
constexpr int kCropSide = 200;

// Parts of the selection under a point: edges, corners as their sums.
enum Hit : int { kNone = 0, kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };

struct Selection {
  float left = 0, right = 0, top = 0, bottom = 0;
  float Width() const { return right - left; }
  float Height() const { return bottom - top; }
  bool Contains(float x, float y) const { return x >= left && x < right && y >= top && y < bottom; }
  friend bool operator==(const Selection&, const Selection&) = default;
};

struct LoadedPicture {
  gdi::Bitmap flat;  // the picture on opaque white, at its own size
  gdi::ImageFormat format = gdi::ImageFormat::Unknown;
  std::string error;  // the text shown to the user; empty on success
};

// Reads path. The size is checked before anything is read, and the kind of
// picture from its first bytes before it is decoded; onlyAvatarFormats
// refuses anything but BMP, JPEG and PNG (a dropped file).
LoadedPicture LoadPicture(const std::string& path, bool onlyAvatarFormats);
// The same for bytes already read (the size is the byte count).
LoadedPicture LoadPictureBytes(const std::vector<uint8_t>& bytes, bool onlyAvatarFormats);

struct Fit {
  gdi::RECT image{};  // the fitted picture's place, centred in the view
  std::string error;
};
// Fits a width × height picture into view keeping its aspect ratio; refuses
// one whose fitted sides end below 16 pixels.
Fit FitIntoView(int width, int height, const gdi::RECT& view);

// The first selection: a centred square of the smaller side, 40 less when
// that side is above 140.
Selection FirstSelection(const gdi::RECT& image);
// Which part of s lies within 2 pixels of (x, y).
int HitTest(const Selection& s, float x, float y);
// Square, at least 16 pixels wide, and inside image (bounds included).
bool IsValid(const Selection& s, const gdi::RECT& image);

// The selection's part of the fitted picture at the picture's full
// resolution, scaled to 200 × 200 (bicubic when it is larger).
gdi::Bitmap Crop(const gdi::Bitmap& flat, const gdi::RECT& image, const Selection& s);

// The selection under the user's hand: presses, drags of an edge, a corner
// or the whole, and arrow-key moves. A change that would break IsValid is
// undone.
class SelectionEditor {
 public:
  void Reset(const gdi::RECT& image);
  bool HasPicture() const { return !image_.IsEmpty(); }
  void Clear();

  void Press(gdi::POINT at);
  // A move with the left button down.
  void Drag(gdi::POINT at);
  // Releases the button: the edges become whole pixels, in order.
  void Release();
  void Nudge(int dx, int dy);

  const Selection& Current() const { return selection_; }
  const gdi::RECT& Image() const { return image_; }
  int DraggedPart() const { return hit_; }
  bool Dragging() const { return dragging_; }
  bool Moving() const { return moving_; }

 private:
  void Enforce();

  gdi::RECT image_{};
  Selection selection_;
  Selection valid_;
  int hit_ = kNone;
  gdi::POINT last_{};
  bool dragging_ = false;
  bool moving_ = false;
};

}  // namespace avatar
