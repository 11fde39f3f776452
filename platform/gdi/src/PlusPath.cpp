// Matrices, paths, brushes and pens of the GDI+ subset.
#include <cairo.h>

#include <cmath>
#include <limits>

#include "gdi/Plus.h"

namespace gdi::plus {

namespace {

// Path queries need a cairo context but draw nothing, so one 1x1 surface per thread is reused. The
// context is new on each call, with no path, dash or tolerance left from an earlier query, and the
// caller must destroy it.
cairo_t* ScratchCairo() {
  static thread_local cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  return cairo_create(scratch);
}

void SetSource(cairo_t* cr, Color c) {
  cairo_set_source_rgba(cr, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0, c.GetA() / 255.0);
}

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// Works on edges alone, so an empty rectangle is not skipped: a zero-sized one at the origin still
// pulls the union out to (0, 0).
RectF RectF::Union(const RectF& a, const RectF& b) {
  float l = std::min(a.GetLeft(), b.GetLeft()), t = std::min(a.GetTop(), b.GetTop());
  float r = std::max(a.GetRight(), b.GetRight()), bo = std::max(a.GetBottom(), b.GetBottom());
  return RectF{l, t, r - l, bo - t};
}

// ---- Matrix

void Matrix::Multiply(const Matrix& o, MatrixOrder order) {
  // Points are row vectors, so a * b applies a first and then b. On a matrix that scales by 2, a
  // prepended Translate(10, 0) gives r[4] = 10 * 2 = 20; an appended one gives 10.
  const float* a = order == MatrixOrderPrepend ? o.m_ : m_;
  const float* b = order == MatrixOrderPrepend ? m_ : o.m_;
  // One of a and b points at m_ itself, so the product is built aside; writing into m_ directly
  // would feed changed entries to the later terms.
  float r[6] = {a[0] * b[0] + a[1] * b[2],        a[0] * b[1] + a[1] * b[3],
                a[2] * b[0] + a[3] * b[2],        a[2] * b[1] + a[3] * b[3],
                a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
  std::copy(r, r + 6, m_);
}

void Matrix::Translate(float dx, float dy, MatrixOrder order) {
  Multiply(Matrix(1, 0, 0, 1, dx, dy), order);
}
void Matrix::Scale(float sx, float sy, MatrixOrder order) {
  Multiply(Matrix(sx, 0, 0, sy, 0, 0), order);
}
void Matrix::Rotate(float degrees, MatrixOrder order) {
  double r = degrees * kPi / 180.0;
  float c = static_cast<float>(std::cos(r)), s = static_cast<float>(std::sin(r));
  Multiply(Matrix(c, s, -s, c, 0, 0), order);
}
// Moves c to the origin, rotates and moves back. These steps are appended whatever the caller's
// order is, which decides only how the finished product joins this matrix.
void Matrix::RotateAt(float degrees, PointF c, MatrixOrder order) {
  Matrix m;
  m.Translate(-c.X, -c.Y, MatrixOrderAppend);
  m.Rotate(degrees, MatrixOrderAppend);
  m.Translate(c.X, c.Y, MatrixOrderAppend);
  Multiply(m, order);
}

Status Matrix::Invert() {
  double det = double(m_[0]) * m_[3] - double(m_[1]) * m_[2];
  // A determinant this near zero counts as singular, and the matrix is left as it was.
  if (std::fabs(det) < 1e-12) return InvalidParameter;
  float r[6];
  r[0] = static_cast<float>(m_[3] / det);
  r[1] = static_cast<float>(-m_[1] / det);
  r[2] = static_cast<float>(-m_[2] / det);
  r[3] = static_cast<float>(m_[0] / det);
  // The new offset is the old one negated and passed through the inverted 2x2 part, so r[0] to
  // r[3] must be ready. A scale of 2 with offset 10 gives r[0] = 0.5 and r[4] = -5.
  r[4] = -(m_[4] * r[0] + m_[5] * r[2]);
  r[5] = -(m_[4] * r[1] + m_[5] * r[3]);
  std::copy(r, r + 6, m_);
  return Ok;
}

bool Matrix::IsIdentity() const {
  return m_[0] == 1 && m_[1] == 0 && m_[2] == 0 && m_[3] == 1 && m_[4] == 0 && m_[5] == 0;
}

PointF Matrix::Apply(PointF p) const {
  return PointF{m_[0] * p.X + m_[2] * p.Y + m_[4], m_[1] * p.X + m_[3] * p.Y + m_[5]};
}

void Matrix::TransformPoints(std::span<PointF> points) const {
  for (PointF& p : points) p = Apply(p);
}

// ---- Brushes and pens

void SolidBrush::Apply(cairo_t* cr) const { SetSource(cr, color_); }

void LinearGradientBrush::Apply(cairo_t* cr) const {
  cairo_pattern_t* p = cairo_pattern_create_linear(p1_.X, p1_.Y, p2_.X, p2_.Y);
  auto stop = [&](double at, Color c) {
    cairo_pattern_add_color_stop_rgba(p, at, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0,
                                      c.GetA() / 255.0);
  };
  stop(0, c1_);
  stop(1, c2_);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_REFLECT);  // the default wrap mode tiles flipped
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
}

void HatchBrush::Apply(cairo_t* cr) const {
  cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_t* t = cairo_create(tile);
  SetSource(t, back_);
  // SOURCE replaces pixels instead of blending, so translucent colours reach the tile with their
  // own alpha and the lines do not mix with the background.
  cairo_set_operator(t, CAIRO_OPERATOR_SOURCE);
  cairo_paint(t);
  SetSource(t, fore_);
  cairo_set_antialias(t, CAIRO_ANTIALIAS_NONE);
  // Each pass adds one pixel per line: (i, 0) builds the top row, (0, i) the left column, (i, i)
  // and (7 - i, i) the diagonals. In the cross style pixel (0, 0) is added twice, which the
  // default winding rule still fills.
  for (int i = 0; i < 8; ++i) {
    bool h = style_ == HatchStyleHorizontal || style_ == HatchStyleCross;
    bool v = style_ == HatchStyleVertical || style_ == HatchStyleCross;
    bool f = style_ == HatchStyleForwardDiagonal || style_ == HatchStyleDiagonalCross;
    bool b = style_ == HatchStyleBackwardDiagonal || style_ == HatchStyleDiagonalCross;
    if (h) cairo_rectangle(t, i, 0, 1, 1);
    if (v) cairo_rectangle(t, 0, i, 1, 1);
    if (f) cairo_rectangle(t, i, i, 1, 1);
    if (b) cairo_rectangle(t, 7 - i, i, 1, 1);
  }
  cairo_fill(t);
  cairo_destroy(t);
  cairo_pattern_t* p = cairo_pattern_create_for_surface(tile);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
  // The pattern holds a reference to the tile and cr one to the pattern, so both outlive these
  // releases.
  cairo_surface_destroy(tile);
}

void TextureBrush::Apply(cairo_t* cr) const {
  cairo_pattern_t* p = cairo_pattern_create_for_surface(picture_->Surface());
  cairo_pattern_set_extend(p, mode_ == WrapModeClamp  ? CAIRO_EXTEND_NONE
                              : mode_ == WrapModeTile ? CAIRO_EXTEND_REPEAT
                                                      : CAIRO_EXTEND_REFLECT);
  const float* m = transform_.Elements();
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, m[0], m[1], m[2], m[3], m[4], m[5]);
  // Cairo's pattern matrix maps user space to the image, the reverse of the brush transform. With
  // a scale of 2, user x = 10 reads image x = 5. A transform with no inverse leaves the pattern at
  // identity.
  if (cairo_matrix_invert(&cm) == CAIRO_STATUS_SUCCESS) cairo_pattern_set_matrix(p, &cm);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
}

// Only the bounding box is kept, taken now; later changes to the path do not reach the brush.
PathGradientBrush::PathGradientBrush(const GraphicsPath& path) : bounds_(path.GetBounds()) {}

void PathGradientBrush::Apply(cairo_t* cr) const {
  double cx = bounds_.X + bounds_.Width / 2.0, cy = bounds_.Y + bounds_.Height / 2.0;
  // The floor of 0.5 keeps a flat or empty path from giving a zero radius, which would make the
  // matrix below singular.
  double rx = std::max(0.5, bounds_.Width / 2.0), ry = std::max(0.5, bounds_.Height / 2.0);
  cairo_pattern_t* p = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
  auto stop = [&](double at, Color c) {
    cairo_pattern_add_color_stop_rgba(p, at, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0,
                                      c.GetA() / 255.0);
  };
  stop(0, center_);
  // Cairo pads gradients by default, so whatever lies outside the ellipse takes the surround
  // colour.
  stop(1, surround_);
  cairo_matrix_t m;
  cairo_matrix_init(&m, rx, 0, 0, ry, cx, cy);  // unit circle onto the path's ellipse
  cairo_matrix_invert(&m);
  cairo_pattern_set_matrix(p, &m);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
}

void Pen::Apply(cairo_t* cr) const {
  double w = width_ <= 0 ? 1.0 : width_;  // width 0 draws one device pixel wide, as 1 does here
  cairo_set_line_width(cr, w);
  cairo_line_cap_t cap = CAIRO_LINE_CAP_BUTT;
  // Cairo has a single cap for line ends and dash ends, so a dashed pen uses dashCap_ throughout
  // and a solid one startCap_ at both ends.
  LineCap c = dash_ == DashStyleSolid ? startCap_ : dashCap_;
  if (c == LineCapRound)
    cap = CAIRO_LINE_CAP_ROUND;
  else if (c == LineCapSquare)
    cap = CAIRO_LINE_CAP_SQUARE;
  cairo_set_line_cap(cr, cap);
  cairo_set_line_join(cr, join_ == LineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                          : join_ == LineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                   : CAIRO_LINE_JOIN_MITER);
  // Dash lengths are in multiples of the pen width.
  std::vector<double> d;
  switch (dash_) {
    case DashStyleDash:
      d = {3, 1};
      break;
    case DashStyleDot:
      d = {1, 1};
      break;
    case DashStyleDashDot:
      d = {3, 1, 1, 1};
      break;
    case DashStyleDashDotDot:
      d = {3, 1, 1, 1, 1, 1};
      break;
    case DashStyleCustom:
      d.assign(pattern_.begin(), pattern_.end());
      break;
    default:
      break;
  }
  // A DashStyleDash pen of width 4 becomes 12 on, 4 off. For a solid pen d stays empty, and the
  // zero count clears any dash left on cr.
  for (double& v : d) v *= w;
  cairo_set_dash(cr, d.empty() ? nullptr : d.data(), static_cast<int>(d.size()), 0);
  SetSource(cr, color_);
}

// ---- GraphicsPath

void GraphicsPath::Reset() {
  figures_.clear();
  newFigure_ = true;
}

void GraphicsPath::StartFigure() { newFigure_ = true; }

// The closing edge is not stored as a segment; the flag makes AppendTo ask cairo for it.
void GraphicsPath::CloseFigure() {
  if (!figures_.empty()) figures_.back().closed = true;
  newFigure_ = true;
}

// Must run before LineTo or BezierTo, which append to figures_.back() without checking that a
// figure exists.
GraphicsPath::Figure& GraphicsPath::Current(PointF start) {
  if (newFigure_ || figures_.empty() || figures_.back().closed) {
    figures_.push_back(Figure{start, {}, false});
    newFigure_ = false;
  } else {
    // Connect the new piece to the open figure with a line, as GDI+ does.
    Figure& f = figures_.back();
    // A line ends at p[0] and a curve at p[2]; a figure without segments ends where it starts.
    // When start equals that point no line is added, so AddLine(a, b) then AddLine(b, c) yields
    // two segments, not three.
    PointF last = f.segments.empty()
                      ? f.start
                      : (f.segments.back().kind == Segment::Line ? f.segments.back().p[0]
                                                                 : f.segments.back().p[2]);
    if (last.X != start.X || last.Y != start.Y)
      f.segments.push_back(Segment{Segment::Line, {start}});
  }
  return figures_.back();
}

void GraphicsPath::LineTo(PointF p) {
  figures_.back().segments.push_back(Segment{Segment::Line, {p}});
}
void GraphicsPath::BezierTo(PointF c1, PointF c2, PointF e) {
  figures_.back().segments.push_back(Segment{Segment::Bezier, {c1, c2, e}});
}

void GraphicsPath::AddLine(PointF a, PointF b) {
  Current(a);
  LineTo(b);
}

void GraphicsPath::AddLines(std::span<const PointF> pts) {
  if (pts.empty()) return;
  Current(pts[0]);
  for (size_t i = 1; i < pts.size(); ++i) LineTo(pts[i]);
}

void GraphicsPath::AddBezier(PointF p1, PointF p2, PointF p3, PointF p4) {
  Current(p1);
  BezierTo(p2, p3, p4);
}

void GraphicsPath::AddBeziers(std::span<const PointF> pts) {
  if (pts.size() < 4) return;
  Current(pts[0]);
  // One start point plus three per curve: 4 points give one curve, 7 give two. One or two points
  // left over at the end are ignored.
  for (size_t i = 1; i + 2 < pts.size(); i += 3) BezierTo(pts[i], pts[i + 1], pts[i + 2]);
}

void GraphicsPath::AddCurve(std::span<const PointF> pts, float tension) {
  if (pts.size() < 2) return;
  Current(pts[0]);
  // Cardinal spline as Beziers: the tangent at a point is tension times the vector between its
  // neighbours, and the control point lies a third of it away. Tension 0.5 gives k = 1/6; tension
  // 0 puts the controls on the end points, which draws straight lines.
  const float k = tension / 3.0f;
  const size_t n = pts.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    // The first and last points lack an outer neighbour, so they stand in for it themselves: at i
    // = 0 both p0 and p1 are pts[0].
    PointF p0 = pts[i == 0 ? 0 : i - 1], p1 = pts[i], p2 = pts[i + 1],
           p3 = pts[i + 2 < n ? i + 2 : n - 1];
    BezierTo(PointF{p1.X + k * (p2.X - p0.X), p1.Y + k * (p2.Y - p0.Y)},
             PointF{p2.X - k * (p3.X - p1.X), p2.Y - k * (p3.Y - p1.Y)}, p2);
  }
}

