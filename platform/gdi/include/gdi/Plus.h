// The GDI+ subset the program draws with: Graphics with transforms, clipping
// and containers; pens with dash styles and caps; solid, hatch and linear
// gradient brushes; paths of lines, Béziers, cardinal curves, arcs, ellipses
// and polygons with fill and outline hit tests; matrices; images and bitmaps
// with encoders looked up by MIME type; string drawing and measuring through
// Pango. Coordinates are floats; anti-aliasing follows SmoothingMode.
//
// Objects are used on one thread at a time. Text is UTF-8 (std::u16string
// overloads convert).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gdi/Bitmap.h"
#include "gdi/Codec.h"
#include "gdi/DC.h"

typedef struct _cairo cairo_t;

namespace gdi::plus {

enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
};

using ARGB = uint32_t;

// Class id of an image encoder, as EncoderClsid(index) gives it for the
// encoders of gdi::ImageEncoders().
struct CLSID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0, Data3 = 0;
  uint8_t Data4[8] = {};
  friend bool operator==(const CLSID&, const CLSID&) = default;
};
CLSID EncoderClsid(int index);
// The index of the encoder with this class id, or -1.
int EncoderIndexOf(const CLSID& clsid);

struct Color {
  ARGB argb = 0xFF000000;
  Color() = default;
  constexpr explicit Color(ARGB v) : argb(v) {}
  constexpr Color(uint8_t a, uint8_t r, uint8_t g, uint8_t b)
      : argb((ARGB(a) << 24) | (ARGB(r) << 16) | (ARGB(g) << 8) | b) {}
  constexpr Color(uint8_t r, uint8_t g, uint8_t b) : Color(255, r, g, b) {}
  uint8_t GetA() const { return argb >> 24; }
  uint8_t GetR() const { return (argb >> 16) & 0xFF; }
  uint8_t GetG() const { return (argb >> 8) & 0xFF; }
  uint8_t GetB() const { return argb & 0xFF; }
  ARGB GetValue() const { return argb; }
  COLORREF ToCOLORREF() const { return RGB(GetR(), GetG(), GetB()); }
  static Color FromCOLORREF(COLORREF c) { return Color(GetRValue(c), GetGValue(c), GetBValue(c)); }
};

struct PointF {
  constexpr PointF() = default;
  constexpr PointF(float x, float y) : X(x), Y(y) {}
  float X = 0, Y = 0;
};

struct SizeF {
  float Width = 0, Height = 0;
};

struct RectF {
  constexpr RectF() = default;
  constexpr RectF(float x, float y, float width, float height)
      : X(x), Y(y), Width(width), Height(height) {}
  float X = 0, Y = 0, Width = 0, Height = 0;
  float GetLeft() const { return X; }
  float GetTop() const { return Y; }
  float GetRight() const { return X + Width; }
  float GetBottom() const { return Y + Height; }
  bool IsEmptyArea() const { return Width <= 1.1920929e-7f || Height <= 1.1920929e-7f; }
  bool Contains(PointF p) const {
    return p.X >= X && p.X < X + Width && p.Y >= Y && p.Y < Y + Height;
  }
  bool IntersectsWith(const RectF& r) const {
    return GetLeft() < r.GetRight() && GetTop() < r.GetBottom() && GetRight() > r.GetLeft() &&
           GetBottom() > r.GetTop();
  }
  void Inflate(float dx, float dy) {
    X -= dx;
    Y -= dy;
    Width += 2 * dx;
    Height += 2 * dy;
  }
  // Union as the imaging library computes it; an operand with an empty area
  // is still taken into account, as there.
  static RectF Union(const RectF& a, const RectF& b);
};

enum MatrixOrder { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };

// Affine 2x3 matrix: x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy.
class Matrix {
 public:
  Matrix() = default;
  Matrix(float m11, float m12, float m21, float m22, float dx, float dy)
      : m_{m11, m12, m21, m22, dx, dy} {}
  void Reset() { *this = Matrix(); }
  void Multiply(const Matrix& other, MatrixOrder order = MatrixOrderPrepend);
  void Translate(float dx, float dy, MatrixOrder order = MatrixOrderPrepend);
  void Scale(float sx, float sy, MatrixOrder order = MatrixOrderPrepend);
  void Rotate(float degrees, MatrixOrder order = MatrixOrderPrepend);
  void RotateAt(float degrees, PointF center, MatrixOrder order = MatrixOrderPrepend);
  Status Invert();
  bool IsIdentity() const;
  PointF Apply(PointF p) const;
  void TransformPoints(std::span<PointF> points) const;
  const float* Elements() const { return m_; }

