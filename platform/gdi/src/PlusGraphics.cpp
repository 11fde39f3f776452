// Regions, images, fonts and Graphics of the GDI+ subset.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "TextLayout.h"
#include "gdi/Plus.h"

namespace gdi::plus {

namespace {

// Turns a codec result into the status that images report. The return after the switch covers a
// value outside the listed ones.
Status FromCodec(CodecError e) {
  switch (e) {
    case CodecError::None:
      return Ok;
    case CodecError::UnknownFormat:
      return UnknownImageFormat;
    case CodecError::Corrupt:
      return InvalidParameter;
    case CodecError::TooLarge:
      return OutOfMemory;
    case CodecError::Unsupported:
      return NotImplemented;
    case CodecError::EncodeFailed:
      return GenericError;
  }
  return GenericError;
}

}  // namespace

// ---- Region

struct Region::Node {
  // The kind decides which fields mean something: rect for Rect, path for Path, and mode, a and b
  // for Combined. A default node is Infinite, which is what Region() and MakeInfinite rely on.
  enum Kind { Infinite, Empty, Rect, Path, Combined } kind = Infinite;
  RectF rect;
  GraphicsPath path;
  CombineMode mode = CombineModeReplace;
  // Children are shared and const, so several regions can hold the same subtree. Changing a region
  // means building new nodes and swapping root_, never editing a node already in a tree.
  std::shared_ptr<const Node> a, b;

  // Decides by recursion, asking both children and joining the answers by mode. With a holding the
  // point and b not, Exclude gives true and Complement gives false.
  bool Contains(PointF p) const {
    switch (kind) {
      case Infinite:
        return true;
      case Empty:
        return false;
      case Rect:
        return rect.Contains(p);
      case Path:
        return path.IsVisible(p);
      case Combined: {
        bool x = a->Contains(p), y = b->Contains(p);
        switch (mode) {
          case CombineModeIntersect:
            return x && y;
          case CombineModeUnion:
            return x || y;
          case CombineModeXor:
            return x != y;
          case CombineModeExclude:
            return x && !y;
          case CombineModeComplement:
            return !x && y;
          case CombineModeReplace:
            return y;
        }
      }
    }
    return false;
  }

  // Bounds, or nullopt for an unbounded region.
  std::optional<RectF> Bounds() const {
    // The result may be larger than the region itself, because Exclude and Complement return the
    // bounds of the side they keep without subtracting the other.
    switch (kind) {
      case Infinite:
        return std::nullopt;
      case Empty:
        return RectF{};
      case Rect:
        return rect;
      case Path:
        return path.GetBounds();
      case Combined: {
        auto x = a->Bounds(), y = b->Bounds();
        switch (mode) {
          case CombineModeIntersect:
            // An unbounded side does not limit an intersection, so the other side's bounds stand.
            // If both are unbounded the result is nullopt too.
            if (!x) return y;
            if (!y) return x;
            {
              float l = std::max(x->X, y->X), t = std::max(x->Y, y->Y);
              float r = std::min(x->GetRight(), y->GetRight()),
                    bo = std::min(x->GetBottom(), y->GetBottom());
              // Sides that merely touch count as no overlap: spans 0 to 10 and 10 to 20 give l =
              // 10 and r = 10, hence an empty rectangle.
              if (r <= l || bo <= t) return RectF{};
              return RectF{l, t, r - l, bo - t};
            }
          case CombineModeExclude:
            return x;
          case CombineModeComplement:
            return y;
          case CombineModeReplace:
            return y;
          default:
            // Union and Xor come here. One unbounded side makes the result unbounded.
            if (!x || !y) return std::nullopt;
            // An Empty node reports a zero rectangle at the origin. Joining that in would stretch
            // the bounds to (0, 0), so the other side is returned alone.
            if (a->kind == Empty) return y;
            if (b->kind == Empty) return x;
            return RectF::Union(*x, *y);
        }
      }
    }
    return RectF{};
  }
};

Region::Region() : root_(std::make_shared<Node>()) {}

Region::Region(const RectF& r) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Rect;
  n->rect = r;
  root_ = n;
}

Region::Region(const GraphicsPath& path) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Path;
  n->path = path;
  root_ = n;
}

Region Region::Empty() {
  Region r;
  r.MakeEmpty();
  return r;
}

void Region::MakeInfinite() { root_ = std::make_shared<Node>(); }

void Region::MakeEmpty() {
  auto n = std::make_shared<Node>();
  n->kind = Node::Empty;
  root_ = n;
}

// Adds a node on top of the two existing trees, so the cost does not depend on their size. The
// tree grows with each call except for the two shortcuts below.
void Region::Combine(const Region& other, CombineMode mode) {
  if (mode == CombineModeReplace) {
    root_ = other.root_;
    return;
  }
  // Intersecting with everything leaves the other region as it is. Sharing its root keeps a first
  // clip a plain shape, which ClipDirectly can hand to cairo without a mask.
  if (mode == CombineModeIntersect && root_->kind == Node::Infinite) {
    root_ = other.root_;
    return;
  }
  auto n = std::make_shared<Node>();
  n->kind = Node::Combined;
  n->mode = mode;
  n->a = root_;
  n->b = other.root_;
  root_ = n;
}

void Region::Translate(float dx, float dy) {
  // Rebuild the tree with every leaf moved.
  std::function<std::shared_ptr<const Node>(const std::shared_ptr<const Node>&)> move =
      [&](const std::shared_ptr<const Node>& n) -> std::shared_ptr<const Node> {
    // Each node is copied before it is moved, since the original may still belong to another
    // region or a saved clip. Infinite and Empty nodes have no position and are copied unchanged.
    auto c = std::make_shared<Node>(*n);
    if (c->kind == Node::Rect) {
      c->rect.X += dx;
      c->rect.Y += dy;
    } else if (c->kind == Node::Path) {
      c->path.Transform(Matrix(1, 0, 0, 1, dx, dy));
    } else if (c->kind == Node::Combined) {
      c->a = move(n->a);
      c->b = move(n->b);
    }
    return c;
  };
  root_ = move(root_);
}