void GraphicsPath::AddClosedCurve(std::span<const PointF> pts, float tension) {
  if (pts.size() < 3) return;
  StartFigure();
  Current(pts[0]);
  const float k = tension / 3.0f;
  const size_t n = pts.size();
  for (size_t i = 0; i < n; ++i) {
    // Indices wrap, so the last pass curves smoothly back into pts[0]. Adding n before subtracting
    // 1 keeps the unsigned index from going below zero.
    PointF p0 = pts[(i + n - 1) % n], p1 = pts[i], p2 = pts[(i + 1) % n], p3 = pts[(i + 2) % n];
    BezierTo(PointF{p1.X + k * (p2.X - p0.X), p1.Y + k * (p2.Y - p0.Y)},
             PointF{p2.X - k * (p3.X - p1.X), p2.Y - k * (p3.Y - p1.Y)}, p2);
  }
  CloseFigure();
}

void GraphicsPath::AddArc(const RectF& r, float startAngle, float sweepAngle) {
  const double a = r.Width / 2.0, b = r.Height / 2.0, cx = r.X + a, cy = r.Y + b;
  if (a <= 0 || b <= 0) return;
  // Values from outside (a drawing read from a file) may be anything: an
  // arc of non-finite size or angle adds nothing, and the start angle is
  // taken within one turn (the arc is the same).
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(cx) || !std::isfinite(cy) ||
      !std::isfinite(startAngle) || !std::isfinite(sweepAngle) ||
      std::fabs(cx) + a > std::numeric_limits<float>::max() ||
      std::fabs(cy) + b > std::numeric_limits<float>::max())
    return;
  startAngle = std::fmod(startAngle, 360.0f);
  // Beyond a full turn the arc would only retrace itself; the limit also bounds the number of
  // pieces below.
  sweepAngle = std::clamp(sweepAngle, -360.0f, 360.0f);
  // Angles are measured on the ellipse itself: convert to the parameter.
  auto param = [&](double deg) {
    double t = deg * kPi / 180.0;
    // Turns an angle seen from the centre into the ellipse parameter. With a = 2 and b = 1, 45
    // degrees gives atan2(2, 1), about 63.4 degrees, whose point (0.894, 0.894) does lie at 45
    // degrees.
    double p = std::atan2(a * std::sin(t), b * std::cos(t));
    // atan2 stays within -pi to pi, so the turn is put back. For 270 degrees it gives -pi/2, turns
    // is floor(1.25) = 1, and the result is 3 pi/2. Without this an arc crossing 180 degrees could
    // run the wrong way round.
    double turns = std::floor(deg / 360.0 + 0.5);  // keep in step with multiples of 360
    double base = turns * 2 * kPi;
    while (p + base < t - kPi) p += 2 * kPi;
    while (p + base > t + kPi) p -= 2 * kPi;
    return p + base;
  };
  double t0 = param(startAngle), t1 = param(startAngle + sweepAngle);
  if (std::fabs(sweepAngle) >= 360.0f) t1 = t0 + (sweepAngle > 0 ? 2 * kPi : -2 * kPi);
  auto at = [&](double t) {
    return PointF{float(cx + a * std::cos(t)), float(cy + b * std::sin(t))};
  };
  // One Bezier spans at most a quarter turn, so 270 degrees takes 3. The 1e-9 keeps rounding from
  // splitting an exact quarter in two.
  int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(t1 - t0) / (kPi / 2) - 1e-9)));
  double step = (t1 - t0) / pieces;
  Current(at(t0));
  for (int i = 0; i < pieces; ++i) {
    double s = t0 + i * step, e = s + step;
    // Control distance that makes the Bezier follow the arc, about 0.5523 of the radius for a
    // quarter turn. A negative sweep makes step and k negative, which points the controls the
    // other way.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    PointF c1{float(cx + a * (std::cos(s) - k * std::sin(s))),
              float(cy + b * (std::sin(s) + k * std::cos(s)))};
    PointF c2{float(cx + a * (std::cos(e) + k * std::sin(e))),
              float(cy + b * (std::sin(e) - k * std::cos(e)))};
    BezierTo(c1, c2, at(e));
  }
}