 private:
  float m_[6] = {1, 0, 0, 1, 0, 0};
};

enum DashStyle {
  DashStyleSolid = 0,
  DashStyleDash = 1,
  DashStyleDot = 2,
  DashStyleDashDot = 3,
  DashStyleDashDotDot = 4,
  DashStyleCustom = 5
};
enum LineCap {
  LineCapFlat = 0,
  LineCapSquare = 1,
  LineCapRound = 2,
  LineCapTriangle = 3,
  LineCapArrowAnchor = 0x14
};
enum LineJoin { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2 };
enum FillMode { FillModeAlternate = 0, FillModeWinding = 1 };
enum SmoothingMode {
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4
};
enum InterpolationMode {
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7
};
enum CombineMode {
  CombineModeReplace = 0,
  CombineModeIntersect = 1,
  CombineModeUnion = 2,
  CombineModeXor = 3,
  CombineModeExclude = 4,
  CombineModeComplement = 5
};
enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3 };
enum FontStyle {
  FontStyleRegular = 0,
  FontStyleBold = 1,
  FontStyleItalic = 2,
  FontStyleBoldItalic = 3,
  FontStyleUnderline = 4,
  FontStyleStrikeout = 8
};
enum StringAlignment { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };
enum StringTrimming {
  StringTrimmingNone = 0,
  StringTrimmingCharacter = 1,
  StringTrimmingWord = 2,
  StringTrimmingEllipsisCharacter = 3,
  StringTrimmingEllipsisWord = 4,
  StringTrimmingEllipsisPath = 5
};
enum StringFormatFlags {
  StringFormatFlagsNoWrap = 0x1000,
  StringFormatFlagsLineLimit = 0x2000,
  StringFormatFlagsNoClip = 0x4000
};
enum HatchStyle {
  HatchStyleHorizontal = 0,
  HatchStyleVertical = 1,
  HatchStyleForwardDiagonal = 2,
  HatchStyleBackwardDiagonal = 3,
  HatchStyleCross = 4,
  HatchStyleDiagonalCross = 5
};
enum PixelFormat {
  PixelFormat32bppARGB = 0x26200A,
  PixelFormat32bppRGB = 0x22009,
  PixelFormat24bppRGB = 0x21808
};

class Brush {
 public:
  virtual ~Brush() = default;
  virtual std::unique_ptr<Brush> Clone() const = 0;
  // Sets the brush as the source of cr (in the current user space).
  virtual void Apply(cairo_t* cr) const = 0;
};

class SolidBrush : public Brush {
 public:
  explicit SolidBrush(Color c) : color_(c) {}
  Color GetColor() const { return color_; }
  void SetColor(Color c) { color_ = c; }
  std::unique_ptr<Brush> Clone() const override { return std::make_unique<SolidBrush>(*this); }
  void Apply(cairo_t* cr) const override;

 private:
  Color color_;
};

class HatchBrush : public Brush {
 public:
  HatchBrush(HatchStyle style, Color fore, Color back = Color(0, 0, 0, 0))
      : style_(style), fore_(fore), back_(back) {}
  std::unique_ptr<Brush> Clone() const override { return std::make_unique<HatchBrush>(*this); }
  void Apply(cairo_t* cr) const override;

 private:
  HatchStyle style_;
  Color fore_, back_;
};

class LinearGradientBrush : public Brush {
 public:
  LinearGradientBrush(PointF p1, PointF p2, Color c1, Color c2)
      : p1_(p1), p2_(p2), c1_(c1), c2_(c2) {}
  std::unique_ptr<Brush> Clone() const override {
    return std::make_unique<LinearGradientBrush>(*this);
  }
  void Apply(cairo_t* cr) const override;

 private:
  PointF p1_, p2_;
  Color c1_, c2_;
};

enum WrapMode {
  WrapModeTile = 0,
  WrapModeTileFlipX = 1,
  WrapModeTileFlipY = 2,
  WrapModeTileFlipXY = 3,
  WrapModeClamp = 4
};