bool Region::IsVisible(PointF p) const { return root_->Contains(p); }

// Cairo can only narrow a clip, so this handles trees made of leaves joined by Intersect or
// Replace. For Union, Xor, Exclude or Complement it returns false and Begin builds the clip from a
// mask.
bool Region::ClipDirectly(cairo_t* cr) const {
  std::function<bool(const Node&, bool)> simple = [&](const Node& n, bool apply) -> bool {
    switch (n.kind) {
      case Node::Infinite:
        return true;
      case Node::Empty:
        if (apply) {
          // A clip to a rectangle of no area shuts out all later drawing.
          cairo_rectangle(cr, 0, 0, 0, 0);
          cairo_clip(cr);
        }
        return true;
      case Node::Rect:
        if (apply) {
          cairo_rectangle(cr, n.rect.X, n.rect.Y, n.rect.Width, n.rect.Height);
          cairo_clip(cr);
        }
        return true;
      case Node::Path:
        if (apply) {
          cairo_new_path(cr);
          n.path.AppendTo(cr);
          cairo_set_fill_rule(cr, n.path.GetFillMode() == FillModeWinding
                                      ? CAIRO_FILL_RULE_WINDING
                                      : CAIRO_FILL_RULE_EVEN_ODD);
          cairo_clip(cr);
          // Puts back cairo's default rule, so the path's fill mode does not carry over to what is
          // drawn afterwards.
          cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        }
        return true;
      case Node::Combined:
        // Replace takes the second operand alone, so the first is neither checked nor applied.
        if (n.mode == CombineModeReplace) return simple(*n.b, apply);
        if (n.mode != CombineModeIntersect) return false;
        return simple(*n.a, apply) && simple(*n.b, apply);
    }
    return false;
  };
  // The first pass only checks. Without it, an intersection whose second half cannot be expressed
  // would leave its first half already clipped on cr before the caller turned to the mask.
  if (!simple(*root_, false)) return false;
  simple(*root_, true);
  return true;
}

// Tests a 9 by 9 grid of points that includes the edges and corners. For a rectangle 80 wide the
// columns are 10 apart; the first point inside the region ends the search.
bool Region::IsVisible(const RectF& r) const {
  for (int iy = 0; iy <= 8; ++iy)
    for (int ix = 0; ix <= 8; ++ix)
      if (root_->Contains(PointF{r.X + r.Width * ix / 8.0f, r.Y + r.Height * iy / 8.0f}))
        return true;
  return false;
}

bool Region::IsInfinite() const { return root_->kind == Node::Infinite; }

// Judged from the bounds, not the exact shape. An unbounded region has no bounds and is therefore
// not empty.
bool Region::IsEmpty() const {
  auto b = root_->Bounds();
  return b && b->IsEmptyArea();
}

RectF Region::GetBounds() const {
  auto b = root_->Bounds();
  // An unbounded region is reported as a very large rectangle centred on the origin, running from
  // -4194304 to 4194304 on both axes.
  return b ? *b : RectF{-4194304.0f, -4194304.0f, 8388608.0f, 8388608.0f};
}

// ---- Images

CLSID EncoderClsid(int index) {
  // The index into ImageEncoders() is added to Data1, and EncoderIndexOf finds it again by
  // building each id and comparing. Reordering the encoders therefore changes which id means which
  // format.
  CLSID c;
  c.Data1 = 0x51564500u + static_cast<uint32_t>(index);  // "QVE" + index: our own encoder ids
  c.Data2 = 0x1A04;
  c.Data3 = 0x4951;
  return c;
}

int EncoderIndexOf(const CLSID& clsid) {
  for (int i = 0; i < static_cast<int>(ImageEncoders().size()); ++i)
    if (EncoderClsid(i) == clsid) return i;
  return -1;
}

Status Image::Save(const std::filesystem::path& path, const CLSID& encoder, int quality) {
  // Turns the id into its MIME type and goes on to the path overload. An unknown id gives -1 and
  // ends here, before any file is touched.
  int index = EncoderIndexOf(encoder);
  if (index < 0) return status_ = InvalidParameter;
  return Save(path, ImageEncoders()[static_cast<size_t>(index)].mimeType, quality);
}

Image::~Image() = default;

// The caller gets an object even when decoding fails; the failure is in its status and frames_
// stays empty, which the size and frame getters below allow for.
std::unique_ptr<Image> Image::FromMemory(std::span<const uint8_t> bytes) {
  std::unique_ptr<Image> img(new Image());
  DecodedImage decoded;
  CodecError e = DecodeImage(bytes, decoded);
  img->status_ = FromCodec(e);
  if (e == CodecError::None) {
    img->frames_ = std::move(decoded.frames);
    img->format_ = decoded.format;
  }
  return img;
}

std::unique_ptr<Image> Image::FromFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::unique_ptr<Image> img(new Image());
    // Any failure to open the file is reported this way, not just a missing one.
    img->status_ = FileNotFound;
    return img;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  return FromMemory(bytes);
}

unsigned Image::GetWidth() const {
  // The size is that of frame 0, whichever frame is active, and 0 when there are no frames.
  return frames_.empty() ? 0 : static_cast<unsigned>(frames_[0].bitmap.Width());
}
unsigned Image::GetHeight() const {
  return frames_.empty() ? 0 : static_cast<unsigned>(frames_[0].bitmap.Height());
}

Status Image::SelectActiveFrame(unsigned index) {
  // This check keeps active_ inside frames_, and ActiveFrame indexes with it unchecked. An index
  // out of range leaves the earlier choice in place.
  if (index >= frames_.size()) return InvalidParameter;
  active_ = index;
  return Ok;
}

int Image::GetFrameDelayMs(unsigned index) const {
  return index < frames_.size() ? frames_[index].delayMs : 0;
}

// The pointer refers into frames_, so it is good only while the image lives and its frame list is
// unchanged.
const gdi::Bitmap* Image::ActiveFrame() const {
  return frames_.empty() ? nullptr : &frames_[active_].bitmap;
}
gdi::Bitmap* Image::ActiveFrame() { return frames_.empty() ? nullptr : &frames_[active_].bitmap; }