void GraphicsPath::AddEllipse(const RectF& r) {
  StartFigure();
  AddArc(r, 0, 360);
  CloseFigure();
}

void GraphicsPath::AddRectangle(const RectF& r) {
  StartFigure();
  PointF pts[] = {
      {r.X, r.Y}, {r.X + r.Width, r.Y}, {r.X + r.Width, r.Y + r.Height}, {r.X, r.Y + r.Height}};
  AddLines(pts);
  CloseFigure();
}

void GraphicsPath::AddPolygon(std::span<const PointF> pts) {
  if (pts.size() < 2) return;
  StartFigure();
  AddLines(pts);
  CloseFigure();
}

void GraphicsPath::AddPath(const GraphicsPath& other, bool connect) {
  for (size_t i = 0; i < other.figures_.size(); ++i) {
    // Only the first figure can be joined, and only to an open last one. Current adds the
    // connecting line, or begins a new figure if StartFigure was called before. The rest are
    // copied whole.
    if (i == 0 && connect && !figures_.empty() && !figures_.back().closed) {
      Current(other.figures_[0].start);
      for (const Segment& s : other.figures_[0].segments) figures_.back().segments.push_back(s);
      figures_.back().closed = other.figures_[0].closed;
    } else {
      figures_.push_back(other.figures_[i]);
    }
  }
  newFigure_ = true;
}

