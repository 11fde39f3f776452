/*
 * Joins one drawing canvas to the pane and passes calls both ways. From the pane come requests by
 * page index, which are turned into calls on the matching view. From the drawing canvas come
 * questions about the user, permissions, tools, styles and dialogs, which are handed to the pane.
 * The object owns the drawing canvas but only borrows the pane, so the pane must outlive it.
 */
#include "whiteboard/pane/PaneCanvas.h"

#include <algorithm>

#include "whiteboard/pane/StyleSelector.h"
#include "whiteboard/pane/WhiteBoardPane.h"

namespace whiteboard::pane {

// The drawing canvas receives this object as its host while construction is still under way, and
// keeps it for later calls.
PaneCanvas::PaneCanvas(CWhiteBoardPane* pane, const std::string& owner, const Guid& id,
                       bool slides)
    : pane_(pane),
      owner_(owner),
      slides_(slides),
      canvas_(std::make_unique<CDrawCanvas>(static_cast<CanvasHost*>(this), id, owner.c_str(), slides)) {}

// Done in the body, while the other members still exist and host calls still arrive at this class.
PaneCanvas::~PaneCanvas() {
  // The pages reach the host while they go.
  canvas_.reset();
}

// Negative indices are stopped before the cast, where -1 would become a huge size_t. Most callers
// treat the null result as "no such page" and do nothing.
CDrawView* PaneCanvas::Page(int index) const {
  return index < 0 ? nullptr : canvas_->GetView(static_cast<size_t>(index));
}

PageContent& PaneCanvas::Content(int index) {
  CDrawView* view = Page(index);
  // A reference cannot express a missing page, so this accessor throws where its neighbours return
  // an empty value.
  if (!view) throw std::out_of_range("no such page");
  return view->Content();
}

Guid PaneCanvas::PageGuid(int index) const {
  const CDrawView* view = Page(index);
  return view ? view->GetGuid() : Guid{};
}

// The number counts from 1 and pages may arrive out of order. If page 4 comes while there is one
// page, 2 and 3 are first added without a picture, then 4 is placed and marked as no longer
// waiting. A false result can leave some of those fillers behind.
bool PaneCanvas::AddImagePage(int number, std::unique_ptr<XToolBackground> background) {
  if (number < 1) return false;
  // The pages before it come as document pages still waiting for their
  // pictures.
  while (PageCount() < number - 1) {
    if (!canvas_->AddImagePage(nullptr, PageCount() + 1)) return false;
  }
  CDrawView* view = canvas_->AddImagePage(std::move(background), number);
  if (!view) return false;
  view->SetWaiting(false);
  return true;
}

void PaneCanvas::SetPageWaiting(int index, bool waiting) {
  if (CDrawView* view = Page(index)) view->SetWaiting(waiting);
}

bool PaneCanvas::IsPageWaiting(int index) const {
  const CDrawView* view = Page(index);
  return view && view->IsWaiting();
}

// Only asks whether the operation may end; it does not finish it. A hold refuses outright, and a
// canvas with no current view has nothing to object.
bool PaneCanvas::EndOperation() {
  if (held_) return false;
  CDrawView* view = canvas_->CurrentView();
  return !view || view->CanChangeTool();
}

void PaneCanvas::AcceptTool(int accept) {
  // Remembered even when there is no current view to receive it.
  lastAccept_ = accept;
  if (CDrawView* view = canvas_->CurrentView()) view->AcceptTool(accept != 0);
}

bool PaneCanvas::HasSelection() const {
  const CDrawView* view = canvas_->CurrentView();
  // The view's Selection() is not callable on a const view, hence the cast; only emptiness is
  // read.
  return view && !const_cast<CDrawView*>(view)->Selection().IsEmpty();
}

// Copies the selector's values into the drawing layer's own style type. All of them are filled in,
// and the kind says which one applies.
int PaneCanvas::ApplyGraphicsStyle(const CGraphicsStyleSelector& selector, const Guid& pageId,
                                   bool preview, bool cancelled) {
  GraphicsStyle style;
  style.kind = static_cast<GraphicsStyle::Kind>(selector.GetKind());
  style.color = selector.Color();
  style.dashStyle = selector.Pen().dashStyle;
  style.width = selector.Pen().width;
  style.font = gdi::plus::Font(selector.Font().family, selector.Font().size, selector.Font().style);
  style.shapeType = selector.ShapeType();
  // Without a page id the target fields keep their defaults, and the canvas settles what the style
  // applies to.
  if (pageId != Guid{}) {
    style.canvas = CanvasGuid();
    style.page = pageId;
  }
  const int applied = canvas_->ApplyGraphicsStyle(style, preview, cancelled);
  // Previews and cancellations must not mark the document as modified, or closing it would ask to
  // save changes that were never made.
  if (applied && !preview && !cancelled) canvas_->SetModified();
  return applied;
}

bool PaneCanvas::PageHasContent(int index) const {
  const CDrawView* view = Page(index);
  return view && view->HasContent();
}

bool PaneCanvas::SaveBoard(const std::filesystem::path& path) {
  return canvas_->SaveFile(path) != 0;
}

// Success leaves the first page selected if the file has any, so the canvas does not come up
// without a current view.
bool PaneCanvas::LoadBoard(const std::filesystem::path& path) {
  if (canvas_->OpenFile(path) == 0) return false;
  if (PageCount() > 0) canvas_->SelectView(0);
  return true;
}

// Pages without content are refused here, so callers can loop over every page without checking
// first.
bool PaneCanvas::ExportPage(int index, const std::filesystem::path& file) {
  CDrawView* view = Page(index);
  return view && view->HasContent() && view->ExportImage(file) == 1;
}

std::optional<RectF> PaneCanvas::ContentBounds(int index) {
  CDrawView* view = Page(index);
  if (!view || !view->HasContent()) return std::nullopt;
  RectF bounds;
  view->GetContentBounds(bounds);
  return bounds;
}

void PaneCanvas::DrawPageTo(int index, cairo_t* cr, double width, double height) {
  CDrawView* view = Page(index);
  if (!view || width <= 0 || height <= 0) return;
  std::unique_ptr<gdi::Bitmap> picture = view->PrintImage();
  if (!picture || picture->IsNull()) return;
  // The smaller ratio keeps the whole picture on the sheet undistorted. A 1600 by 900 picture on
  // 800 by 600 gives 0.5 and 0.667, so 0.5 is used and it covers 800 by 450 from the top left
  // corner.
  const double scale = std::min(width / picture->Width(), height / picture->Height());
  // Save and restore keep the scale from leaking into whatever the caller draws next.
  cairo_save(cr);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, picture->Surface(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

void PaneCanvas::LoadPagePicture(int index) {
  if (CDrawView* view = Page(index)) view->LoadBackgroundImage();
}

void PaneCanvas::ReleasePagePicture(int index) {
  CDrawView* view = Page(index);
  // The current view keeps its background because it is on display. Callers may therefore release
  // each page after use without checking which one is shown.
  if (view && view != canvas_->CurrentView()) view->UnloadBackground();
}

// The page pointer is only compared, never followed, because that page may have been closed
// meanwhile. False lets the pane try its next canvas.
bool PaneCanvas::PlaceCapture(const std::shared_ptr<gdi::Bitmap>& bitmap, const void* page) {
  for (int i = 0; i < PageCount(); ++i) {
    CDrawView* view = Page(i);
    if (view != page) continue;
    view->OnCaptureFinished(bitmap, view);
    view->OnSnapTimer();
    return true;
  }
  return false;
}

// showReceived_ goes along with each record, so changing the setting affects later records only.
int PaneCanvas::ReceiveRecord(std::span<const uint8_t> body, int op) {
  return canvas_->processWB(body, op, showReceived_);
}

// ---- CanvasHost

Guid PaneCanvas::GetUserID() const { return pane_->GetUserID(); }
std::string PaneCanvas::GetUserNameA() const { return pane_->GetUserNameA(); }
std::string PaneCanvas::GetUserNameByID(const Guid& id) const {
  return pane_->GetUserNameByID(id);
}
std::string PaneCanvas::GetString(unsigned id) const { return pane_->GetString(id); }
// Offline is the one condition that stops the canvas from sending.
bool PaneCanvas::IsNoSend() const { return pane_->IsOffline(); }
void PaneCanvas::SendWBData(const void* record, int size, int op) {
  pane_->SendWBData(record, size, op);
}
bool PaneCanvas::CanOperate(const Guid& canvas, unsigned op) {
  return pane_->CanOperate(canvas, op);
}
bool PaneCanvas::IsHost() const { return pane_->IsHost(); }
bool PaneCanvas::IsDocPageLimited() const { return pane_->IsDocPageLimited(); }
int PaneCanvas::GetMaxPagesNum() const { return pane_->GetMaxPagesNum(); }
void PaneCanvas::ShowReachMaxPageMessageBox(int max, int limit) {
  pane_->ShowReachMaxPageMessageBox(max, limit);
}
bool PaneCanvas::CanSendSelectViewData(bool isOwner) {
  return pane_->CanSendSelectViewData(isOwner);
}
void PaneCanvas::ConvertDocPage(int first, int count) { pane_->ConvertDocPage(first, count); }
std::filesystem::path PaneCanvas::GetDataPath() const { return pane_->GetDataPath(); }
void PaneCanvas::MessageBox(const std::string& text) { pane_->MessageBox(text, Buttons::kOk); }
bool PaneCanvas::AskYesNo(const std::string& text) {
  return pane_->MessageBox(text, Buttons::kYesNo) == Answer::kYes;
}
bool PaneCanvas::IsShowGrid() const { return pane_->IsShowGrid(); }
XTool* PaneCanvas::CurrentTool() const { return pane_->CurrentToolObject(); }
TOOL_TYPE PaneCanvas::CurrentToolType() const { return pane_->GetToolType(); }
void PaneCanvas::SetCurrentTool(std::unique_ptr<XTool> tool) {
  pane_->SetToolObject(std::move(tool));
}
std::unique_ptr<XTool> PaneCanvas::ReleaseCurrentTool() { return pane_->ReleaseToolObject(); }

// Built anew from the pane's styles on each call, so a changed style reaches whatever is drawn
// next without the canvas being told.
DrawingStyle PaneCanvas::GetDrawingStyle() const {
  const PaneStyles& styles = pane_->Styles();
  DrawingStyle style;
  style.pen.SetColor(gdi::plus::Color(styles.pen.color));
  style.pen.SetWidth(styles.pen.width);
  style.pen.SetDashStyle(static_cast<gdi::plus::DashStyle>(styles.pen.dashStyle));
  style.fill = styles.fill;
  style.text = styles.text;
  style.font = gdi::plus::Font(styles.font.family, styles.font.size, styles.font.style);
  style.shapeType = styles.shapeType;
  return style;
}

bool PaneCanvas::CanDraw() { return pane_->CanDraw(); }

bool PaneCanvas::ShowStylePanelAt(int screenX, int screenY) {
  return pane_->ShowSelectorByPosition(gdi::POINT{screenX, screenY}) != 0;
}

std::optional<std::string> PaneCanvas::EditTextInBox(const std::string& text) {
  return pane_->AskText(text);
}

std::string PaneCanvas::ChoosePictureFile(const std::string& filter) {
  // The dialog belongs to the page's window; if that is null, the pane puts its own window in its
  // place.
  return pane_->ChoosePictureFile(filter, canvas_->PageWindow());
}

// The two position arguments are ignored; the pane's menu call takes none. The enabled flag is
// inverted on the way, since the pane's entries carry a disabled flag.
unsigned PaneCanvas::TrackPageMenu(const std::vector<PageMenuItem>& items, int, int) {
  std::vector<MenuItem> menu;
  for (const PageMenuItem& item : items) {
    MenuItem entry;
    entry.text = item.text;
    entry.command = static_cast<int>(item.command);
    entry.disabled = !item.enabled;
    menu.push_back(std::move(entry));
  }
  // A negative result is raised to 0 first, because as unsigned it would look like a very large
  // command number.
  return static_cast<unsigned>(std::max(0, pane_->TrackPopupMenu(menu)));
}
uint32_t PaneCanvas::TickCount() const { return pane_->TickCount(); }
void PaneCanvas::OnFullScreen(int mode) { pane_->OnFullScreen(mode); }
bool PaneCanvas::IsFullScreen() const { return pane_->GetIsFullScreen() != 0; }
bool PaneCanvas::BeginGrabmoor() { return pane_->BeginGrabmoor(); }
void PaneCanvas::EndGrabmoor() { pane_->EndGrabmoor(); }
// The pointer given here returns as the page argument of PlaceCapture, so it must be the address
// of a page view for the picture to find its place.
bool PaneCanvas::StartCapture(void* user) { return pane_->StartCapture(user); }

}  // namespace whiteboard::pane