// Fills with a picture repeated (or not) from the origin.
class TextureBrush : public Brush {
 public:
  explicit TextureBrush(const gdi::Bitmap& picture, WrapMode mode = WrapModeTile)
      : picture_(std::make_shared<gdi::Bitmap>(picture.Clone())), mode_(mode) {}
  std::unique_ptr<Brush> Clone() const override { return std::make_unique<TextureBrush>(*this); }
  void Apply(cairo_t* cr) const override;
  void SetTransform(const Matrix& m) { transform_ = m; }

 private:
  std::shared_ptr<const gdi::Bitmap> picture_;
  WrapMode mode_;
  Matrix transform_;
};

// A gradient from the centre of a path (centre colour) to its outline
// (surround colour). Drawn as a radial gradient over the path's bounds.
class PathGradientBrush : public Brush {
 public:
  explicit PathGradientBrush(const class GraphicsPath& path);
  void SetCenterColor(Color c) { center_ = c; }
  void SetSurroundColor(Color c) { surround_ = c; }
  std::unique_ptr<Brush> Clone() const override {
    return std::make_unique<PathGradientBrush>(*this);
  }
  void Apply(cairo_t* cr) const override;

 private:
  RectF bounds_;
  Color center_{255, 255, 255, 255};
  Color surround_{255, 0, 0, 0};
};

class Pen {
 public:
  explicit Pen(Color c, float width = 1.0f) : color_(c), width_(width) {}
  Color GetColor() const { return color_; }
  void SetColor(Color c) { color_ = c; }
  float GetWidth() const { return width_; }
  void SetWidth(float w) { width_ = w; }
  DashStyle GetDashStyle() const { return dash_; }
  void SetDashStyle(DashStyle d) { dash_ = d; }
  void SetDashPattern(std::vector<float> pattern) {
    pattern_ = std::move(pattern);
    dash_ = DashStyleCustom;
  }
  void SetLineCap(LineCap start, LineCap end, LineCap dashCap) {
    startCap_ = start;
    endCap_ = end;
    dashCap_ = dashCap;
  }
  void SetStartCap(LineCap c) { startCap_ = c; }
  void SetEndCap(LineCap c) { endCap_ = c; }
  LineCap GetStartCap() const { return startCap_; }
  LineCap GetEndCap() const { return endCap_; }
  void SetLineJoin(LineJoin j) { join_ = j; }
  LineJoin GetLineJoin() const { return join_; }
  // Sets line width, caps, joins and dashes on cr (user space).
  void Apply(cairo_t* cr) const;

 private:
  Color color_;
  float width_;
  DashStyle dash_ = DashStyleSolid;
  std::vector<float> pattern_;
  LineCap startCap_ = LineCapFlat, endCap_ = LineCapFlat, dashCap_ = LineCapFlat;
  LineJoin join_ = LineJoinMiter;
};

class GraphicsPath {
 public:
  explicit GraphicsPath(FillMode mode = FillModeAlternate) : fillMode_(mode) {}
  void SetFillMode(FillMode m) { fillMode_ = m; }
  FillMode GetFillMode() const { return fillMode_; }
  void Reset();
  void StartFigure();
  void CloseFigure();
  void AddLine(PointF a, PointF b);
  void AddLines(std::span<const PointF> points);
  void AddBezier(PointF p1, PointF p2, PointF p3, PointF p4);
  void AddBeziers(std::span<const PointF> points);  // 1 + 3n points
  // Cardinal spline through the points (tension 0.5 by default).
  void AddCurve(std::span<const PointF> points, float tension = 0.5f);
  void AddClosedCurve(std::span<const PointF> points, float tension = 0.5f);
  void AddArc(const RectF& r, float startAngle, float sweepAngle);
  void AddEllipse(const RectF& r);
  void AddRectangle(const RectF& r);
  void AddPolygon(std::span<const PointF> points);
  void AddPath(const GraphicsPath& other, bool connect);
  void Transform(const Matrix& m);
  // Replaces curves by line segments within flatness.
  void Flatten(const Matrix* m = nullptr, float flatness = 0.25f);
  RectF GetBounds(const Matrix* m = nullptr, const Pen* pen = nullptr) const;
  bool IsVisible(PointF p) const;                         // inside the fill
  bool IsOutlineVisible(PointF p, const Pen& pen) const;  // on the stroked outline
  int GetPointCount() const;
  // The path's points in order: each figure's start, then one point per line
  // and three per Bezier segment (GetPointCount of them).
  std::vector<PointF> GetPathPoints() const;
  bool IsEmpty() const { return figures_.empty(); }