void GraphicsPath::Transform(const Matrix& m) {
  for (Figure& f : figures_) {
    f.start = m.Apply(f.start);
    // Mapping the control points of a Bezier by an affine matrix maps the curve exactly, so curves
    // stay curves here.
    for (Segment& s : f.segments)
      for (PointF& p : s.p) p = m.Apply(p);
  }
}

void GraphicsPath::AppendTo(cairo_t* cr) const {
  for (const Figure& f : figures_) {
    cairo_move_to(cr, f.start.X, f.start.Y);
    for (const Segment& s : f.segments) {
      if (s.kind == Segment::Line)
        cairo_line_to(cr, s.p[0].X, s.p[0].Y);
      else
        cairo_curve_to(cr, s.p[0].X, s.p[0].Y, s.p[1].X, s.p[1].Y, s.p[2].X, s.p[2].Y);
    }
    if (f.closed) cairo_close_path(cr);
  }
}

void GraphicsPath::Flatten(const Matrix* m, float flatness) {
  // Changes this path for good, and before flattening, so flatness is measured in transformed
  // units.
  if (m) Transform(*m);
  cairo_t* cr = ScratchCairo();
  // The floor keeps a zero or negative flatness from asking cairo for unbounded detail.
  cairo_set_tolerance(cr, std::max(0.01f, flatness));
  AppendTo(cr);
  cairo_path_t* path = cairo_copy_path_flat(cr);
  std::vector<Figure> flat;
  // header.length counts the header and its points, 2 for a move or line and 1 for a close, so the
  // step lands on the next header and data[i + 1] is the point.
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t& d = path->data[i];
    switch (d.header.type) {
      case CAIRO_PATH_MOVE_TO:
        flat.push_back(Figure{
            PointF{float(path->data[i + 1].point.x), float(path->data[i + 1].point.y)}, {}, false});
        break;
      case CAIRO_PATH_LINE_TO:
        if (!flat.empty())
          flat.back().segments.push_back(Segment{
              Segment::Line,
              {PointF{float(path->data[i + 1].point.x), float(path->data[i + 1].point.y)}}});
        break;
      case CAIRO_PATH_CLOSE_PATH:
        if (!flat.empty()) flat.back().closed = true;
        break;
      default:
        break;
    }
  }
  // Cairo starts a new sub-path after a close; drop the empty ones it adds.
  std::vector<Figure> kept;
  for (Figure& f : flat)
    if (!f.segments.empty() || f.closed) kept.push_back(std::move(f));
  figures_ = std::move(kept);
  cairo_path_destroy(path);
  cairo_destroy(cr);
  newFigure_ = true;
}

