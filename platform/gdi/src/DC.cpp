/*
 * Draws lines, shapes, text and bitmaps into a Bitmap with GDI's calling conventions, on top of
 * cairo and pango. The selected pen, brush, font, colours, modes and clip live in the object and
 * are read when a drawing call runs; SaveDC and RestoreDC keep a stack of them. Fills, text and
 * copies take a context from NewCairo, which clips in bitmap pixels and then shifts by
 * DeviceOffset so that callers can pass logical coordinates; whoever asks for the context destroys
 * it. Outlined shapes bracket their work with BeginShape and EndShape instead. Text is measured on
 * a one-pixel scratch surface, so measuring needs no target.
 */
#include "gdi/DC.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "TextLayout.h"

namespace gdi {

// What SaveDC records. The target bitmap, origin and base clip are not part of it, so RestoreDC
// leaves them as they are. SaveDC fills this by position: a new field must go at the same place in
// both lists and also be copied back in RestoreDC.
struct DC::State {
  Region userClip;
  bool hasUserClip;
  POINT viewport;
  Pen pen;
  Brush brush;
  Font font;
  COLORREF textColor;
  COLORREF bkColor;
  int bkMode;
  int stretchMode;
  int rop2;
  POINT current;
};

namespace {

void SetColor(cairo_t* cr, COLORREF c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0,
                        alpha);
}

// The rectangles are taken in the context's current coordinates. An empty region adds no path, and
// clipping to an empty path shuts out all drawing, which is what an empty clip means.
void ClipToRegion(cairo_t* cr, const Region& region) {
  for (const RECT& r : region.Rects()) cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
  cairo_clip(cr);
}

// Replaces "&x" by "x" (underlined) and "&&" by "&", as the system's prefix
// processing does; returns the byte offset of the underlined character or -1.
std::string StripPrefixes(std::string_view in, int* underlineAt) {
  std::string out;
  *underlineAt = -1;
  for (size_t i = 0; i < in.size(); ++i) {
    // An ampersand that ends the text has nothing to mark and is kept as it is.
    if (in[i] == '&' && i + 1 < in.size()) {
      ++i;
      // The offset counts bytes of the output, not the input, and only the first mark is recorded:
      // "Save && &Exit" becomes "Save & Exit" with offset 7.
      if (in[i] != '&' && *underlineAt < 0) *underlineAt = static_cast<int>(out.size());
    }
    out.push_back(in[i]);
  }
  return out;
}

// Puts in a fixed number of spaces per tab without regard to the column reached, so "a\tb" with 8
// has eight spaces between the letters.
std::string ExpandTabs(std::string_view in, int spaces) {
  std::string out;
  for (char c : in) {
    if (c == '\t')
      out.append(static_cast<size_t>(spaces), ' ');
    else
      out.push_back(c);
  }
  return out;
}

// Builds the layout shared by drawing and measuring, so that both use the same resolution, hinting
// and font. The caller releases it with g_object_unref.
PangoLayout* NewLayout(cairo_t* cr, const Font& font) {
  PangoLayout* layout = NewTextLayout(cr);
  PangoContext* ctx = pango_layout_get_context(layout);
  // At 96 dots per inch a size of 9 points comes out as 12 pixels.
  pango_cairo_context_set_resolution(ctx, 96);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(ctx, fo);
  cairo_font_options_destroy(fo);
  // The context was changed after the layout was made; this makes the layout drop anything
  // computed from the old settings.
  pango_layout_context_changed(layout);
  PangoFontDescription* d = font.NewDescription();
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  const LOGFONT& lf = font.LogFont();
  // These attributes have no range set and so cover the whole text. LayoutText copies the list
  // when it has a prefix underline to add.
  if (lf.lfUnderline || lf.lfStrikeOut) {
    PangoAttrList* attrs = pango_attr_list_new();
    if (lf.lfUnderline)
      pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (lf.lfStrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  return layout;
}

cairo_t* ScratchCairo() {
  // One per thread, released when the thread ends.
  struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
  };
  static thread_local std::unique_ptr<cairo_surface_t, SurfaceRelease> scratch(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  // The new context holds its own reference to the surface. The caller destroys the context, while
  // the surface stays for the next call on this thread.
  return cairo_create(scratch.get());
}

// A source surface of the bitmap that ignores its alpha channel.
cairo_surface_t* OpaqueView(const Bitmap& b) {
  // Shares the bitmap's pixels without copying, so the surface must be destroyed before the
  // bitmap's memory goes away. The const_cast is there because cairo takes a mutable pointer; the
  // view serves only as a source.
  return cairo_image_surface_create_for_data(const_cast<uint8_t*>(b.Data()), CAIRO_FORMAT_RGB24,
                                             b.Width(), b.Height(), b.Stride());
}

}  // namespace

DC::DC() = default;

DC::DC(Bitmap* target, POINT origin, const Region& clip)
    : target_(target), origin_(origin), baseClip_(clip), hasBaseClip_(true) {}

DC::DC(Bitmap* target) : target_(target) {}

// Defined here because destroying the saved states needs the full definition of State above.
DC::~DC() = default;

// The context only borrows the bitmap: the caller keeps it alive while it is selected and gets the
// previous pointer back, to select again later.
Bitmap* DC::SelectBitmap(Bitmap* bitmap) {
  Bitmap* old = target_;
  target_ = bitmap;
  return old;
}

// Like the setters below, swaps in the new value and returns the old one, which callers use to put
// things back.
Pen DC::SelectPen(const Pen& pen) { return std::exchange(pen_, pen); }
Brush DC::SelectBrush(const Brush& brush) { return std::exchange(brush_, brush); }
Font DC::SelectFont(const Font& font) { return std::exchange(font_, font); }
COLORREF DC::SetTextColor(COLORREF c) { return std::exchange(textColor_, c); }
COLORREF DC::SetBkColor(COLORREF c) { return std::exchange(bkColor_, c); }
int DC::SetBkMode(int mode) { return std::exchange(bkMode_, mode); }
int DC::SetStretchBltMode(int mode) { return std::exchange(stretchMode_, mode); }
POINT DC::SetViewportOrg(int x, int y) { return std::exchange(viewport_, POINT{x, y}); }

int DC::SaveDC() {
  saved_.push_back(
      std::make_unique<State>(State{userClip_, hasUserClip_, viewport_, pen_, brush_, font_,
                                    textColor_, bkColor_, bkMode_, stretchMode_, rop2_, current_}));
  // The result is the new depth, counted from 1, and is what RestoreDC accepts as a positive
  // argument.
  return static_cast<int>(saved_.size());
}

bool DC::RestoreDC(int saved) {
  // Negative numbers count back from the newest state: with three saved, -1 becomes 3 and -3
  // becomes 1. Zero, or a number out of range, fails with nothing changed.
  if (saved < 0) saved = static_cast<int>(saved_.size()) + 1 + saved;
  if (saved <= 0 || saved > static_cast<int>(saved_.size())) return false;
  // Moved out first, because the resize destroys this state together with the ones saved after it.
  // Restoring level 1 therefore empties the stack.
  State s = std::move(*saved_[static_cast<size_t>(saved - 1)]);
  saved_.resize(static_cast<size_t>(saved - 1));
  userClip_ = s.userClip;
  hasUserClip_ = s.hasUserClip;
  viewport_ = s.viewport;
  pen_ = s.pen;
  brush_ = s.brush;
  font_ = s.font;
  textColor_ = s.textColor;
  bkColor_ = s.bkColor;
  bkMode_ = s.bkMode;
  stretchMode_ = s.stretchMode;
  rop2_ = s.rop2;
  current_ = s.current;
  return true;
}

// The clip in bitmap pixels: the target's bounds cut by the base clip and the user clip. The base
// clip is already in pixels, while the user clip is relative to origin_ and is shifted on a copy.
// Without a target the result is empty.
Region DC::EffectiveClip() const {
  Region r(RECT{0, 0, target_ ? target_->Width() : 0, target_ ? target_->Height() : 0});
  if (hasBaseClip_) r.Intersect(baseClip_);
  if (hasUserClip_) {
    Region u = userClip_;
    u.Offset(origin_.x, origin_.y);
    r.Intersect(u);
  }
  return r;
}

// The region is taken relative to origin_ and is not moved by the viewport, unlike the rectangles
// given to IntersectClipRect and ExcludeClipRect. Null removes the user clip but leaves the base
// clip in force.
int DC::SelectClipRgn(const Region* region) {
  if (!region) {
    hasUserClip_ = false;
    userClip_.Clear();
    return SIMPLEREGION;
  }
  userClip_ = *region;
  hasUserClip_ = true;
  return EffectiveClip().Kind();
}

int DC::IntersectClipRect(const RECT& r) {
  RECT d = r;
  d.Offset(viewport_.x, viewport_.y);
  // No user clip means no limit, so start from the whole target as seen from origin_. A 100 x 80
  // target with origin (10, 20) gives {-10, -20, 90, 60}, which EffectiveClip shifts back to the
  // full bitmap.
  if (!hasUserClip_) {
    Region all(RECT{-origin_.x, -origin_.y, (target_ ? target_->Width() : 0) - origin_.x,
                    (target_ ? target_->Height() : 0) - origin_.y});
    userClip_ = all;
    hasUserClip_ = true;
  }
  userClip_.Intersect(Region(d));
  return EffectiveClip().Kind();
}

int DC::ExcludeClipRect(const RECT& r) {
  RECT d = r;
  d.Offset(viewport_.x, viewport_.y);
  // Subtracting needs an area to start from, so a missing user clip first becomes the whole
  // target, as in IntersectClipRect.
  if (!hasUserClip_) {
    userClip_ = Region(RECT{-origin_.x, -origin_.y, (target_ ? target_->Width() : 0) - origin_.x,
                            (target_ ? target_->Height() : 0) - origin_.y});
    hasUserClip_ = true;
  }
  userClip_.Subtract(Region(d));
  return EffectiveClip().Kind();
}

RECT DC::GetClipBox() const {
  RECT b = EffectiveClip().Bounds();
  // Undoes the shift NewCairo applies, so the box is in the coordinates drawing calls take.
  POINT off = DeviceOffset();
  b.Offset(-off.x, -off.y);
  return b;
}

// Returns null without a usable target, and callers must check for that.
cairo_t* DC::NewCairo() const {
  if (!target_ || target_->IsNull()) return nullptr;
  cairo_t* cr = cairo_create(target_->Surface());
  // The clip is in bitmap pixels, so it has to be set before the translation; afterwards it would
  // be shifted a second time.
  ClipToRegion(cr, EffectiveClip());
  POINT off = DeviceOffset();
  cairo_translate(cr, off.x, off.y);
  return cr;
}

void DC::ApplyPen(cairo_t* cr) const {
  SetColor(cr, pen_.color);
  // A pen of width 0 still draws one pixel wide.
  double w = std::max(1, pen_.width);
  cairo_set_line_width(cr, w);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  // Patterns of the system's cosmetic pens, scaled by the width.
  static const double kDash[] = {18, 6};
  static const double kDot[] = {3, 3};
  static const double kDashDot[] = {9, 6, 3, 6};
  static const double kDashDotDot[] = {9, 3, 3, 3, 3, 3};
  const double* p = nullptr;
  int n = 0;
  switch (pen_.style) {
    case PS_DASH:
      p = kDash;
      n = 2;
      break;
    case PS_DOT:
      p = kDot;
      n = 2;
      break;
    case PS_DASHDOT:
      p = kDashDot;
      n = 4;
      break;
    case PS_DASHDOTDOT:
      p = kDashDotDot;
      n = 6;
      break;
    default:
      break;
  }
  if (p) {
    double scaled[6];
    // Dash lengths grow with pens wider than 1: a PS_DASH pen of width 3 has dashes of 54 and gaps
    // of 18. The array holds six values, the length of the longest pattern.
    for (int i = 0; i < n; ++i) scaled[i] = p[i] * (pen_.width > 1 ? w : 1);
    cairo_set_dash(cr, scaled, n, 0);
  } else {
    cairo_set_dash(cr, nullptr, 0, 0);
  }
}

// Expects the path to be set on the context already. Filling comes first so that the outline lies
// on top, and the preserving calls keep the path for the stroke until it is dropped at the end.
void DC::DrawShapePath(cairo_t* cr, bool fill, bool stroke) const {
  if (fill && !brush_.null) {
    SetColor(cr, brush_.color);
    cairo_fill_preserve(cr);
  }
  if (stroke && pen_.style != PS_NULL) {
    ApplyPen(cr);
    cairo_stroke_preserve(cr);
  }
  cairo_new_path(cr);
}

POINT DC::MoveTo(int x, int y) { return std::exchange(current_, POINT{x, y}); }

// Moves the current position to the end point even with a null pen, but leaves it alone when no
// context can be had.
bool DC::LineTo(int x, int y) {
  cairo_t* cr = BeginShape();
  if (!cr) return false;
  if (pen_.style != PS_NULL) {
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // Cairo centres a stroke on its path. For odd widths the half pixel moves it onto pixel
    // centres, so a vertical line of width 1 at x = 5 covers 5 to 6 instead of straddling two
    // columns.
    double o = (std::max(1, pen_.width) % 2) ? 0.5 : 0.0;
    // The end point is not drawn: shorten the segment by half a pixel.
    double dx = x - current_.x, dy = y - current_.y;
    double len = std::hypot(dx, dy);
    double ex = x + o, ey = y + o;
    // From (0, 0) to (10, 0) the path runs from 0.5 to 10.0, so pixel 9 is drawn and pixel 10 is
    // not. The length test avoids dividing by zero, and wider pens keep their full length.
    if (len > 0 && pen_.width <= 1) {
      ex -= dx / len * 0.5;
      ey -= dy / len * 0.5;
    }
    cairo_move_to(cr, current_.x + o, current_.y + o);
    cairo_line_to(cr, ex, ey);
    ApplyPen(cr);
    cairo_stroke(cr);
  }
  EndShape(cr);
  current_ = POINT{x, y};
  return true;
}

bool DC::Polyline(const std::vector<POINT>& points) {
  if (points.size() < 2) return false;
  // LineTo advances the current position, while a polyline must leave it where it was. As the
  // segments are stroked one by one, a dash pattern starts afresh at each point.
  POINT saved = current_;
  MoveTo(points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) LineTo(points[i].x, points[i].y);
  current_ = saved;
  return true;
}

bool DC::Polygon(const std::vector<POINT>& points) {
  if (points.size() < 2) return false;
  cairo_t* cr = BeginShape();
  if (!cr) return false;
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  double o = (std::max(1, pen_.width) % 2) ? 0.5 : 0.0;
  cairo_move_to(cr, points[0].x + o, points[0].y + o);
  for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x + o, points[i].y + o);
  cairo_close_path(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);  // ALTERNATE, the default fill mode
  DrawShapePath(cr, true, true);
  EndShape(cr);
  return true;
}

bool DC::Rectangle(const RECT& r) {
  cairo_t* cr = BeginShape();
  if (!cr) return false;
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  if (!brush_.null) {
    SetColor(cr, brush_.color);
    // Fills all of r without the half-pixel shift; the outline drawn afterwards covers the edge.
    cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
    cairo_fill(cr);
  }
  if (pen_.style != PS_NULL) {
    double w = std::max(1, pen_.width);
    // Insets the path by half the pen so that the outline stays inside r: for 0 to 10 and width 1
    // the path runs from 0.5 to 9.5 and the stroke covers exactly 0 to 10.
    cairo_rectangle(cr, r.left + w / 2, r.top + w / 2, r.Width() - w, r.Height() - w);
    ApplyPen(cr);
    cairo_stroke(cr);
  }
  EndShape(cr);
  return true;
}

bool DC::Ellipse(const RECT& r) {
  cairo_t* cr = BeginShape();
  if (!cr || r.IsEmpty()) {
    // A context that was obtained must be handed to EndShape on this early return too.
    if (cr) EndShape(cr);
    return false;
  }
  double w = pen_.style == PS_NULL ? 0 : std::max(1, pen_.width);
  cairo_save(cr);
  cairo_translate(cr, (r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0);
  // Scales a unit circle to the radii, less half the pen: 20 wide with a pen of 1 gives 9.5. The
  // floor of 0.5 prevents a zero or negative scale, which cairo would treat as an error or a flip.
  cairo_scale(cr, std::max(0.5, (r.Width() - w) / 2.0), std::max(0.5, (r.Height() - w) / 2.0));
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  // Restoring keeps the path but removes the scale, so the pen is not stretched with the ellipse.
  cairo_restore(cr);
  DrawShapePath(cr, true, true);
  EndShape(cr);
  return true;
}

bool DC::RoundRect(const RECT& r, int ew, int eh) {
  cairo_t* cr = BeginShape();
  if (!cr) return false;
  double w = pen_.style == PS_NULL ? 0 : std::max(1, pen_.width);
  double x = r.left + w / 2, y = r.top + w / 2, rw = r.Width() - w, rh = r.Height() - w;
  // ew and eh are the full width and height of the corner ellipse, hence the halves. The limit
  // keeps opposite corners from overlapping.
  double rx = std::min(ew / 2.0, rw / 2), ry = std::min(eh / 2.0, rh / 2);
  if (rx <= 0 || ry <= 0) {
    // Rectangle opens a shape of its own, so this one has to be ended first.
    EndShape(cr);
    return Rectangle(r);
  }
  cairo_new_path(cr);
  // Adds a quarter ellipse starting at angle a0. Cairo joins an arc to the current point with a
  // straight line, so going clockwise from the top right draws the sides as well, and closing the
  // path adds the top edge.
  auto corner = [&](double cx, double cy, double a0) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
    cairo_restore(cr);
  };
  corner(x + rw - rx, y + ry, -M_PI / 2);
  corner(x + rw - rx, y + rh - ry, 0);
  corner(x + rx, y + rh - ry, M_PI / 2);
  corner(x + rx, y + ry, M_PI);
  cairo_close_path(cr);
  DrawShapePath(cr, true, true);
  EndShape(cr);
  return true;
}

// Ignores the selected pen and brush. As with GDI, the right and bottom edges are not painted.
void DC::FillRect(const RECT& r, const Brush& brush) {
  if (brush.null || r.IsEmpty()) return;
  cairo_t* cr = NewCairo();
  if (!cr) return;
  SetColor(cr, brush.color);
  cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
  cairo_fill(cr);
  cairo_destroy(cr);
}

// The background colour stays changed after the call, even if r is empty, and affects later opaque
// text.
void DC::FillSolidRect(const RECT& r, COLORREF c) {
  FillRect(r, Brush::Solid(c));
  bkColor_ = c;  // as the class library's helper does
}

// Paints a border one pixel thick just inside r, using the given brush and not the selected pen.
void DC::FrameRect(const RECT& r, const Brush& brush) {
  if (r.IsEmpty()) return;
  FillRect(RECT{r.left, r.top, r.right, r.top + 1}, brush);
  FillRect(RECT{r.left, r.bottom - 1, r.right, r.bottom}, brush);
  FillRect(RECT{r.left, r.top, r.left + 1, r.bottom}, brush);
  FillRect(RECT{r.right - 1, r.top, r.right, r.bottom}, brush);
}

void DC::FillRgn(const Region& region, const Brush& brush) {
  for (const RECT& r : region.Rects()) FillRect(r, brush);
}

void DC::FrameRgn(const Region& region, const Brush& brush, int width, int height) {
  // The frame is the region minus the region shrunk by (width, height).
  Region inner = region;
  Region shifted;
  // Intersecting with copies shifted both ways keeps only points with region on either side. A
  // span of 0 to 10 with width 2 meets -2 to 8 and 2 to 12, leaving 2 to 8, so the frame is 0 to 2
  // and 8 to 10.
  for (int dx : {-width, width}) {
    Region s = region;
    s.Offset(dx, 0);
    inner.Intersect(s);
  }
  for (int dy : {-height, height}) {
    Region s = region;
    s.Offset(0, dy);
    inner.Intersect(s);
  }
  Region frame = region;
  frame.Subtract(inner);
  FillRgn(frame, brush);
}

void DC::SetPixel(int x, int y, COLORREF c) { FillRect(RECT{x, y, x + 1, y + 1}, Brush::Solid(c)); }

// Reads the bitmap directly, so the clip plays no part. The pixel holds red above blue and
// COLORREF the reverse, hence the repacking; alpha is dropped.
COLORREF DC::GetPixel(int x, int y) const {
  if (!target_) return 0xFFFFFFFF;
  POINT off = DeviceOffset();
  uint32_t argb = target_->GetPixel(x + off.x, y + off.y);
  return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

bool DC::PtVisible(int x, int y) const {
  POINT off = DeviceOffset();
  return EffectiveClip().Contains(POINT{x + off.x, y + off.y});
}

// True as soon as part of the rectangle overlaps the clip; it need not lie wholly inside.
bool DC::RectVisible(const RECT& r) const {
  RECT d = r;
  POINT off = DeviceOffset();
  d.Offset(off.x, off.y);
  return EffectiveClip().Intersects(d);
}

// Lays out (and optionally draws) text in r with DrawText's rules; returns
// the text height and, when asked, the rectangle it takes.
int DC::LayoutText(cairo_t* cr, std::string_view textIn, RECT& r, uint32_t format,
                   bool draw) const {
  int underlineAt = -1;
  std::string text =
      (format & DT_NOPREFIX) ? std::string(textIn) : StripPrefixes(textIn, &underlineAt);
  if (format & DT_EXPANDTABS) text = ExpandTabs(text, 8);
  if (format & DT_SINGLELINE) {
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
  } else {
    std::string t;
    // Drops the CR of a CR LF pair so that it does not count as an extra break: "a\r\nb" becomes
    // "a\nb".
    for (size_t i = 0; i < text.size(); ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) t.push_back(text[i]);
    text = t;
  }
  PangoLayout* layout = NewLayout(cr, font_);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  if (underlineAt >= 0) {
    PangoAttrList* attrs = pango_layout_get_attributes(layout);
    // The list obtained belongs to the layout, so the prefix underline goes into a copy that keeps
    // the font's own underline or strikeout.
    attrs = attrs ? pango_attr_list_copy(attrs) : pango_attr_list_new();
    PangoAttribute* u = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    u->start_index = static_cast<guint>(underlineAt);
    u->end_index = static_cast<guint>(underlineAt + 1);
    pango_attr_list_insert(attrs, u);
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  const int width = r.Width();
  const bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
  const bool ellipsis = format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS);
  // The layout gets a width only to wrap or shorten text. DT_CALCRECT with an ellipsis flag leaves
  // it unset, so the full length is measured.
  if (wrap || (ellipsis && !(format & DT_CALCRECT))) {
    // Pango reads a negative width as no limit, so a reversed rectangle is treated as width 0.
    pango_layout_set_width(layout, std::max(0, width) * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  // With wrapping, the height in pixels limits how many lines are kept before the ellipsis; -1
  // allows one line per paragraph.
  if (ellipsis && !(format & DT_CALCRECT)) {
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    if (wrap)
      pango_layout_set_height(layout, std::max(0, r.Height()) * PANGO_SCALE);
    else
      pango_layout_set_height(layout, -1);
  }
  PangoAlignment align = (format & DT_CENTER)  ? PANGO_ALIGN_CENTER
                         : (format & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                               : PANGO_ALIGN_LEFT;
  pango_layout_set_alignment(layout, align);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  int textW = logical.width;
  int textH = logical.height;
  // Measuring changes only the right and bottom of r and returns before drawing. Wrapped text
  // narrows r to its longest line, or widens it when a line cannot fit.
  if (format & DT_CALCRECT) {
    r.right = r.left + (wrap ? std::min(std::max(width, 0), textW) : textW);
    if (wrap && textW > width) r.right = r.left + textW;
    r.bottom = r.top + textH;
    g_object_unref(layout);
    return textH;
  }
  double x = r.left;
  double y = r.top;
  // A layout with a width aligns its lines itself. Without one, the block is placed by hand here;
  // doing both would shift the text twice.
  bool layoutHasWidth = pango_layout_get_width(layout) >= 0;
  if (!layoutHasWidth) {
    if (format & DT_CENTER)
      x = r.left + (width - textW) / 2.0;
    else if (format & DT_RIGHT)
      x = r.right - textW;
  }
  // Vertical placement applies to single-line text only. Rounding down keeps y on a whole pixel:
  // height 21 and text 16 give an offset of 2.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      y = r.top + std::floor((r.Height() - textH) / 2.0);
    else if (format & DT_BOTTOM)
      y = r.bottom - textH;
  }
  if (draw) {
    cairo_save(cr);
    if (!(format & DT_NOCLIP)) {
      cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
      cairo_clip(cr);
    }
    if (bkMode_ == OPAQUE) {
      SetColor(cr, bkColor_);
      // With a width set, logical.x is where the text begins inside it: text 40 wide centred in
      // 100 starts at 30, so only the text gets a background.
      cairo_rectangle(cr, x + (layoutHasWidth ? logical.x : 0), y, textW, textH);
      cairo_fill(cr);
    }
    SetColor(cr, textColor_);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
  }
  g_object_unref(layout);
  return textH;
}

bool DC::TextOut(int x, int y, std::string_view text) { return ExtTextOut(x, y, 0, nullptr, text); }

bool DC::ExtTextOut(int x, int y, uint32_t options, const RECT* rect, std::string_view text) {
  cairo_t* cr = NewCairo();
  if (!cr) return false;
  // Filled before the clip is set and before the text is drawn, so the text ends up on top.
  if (rect && (options & ETO_OPAQUE)) {
    SetColor(cr, bkColor_);
    cairo_rectangle(cr, rect->left, rect->top, rect->Width(), rect->Height());
    cairo_fill(cr);
  }
  if (rect && (options & ETO_CLIPPED)) {
    cairo_rectangle(cr, rect->left, rect->top, rect->Width(), rect->Height());
    cairo_clip(cr);
  }
  // Serves only as an anchor point: DT_NOCLIP and the lack of wrapping stop its size from limiting
  // the text, and ampersands are drawn as they are.
  RECT r{x, y, x + 1, y + 1};
  LayoutText(cr, text, r, DT_NOPREFIX | DT_SINGLELINE | DT_NOCLIP, true);
  cairo_destroy(cr);
  return true;
}

int32_t DC::TabbedTextOut(int x, int y, std::string_view text, const std::vector<int>& tabStops,
                          int tabOrigin) {
  // Tab stops: the given positions (relative to tabOrigin), else every eight
  // average character widths.
  int avg = std::max(1, GetTextMetrics().tmAveCharWidth);
  int pos = x;
  int height = GetTextMetrics().tmHeight;
  size_t start = 0;
  size_t stopIndex = 0;
  // Runs one step past the last character so that the piece after the final tab is drawn too.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\t') {
      std::string_view part = text.substr(start, i - start);
      TextOut(pos, y, part);
      pos += GetTextExtent(part).cx;
      if (i < text.size()) {
        int next = pos;
        while (stopIndex < tabStops.size() && tabOrigin + tabStops[stopIndex] <= pos) ++stopIndex;
        if (stopIndex < tabStops.size()) {
          next = tabOrigin + tabStops[stopIndex];
        } else {
          // A single stop is repeated as a spacing; otherwise, beyond the last stop, eight average
          // widths are used. With step 64, origin 0 and pos 70, the next position is (70 / 64 + 1)
          // * 64 = 128.
          int step = tabStops.size() == 1 ? std::max(1, tabStops[0]) : 8 * avg;
          next = tabOrigin + ((pos - tabOrigin) / step + 1) * step;
        }
        pos = next;
      }
      start = i + 1;
    }
  }
  int width = pos - x;
  // Height goes in the upper 16 bits and width in the lower: height 16 and width 100 give 1048676.
  return static_cast<int32_t>((static_cast<uint32_t>(height) << 16) |
                              (static_cast<uint32_t>(width) & 0xFFFF));
}

int DC::DrawText(std::string_view text, RECT& r, uint32_t format) {
  // Measuring needs no target; drawing without one returns 0.
  cairo_t* cr = (format & DT_CALCRECT) ? ScratchCairo() : NewCairo();
  if (!cr) return 0;
  int h = LayoutText(cr, text, r, format, !(format & DT_CALCRECT));
  cairo_destroy(cr);
  return h;
}

int DC::DrawTextEx(std::string_view text, RECT& r, uint32_t format) {
  return DrawText(text, r, format);
}

bool DC::GrayString(int x, int y, std::string_view text) {
  // Borrows the text colour and background mode for one TextOut and puts both back, whether or not
  // it succeeds.
  COLORREF saved = SetTextColor(RGB(128, 128, 128));
  int mode = SetBkMode(TRANSPARENT);
  bool ok = TextOut(x, y, text);
  SetBkMode(mode);
  SetTextColor(saved);
  return ok;
}

int DC::Escape(int, const void*, int, void*) { return 0; }  // no printer escapes are supported

SIZE DC::GetTextExtent(std::string_view text) const {
  cairo_t* cr = ScratchCairo();
  PangoLayout* layout = NewLayout(cr, font_);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  int h = GetTextMetrics().tmHeight;
  g_object_unref(layout);
  cairo_destroy(cr);
  // Empty text has width 0 but still the font's line height, so callers can lay out blank lines.
  return SIZE{logical.width, text.empty() ? h : std::max(h, logical.height)};
}

TEXTMETRIC DC::GetTextMetrics() const {
  cairo_t* cr = ScratchCairo();
  PangoLayout* layout = NewLayout(cr, font_);
  PangoContext* ctx = pango_layout_get_context(layout);
  PangoFontDescription* d = font_.NewDescription();
  PangoFontMetrics* m = pango_context_get_metrics(ctx, d, nullptr);
  TEXTMETRIC tm;
  // Pango's units are converted to whole pixels, with ascent and descent rounded up separately:
  // 14.2 and 3.4 give 15 + 4 = 19, so the height can exceed the rounded sum.
  tm.tmAscent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(m));
  tm.tmDescent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(m));
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmAveCharWidth = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m));
  tm.tmMaxCharWidth = tm.tmAveCharWidth * 2;
  pango_font_metrics_unref(m);
  pango_font_description_free(d);
  g_object_unref(layout);
  cairo_destroy(cr);
  return tm;
}