  // Appends the path to cr's current path.
  void AppendTo(cairo_t* cr) const;

 private:
  struct Segment {
    enum Kind { Line, Bezier } kind;
    PointF p[3];  // Line: p[0]; Bezier: p[0..2] (two controls, end)
  };
  struct Figure {
    PointF start;
    std::vector<Segment> segments;
    bool closed = false;
  };
  Figure& Current(PointF startIfNew);
  void LineTo(PointF p);
  void BezierTo(PointF c1, PointF c2, PointF end);
  std::vector<Figure> figures_;
  bool newFigure_ = true;
  FillMode fillMode_;
};

// A GDI+ region: a combination of rectangles and paths. Used for clipping
// and hit tests.
class Region {
 public:
  Region();  // infinite
  explicit Region(const RectF& r);
  explicit Region(const GraphicsPath& path);
  static Region Empty();
  void MakeInfinite();
  void MakeEmpty();
  void Combine(const Region& other, CombineMode mode);
  void Combine(const RectF& r, CombineMode mode) { Combine(Region(r), mode); }
  void Combine(const GraphicsPath& p, CombineMode mode) { Combine(Region(p), mode); }
  void Translate(float dx, float dy);
  bool IsVisible(PointF p) const;
  bool IsVisible(const RectF& r) const;  // any part of r (sampled on a grid)
  bool IsEmpty() const;
  bool IsInfinite() const;
  RectF GetBounds() const;

 private:
  friend class Graphics;
  struct Node;
  // Adds the region as Cairo clips when it is an intersection of rectangles
  // and paths (the common case); false when it needs a mask.
  bool ClipDirectly(cairo_t* cr) const;
  std::shared_ptr<const Node> root_;
};

class Image {
 public:
  virtual ~Image();
  // Decodes a picture file or memory; a failure is kept as GetLastStatus().
  static std::unique_ptr<Image> FromFile(const std::filesystem::path& path);
  static std::unique_ptr<Image> FromMemory(std::span<const uint8_t> bytes);
  Status GetLastStatus() const { return status_; }
  ImageFormat GetRawFormat() const { return format_; }
  unsigned GetWidth() const;
  unsigned GetHeight() const;
  unsigned GetFrameCount() const { return static_cast<unsigned>(frames_.size()); }
  Status SelectActiveFrame(unsigned index);
  int GetFrameDelayMs(unsigned index) const;
  // The active frame (null when decoding failed).
  const gdi::Bitmap* ActiveFrame() const;
  gdi::Bitmap* ActiveFrame();
  // Encodes the active frame with the encoder of this MIME type; quality is
  // the encoder quality parameter (JPEG, WebP).
  Status Save(const std::filesystem::path& path, std::string_view mimeType, int quality = 90);
  Status Save(std::vector<uint8_t>& out, std::string_view mimeType, int quality = 90);
  Status Save(const std::filesystem::path& path, const CLSID& encoder, int quality = 90);
  void SetStatus(Status s) { status_ = s; }

 protected:
  Image() = default;
  std::vector<ImageFrame> frames_;
  unsigned active_ = 0;
  ImageFormat format_ = ImageFormat::Unknown;
  Status status_ = Ok;
};

class Bitmap : public Image {
 public:
  Bitmap(int width, int height, PixelFormat format = PixelFormat32bppARGB);
  // A copy of a GDI bitmap (FromHBITMAP without palette).
  explicit Bitmap(const gdi::Bitmap& source);
  Color GetPixel(int x, int y) const;
  void SetPixel(int x, int y, Color c);
  std::unique_ptr<Bitmap> Clone(const RectF& r) const;
};

class Font {
 public:
  // Size in units (UnitPoint: points at 96 dpi; UnitPixel: pixels).
  Font(std::string_view family, float size, int style = FontStyleRegular, Unit unit = UnitPoint);
  explicit Font(const gdi::LOGFONT& lf);
  bool IsAvailable() const { return true; }
  std::string GetFamily() const { return family_; }
  float GetSize() const { return size_; }
  int GetStyle() const { return style_; }
  float PixelSize() const;
  gdi::LOGFONT GetLogFont() const;