// The other Save overloads end up here. It encodes the active frame alone, so an image with
// several frames is written as one picture.
Status Image::Save(std::vector<uint8_t>& out, std::string_view mimeType, int quality) {
  int index = FindEncoderIndex(mimeType);
  if (index < 0) return status_ = InvalidParameter;
  if (!ActiveFrame()) return status_ = WrongState;
  Status s = FromCodec(EncodeImage(
      *ActiveFrame(), ImageEncoders()[static_cast<size_t>(index)].format, quality, out));
  // A success does not clear status_, so an earlier failure stays recorded there.
  if (s != Ok) status_ = s;
  return s;
}

Status Image::Save(const std::filesystem::path& path, std::string_view mimeType, int quality) {
  std::vector<uint8_t> bytes;
  // Encoding goes to memory before the file is opened with trunc. If the encoder refuses, an
  // existing file at this path keeps its contents.
  Status s = Save(bytes, mimeType, quality);
  if (s != Ok) return s;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The flush is part of the test because data can sit in the stream's buffer after write, and a
  // full disk may show only when it is pushed out.
  if (!out.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size())) ||
      !out.flush())
    return status_ = Win32Error;
  return Ok;
}

// The pixel format argument is ignored. On failure frames_ stays empty, and the status tells a bad
// size (InvalidParameter) from a bitmap that could not be made (OutOfMemory).
Bitmap::Bitmap(int width, int height, PixelFormat) {
  gdi::Bitmap b(width, height);
  if (b.IsNull() || width <= 0 || height <= 0) {
    status_ = width <= 0 || height <= 0 ? InvalidParameter : OutOfMemory;
    return;
  }
  frames_.push_back({std::move(b), 0});
  format_ = ImageFormat::Png;
}

Bitmap::Bitmap(const gdi::Bitmap& source) {
  if (source.IsNull()) {
    status_ = InvalidParameter;
    return;
  }
  frames_.push_back({source.Clone(), 0});
}

Color Bitmap::GetPixel(int x, int y) const {
  // Without a frame the colour reads as 0, and SetPixel does nothing.
  return ActiveFrame() ? Color(ActiveFrame()->GetPixel(x, y)) : Color(0);
}

void Bitmap::SetPixel(int x, int y, Color c) {
  if (ActiveFrame()) ActiveFrame()->SetPixel(x, y, c.GetValue());
}

std::unique_ptr<Bitmap> Bitmap::Clone(const RectF& r) const {
  // A 1 by 1 bitmap serves as the shell; its frame is replaced below. With no active frame the
  // caller gets this shell back with WrongState, not null.
  auto out = std::make_unique<Bitmap>(1, 1);
  if (!ActiveFrame()) {
    out->status_ = WrongState;
    return out;
  }
  // Rounds outwards so that partly covered pixels are included: X = 1.2 with width 2.5 ends at
  // 3.7, giving columns 1 up to but not including 4.
  RECT ir{static_cast<int>(std::floor(r.X)), static_cast<int>(std::floor(r.Y)),
          static_cast<int>(std::ceil(r.GetRight())), static_cast<int>(std::ceil(r.GetBottom()))};
  out->frames_.clear();
  out->frames_.push_back({ActiveFrame()->CloneRect(ir), 0});
  return out;
}

// ---- Fonts

Font::Font(std::string_view family, float size, int style, Unit unit)
    : family_(family), size_(size), style_(style), unit_(unit) {}

// gdi::Font settles the height first, so a negative height becomes the em size, 0 becomes the 12
// pixel default and a positive cell height is scaled to an em. The result is in pixels, hence
// UnitPixel.
Font::Font(const gdi::LOGFONT& lf)
    : family_(lf.lfFaceName),
      size_(static_cast<float>(gdi::Font(lf).EmPixels())),
      style_((lf.lfWeight >= FW_BOLD ? FontStyleBold : 0) | (lf.lfItalic ? FontStyleItalic : 0) |
             (lf.lfUnderline ? FontStyleUnderline : 0) | (lf.lfStrikeOut ? FontStyleStrikeout : 0)),
      unit_(UnitPixel) {}

// Points are converted at 96 dots per inch: 9 points give 12 pixels. Sizes in any other unit are
// taken as pixels unchanged.
float Font::PixelSize() const { return unit_ == UnitPoint ? size_ * 96.0f / 72.0f : size_; }

gdi::LOGFONT Font::GetLogFont() const {
  gdi::LOGFONT lf;
  // The height is negative because LOGFONT reads a negative value as the em size. It is a whole
  // number, so 10 points, 13.33 pixels, becomes -13; MakeLayout restores the fraction.
  lf.lfHeight = -static_cast<int>(std::lround(PixelSize()));
  lf.lfWeight = (style_ & FontStyleBold) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = style_ & FontStyleItalic;
  lf.lfUnderline = style_ & FontStyleUnderline;
  lf.lfStrikeOut = style_ & FontStyleStrikeout;
  lf.lfFaceName = family_;
  return lf;
}

// ---- Graphics

struct Graphics::Saved {
  Matrix transform;
  Region clip;
  SmoothingMode smoothing;
  InterpolationMode interpolation;
};

// The target is borrowed and must outlive this object. A null target is reported in status_, and
// later drawing calls do nothing because Begin returns null.
Graphics::Graphics(gdi::Bitmap* target) : target_(target) {
  if (!target_ || target_->IsNull()) status_ = InvalidParameter;
}

// Binds to the frame active now. Selecting another frame of the image later does not move the
// target.
Graphics::Graphics(Image* image) : target_(image ? image->ActiveFrame() : nullptr) {
  if (!target_) status_ = InvalidParameter;
}

// The DC is kept beside its bitmap so that Begin draws through a cairo context from the DC.
Graphics::Graphics(gdi::DC* dc) : target_(dc ? dc->GetBitmap() : nullptr), dc_(dc) {
  if (!target_) status_ = InvalidParameter;
}

Graphics::~Graphics() = default;

void Graphics::SetSmoothingMode(SmoothingMode m) { smoothing_ = m; }