bool DC::BitBlt(int x, int y, int w, int h, const DC& src, int sx, int sy, uint32_t rop) {
  return StretchBlt(x, y, w, h, src, sx, sy, w, h, rop);
}

bool DC::StretchBlt(int x, int y, int w, int h, const DC& src, int sx, int sy, int sw, int sh,
                    uint32_t rop) {
  if (w == 0 || h == 0) return true;
  cairo_t* cr = NewCairo();
  if (!cr) return false;
  // A negative size mirrors the picture, while the clip needs a normalised rectangle: x = 10 with
  // w = -4 covers 6 to 10.
  cairo_rectangle(cr, std::min(x, x + w), std::min(y, y + h), std::abs(w), std::abs(h));
  cairo_clip(cr);
  // These operations need no source, so they run before src is checked.
  if (rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY) {
    COLORREF c = rop == BLACKNESS ? 0 : rop == WHITENESS ? RGB(255, 255, 255) : brush_.color;
    SetColor(cr, c);
    cairo_paint(cr);
    cairo_destroy(cr);
    return true;
  }
  if (!src.target_ || src.target_->IsNull() || sw == 0 || sh == 0) {
    cairo_destroy(cr);
    return false;
  }
  POINT soff = src.DeviceOffset();
  cairo_surface_t* s = src.target_->Surface();
  cairo_translate(cr, x, y);
  cairo_scale(cr, double(w) / sw, double(h) / sh);
  // After the move and scale one unit is one source pixel, so this offset puts source point (sx,
  // sy) on the destination corner (x, y). The source's own origin and viewport are included
  // through soff.
  cairo_set_source_surface(cr, s, -(sx + soff.x), -(sy + soff.y));
  cairo_pattern_set_filter(cairo_get_source(cr),
                           stretchMode_ == HALFTONE ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  // Adding equals OR where one side is black, and multiplying equals AND where one side is black
  // or white, as with masks. Other codes fall through to a plain copy.
  if (rop == SRCPAINT)
    cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
  else if (rop == SRCAND)
    cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
  else
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return true;
}

bool DC::AlphaBlend(int x, int y, int w, int h, const DC& src, int sx, int sy, int sw, int sh,
                    BLENDFUNCTION blend) {
  if (!src.target_ || src.target_->IsNull() || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return false;
  cairo_t* cr = NewCairo();
  if (!cr) return false;
  POINT soff = src.DeviceOffset();
  // The extra reference gives both branches a surface to release, so the single destroy at the end
  // suits either.
  cairo_surface_t* s = (blend.AlphaFormat & AC_SRC_ALPHA)
                           ? cairo_surface_reference(src.target_->Surface())
                           : OpaqueView(*src.target_);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, double(w) / sw, double(h) / sh);
  cairo_set_source_surface(cr, s, -(sx + soff.x), -(sy + soff.y));
  // The constant alpha multiplies any per-pixel alpha: 128 draws the source at about half
  // strength.
  cairo_paint_with_alpha(cr, blend.SourceConstantAlpha / 255.0);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return true;
}

void DC::DrawBitmap(const Bitmap& bitmap, int x, int y, int w, int h, const RECT* srcRect,
                    uint8_t alpha) {
  if (bitmap.IsNull() || w <= 0 || h <= 0) return;
  cairo_t* cr = NewCairo();
  if (!cr) return;
  // Without a source rectangle the whole bitmap is used.
  RECT sr = srcRect ? *srcRect : RECT{0, 0, bitmap.Width(), bitmap.Height()};
  if (sr.IsEmpty()) {
    cairo_destroy(cr);
    return;
  }
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, double(w) / sr.Width(), double(h) / sr.Height());
  cairo_set_source_surface(cr, bitmap.Surface(), -sr.left, -sr.top);
  // Smooth scaling samples beyond the border; repeating the edge pixels there stops the picture's
  // edges from fading into transparency.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint_with_alpha(cr, alpha / 255.0);
  cairo_destroy(cr);
}

}  // namespace gdi