RectF GraphicsPath::GetBounds(const Matrix* m, const Pen* pen) const {
  if (figures_.empty()) return RectF{};
  cairo_t* cr = ScratchCairo();
  // Transform works in place, hence the copy. The pen is applied after it, so its width is not
  // scaled by m.
  GraphicsPath copy = *this;
  if (m) copy.Transform(*m);
  copy.AppendTo(cr);
  double x1, y1, x2, y2;
  if (pen) {
    pen->Apply(cr);
    // Cairo measures a stroke by building it whole, every dash of it: a
    // million dashes, hundreds of megabytes, for a dotted path a million
    // units long. The solid stroke's bounds hold the dashed one's (its ends
    // take the dashes' caps).
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
  } else {
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
  }
  cairo_destroy(cr);
  return RectF{float(x1), float(y1), float(x2 - x1), float(y2 - y1)};
}

bool GraphicsPath::IsVisible(PointF p) const {
  cairo_t* cr = ScratchCairo();
  AppendTo(cr);
  // The rule matters where figures overlap: of two nested rectangles drawn the same way round, the
  // inner one is a hole under even-odd and filled under winding.
  cairo_set_fill_rule(
      cr, fillMode_ == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  bool in = cairo_in_fill(cr, p.X, p.Y);
  cairo_destroy(cr);
  return in;
}

bool GraphicsPath::IsOutlineVisible(PointF p, const Pen& pen) const {
  cairo_t* cr = ScratchCairo();
  AppendTo(cr);
  // Dashes count here, unlike in GetBounds: a point in a gap is not on the outline.
  pen.Apply(cr);
  bool in = cairo_in_stroke(cr, p.X, p.Y);
  cairo_destroy(cr);
  return in;
}

// Follows the same rule as GetPathPoints, so change both together: one start per figure, 1 point
// per line, 3 per Bezier. A full ellipse gives 1 + 4 * 3 = 13 and a rectangle 1 + 3 = 4, as the
// closing edge adds none.
int GraphicsPath::GetPointCount() const {
  int n = 0;
  for (const Figure& f : figures_) {
    ++n;
    for (const Segment& s : f.segments) n += s.kind == Segment::Line ? 1 : 3;
  }
  return n;
}

// The list runs on from figure to figure without marking where one ends or whether it is closed.
std::vector<PointF> GraphicsPath::GetPathPoints() const {
  std::vector<PointF> points;
  for (const Figure& f : figures_) {
    points.push_back(f.start);
    for (const Segment& s : f.segments)
      points.insert(points.end(), s.p, s.p + (s.kind == Segment::Line ? 1 : 3));
  }
  return points;
}

}  // namespace gdi::plus
