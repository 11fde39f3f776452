/*
 * Shows one page of a canvas and maps between page coordinates and window pixels through origin,
 * zoom and scroll position. Painting has two layers: RedrawCanvasBuffer renders background and
 * objects into the canvas's buffer, and Paint copies that buffer and draws selection, unfinished
 * strokes and pointers over it. A change to the content therefore goes through UpdatePageExtent,
 * which settles extent, scroll range and scroll position, and then through a buffer redraw. The
 * page also saves and loads itself, lays out and exports images, and keeps its background picture
 * as a file named after its id.
 */
#include "whiteboard/DrawView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

#include "mfc/Archive.h"
#include "whiteboard/DrawCanvas.h"
#include "whiteboard/Manipulation.h"

using namespace whiteboard;
using namespace network::session;

namespace {

// The most pointers a page record may hold: one per member.
constexpr int32_t kMaxStoredPointers = 1000;
// Wheel steps: a notch is 120; the window scrolls three lines of a tenth of
// a hundredth of the content per notch, at least 10 pixels.
constexpr int kWheelNotch = 120;

// Unlike UnionRectF, this passes no verdict on the area, so flat rectangles such as horizontal
// lines are kept.
RectF Union(const RectF& a, const RectF& b) {
  const float left = std::min(a.X, b.X), top = std::min(a.Y, b.Y);
  const float right = std::max(a.X + a.Width, b.X + b.Width);
  const float bottom = std::max(a.Y + a.Height, b.Y + b.Height);
  return RectF(left, top, right - left, bottom - top);
}

// Device pixels from page arithmetic: objects may lie anywhere a float
// reaches, so the result is kept well inside int.
int Pixels(double value) {
  constexpr double kLimit = 1 << 30;
  // A NaN would pass through clamp unchanged, and casting it to int is undefined. Infinities
  // become 0 as well, not the limit.
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

// The joint bounds of a list's objects; false for an empty list. (A
// horizontal line has no area but still counts.)
bool ObjectBounds(const CDrawList& list, RectF& bounds) {
  if (list.IsEmpty()) return false;
  // GetBound's result is ignored on purpose here: it is false for flat bounds, which still count.
  list.GetBound(bounds);
  return true;
}

std::string UpperExtension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

// A null id gives the page a fresh one.
CDrawView::CDrawView(const Guid* id, CDrawCanvas* canvas)
    : guid_(id ? *id : os::NewGuid()), canvas_(canvas) {
  // Objects change in place only on the way to a repaint, which forgets the
  // boxes (Invalidate, RecalcExtent).
  content_.Objects().KeepHitBoxes();
}

CDrawView::~CDrawView() {
  // A page that goes while the pointer is dragged gives the cursor back.
  ConfineCursor(false);
  // The editor goes while the view's other members still exist.
  editor_.reset();
}

void CDrawView::ConfineCursor(bool confine) {
  // Acting only on a change pairs every ShowCursor(0) with one ShowCursor(1), however often either
  // state is requested.
  if (confine == cursorConfined_) return;
  if (!confine) {
    cursorConfined_ = false;
    ui::ShowCursor(1);
    ui::ClipCursor(nullptr);
    return;
  }
  const ui::HWND window = canvas_->PageWindow();
  // The flag stays false when there is no window, so a later call can still confine the cursor.
  if (!window || !ui::IsWindow(window)) return;
  ui::RECT client{};
  ui::GetClientRect(window, &client);
  ui::POINT topLeft{client.left, client.top};
  ui::POINT bottomRight{client.right, client.bottom};
  // ClipCursor takes screen coordinates, so both client corners are converted first.
  ui::ClientToScreen(window, &topLeft);
  ui::ClientToScreen(window, &bottomRight);
  const ui::RECT screen{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  ui::ClipCursor(&screen);
  ui::ShowCursor(0);
  cursorConfined_ = true;
}

CanvasHost* CDrawView::Host() const { return canvas_->Host(); }

bool CDrawView::IsWaitingForConversion() const {
  return IsDocumentPage() && !HasBackgroundImage() && !content_.IsBackgroundShared();
}

// A background picture that exists only as a file counts too, so an unloaded page still has
// content.
bool CDrawView::HasContent() const {
  return !content_.Objects().IsEmpty() || HasBackgroundImage();
}

// ---- Window

void CDrawView::SetClientSize(int width, int height) {
  clientWidth_ = std::max(0, width);
  clientHeight_ = std::max(0, height);
  // The scroll range must be updated first, because ScrollTo clamps against it.
  UpdateScrollSizes();
  ScrollTo(scrollX_, scrollY_);
}

// The inner max keeps the clamp range valid when the content is smaller than the window: content
// 800 wide in a window of 1000 leaves 0 as the only position.
void CDrawView::ScrollTo(int x, int y) {
  scrollX_ = std::clamp(x, 0, std::max(0, scrollSizes_.cx - clientWidth_));
  scrollY_ = std::clamp(y, 0, std::max(0, scrollSizes_.cy - clientHeight_));
}

// Gives the plain zoomed size, without the adjustment that UpdateScrollSizes may make to
// scrollSizes_.
ScrollSize CDrawView::ContentSize() const {
  const float z = GetZoomFactor();
  return {std::max(0, Pixels(size_.Width * z)), std::max(0, Pixels(size_.Height * z))};
}

void CDrawView::OnScrollBar(bool vertical, int pos) {
  const int x = scrollX_, y = scrollY_;
  if (vertical)
    ScrollTo(scrollX_, pos);
  else
    ScrollTo(pos, scrollY_);
  // Compares after clamping, so pushing against the end of the range costs no redraw.
  if (x == scrollX_ && y == scrollY_) return;
  RedrawCanvasBuffer();
  Invalidate(false);
}

void CDrawView::OnInitialUpdate() { UpdateScrollSizes(); }

bool CDrawView::OnEnter() {
  if (active_) return true;
  active_ = true;
  // The extent comes before the buffer, which is drawn with the origin and scroll position set
  // here.
  UpdatePageExtent(false);
  RedrawCanvasBuffer();
  Invalidate(true);
  return true;
}

// Returning false refuses the page change while the view is busy. Otherwise text editing is
// finished, and a current tool that is a drawing object or the hand is dropped from the host.
bool CDrawView::OnLeave() {
  if (!active_) return true;
  if (IsBusy()) return false;
  // The edit ends when another page is shown.
  if (editor_ && editor_->IsShown()) editor_->FinishEditing();
  active_ = false;
  CanvasHost* host = Host();
  XTool* tool = host->CurrentTool();
  if (tool && (dynamic_cast<XToolDraw*>(tool) || host->CurrentToolType() == TOOL_HAND))
    host->SetCurrentTool(nullptr);
  return true;
}

// The argument is not used. Hit boxes are forgotten on every call, so code that changes objects in
// place must come through here or RecalcExtent before the next hit test.
void CDrawView::Invalidate(bool) {
  content_.Objects().InvalidateBounds();
  ++invalidations_;
}

// ---- Received records

int CDrawView::processWB(std::span<const uint8_t> record, int op) {
  return content_.ProcessWB(record, op);
}

int CDrawView::InsertTool(std::unique_ptr<XToolDraw> tool, bool save, bool send, bool scroll) {
  // The pointer is tested before it is moved away below, and only an insertion that is also sent
  // marks the canvas as modified.
  if (send && tool) canvas_->SetModified();
  return content_.InsertTool(std::move(tool), save, send, scroll);
}

int CDrawView::ClearTools() {
  const int result = content_.ClearTools();
  RedrawCanvasBuffer();
  return result;
}

void CDrawView::SendView() { content_.SendView(); }

// SetOpening(false) clears the waiting state too, so either message disappears even when no
// picture was placed.
void CDrawView::BackgroundArrived(bool placed) {
  SetOpening(false);
  if (placed) StoreBackgroundImage();
}

// ---- Rendering

void CDrawView::ApplyPageTransform(Graphics& g) const {
  // Each call is applied to a point before the ones already made, so the lines work from last to
  // first: subtract the origin, scale, subtract the scroll. The result is the exact counterpart of
  // DeviceToPage.
  const float z = GetZoomFactor();
  g.TranslateTransform(static_cast<float>(-scrollX_), static_cast<float>(-scrollY_));
  g.ScaleTransform(z, z);
  g.TranslateTransform(-origin_.X, -origin_.Y);
}

void CDrawView::RedrawCanvasBuffer() {
  // The buffer belongs to the canvas, so a view that is not current must not draw over the page
  // being shown.
  if (canvas_->CurrentView() != this) return;
  gdi::Bitmap* buffer = canvas_->GetBuffer();
  if (!buffer) return;
  Graphics g(buffer);
  g.Clear(gdi::plus::Color(0xFFFFFFFF));
  g.SetClip(RectF(0, 0, static_cast<float>(clientWidth_), static_cast<float>(clientHeight_)));
  ApplyPageTransform(g);
  if (XToolBackground* background = Background()) background->Draw(g, kModePlain);
  // Changes such as Offset do not update the occlusion regions, so they are recomputed before the
  // objects are drawn.
  Objects().CalcToolRegion();
  Objects().Draw(g, kModePlain);
}

// Draws what changes too often or too briefly for the buffer, so moving it needs only a Paint. The
// order sets what covers what: selection, touch strokes, current tool, then pointers on top.
void CDrawView::DrawTemp(Graphics& g) {
  CDrawList& selection = Selection();
  selection.Draw(g, selection.GetCount() == 1 ? kModeSelectedAlone : kModeSelected);
  for (const auto& stroke : touchTools_) stroke.object->Draw(g, kModeCreating);
  if (XTool* tool = CurrentTool(); tool && tool->GetType() != TOOL_HAND) tool->Draw(g, kModeCreating);
  for (const auto& hand : content_.Hands()) hand->Draw(g, kModePlain);
}

void CDrawView::Paint(gdi::Bitmap& target) {
  if (!active_) return;
  // The message replaces the whole page, so neither the buffer nor the overlays are drawn.
  if (waiting_ || opening_) {
    DrawWaitingText(target);
    return;
  }
  canvas_->DrawBuffer(target, 0, 0, clientWidth_, clientHeight_, 0, 0);
  Graphics g(&target);
  ApplyPageTransform(g);
  DrawTemp(g);
  if (Host()->IsShowGrid()) {
    // DrawGrid works in window pixels, so the page transform has to go first.
    g.ResetTransform();
    DrawGrid(g);
  }
}

// At 100% the lines are 50 pixels apart. At 10% that would be 5, so 10 is used; the minimum also
// keeps the remainder in DrawGrid from dividing by zero.
int CDrawView::GridSpacing() const {
  return std::max(10, Pixels(std::round(GetZoomFactor() * 50.0)));
}

void CDrawView::DrawGrid(Graphics& g) const {
  const int t = GridSpacing();
  gdi::plus::Pen pen(gdi::plus::Color(0xFF191919), 1.0f);
  pen.SetDashStyle(gdi::plus::DashStyleDot);
  const float w = static_cast<float>(clientWidth_), h = static_cast<float>(clientHeight_);
  // The start follows the scroll position so that the grid moves with the content: with t = 50 and
  // a scroll of 120 the first line is at 50 - 20 = 30. The half pixel puts the one-pixel pen on a
  // pixel centre.
  for (int x = t - scrollX_ % t; x < clientWidth_; x += t)
    g.DrawLine(pen, PointF(x + 0.5f, 0), PointF(x + 0.5f, h));
  for (int y = t - scrollY_ % t; y < clientHeight_; y += t)
    g.DrawLine(pen, PointF(0, y + 0.5f), PointF(w, y + 0.5f));
}

void CDrawView::DrawWaitingText(gdi::Bitmap& target) const {
  Graphics g(&target);
  g.Clear(gdi::plus::Color(0xFFFFFFFF));
  const gdi::plus::Font font("宋体", 16, gdi::plus::FontStyleRegular, gdi::plus::UnitPixel);
  const std::string text = std::string(waiting_ ? "请稍候" : "正在打开") + std::string(dots_, '.');
  const RectF room(0, 0, static_cast<float>(clientWidth_), static_cast<float>(clientHeight_));
  const RectF textSize = g.MeasureString(waiting_ ? "请稍候" : "正在打开", font, room);
  // Room is measured for three dots, but only the words are centred, so they stay in place as dots
  // come and go.
  const RectF dotsSize = g.MeasureString("...", font, room);
  const float left = (clientWidth_ - textSize.Width) / 2;
  const float top = (clientHeight_ - textSize.Height) / 2;
  const gdi::plus::SolidBrush brush(gdi::plus::Color(0xFF508050));
  g.DrawString(text, font, RectF(left, top, textSize.Width + dotsSize.Width, textSize.Height),
               nullptr, brush);
}

void CDrawView::SetOpening(bool on) {
  waiting_ = false;
  opening_ = on;
  dots_ = 0;
  Invalidate(true);
}

// Leaves opening_ as it is; while both are set, the waiting text is the one shown.
void CDrawView::SetWaiting(bool on) {
  waiting_ = on;
  dots_ = 0;
  Invalidate(true);
}

void CDrawView::OnDotsTimer() {
  if (!waiting_ && !opening_) return;
  // The count runs 0, 1, 2, 3 and then starts again at 0.
  dots_ = (dots_ + 1) % 4;
  Invalidate(true);
}

// ---- Extent, coordinates and zoom

float CDrawView::GetZoomFactor() const { return canvas_->GetZoom() / 100.0f; }

// When the content must scroll one way and only just fits the other way, the fitting side is
// reported smaller. In a window of 800 by 500, content of 790 by 900 gets a width of 781, because
// 800 - 18 is less than 790. The two adjustments exclude each other, since one needs h < cy and
// the other h >= cy.
void CDrawView::UpdateScrollSizes() {
  const float z = GetZoomFactor();
  const int cx = Pixels(size_.Width * z), cy = Pixels(size_.Height * z);
  const int w = clientWidth_, h = clientHeight_;
  int horizontal = cx;
  if (h < cy && !(w < cx) && w - 18 < cx && cx <= w) horizontal = w - 19;
  int vertical = cy;
  if (w < horizontal && h >= cy && h - 18 < cy) vertical = h - 19;
  scrollSizes_ = {std::max(0, horizontal), std::max(0, vertical)};
}

// Recomputes the extent from objects, background and open editor, then carries the scroll position
// over to the new origin and size. It does not redraw; callers do that afterwards.
int CDrawView::UpdatePageExtent(bool resetScroll) {
  RectF extent(0, 0, 0, 0);
  RectF objects;
  if (ObjectBounds(Objects(), objects)) extent = Union(extent, objects);
  XToolBackground* background = Background();
  if (background) {
    RectF bounds;
    background->GetBounds(bounds, true);
    extent = Union(extent, bounds);
    const int pictureWidth = background->Image().GetWidth();
    const int pictureHeight = background->Image().GetHeight();
    if (canvas_->IsFitDocument() && pictureWidth > 0 && pictureHeight > 0 && clientWidth_ > 0 &&
        clientHeight_ > 0) {
      // A picture taller than wide is fitted to the width only and may scroll vertically; others
      // must fit both ways. In a window of 500 by 400, a picture of 1000 by 1500 gets 0.5, and one
      // of 1000 by 900 gets min(0.5, 0.444).
      const float sx = static_cast<float>(clientWidth_) / pictureWidth;
      const float sy = static_cast<float>(clientHeight_) / pictureHeight;
      scale_ = pictureHeight > pictureWidth ? sx : std::min(sx, sy);
      canvas_->SetZoomQuietly(scale_ * 100.0f);
    }
  }
  // The text editor showing counts as content, grown past the objects or not.
  const ui::HWND window = canvas_->PageWindow();
  if (editor_ && editor_->IsShown() && window && ui::IsWindow(window)) {
    // The editor's rectangle goes from screen to client to page coordinates. The last step uses
    // the old origin_ and scroll position, so it must come before they are replaced below.
    ui::RECT shown{};
    ui::GetWindowRect(editor_->GetHWND(), &shown);
    ui::POINT topLeft{shown.left, shown.top}, bottomRight{shown.right, shown.bottom};
    ui::ScreenToClient(window, &topLeft);
    ui::ScreenToClient(window, &bottomRight);
    extent = Union(extent, DeviceRectToPage(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y));
  }
  if (extent.X > 0) {
    extent.Width += extent.X;
    extent.X = 0;
  }
  if (extent.Y > 0) {
    extent.Height += extent.Y;
    extent.Y = 0;
  }
  const float z = GetZoomFactor();
  float px = static_cast<float>(scrollX_), py = static_cast<float>(scrollY_);
  // When the origin moves left or up, the scroll grows by the same distance and the visible part
  // stays put: from 0 to -100 at zoom 1 adds 100 to px. When the extent only shrinks, the scroll
  // moves back with it: a width going from 1000 to 800 takes 200 off.
  if (extent.X < origin_.X || extent.Y < origin_.Y) {
    px -= (extent.X - origin_.X) * z;
    py -= (extent.Y - origin_.Y) * z;
  } else if (extent.Width < size_.Width || extent.Height < size_.Height) {
    px += (extent.X - origin_.X) * z + (extent.Width - size_.Width) * z;
    py += (extent.Y - origin_.Y) * z + (extent.Height - size_.Height) * z;
  }
  if (clientWidth_ > (extent.X + extent.Width) * z && clientHeight_ > (extent.Y + extent.Height) * z)
    px = py = 0;
  // The old values were needed for the scroll correction above, and the new ones must be in place
  // before the scroll range is computed and ScrollTo clamps to it.
  origin_ = PointF(extent.X, extent.Y);
  size_ = SizeF{extent.Width, extent.Height};
  UpdateScrollSizes();
  if (resetScroll)
    ScrollTo(0, 0);
  else
    ScrollTo(Pixels(px), Pixels(py));
  return 1;
}

// The scroll position is kept in pixels and only clamped to the new range, so the page point in
// the corner can change.
void CDrawView::SetScale(float scale) {
  if (scale == scale_) return;
  scale_ = scale;
  UpdateScrollSizes();
  ScrollTo(scrollX_, scrollY_);
  // A text being typed stays over its box at the new zoom.
  if (auto* box = dynamic_cast<XToolCustom*>(editTool_); box && editor_ && editor_->IsShown())
    PlaceTextEditor(*box);
  RedrawCanvasBuffer();
  Invalidate(true);
}

// Only the sign of delta matters; each call changes the zoom by one percentage point, or five with
// shift.
void CDrawView::ZoomByWheel(short delta, bool shift) {
  const float step = shift ? 5.0f : 1.0f;
  canvas_->SetZoom(canvas_->GetZoom() + (delta < 0 ? -step : step));
}

// On a canvas fitted to its document the wheel scrolls even with ctrl or alt, so it cannot disturb
// the fitted zoom.
void CDrawView::OnMouseWheel(short delta, bool ctrl, bool alt, bool shift) {
  if ((!ctrl && !alt) || canvas_->IsFitDocument()) {
    // With a scroll height of 2000 a line is 20 pixels, so one notch of 120 moves 60. A positive
    // delta scrolls up.
    const int line = std::max(10, scrollSizes_.cy / 100);
    ScrollTo(scrollX_, Pixels(scrollY_ - static_cast<double>(delta) * 3 * line / kWheelNotch));
    RedrawCanvasBuffer();
    Invalidate(false);
    return;
  }
  ZoomByWheel(delta, shift);
}

// With origin 10, zoom 2 and scroll 50, window pixel 150 gives (150 + 50) / 2 + 10 = 110, and
// PageToDevice turns 110 back into 150.
PointF CDrawView::DeviceToPage(int x, int y) const {
  const float z = GetZoomFactor();
  return PointF((x + scrollX_) / z + origin_.X, (y + scrollY_) / z + origin_.Y);
}

RectF CDrawView::DeviceRectToPage(int left, int top, int right, int bottom) const {
  const PointF a = DeviceToPage(left, top);
  const float z = GetZoomFactor();
  return RectF(a.X, a.Y, (right - left) / z, (bottom - top) / z);
}

void CDrawView::PageToDevice(float x, float y, int& dx, int& dy) const {
  const float z = GetZoomFactor();
  // The fraction is cut off before the scroll is subtracted, so a page point keeps the same
  // rounding at every scroll position.
  dx = Pixels((x - origin_.X) * z) - scrollX_;
  dy = Pixels((y - origin_.Y) * z) - scrollY_;
}

void CDrawView::PageRectToDevice(const RectF& rect, int& left, int& top, int& right,
                                 int& bottom) const {
  PageToDevice(rect.X, rect.Y, left, top);
  PageToDevice(rect.X + rect.Width, rect.Y + rect.Height, right, bottom);
}

// Empties the page and gives it the default size. The scroll position and the canvas buffer are
// not touched here.
void CDrawView::ResetPage() {
  content_.TakeBackground();
  origin_ = PointF();
  size_ = SizeF{kNewPageWidth, kNewPageHeight};
  Objects().DeleteContents();
  Selection().DeleteContents();
  content_.ClearHands();
}

// ---- Persistence and export

void CDrawView::Serialize(CArchive& ar) {
  // Loading below must read the fields in exactly this order and with these widths.
  if (ar.IsStoring()) {
    ar << origin_.X << origin_.Y << size_.Width << size_.Height;
    XToolBackground* background = Background();
    ar << static_cast<int32_t>(background ? 1 : 0);
    if (background) background->Serialize(ar);
    ar << static_cast<uint8_t>(docBackground_ ? 1 : 0);
    ar << static_cast<int32_t>(canvas_->IsFitDocument() ? 1 : 0);
    Objects().Serialize(ar, this);
    ar << static_cast<int32_t>(content_.Hands().size());
    for (const auto& hand : content_.Hands()) hand->Serialize(ar);
    return;
  }
  // The id is not stored, so a loaded page gets a new one, and its background file path changes
  // with it.
  guid_ = os::NewGuid();
  float x = 0, y = 0, width = 0, height = 0;
  int32_t hasBackground = 0;
  ar >> x >> y >> width >> height >> hasBackground;
  // Checked before anything is assigned, so bad numbers never reach origin_ or size_. A size of
  // zero is accepted.
  if (!AllDrawable({x, y, width, height}) || width < 0 || height < 0)
    throw CArchiveException(CArchiveException::badSchema, "page extent not valid");
  origin_ = PointF(x, y);
  size_ = SizeF{width, height};
  if (hasBackground != 0) {
    auto background = std::make_unique<XToolBackground>();
    background->Serialize(ar);
    content_.SetBackground(std::move(background));
  }
  uint8_t documentBackground = 0;
  int32_t autoScale = 0;
  // The fit flag is read only to keep the stream in step; it is not applied.
  ar >> documentBackground >> autoScale;
  docBackground_ = documentBackground != 0;
  Objects().Serialize(ar, this);
  int32_t pointers = 0;
  ar >> pointers;
  // The count is bounded before the loop, so a damaged value cannot create objects without end.
  if (pointers < 0 || pointers > kMaxStoredPointers)
    throw CArchiveException(CArchiveException::badSchema, "pointer count not valid");
  for (int32_t i = 0; i < pointers; ++i) {
    auto hand = std::make_unique<XToolPoint>(Guid{}, PointerPicture(), std::string());
    hand->Serialize(ar);
    content_.AddHand(std::move(hand));
  }
}

// The first area found replaces the empty rectangle instead of being joined with it, so the page
// origin is not pulled into the bounds. An empty page gives a zero rectangle.
void CDrawView::GetContentBounds(RectF& out) const {
  RectF bounds;
  bool any = ObjectBounds(content_.Objects(), bounds);
  if (XToolBackground* background = Background()) {
    RectF picture;
    background->GetBounds(picture, true);
    bounds = any ? Union(bounds, picture) : picture;
    any = true;
  }
  out = any ? bounds : RectF(0, 0, 0, 0);
}

// With scale, the content grows by the ratio of resolutions; without it, the print area shrinks by
// that ratio instead. At 600 against 96 dpi the ratio is 6.25, so content 800 wide becomes 5000.
// On an area 4000 wide it is cut to 4000 and the height is multiplied by 0.8.
void CDrawView::CalcPrintLayout(const PrintResolution& printer, bool scale, RectF& src,
                                RectF& dst) const {
  GetContentBounds(src);
  const float rx = printer.screenDpiX > 0 ? printer.printerDpiX / printer.screenDpiX : 1;
  const float ry = printer.screenDpiY > 0 ? printer.printerDpiY / printer.screenDpiY : 1;
  float areaW = static_cast<float>(printer.areaWidth), areaH = static_cast<float>(printer.areaHeight);
  dst = src;
  if (scale) {
    dst = RectF(src.X * rx, src.Y * ry, src.Width * rx, src.Height * ry);
  } else if (rx > 0 && ry > 0) {
    areaW /= rx;
    areaH /= ry;
  }
  if (dst.X + dst.Width > areaW) dst.X = dst.Y = 0;
  if (dst.Width > areaW && dst.Width > 0) {
    dst.Height *= areaW / dst.Width;
    dst.Width = areaW;
  }
  // Tested after the width step, which may already have reduced the height. Both steps change the
  // two sides by one factor, so proportions hold.
  if (dst.Y + dst.Height > areaH) dst.X = dst.Y = 0;
  if (dst.Height > areaH && dst.Height > 0) {
    dst.Width *= areaH / dst.Height;
    dst.Height = areaH;
  }
}

std::unique_ptr<gdi::Bitmap> CDrawView::PrintImage() const {
  RectF content;
  GetContentBounds(content);
  const float right = std::ceil(content.X + content.Width - origin_.X);
  const float bottom = std::ceil(content.Y + content.Height - origin_.Y);
  // The negated form also rejects NaN, and the side limits are tested before the casts to integer.
  if (!(right >= 1 && bottom >= 1) || right > kMaxExportSide || bottom > kMaxExportSide ||
      static_cast<int64_t>(right) * static_cast<int64_t>(bottom) > kMaxExportPixels)
    return nullptr;
  gdi::Bitmap whole(static_cast<int>(right), static_cast<int>(bottom));
  {
    Graphics g(&whole);
    g.Clear(gdi::plus::Color(0xFFFFFFFF));
    g.TranslateTransform(-origin_.X, -origin_.Y);
    if (XToolBackground* background = Background()) background->Draw(g, kModePlain);
    const_cast<CDrawList&>(content_.Objects()).Draw(g, kModePlain);
  }
  // The page was drawn from its origin, so the empty margin left of and above the content is cut
  // away here.
  const int left = Pixels(content.X - origin_.X), top = Pixels(content.Y - origin_.Y);
  const int width = std::max(1, whole.Width() - left), height = std::max(1, whole.Height() - top);
  auto cut = std::make_unique<gdi::Bitmap>(width, height);
  // Rows are copied singly because the two bitmaps can differ in stride; a pixel takes four bytes.
  // The bounds also cover the case where the minimum size of 1 reaches past the source.
  for (int row = 0; row < height && top + row < whole.Height(); ++row)
    std::memcpy(cut->Data() + static_cast<size_t>(row) * cut->Stride(),
                whole.Data() + static_cast<size_t>(top + row) * whole.Stride() + left * 4,
                static_cast<size_t>(std::min(width, whole.Width() - left)) * 4);
  cut->MarkDirty();
  return cut;
}

// Returns 1 only when the file was saved; an unknown extension, an empty page, an oversized image
// or a failed save gives 0.
int CDrawView::ExportImage(const std::filesystem::path& path) {
  const std::string ext = UpperExtension(path);
  const char* mime = nullptr;
  if (ext == ".BMP") mime = "image/bmp";
  if (ext == ".GIF") mime = "image/gif";
  if (ext == ".JPG" || ext == ".JPEG") mime = "image/jpeg";
  if (ext == ".PNG") mime = "image/png";
  if (!mime) return 0;
  // Starting from a zero rectangle keeps the page's zero point in the image, so blank space before
  // the first object is exported, unlike in PrintImage.
  RectF content(0, 0, 0, 0);
  RectF objects;
  if (ObjectBounds(Objects(), objects)) content = Union(content, objects);
  if (XToolBackground* background = Background()) {
    RectF picture;
    background->GetBounds(picture, true);
    content = Union(content, picture);
  }
  const float right = std::ceil(content.X + content.Width);
  const float bottom = std::ceil(content.Y + content.Height);
  if (!(right >= 1 && bottom >= 1) || right > kMaxExportSide || bottom > kMaxExportSide ||
      static_cast<int64_t>(right) * static_cast<int64_t>(bottom) > kMaxExportPixels)
    return 0;
  gdi::plus::Bitmap bitmap(static_cast<int>(right), static_cast<int>(bottom));
  {
    Graphics g(&bitmap);
    // PNG starts fully transparent, while the other formats start from opaque white.
    g.Clear(gdi::plus::Color(ext == ".PNG" ? 0x00000000 : 0xFFFFFFFF));
    if (XToolBackground* background = Background()) background->Draw(g, kModePlain);
    Objects().Draw(g, kModePlain);
  }
  return bitmap.Save(path, mime) == gdi::plus::Ok ? 1 : 0;
}

// ---- Page-image folder

std::filesystem::path CDrawView::BackgroundPath() const {
  const std::filesystem::path data = Host()->GetDataPath();
  // An empty path means there is no place for the picture, and the callers test for it.
  if (data.empty() || guid_ == Guid{}) return {};
  return data / "document" / (os::GuidToString(guid_) + ".png");
}

bool CDrawView::HasBackgroundImage() const { return Background() || HasStoredPicture(); }

bool CDrawView::HasStoredPicture() const {
  const std::filesystem::path path = BackgroundPath();
  // The error_code overload reports a failed lookup as false instead of throwing.
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

void CDrawView::LoadBackgroundImage() {
  if (Background()) return;
  const std::filesystem::path path = BackgroundPath();
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) return;
  auto background = std::make_unique<XToolBackground>(path.string());
  if (background->IsEmpty()) return;
  // The picture is neither saved nor sent on insertion, and marking it as stored keeps
  // StoreBackgroundImage from writing it again.
  InsertTool(std::move(background), false, false, true);
  content_.SetBackgroundStored(true);
  docBackground_ = true;
}

void CDrawView::StoreBackgroundImage() {
  XToolBackground* background = Background();
  if (!background || content_.IsBackgroundStored()) return;
  const std::filesystem::path path = BackgroundPath();
  if (path.empty() || !background->Image().GetImage()) return;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // An existing file is left as it is. The stored flag stays unset in that case, which is why
  // UnloadBackground also asks HasStoredPicture.
  if (std::filesystem::exists(path, ec)) return;
  if (background->Image().GetImage()->Save(path, "image/png", 100) == gdi::plus::Ok)
    content_.SetBackgroundStored(true);
}

void CDrawView::UnloadBackground() {
  StoreBackgroundImage();
  // The picture is released only when there is a file to load it from again; if storing failed, it
  // stays in memory.
  if (content_.IsBackgroundStored() || HasStoredPicture()) content_.TakeBackground();
}

void CDrawView::ShareBackground() {
  XToolBackground* background = Background();
  if (IsOffline() || !background || !canvas_->IsOwner() || content_.IsBackgroundShared()) return;
  // Set before sending, so the background goes out once even if this is reached again during the
  // send.
  content_.SetBackgroundShared(true);
  background->SendData(this);
}

// ---- DrawPage

bool CDrawView::IsOffline() const { return Host()->IsNoSend(); }
Guid CDrawView::CanvasGuid() const { return canvas_->GetGuid(); }

void CDrawView::SendWBData(const void* record, int size, int op) {
  Host()->SendWBData(record, size, op);
}

void CDrawView::RecordRefused(int op, size_t size) { Host()->RecordRefused(op, size); }
XTool* CDrawView::CurrentTool() const { return Host()->CurrentTool(); }
TOOL_TYPE CDrawView::CurrentToolType() const { return Host()->CurrentToolType(); }

void CDrawView::AddObject(std::unique_ptr<XToolDraw> object) {
  InsertTool(std::move(object), true, true, true);
}

void CDrawView::RecalcExtent() {
  // The boxes are dropped even when the page is not showing; OnEnter brings the extent and buffer
  // up to date later.
  content_.Objects().InvalidateBounds();
  if (!ReceivedChangesShow()) return;
  UpdatePageExtent(false);
  RedrawCanvasBuffer();
}

Guid CDrawView::LocalUserId() const { return Host()->GetUserID(); }
std::string CDrawView::UserNameById(const Guid& id) const { return Host()->GetUserNameByID(id); }
const gdi::plus::Image* CDrawView::PointerPicture() const { return Host()->PointerPicture(); }
int CDrawView::CanvasPageCount() const { return static_cast<int>(canvas_->GetViewCount()); }

void CDrawView::ScrollIntoView(const RectF& bounds) {
  if (!ReceivedChangesShow()) return;
  const float z = GetZoomFactor();
  const int left = Pixels((bounds.X - origin_.X) * z);
  const int top = Pixels((bounds.Y - origin_.Y) * z);
  const int right = Pixels((bounds.X + bounds.Width - origin_.X) * z);
  const int bottom = Pixels((bounds.Y + bounds.Height - origin_.Y) * z);
  int x = scrollX_, y = scrollY_;
  // Moves only as far as needed: with a window 800 wide at scroll 0, a right edge at 900 gives x =
  // 100. Bounds that start before the left edge are aligned to it.
  if (left < x) x = left;
  else if (right > x + clientWidth_) x += right - (x + clientWidth_);
  if (top < y) y = top;
  else if (bottom > y + clientHeight_) y += bottom - (y + clientHeight_);
  if (x == scrollX_ && y == scrollY_) return;
  ScrollTo(x, y);
  RedrawCanvasBuffer();
}

void CDrawView::ScrollToPoint(PointF point) {
  if (!ReceivedChangesShow()) return;
  const float z = GetZoomFactor();
  const int px = Pixels((point.X - origin_.X) * z);
  const int py = Pixels((point.Y - origin_.Y) * z);
  int x = scrollX_, y = scrollY_;
  // Past the right or bottom edge, the point lands 100 pixels inside: at 900 in a window of 800, x
  // becomes 200 and the point shows at 700. Past the left or top edge, it lands on the edge
  // itself.
  if (px < x) x = px;
  else if (px > x + clientWidth_) x = px + 100 - clientWidth_;
  if (py < y) y = py;
  else if (py > y + clientHeight_) y = py + 100 - clientHeight_;
  if (x == scrollX_ && y == scrollY_) return;
  ScrollTo(x, y);
  RedrawCanvasBuffer();
}

bool CDrawView::DrawText(Graphics&, const RectF&, const std::string&, const gdi::plus::Font&,
                         const gdi::plus::Brush&, float, float) {
  // Text objects draw their text with their own path, the same on screen,
  // in print and in export.
  return false;
}