 private:
  std::string family_;
  float size_;
  int style_;
  Unit unit_;
};

// A run of characters whose place MeasureCharacterRanges reports: First
// and Length count UTF-16 units of the text, as the system's strings do (a
// character outside the Basic Multilingual Plane counts two).
struct CharacterRange {
  int First = 0;
  int Length = 0;
};

class StringFormat {
 public:
  StringFormat() = default;
  void SetAlignment(StringAlignment a) { align_ = a; }
  void SetLineAlignment(StringAlignment a) { lineAlign_ = a; }
  void SetTrimming(StringTrimming t) { trimming_ = t; }
  void SetFormatFlags(int f) { flags_ = f; }
  void SetTabStops(float first, std::vector<float> stops) {
    firstTab_ = first;
    tabs_ = std::move(stops);
  }
  StringAlignment GetAlignment() const { return align_; }
  StringAlignment GetLineAlignment() const { return lineAlign_; }
  StringTrimming GetTrimming() const { return trimming_; }
  int GetFormatFlags() const { return flags_; }
  const std::vector<float>& GetTabStops() const { return tabs_; }
  // The runs MeasureCharacterRanges measures (at most kMaxCharacterRanges).
  static constexpr int kMaxCharacterRanges = 32;
  Status SetMeasurableCharacterRanges(int count, const CharacterRange* ranges);
  int GetMeasurableCharacterRangeCount() const { return static_cast<int>(ranges_.size()); }
  const std::vector<CharacterRange>& GetMeasurableCharacterRanges() const { return ranges_; }

 private:
  StringAlignment align_ = StringAlignmentNear, lineAlign_ = StringAlignmentNear;
  StringTrimming trimming_ = StringTrimmingCharacter;
  int flags_ = 0;
  float firstTab_ = 0;
  std::vector<float> tabs_;
  std::vector<CharacterRange> ranges_;
};

// A 5 x 5 colour matrix: a pixel's (r, g, b, a, 1) in 0..1, as a row,
// times the matrix gives the drawn colour (clamped to 0..1).
struct ColorMatrix {
  float m[5][5];
};

// How DrawImage changes the picture's colours on their way to the surface:
// a colour matrix (opacity is m[3][3]) and a colour key (pixels whose
// red, green and blue all lie between the key's low and high colours are
// left out).
class ImageAttributes {
 public:
  Status SetColorMatrix(const ColorMatrix* matrix);
  void ClearColorMatrix() { matrix_.reset(); }
  Status SetColorKey(Color low, Color high);
  void ClearColorKey() { key_.reset(); }
  // The opacity alone, when the matrix only scales alpha (no key): the
  // fast path of DrawImage.
  std::optional<float> PlainOpacity() const;
  // The pixel (straight ARGB) as drawn; false: left out by the key.
  bool Apply(ARGB in, ARGB* out) const;

 private:
  std::optional<ColorMatrix> matrix_;
  std::optional<std::pair<Color, Color>> key_;
};

using GraphicsState = unsigned;
using GraphicsContainer = unsigned;

class Graphics {
 public:
  explicit Graphics(gdi::Bitmap* target);
  explicit Graphics(Image* image);
  // Draws on a DC's bitmap with its origin and clip (Graphics from an HDC).
  explicit Graphics(gdi::DC* dc);
  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;

  Status GetLastStatus() const { return status_; }
  // Pens with an arrow end cap (LineCapArrowAnchor) get a filled arrow head
  // at the end of every open figure.
  void SetSmoothingMode(SmoothingMode m);
  SmoothingMode GetSmoothingMode() const { return smoothing_; }
  void SetInterpolationMode(InterpolationMode m) { interpolation_ = m; }
  void SetTextRenderingHint(int) {}

  // Transforms.
  void SetTransform(const Matrix& m);
  Matrix GetTransform() const { return transform_; }
  void ResetTransform() { SetTransform(Matrix()); }
  void TranslateTransform(float dx, float dy, MatrixOrder order = MatrixOrderPrepend);
  void ScaleTransform(float sx, float sy, MatrixOrder order = MatrixOrderPrepend);
  void RotateTransform(float degrees, MatrixOrder order = MatrixOrderPrepend);
  void MultiplyTransform(const Matrix& m, MatrixOrder order = MatrixOrderPrepend);