void Graphics::SetTransform(const Matrix& m) { transform_ = m; }
void Graphics::TranslateTransform(float dx, float dy, MatrixOrder o) {
  transform_.Translate(dx, dy, o);
}
void Graphics::ScaleTransform(float sx, float sy, MatrixOrder o) { transform_.Scale(sx, sy, o); }
void Graphics::RotateTransform(float d, MatrixOrder o) { transform_.Rotate(d, o); }
void Graphics::MultiplyTransform(const Matrix& m, MatrixOrder o) { transform_.Multiply(m, o); }

// clip_ is held in device space, so the rectangle goes through the current transform now and later
// transform changes do not move it. Under the identity it stays a Rect node; otherwise it becomes
// a path, since a rotated rectangle is no longer upright.
void Graphics::SetClip(const RectF& r, CombineMode mode) {
  if (transform_.IsIdentity()) {
    clip_.Combine(Region(r), mode);
  } else {
    GraphicsPath p;
    p.AddRectangle(r);
    SetClip(p, mode);
  }
}

void Graphics::SetClip(const GraphicsPath& p, CombineMode mode) {
  GraphicsPath device = p;
  device.Transform(transform_);
  clip_.Combine(Region(device), mode);
}

// Unlike the rectangle and path overloads, this one applies no transform: the region is taken as
// already in device coordinates.
void Graphics::SetClip(const Region& r, CombineMode mode) { clip_.Combine(r, mode); }

void Graphics::SetClip(const gdi::Region& deviceRegion, CombineMode mode) {
  GraphicsPath p(FillModeWinding);
  for (const RECT& rc : deviceRegion.Rects())
    p.AddRectangle(RectF{float(rc.left), float(rc.top), float(rc.Width()), float(rc.Height())});
  // An empty region has no rectangles to build a path from, so it is turned into an explicit Empty
  // node, which clips everything away under Intersect.
  Region r = deviceRegion.IsEmpty() ? Region::Empty() : Region(p);
  clip_.Combine(r, mode);
}

void Graphics::ResetClip() { clip_.MakeInfinite(); }

// The point is in world coordinates and the clip in device space, so the transform is applied
// before asking.
bool Graphics::IsVisible(PointF p) const { return clip_.IsVisible(transform_.Apply(p)); }

GraphicsState Graphics::Save() {
  saved_.push_back(std::make_unique<Saved>(Saved{transform_, clip_, smoothing_, interpolation_}));
  // The state number is the stack depth after the push, so it starts at 1 and 0 never names a
  // state.
  return static_cast<GraphicsState>(saved_.size());
}

void Graphics::Restore(GraphicsState s) {
  // An unknown or already dropped state is ignored.
  if (s == 0 || s > saved_.size()) return;
  // Copied out first, because the resize below destroys the entry. After three saves, Restore(2)
  // brings back the second state and drops entries 2 and 3; state 1 can still be restored.
  Saved st = *saved_[s - 1];
  saved_.resize(s - 1);
  transform_ = st.transform;
  clip_ = st.clip;
  smoothing_ = st.smoothing;
  interpolation_ = st.interpolation;
}

GraphicsContainer Graphics::BeginContainer() {
  // A container starts with the current state as its world; drawing inside
  // composes with it, and EndContainer restores the state.
  return Save();
}

void Graphics::EndContainer(GraphicsContainer c) { Restore(c); }

// Drawing calls start here. The caller owns the returned context and must destroy it; null means
// there is nothing to draw on. The clip is set before ApplyState because clip_ is in device space
// and must not go through the world transform again.
cairo_t* Graphics::Begin() const {
  if (!target_ || target_->IsNull()) return nullptr;
  cairo_t* cr = dc_ ? dc_->NewCairo() : cairo_create(target_->Surface());
  if (!cr) return nullptr;
  if (!clip_.IsInfinite() && !clip_.ClipDirectly(cr)) {
    // Clip by the region's mask (any combination of shapes), in device space.
    cairo_matrix_t device;
    cairo_get_matrix(cr, &device);
    double x1, y1, x2, y2;
    // The mask need cover no more than the area still open to drawing. It is at least 1 by 1 so
    // that the surface can be made even when that area is empty.
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    int w = static_cast<int>(std::ceil(x2 - x1)), h = static_cast<int>(std::ceil(y2 - y1));
    cairo_surface_t* mask =
        cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(1, w), std::max(1, h));
    cairo_surface_flush(mask);
    uint8_t* data = cairo_image_surface_get_data(mask);
    int stride = cairo_image_surface_get_stride(mask);
    // Each mask pixel is tested at its centre and is either in or out, so a clip made this way has
    // hard edges. The cost is one walk of the region tree per pixel.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        data[y * stride + x] =
            clip_.IsVisible(PointF{float(x1 + x + 0.5), float(y1 + y + 0.5)}) ? 255 : 0;
    cairo_surface_mark_dirty(mask);
    // Turn the mask into a clip made of its rows' runs.
    for (int y = 0; y < h; ++y) {
      int x = 0;
      while (x < w) {
        while (x < w && !data[y * stride + x]) ++x;
        int start = x;
        while (x < w && data[y * stride + x]) ++x;
        // Each run of set pixels becomes a rectangle one pixel high. A row 0 0 255 255 0 gives
        // start = 2 and width 2. One cairo_clip after the loops then takes all runs as a union;
        // clipping per run would intersect them to nothing.
        if (x > start) cairo_rectangle(cr, x1 + start, y1 + y, x - start, 1);
      }
    }
    cairo_surface_destroy(mask);
    cairo_clip(cr);
  }
  ApplyState(cr);
  return cr;
}

void Graphics::ApplyState(cairo_t* cr) const {
  const float* m = transform_.Elements();
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, m[0], m[1], m[2], m[3], m[4], m[5]);
  // Multiplies onto the matrix already in the context, so one set by the DC still counts. The six
  // elements are in the order cairo expects, the translation last.
  cairo_transform(cr, &cm);
  cairo_set_antialias(
      cr, (smoothing_ == SmoothingModeAntiAlias || smoothing_ == SmoothingModeHighQuality)
              ? CAIRO_ANTIALIAS_DEFAULT
              : CAIRO_ANTIALIAS_NONE);
  // Allows curves to be flattened a little more coarsely than cairo's default of 0.1.
  cairo_set_tolerance(cr, 0.25);
}

