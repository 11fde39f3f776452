/*
 * Keeps the pages of one whiteboard canvas and creates, selects, styles, saves, loads, renders and
 * exports them. Each Page owns its content and reaches the pane through the canvas for tools, user
 * id and sending. Local additions go through NewPage, which announces them when online, while
 * records from the session enter through ReceiveRecord and address pages by id. current_ is -1
 * while there are no pages and otherwise a valid index, which the methods working on the current
 * page rely on. Export and DrawPageTo both go through RenderPage.
 */
#include "whiteboard/pane/PageCanvas.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "gdi/Codec.h"
#include "mfc/Archive.h"
#include "os/Guid.h"
#include "whiteboard/FrameObjects.h"
#include "whiteboard/PictureObjects.h"
#include "whiteboard/pane/WhiteBoardPane.h"

namespace whiteboard::pane {

namespace {

namespace wbr = network::session::wb;

// Board files of this canvas start with these four bytes.
constexpr char kBoardMagic[4] = {'Q', 'V', 'B', 'D'};
// Checked before any page is built, so a damaged count cannot start a huge load.
constexpr uint32_t kMaxBoardPages = 300;

bool ReadFile(const std::filesystem::path& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// A failed open needs no test of its own: the stream is then in a failed state, write does nothing
// and the result is false.
bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

// Gives the drawing code its view of a page: identity and content come from the page itself,
// everything else from the canvas and its pane. The canvas must therefore outlive its pages.
class PageCanvas::Page : public DrawPage {
 public:
  // content_ receives this page's address, so it is declared last, after canvas_ and id_ are set.
  // The canvas holds pages by unique_ptr, which keeps that address fixed when the list grows.
  Page(PageCanvas* canvas, const Guid& id) : canvas_(canvas), id_(id), content_(this) {}

  bool IsOffline() const override { return canvas_->pane_->IsOffline(); }
  Guid PageGuid() const override { return id_; }
  Guid CanvasGuid() const override { return canvas_->id_; }
  void SendWBData(const void* record, int size, int op) override {
    // Offline, records are dropped here, so drawing code can send without asking first.
    if (!IsOffline()) canvas_->pane_->SendWBData(record, size, op);
  }
  XTool* CurrentTool() const override { return canvas_->pane_->CurrentToolObject(); }
  TOOL_TYPE CurrentToolType() const override { return canvas_->pane_->GetToolType(); }
  CDrawList& Objects() override { return content_.Objects(); }
  CDrawList& Selection() override { return content_.Selection(); }
  Guid LocalUserId() const override { return canvas_->pane_->GetUserID(); }
  int CanvasPageCount() const override { return canvas_->PageCount(); }

  PageContent& Content() { return content_; }
  bool waiting = false;

  // Joins the bounds of the objects with those of the background picture. An empty page gives
  // nullopt rather than an empty rectangle, which lets callers skip it.
  std::optional<RectF> Bounds() {
    RectF bounds;
    bool any = content_.Objects().GetBound(bounds);
    if (XToolBackground* background = content_.Background()) {
      RectF picture;
      background->GetBounds(picture, true);
      if (any) {
        RectF joined;
        UnionRectF(bounds, picture, joined);
        bounds = joined;
      } else {
        bounds = picture;
        any = true;
      }
    }
    if (!any) return std::nullopt;
    return bounds;
  }

  void Draw(Graphics& g) {
    // The background goes first so that the objects lie on top of it.
    if (XToolBackground* background = content_.Background()) background->Draw(g, kModePlain);
    content_.Objects().Draw(g, kModePlain);
  }

 private:
  PageCanvas* canvas_;
  Guid id_;
  PageContent content_;
};

PageCanvas::PageCanvas(CWhiteBoardPane* pane, std::string owner, const Guid& id, bool slides)
    : pane_(pane), owner_(std::move(owner)), id_(id), slides_(slides) {}

PageCanvas::~PageCanvas() = default;

bool PageCanvas::Activate() {
  active_ = true;
  return true;
}

bool PageCanvas::Deactivate() {
  active_ = false;
  return true;
}

Guid PageCanvas::PageGuid(int index) const {
  // The null id returned for a bad index means "the current page" to ApplyGraphicsStyle.
  if (index < 0 || index >= PageCount()) return Guid{};
  return pages_[static_cast<size_t>(index)]->PageGuid();
}

bool PageCanvas::SelectPage(int index) {
  if (index < 0 || index >= PageCount()) return false;
  current_ = index;
  return true;
}

PageContent& PageCanvas::Content(int index) {
  // Unlike the other index methods this one throws std::out_of_range for a bad index; a negative
  // one becomes a huge size_t and throws as well.
  return pages_.at(static_cast<size_t>(index))->Content();
}

PageCanvas::Page* PageCanvas::PageById(const Guid& id) const {
  for (const auto& page : pages_) {
    if (page->PageGuid() == id) return page.get();
  }
  return nullptr;
}

// Adds a page at the end and makes it current. The limit is the smaller of the pane's and the
// document's, and at the limit nothing changes and false comes back.
bool PageCanvas::NewPage() {
  const int cap = std::min(pane_->GetMaxPagesNum(), kDocumentPageLimit);
  if (PageCount() >= cap) return false;
  pages_.push_back(std::make_unique<Page>(this, os::NewGuid()));
  current_ = PageCount() - 1;
  modified_ = true;
  if (!pane_->IsOffline()) {
    // Zero-filled so that header fields not set below go out as zero; the two extra bytes follow
    // the header.
    uint8_t record[wbr::kHeaderOnlySize + 2] = {};
    record[wbr::kVersion] = 2;
    StoreGuid(record, wbr::kPacketGuid, os::NewGuid());
    record[wbr::kOperation] = network::session::DRAW_ADDVIEW;
    StoreGuid(record, wbr::kViewGuid, pages_.back()->PageGuid());
    StoreGuid(record, wbr::kCanvasGuid, id_);
    record[wbr::kHeaderOnlySize] = 0;      // no document picture yet
    record[wbr::kHeaderOnlySize + 1] = 0;  // not scaled to fit
    pane_->SendWBData(record, sizeof record, network::session::DRAW_ADDVIEW);
  }
  return true;
}

// The number counts from 1, and missing pages before it are created: number 4 on a canvas of two
// pages adds two. If the page limit stops this, false is returned but pages already added stay. A
// null background just makes sure the page exists.
bool PageCanvas::AddImagePage(int number, std::unique_ptr<XToolBackground> background) {
  if (number < 1) return false;
  while (PageCount() < number) {
    // NewPage selects what it adds, so the page on show is put back, or the first page if there
    // was none.
    const int shown = current_;
    if (!NewPage()) return false;
    current_ = shown < 0 ? 0 : shown;
  }
  Page& page = *pages_[static_cast<size_t>(number - 1)];
  if (background) {
    page.waiting = false;
    page.Content().InsertTool(std::move(background), false, false, false);
  }
  return true;
}

void PageCanvas::SetPageWaiting(int index, bool waiting) {
  if (index >= 0 && index < PageCount()) pages_[static_cast<size_t>(index)]->waiting = waiting;
}

bool PageCanvas::IsPageWaiting(int index) const {
  return index >= 0 && index < PageCount() && pages_[static_cast<size_t>(index)]->waiting;
}

int PageCanvas::ClearCurrentPage() {
  if (current_ < 0) return 0;
  modified_ = true;
  return pages_[static_cast<size_t>(current_)]->Content().ClearTools();
}

bool PageCanvas::HasSelection() const {
  return current_ >= 0 && !pages_[static_cast<size_t>(current_)]->Selection().IsEmpty();
}

int PageCanvas::ApplyGraphicsStyle(const CGraphicsStyleSelector& selector, const Guid& pageId,
                                   bool preview, bool cancelled) {
  // A null id means the current page. The result is 0 only when no page is found; a cancelled
  // change returns 1 and alters nothing.
  Page* page = pageId == Guid{}
                   ? (current_ >= 0 ? pages_[static_cast<size_t>(current_)].get() : nullptr)
                   : PageById(pageId);
  if (!page) return 0;
  // The value goes onto the selection's ghosts while the panel is open and
  // onto the objects themselves when it closes (not when cancelled).
  std::vector<XToolDraw*> targets;
  CDrawList& selection = page->Selection();
  for (size_t i = 0; i < selection.GetCount(); ++i) {
    targets.push_back(selection.GetAt(i));
    if (!preview && !cancelled) {
      // Selected items are matched to the page's objects by id, so on the final call both the item
      // and its object take the value.
      if (XToolDraw* object = page->Objects().FindTool(selection.GetAt(i)->GetId())) {
        targets.push_back(object);
      }
    }
  }
  if (cancelled) return 1;
  for (XToolDraw* tool : targets) {
    switch (selector.GetKind()) {
      case kFillColor:
        tool->SetFillColor(selector.Color());
        break;
      case kLineColor:
        tool->SetLineColor(selector.Color());
        break;
      case kTextColor:
        tool->SetTextColor(selector.Color());
        break;
      case kLineStyle:
        tool->SetLineStyle(selector.Pen().dashStyle, selector.Pen().width);
        break;
      case kBalloonShape:
        // Tools that report a negative shape type are left as they are.
        if (tool->GetShapeType() >= 0) tool->SetShapeType(selector.ShapeType(), false);
        break;
      case kFontStyle:
        if (auto* text = dynamic_cast<XToolCustom*>(tool); text && tool->HasTextFont()) {
          text->SetFont(
              gdi::plus::Font(selector.Font().family, selector.Font().size, selector.Font().style));
        }
        break;
      default:
        break;
    }
  }
  // A preview leaves the canvas unmodified, since it touches only the selection.
  if (!preview && !targets.empty()) modified_ = true;
  return 1;
}

bool PageCanvas::PageHasContent(int index) const {
  if (index < 0 || index >= PageCount()) return false;
  Page& page = *pages_[static_cast<size_t>(index)];
  return !page.Objects().IsEmpty() || page.Content().Background() != nullptr;
}

bool PageCanvas::HasContent() const {
  for (int i = 0; i < PageCount(); ++i) {
    if (PageHasContent(i)) return true;
  }
  return false;
}

// Writes the four marker bytes, a 32-bit page count, then each page's id and objects, the order
// LoadBoard reads. The path and the unmodified state are taken over only once the file is written.
bool PageCanvas::SaveBoard(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  CArchive ar(&bytes);
  ar.Write(kBoardMagic, sizeof kBoardMagic);
  ar << static_cast<uint32_t>(pages_.size());
  for (auto& page : pages_) {
    StoreGuid(ar, page->PageGuid());
    page->Objects().Serialize(ar, nullptr);
  }
  if (!WriteFile(path, bytes)) return false;
  boardPath_ = path;
  modified_ = false;
  return true;
}

bool PageCanvas::LoadBoard(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, bytes)) return false;
  // Pages are built aside, so a failure part way leaves the canvas with its old ones.
  std::vector<std::unique_ptr<Page>> loaded;
  try {
    CArchive ar(std::span<const uint8_t>(bytes.data(), bytes.size()));
    char magic[4] = {};
    ar.Read(magic, sizeof magic);
    if (!std::equal(magic, magic + 4, kBoardMagic)) return false;
    uint32_t count = 0;
    ar >> count;
    if (count > kMaxBoardPages) return false;
    for (uint32_t i = 0; i < count; ++i) {
      // A page read from a file gets a new id: the file may be opened twice.
      LoadGuid(ar);
      auto page = std::make_unique<Page>(this, os::NewGuid());
      page->Objects().Serialize(ar, nullptr);
      loaded.push_back(std::move(page));
    }
  } catch (const std::exception&) {
    return false;  // a damaged file changes nothing
  }
  // The old pages are destroyed here, so references obtained earlier from Content no longer hold.
  pages_ = std::move(loaded);
  current_ = pages_.empty() ? -1 : 0;
  boardPath_ = path;
  modified_ = false;
  return true;
}

// A bad index returns the bitmap of the requested size with nothing drawn on it.
gdi::Bitmap PageCanvas::RenderPage(int index, int width, int height) {
  gdi::Bitmap bitmap(width, height);
  if (index < 0 || index >= PageCount() || bitmap.IsNull()) return bitmap;
  Graphics g(&bitmap);
  g.SetSmoothingMode(gdi::plus::SmoothingModeAntiAlias);
  pages_[static_cast<size_t>(index)]->Draw(g);
  return bitmap;
}

bool PageCanvas::ExportPage(int index, const std::filesystem::path& file) {
  auto bounds = ContentBounds(index);
  if (!bounds) return false;
  // The picture runs from the page origin, not from the content's left edge, and the added 1
  // covers a fractional last pixel: X = 10 and Width = 90.5 give 101. Larger pages are cut off at
  // kMaxExportSide, not shrunk.
  const int width = std::max(1, static_cast<int>(bounds->X + bounds->Width + 1));
  const int height = std::max(1, static_cast<int>(bounds->Y + bounds->Height + 1));
  gdi::Bitmap picture =
      RenderPage(index, std::min(width, kMaxExportSide), std::min(height, kMaxExportSide));
  std::vector<uint8_t> png;
  if (gdi::EncodeImage(picture, gdi::ImageFormat::Png, 0, png) != gdi::CodecError::None)
    return false;
  return WriteFile(file, png);
}

std::optional<RectF> PageCanvas::ContentBounds(int index) {
  if (index < 0 || index >= PageCount()) return std::nullopt;
  return pages_[static_cast<size_t>(index)]->Bounds();
}

void PageCanvas::DrawPageTo(int index, cairo_t* cr, double width, double height) {
  auto bounds = ContentBounds(index);
  if (!bounds || width <= 0 || height <= 0) return;
  // The page from its origin to the far edge of its content, scaled to fit.
  const double pageWidth = std::max(1.0, static_cast<double>(bounds->X + bounds->Width));
  const double pageHeight = std::max(1.0, static_cast<double>(bounds->Y + bounds->Height));
  const int pixelsWide = std::min(kMaxExportSide, static_cast<int>(pageWidth + 1));
  const int pixelsHigh = std::min(kMaxExportSide, static_cast<int>(pageHeight + 1));
  gdi::Bitmap picture = RenderPage(index, pixelsWide, pixelsHigh);
  if (picture.IsNull()) return;
  // The smaller ratio keeps the proportions and fits both sides: 200 by 100 pixels in a 400 by 400
  // area scale by min(2, 4) = 2.
  const double scale = std::min(width / pixelsWide, height / pixelsHigh);
  // Save and restore keep the scale and the source from leaking into the caller's later drawing.
  cairo_save(cr);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, picture.Surface(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

// Applies a record from the session and returns 0 when it changes nothing here, such as an unknown
// page or one that is already present.
int PageCanvas::ReceiveRecord(std::span<const uint8_t> body, int op) {
  const Guid viewId = LoadGuid(body.data(), wbr::kViewGuid);
  if (op == network::session::DRAW_ADDVIEW) {
    if (PageById(viewId)) return 0;
    // Keeps the sender's page id so that later records find the page. Unlike NewPage, it sends
    // nothing and leaves the current page alone, except that a first page becomes current.
    pages_.push_back(std::make_unique<Page>(this, viewId));
    if (current_ < 0) current_ = 0;
    return 1;
  }
  if (op == network::session::DRAW_SELVIEW) {
    for (int i = 0; i < PageCount(); ++i) {
      if (pages_[static_cast<size_t>(i)]->PageGuid() == viewId) return SelectPage(i) ? 1 : 0;
    }
    return 0;
  }
  Page* page = PageById(viewId);
  if (!page) return 0;
  // Other operations belong to a page's content, which gets the whole record.
  return page->Content().ProcessWB(body, op);
}

}  // namespace whiteboard::pane