  // Clipping (in world coordinates at the time of the call).
  void SetClip(const RectF& r, CombineMode mode = CombineModeReplace);
  void SetClip(const GraphicsPath& p, CombineMode mode = CombineModeReplace);
  void SetClip(const Region& r, CombineMode mode = CombineModeReplace);
  void SetClip(const gdi::Region& deviceRegion, CombineMode mode = CombineModeReplace);
  void IntersectClip(const RectF& r) { SetClip(r, CombineModeIntersect); }
  void ExcludeClip(const RectF& r) { SetClip(r, CombineModeExclude); }
  void ResetClip();
  bool IsVisible(PointF p) const;

  GraphicsState Save();
  void Restore(GraphicsState s);
  GraphicsContainer BeginContainer();
  void EndContainer(GraphicsContainer c);

  void Clear(Color c);
  void DrawLine(const Pen& pen, PointF a, PointF b);
  void DrawLines(const Pen& pen, std::span<const PointF> points);
  void DrawRectangle(const Pen& pen, const RectF& r);
  void FillRectangle(const Brush& brush, const RectF& r);
  void DrawEllipse(const Pen& pen, const RectF& r);
  void FillEllipse(const Brush& brush, const RectF& r);
  void DrawPolygon(const Pen& pen, std::span<const PointF> points);
  void FillPolygon(const Brush& brush, std::span<const PointF> points,
                   FillMode mode = FillModeAlternate);
  void DrawBezier(const Pen& pen, PointF p1, PointF p2, PointF p3, PointF p4);
  void DrawCurve(const Pen& pen, std::span<const PointF> points, float tension = 0.5f);
  void DrawArc(const Pen& pen, const RectF& r, float startAngle, float sweepAngle);
  void DrawPath(const Pen& pen, const GraphicsPath& path);
  void FillPath(const Brush& brush, const GraphicsPath& path);
  void FillRegion(const Brush& brush, const Region& region);

  void DrawImage(const Image& image, float x, float y);
  void DrawImage(const Image& image, const RectF& dest);
  void DrawImage(const Image& image, const RectF& dest, const RectF& src);
  void DrawImage(const gdi::Bitmap& bitmap, const RectF& dest, const RectF& src,
                 float alpha = 1.0f);
  // The picture's src part (pixels) into dest, its colours changed by
  // attributes (null: unchanged).
  void DrawImage(const Image& image, const RectF& dest, const RectF& src,
                 const ImageAttributes* attributes);
  void DrawImage(const gdi::Bitmap& bitmap, const RectF& dest, const RectF& src,
                 const ImageAttributes* attributes);

  void DrawString(std::string_view text, const Font& font, const RectF& layout,
                  const StringFormat* format, const Brush& brush);
  void DrawString(std::string_view text, const Font& font, PointF origin, const Brush& brush);
  RectF MeasureString(std::string_view text, const Font& font, const RectF& layout,
                      const StringFormat* format = nullptr) const;
  // Where DrawString with the same arguments puts each of the format's
  // measurable character ranges: regions[i] gets the union of the cells of
  // range i (one rectangle per line it spans; empty for an empty range).
  // InvalidParameter when regionCount differs from the format's range count
  // or a range lies outside the text.
  Status MeasureCharacterRanges(std::string_view text, const Font& font, const RectF& layout,
                                const StringFormat* format, int regionCount,
                                Region* regions) const;

  // A GDI device context on the same surface (GetHDC); valid until
  // ReleaseHDC. Only for Graphics made on a bitmap or image.
  gdi::DC* GetHDC();
  void ReleaseHDC(gdi::DC* dc);

 private:
  struct Saved;
  void ApplyState(cairo_t* cr) const;
  cairo_t* Begin() const;
  void StrokeCurrent(cairo_t* cr, const Pen& pen) const;

  gdi::Bitmap* target_ = nullptr;
  gdi::DC* dc_ = nullptr;
  std::unique_ptr<gdi::DC> hdc_;
  Matrix transform_;
  Region clip_;  // device space
  SmoothingMode smoothing_ = SmoothingModeDefault;
  InterpolationMode interpolation_ = InterpolationModeDefault;
  Status status_ = Ok;
  std::vector<std::unique_ptr<Saved>> saved_;
};

}  // namespace gdi::plus