void Graphics::StrokeCurrent(cairo_t* cr, const Pen& pen) const {
  // Pixel centres sit on integer coordinates (the default pixel offset mode).
  pen.Apply(cr);
  cairo_matrix_t saved;
  cairo_get_matrix(cr, &saved);
  cairo_stroke(cr);
}

void Graphics::Clear(Color c) {
  cairo_t* cr = Begin();
  if (!cr) return;
  cairo_identity_matrix(cr);
  // SOURCE replaces the pixels, alpha included, where the default operator would blend a
  // translucent colour over the old content. The clip still limits what is cleared.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0, c.GetA() / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
}

namespace {
// Moves the device by half a pixel so that integer world coordinates fall on
// pixel centres, as the imaging library's default pixel offset mode has it.
void PixelCentres(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // Added to the matrix itself, so the shift is half a device pixel at any scale. cairo_translate
  // would scale it: at a factor of 4 it would move by 2 pixels.
  m.x0 += 0.5;
  m.y0 += 0.5;
  cairo_set_matrix(cr, &m);
}
}  // namespace

// The outline methods below build a path and come here, so pixel centring, clip, transform and
// arrow heads are handled in one place.
void Graphics::DrawPath(const Pen& pen, const GraphicsPath& path) {
  cairo_t* cr = Begin();
  if (!cr) return;
  PixelCentres(cr);
  path.AppendTo(cr);
  StrokeCurrent(cr, pen);
  if (pen.GetEndCap() == LineCapArrowAnchor) {
    // A filled arrow head at the end of each open figure, pointing along the
    // last piece of the line; its size grows with the pen.
    cairo_path_t* flat = nullptr;
    // cairo_stroke used up the path, so it is added again and read back flattened: curves become
    // short lines, whose last piece gives the arrow's direction. cairo_new_path then clears it so
    // that the fill below sees just the heads.
    path.AppendTo(cr);
    flat = cairo_copy_path_flat(cr);
    cairo_new_path(cr);
    double px = 0, py = 0, lx = 0, ly = 0;
    bool open = false;
    // (px, py) to (lx, ly) is the last piece of the current figure. A closed figure, or one with
    // no length to take a direction from, gets no head.
    auto head = [&]() {
      double dx = lx - px, dy = ly - py, len = std::hypot(dx, dy);
      if (!open || len <= 0) return;
      double w = std::max(1.0f, pen.GetWidth());
      // For a pen of width 1 the size is 6: the tip lies 3 past the line's end, and the two back
      // corners lie 6 behind it and 3.6 to each side.
      double size = 2.0 * w + 4.0, ux = dx / len, uy = dy / len;
      cairo_move_to(cr, lx + ux * size * 0.5, ly + uy * size * 0.5);
      cairo_line_to(cr, lx - ux * size - uy * size * 0.6, ly - uy * size + ux * size * 0.6);
      cairo_line_to(cr, lx - ux * size + uy * size * 0.6, ly - uy * size - ux * size * 0.6);
      cairo_close_path(cr);
    };
    // A header entry is followed by its points, and header.length counts them all, so the step
    // lands on the next header.
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
      const cairo_path_data_t& d = flat->data[i];
      if (d.header.type == CAIRO_PATH_MOVE_TO) {
        // A new figure begins, so the one before it is finished first, while its last piece is
        // still in the variables. On the first move open is false and nothing is drawn.
        head();
        open = true;
        lx = (&d)[1].point.x, ly = (&d)[1].point.y;
        px = lx, py = ly;
      } else if (d.header.type == CAIRO_PATH_LINE_TO) {
        px = lx, py = ly;
        lx = (&d)[1].point.x, ly = (&d)[1].point.y;
      } else if (d.header.type == CAIRO_PATH_CLOSE_PATH) {
        open = false;
      }
    }
    // The last figure has no move after it, so its head is added here.
    head();
    cairo_path_destroy(flat);
    cairo_set_source_rgba(cr, pen.GetColor().GetR() / 255.0, pen.GetColor().GetG() / 255.0,
                          pen.GetColor().GetB() / 255.0, pen.GetColor().GetA() / 255.0);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
}

void Graphics::FillPath(const Brush& brush, const GraphicsPath& path) {
  cairo_t* cr = Begin();
  if (!cr) return;
  // Uses the same half-pixel shift as DrawPath, so the fill and the outline of one path line up.
  PixelCentres(cr);
  path.AppendTo(cr);
  cairo_set_fill_rule(cr, path.GetFillMode() == FillModeWinding ? CAIRO_FILL_RULE_WINDING
                                                                : CAIRO_FILL_RULE_EVEN_ODD);
  brush.Apply(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
}

void Graphics::FillRegion(const Brush& brush, const Region& region) {
  // The region is painted by narrowing clip_ for one Begin and then putting it back, also when
  // Begin returns null. An early return here would leave the clip narrowed.
  Region saved = clip_;
  clip_.Combine(region, CombineModeIntersect);
  cairo_t* cr = Begin();
  if (cr) {
    // The region is in device space like the clip, so the brush is applied without the world
    // transform too.
    cairo_identity_matrix(cr);
    brush.Apply(cr);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  clip_ = saved;
}

void Graphics::DrawLine(const Pen& pen, PointF a, PointF b) {
  GraphicsPath p;
  p.AddLine(a, b);
  DrawPath(pen, p);
}

void Graphics::DrawLines(const Pen& pen, std::span<const PointF> pts) {
  GraphicsPath p;
  p.AddLines(pts);
  DrawPath(pen, p);
}

void Graphics::DrawRectangle(const Pen& pen, const RectF& r) {
  GraphicsPath p;
  p.AddRectangle(r);
  DrawPath(pen, p);
}

void Graphics::FillRectangle(const Brush& brush, const RectF& r) {
  GraphicsPath p;
  p.AddRectangle(r);
  FillPath(brush, p);
}

void Graphics::DrawEllipse(const Pen& pen, const RectF& r) {
  GraphicsPath p;
  p.AddEllipse(r);
  DrawPath(pen, p);
}

void Graphics::FillEllipse(const Brush& brush, const RectF& r) {
  GraphicsPath p;
  p.AddEllipse(r);
  FillPath(brush, p);
}

void Graphics::DrawPolygon(const Pen& pen, std::span<const PointF> pts) {
  GraphicsPath p;
  p.AddPolygon(pts);
  DrawPath(pen, p);
}

// The mode matters where the outline crosses itself: the middle of a five-pointed star is filled
// under winding and left open under alternate.
void Graphics::FillPolygon(const Brush& brush, std::span<const PointF> pts, FillMode mode) {
  GraphicsPath p(mode);
  p.AddPolygon(pts);
  FillPath(brush, p);
}

void Graphics::DrawBezier(const Pen& pen, PointF p1, PointF p2, PointF p3, PointF p4) {
  GraphicsPath p;
  p.AddBezier(p1, p2, p3, p4);
  DrawPath(pen, p);
}

void Graphics::DrawCurve(const Pen& pen, std::span<const PointF> pts, float tension) {
  GraphicsPath p;
  p.AddCurve(pts, tension);
  DrawPath(pen, p);
}

void Graphics::DrawArc(const Pen& pen, const RectF& r, float start, float sweep) {
  GraphicsPath p;
  p.AddArc(r, start, sweep);
  DrawPath(pen, p);
}

void Graphics::DrawImage(const Image& image, float x, float y) {
  DrawImage(image, RectF{x, y, float(image.GetWidth()), float(image.GetHeight())});
}

// The whole image is the source. Its size comes from frame 0, while the pixels drawn come from the
// active frame.
void Graphics::DrawImage(const Image& image, const RectF& dest) {
  DrawImage(image, dest, RectF{0, 0, float(image.GetWidth()), float(image.GetHeight())});
}

void Graphics::DrawImage(const Image& image, const RectF& dest, const RectF& src) {
  if (const gdi::Bitmap* b = image.ActiveFrame()) DrawImage(*b, dest, src);
}

void Graphics::DrawImage(const gdi::Bitmap& bitmap, const RectF& dest, const RectF& src,
                         float alpha) {
  // A zero source size would divide by zero below, and a zero destination size would give a matrix
  // cairo cannot invert. A negative destination size is let through and mirrors the image.
  if (bitmap.IsNull() || src.Width <= 0 || src.Height <= 0 || dest.Width == 0 || dest.Height == 0)
    return;
  cairo_t* cr = Begin();
  if (!cr) return;
  // The paint below covers the whole clip, so the destination rectangle has to bound it.
  cairo_rectangle(cr, dest.X, dest.Y, dest.Width, dest.Height);
  cairo_clip(cr);
  cairo_translate(cr, dest.X, dest.Y);
  // Maps src onto dest. With src.X = 10, src.Width = 20, dest.X = 100 and dest.Width = 40 the
  // scale is 2, so source column 15 lands at 100 + (15 - 10) * 2 = 110.
  cairo_scale(cr, dest.Width / src.Width, dest.Height / src.Height);
  cairo_set_source_surface(cr, bitmap.Surface(), -src.X, -src.Y);
  // When scaling, samples just past the image repeat its border pixels; otherwise the edges would
  // blend with transparency. This must follow cairo_set_source_surface, which creates the pattern
  // being changed.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_filter_t filter = CAIRO_FILTER_GOOD;
  if (interpolation_ == InterpolationModeNearestNeighbor)
    filter = CAIRO_FILTER_NEAREST;
  else if (interpolation_ == InterpolationModeHighQualityBicubic ||
           interpolation_ == InterpolationModeHighQuality)
    filter = CAIRO_FILTER_BEST;
  cairo_pattern_set_filter(cairo_get_source(cr), filter);
  cairo_paint_with_alpha(cr, alpha);
  cairo_destroy(cr);
}

namespace {

// Pango units of a length in pixels, held within what an int can carry: a
// box or tab stop from a file may be any float (converting one beyond the
// int range is undefined).
int PangoUnits(float pixels) {
  // std::clamp does not catch NaN, and converting it to int is undefined, so it is turned into 0
  // first.
  if (std::isnan(pixels)) return 0;
  // Held as a double, which represents the largest int exactly; a float would round it up to one
  // past the range.
  constexpr double kMost = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp(static_cast<double>(pixels) * PANGO_SCALE, -kMost, kMost));
}

// Drawing and both measuring methods build their layout here, so measured and drawn text wrap
// alike. The caller must release the result with g_object_unref.
PangoLayout* MakeLayout(cairo_t* cr, std::string_view text, const Font& font, const RectF& box,
                        const StringFormat* format) {
  PangoLayout* layout = NewTextLayout(cr);
  pango_cairo_context_set_resolution(pango_layout_get_context(layout), 96);
  // Tells the layout that its context was changed from outside, so that it drops anything worked
  // out at the old resolution.
  pango_layout_context_changed(layout);
  gdi::Font f(font.GetLogFont());
  PangoFontDescription* d = f.NewDescription();
  // gdi::Font supplies the substituted families, weight and slant, but its height was rounded to
  // whole pixels. This sets the exact size again, for example 13.33 instead of 13.
  pango_font_description_set_absolute_size(d, font.PixelSize() * PANGO_SCALE);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  if (font.GetStyle() & (FontStyleUnderline | FontStyleStrikeout)) {
    PangoAttrList* attrs = pango_attr_list_new();
    if (font.GetStyle() & FontStyleUnderline)
      pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (font.GetStyle() & FontStyleStrikeout)
      pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    // The layout holds its own reference to the list, so ours is dropped.
    pango_attr_list_unref(attrs);
  }
  // The length is passed because a string_view need not end in a zero byte.
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  int flags = format ? format->GetFormatFlags() : 0;
  // A box without width means free text: no wrapping, alignment or ellipsis, just the line breaks
  // in the text itself.
  if (box.Width > 0) {
    pango_layout_set_width(layout, PangoUnits(box.Width));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (flags & StringFormatFlagsNoWrap) pango_layout_set_height(layout, 0);  // one line
    StringAlignment a = format ? format->GetAlignment() : StringAlignmentNear;
    pango_layout_set_alignment(layout, a == StringAlignmentCenter ? PANGO_ALIGN_CENTER
                                       : a == StringAlignmentFar  ? PANGO_ALIGN_RIGHT
                                                                  : PANGO_ALIGN_LEFT);
  }
  if (format && !format->GetTabStops().empty()) {
    PangoTabArray* tabs = pango_tab_array_new(static_cast<int>(format->GetTabStops().size()), TRUE);
    float pos = 0;
    for (size_t i = 0; i < format->GetTabStops().size(); ++i) {
      // The stops are distances from the previous stop, while Pango wants positions from the
      // line's start: 40 and 30 become 40 and 70.
      pos += format->GetTabStops()[i];
      // The array was created with positions in pixels, so the Pango units are divided back. Going
      // through PangoUnits keeps a huge or NaN sum within int range.
      pango_tab_array_set_tab(tabs, static_cast<int>(i), PANGO_TAB_LEFT, PangoUnits(pos) / PANGO_SCALE);
    }
    pango_layout_set_tabs(layout, tabs);
    pango_tab_array_free(tabs);
  }
  StringTrimming t = format ? format->GetTrimming() : StringTrimmingCharacter;
  if (box.Width > 0 && (t == StringTrimmingEllipsisCharacter || t == StringTrimmingEllipsisWord ||
                        t == StringTrimmingEllipsisPath)) {
    pango_layout_set_ellipsize(
        layout, t == StringTrimmingEllipsisPath ? PANGO_ELLIPSIZE_MIDDLE : PANGO_ELLIPSIZE_END);
    // Lets the text run over as many lines as fit the box before the ellipsis is put in.
    if (box.Height > 0) pango_layout_set_height(layout, PangoUnits(box.Height));
  }
  return layout;
}

// The top of the laid-out text in the box, after the line alignment.
double TextTop(PangoLayout* layout, const RectF& box, const StringFormat* format) {
  // Takes the logical height, which includes the line spacing of the font, not just the ink. For
  // text 20 high in a box at Y = 10 with height 50, Center gives 25 and Far gives 40. Text taller
  // than the box starts above it.
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  double h = logical.height / double(PANGO_SCALE);
  StringAlignment la = format ? format->GetLineAlignment() : StringAlignmentNear;
  if (box.Height > 0) {
    if (la == StringAlignmentCenter) return box.Y + (box.Height - h) / 2;
    if (la == StringAlignmentFar) return box.Y + box.Height - h;
  }
  return box.Y;
}

// Byte offsets of the UTF-16 units of UTF-8 text: entry u is where the
// character holding unit u starts (both units of a surrogate pair give the
// same offset); one more entry gives the text's end.
std::vector<size_t> Utf16UnitOffsets(std::string_view text) {
  std::vector<size_t> at;
  // Enough for any text, as no character yields more units than it has bytes.
  at.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The length comes from the lead byte. A byte that cannot start a character counts as one
    // unit, so the loop always moves on, and the line below stops a cut-off character from running
    // past the end.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    len = std::min(len, text.size() - i);
    at.push_back(i);
    // A four-byte character takes two UTF-16 units. One-byte, two-byte and four-byte characters in
    // a row give the offsets 0, 1, 3, 3 and the end, 7.
    if (len == 4) at.push_back(i);
    i += len;
  }
  at.push_back(text.size());
  return at;
}

}  // namespace

Status StringFormat::SetMeasurableCharacterRanges(int count, const CharacterRange* ranges) {
  // A null pointer is accepted with a count of 0, which clears the ranges. On failure the earlier
  // ranges are kept.
  if (count < 0 || count > kMaxCharacterRanges || (count > 0 && !ranges)) return InvalidParameter;
  ranges_.assign(ranges, ranges + count);
  return Ok;
}


void Graphics::DrawString(std::string_view text, const Font& font, const RectF& box,
                          const StringFormat* format, const Brush& brush) {
  cairo_t* cr = Begin();
  if (!cr) return;
  PangoLayout* layout = MakeLayout(cr, text, font, box, format);
  double y = TextTop(layout, box, format);
  // Clips to the box unless the format forbids it. This has to come before cairo_move_to, since
  // cairo_clip clears the current path and with it the current point.
  if (box.Width > 0 && box.Height > 0 &&
      !(format && (format->GetFormatFlags() & StringFormatFlagsNoClip))) {
    cairo_rectangle(cr, box.X, box.Y, box.Width, box.Height);
    cairo_clip(cr);
  }
  // Replaces the antialiasing that ApplyState took from the smoothing mode.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  brush.Apply(cr);
  // Pango draws the layout with its top left corner at the current point. Horizontal alignment is
  // already inside the layout through its width, so x is the box's edge.
  cairo_move_to(cr, box.X, y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  cairo_destroy(cr);
}

void Graphics::DrawString(std::string_view text, const Font& font, PointF origin,
                          const Brush& brush) {
  // The zero-sized box turns off wrapping, alignment and clipping, so the text starts at the
  // origin and runs freely.
  DrawString(text, font, RectF{origin.X, origin.Y, 0, 0}, nullptr, brush);
}

RectF Graphics::MeasureString(std::string_view text, const Font& font, const RectF& box,
                              const StringFormat* format) const {
  // The 1 by 1 surface exists just to give Pango a cairo context. Measuring thus needs no target
  // and takes no account of the transform.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(s);
  PangoLayout* layout = MakeLayout(cr, text, font, box, format);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  // The position is the box's own, not moved by the line alignment; only the size is measured.
  return RectF{box.X, box.Y, logical.width / float(PANGO_SCALE),
               logical.height / float(PANGO_SCALE)};
}

Status Graphics::MeasureCharacterRanges(std::string_view text, const Font& font, const RectF& box,
                                        const StringFormat* format, int regionCount,
                                        Region* regions) const {
  // All arguments are checked before the surface and layout are created, so these early returns
  // have nothing to release.
  if (!format || regionCount != format->GetMeasurableCharacterRangeCount() ||
      (regionCount > 0 && !regions))
    return InvalidParameter;
  const std::vector<size_t> at = Utf16UnitOffsets(text);
  const int units = static_cast<int>(at.size()) - 1;
  const auto& ranges = format->GetMeasurableCharacterRanges();
  // Ranges count UTF-16 units. Comparing Length with units - First avoids the overflow that First
  // + Length could have: with 5 units and First = 3, a Length of 2 passes and 3 is refused.
  for (const CharacterRange& r : ranges)
    if (r.First < 0 || r.Length < 0 || r.First > units || r.Length > units - r.First)
      return InvalidParameter;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(s);
  PangoLayout* layout = MakeLayout(cr, text, font, box, format);
  const double top = TextTop(layout, box, format);
  const float scale = PANGO_SCALE;
  // Each line's band (top, bottom): a cell is as high as its line, whatever
  // the font of its own character.
  std::vector<std::pair<int, int>> bands;
  // A layout has at least one line even for empty text, so bands is not empty and the index
  // bounded by bands.size() - 1 below is valid.
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    int y0 = 0, y1 = 0;
    pango_layout_iter_get_line_yrange(iter, &y0, &y1);
    bands.emplace_back(y0, y1);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  for (size_t i = 0; i < ranges.size(); ++i) {
    Region region = Region::Empty();
    // The cells of one line are joined into one rectangle.
    std::optional<RectF> line;
    auto flush = [&] {
      if (line) region.Combine(*line, CombineModeUnion);
      line.reset();
    };
    const int end = ranges[i].First + ranges[i].Length;
    for (int u = ranges[i].First; u < end; ++u) {
      // Skips the second unit of a pair, which would measure the same character twice. A range
      // that begins on a second half still gets the whole character.
      if (u > ranges[i].First && at[u] == at[u - 1]) continue;  // second half of a pair
      PangoRectangle pos;
      pango_layout_index_to_pos(layout, static_cast<int>(at[u]), &pos);
      int lineNo = 0, x = 0;
      // Asked for the line number alone, which selects the band; the horizontal position comes
      // from pos.
      pango_layout_index_to_line_x(layout, static_cast<int>(at[u]), 0, &lineNo, &x);
      const auto band = bands[std::clamp<size_t>(static_cast<size_t>(std::max(lineNo, 0)), 0, bands.size() - 1)];
      // Pango gives a negative width for right-to-left characters, where x is the right edge. With
      // x = 30 and width = -8, in pixels, the cell starts at 22 and is 8 wide.
      const float left = std::min(pos.x, pos.x + pos.width) / scale;
      RectF cell{box.X + left, static_cast<float>(top + band.first / scale), std::abs(pos.width) / scale,
                 (band.second - band.first) / scale};
      // The same top and height mean the same line, so the cell widens the current rectangle: 10
      // to 18 and 18 to 25 become 10 to 25. A different band starts a new rectangle.
      if (line && line->Y == cell.Y && line->Height == cell.Height) {
        const float l = std::min(line->X, cell.X);
        const float r = std::max(line->X + line->Width, cell.X + cell.Width);
        line->X = l;
        line->Width = r - l;
      } else {
        flush();
        line = cell;
      }
    }
    // Adds the last line's rectangle. A range of length 0 has none, and its region stays empty.
    flush();
    regions[i] = region;
  }
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return Ok;
}

void Graphics::DrawImage(const Image& image, const RectF& dest, const RectF& src,
                         const ImageAttributes* attributes) {
  if (const gdi::Bitmap* b = image.ActiveFrame()) DrawImage(*b, dest, src, attributes);
}

void Graphics::DrawImage(const gdi::Bitmap& bitmap, const RectF& dest, const RectF& src,
                         const ImageAttributes* attributes) {
  // Takes the cheapest way that gives the result: a plain draw without attributes, a single alpha
  // if that is all they amount to, and otherwise a pixel by pixel conversion into a temporary
  // bitmap.
  if (!attributes) return DrawImage(bitmap, dest, src);
  if (std::optional<float> opacity = attributes->PlainOpacity())
    return DrawImage(bitmap, dest, src, *opacity);
  if (bitmap.IsNull() || src.Width <= 0 || src.Height <= 0) return;
  // Only the part drawn is converted.
  const int x0 = std::max(0, static_cast<int>(std::floor(src.X)));
  const int y0 = std::max(0, static_cast<int>(std::floor(src.Y)));
  const int x1 = std::min(bitmap.Width(), static_cast<int>(std::ceil(src.X + src.Width)));
  const int y1 = std::min(bitmap.Height(), static_cast<int>(std::ceil(src.Y + src.Height)));
  // Nothing is drawn when the source rectangle lies wholly outside the bitmap.
  if (x1 <= x0 || y1 <= y0) return;
  gdi::Bitmap part(x1 - x0, y1 - y0);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      ARGB out = 0;
      // A pixel for which Apply returns false becomes fully transparent.
      if (!attributes->Apply(bitmap.GetPixel(x, y), &out)) out = 0;
      part.SetPixel(x - x0, y - y0, out);
    }
  // The source is moved into the coordinates of the part. With src.X = 10.5, x0 is 10 and the new
  // X is 0.5, so the fraction is kept and the scale to dest does not change.
  DrawImage(part, dest, RectF{src.X - x0, src.Y - y0, src.Width, src.Height});
}

// The DC belongs to this object and lasts until ReleaseHDC, the next GetHDC or the destructor. It
// is made from the bitmap alone, so the transform and clip set here are not passed to it.
gdi::DC* Graphics::GetHDC() {
  if (!target_) return nullptr;
  hdc_ = std::make_unique<gdi::DC>(target_);
  return hdc_.get();
}

void Graphics::ReleaseHDC(gdi::DC* dc) {
  // A pointer other than the one handed out last is ignored.
  if (hdc_.get() == dc) hdc_.reset();
}

}  // namespace gdi::plus
