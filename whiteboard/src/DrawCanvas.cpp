/*
 * Keeps a board's pages in order, one of them current, and ties them to tabs, a drawing buffer,
 * board files and the records exchanged with other members. The page list, tab titles and closable
 * flags run in parallel, so pages enter through AddView and leave through RemoveView. Local
 * actions change pages and send records through SendCanvasRecord; received records enter at
 * processWB and use the same page functions. SelectView switches pages: it leaves the old page,
 * swaps backgrounds and drops the buffer, which GetBuffer builds again on demand. The host answers
 * for permissions, limits, messages and sending.
 */
#include "whiteboard/DrawCanvas.h"

#include <cstring>

#include "mfc/Archive.h"
#include "whiteboard/BoardFile.h"
#include "whiteboard/pane/WaitCursor.h"

using namespace whiteboard;
using namespace network::session;

namespace {

// Counted in bytes, not characters: 31 bytes hold at most fifteen two-byte characters.
constexpr size_t kMaxNameBytes = 31;
// An add-page record is 53 bytes long, and its last two, at 51 and 52, carry the document flag and
// the fit flag.
constexpr size_t kAddViewSize = 53;
constexpr size_t kAddViewIsDocument = 51;
constexpr size_t kAddViewAutoScale = 52;
// Virtual keys of the paging shortcuts.
constexpr unsigned kKeyPageUp = 0x21, kKeyPageDown = 0x22, kKeyEnd = 0x23, kKeyHome = 0x24,
                   kKeyLeft = 0x25, kKeyRight = 0x27;
// The most pages a board file may hold (a canvas's own cap, with room for
// pages received beyond it).
constexpr uint32_t kMaxStoredPages = 10000;

// Text with its first "%d" replaced by the number (texts may come from the
// host, so they are never used as a format).
std::string WithNumber(std::string text, int number) {
  if (const size_t at = text.find("%d"); at != std::string::npos)
    text.replace(at, 2, std::to_string(number));
  return text;
}

// The first bytes of a GBK text that fit, never splitting a two-byte
// character.
std::string CutGbk(std::string_view text, size_t maxBytes) {
  size_t end = 0;
  while (end < text.size()) {
    const auto lead = static_cast<unsigned char>(text[end]);
    // A byte from 0x81 to 0xFE opens a two-byte character, unless it is the last byte of the text,
    // which then counts alone. With a limit of 31, sixteen two-byte characters are cut to 30
    // bytes, fifteen whole ones.
    const size_t length = lead >= 0x81 && lead <= 0xFE && end + 1 < text.size() ? 2 : 1;
    if (end + length > maxBytes) break;
    end += length;
  }
  return std::string(text.substr(0, end));
}

}  // namespace

namespace whiteboard {

// Texts holding "%d" go through WithNumber before they are shown. The menu entries after Cut are
// addressed as offsets from kTextMenuCut, so the ids have to stay consecutive in this order. An
// unknown id gives a visible placeholder instead of an empty string.
std::string LibraryText(unsigned id) {
  switch (id) {
    case kTextPageTitle:
      return "Page %d";
    case kTextCloseOthersPage:
      return "You do not have the permission to close the document created by other users.";
    case kTextCloseLosesData:
      return "You may lose unsaved data on the current page. Continue to close the current page?";
    case kTextDocumentName:
      return "%s 's Document";
    case kTextBoardFilter:
      return "Quorvane Whiteboard Document(*.qwb)|*.qwb||";
    case kTextPictureTooSoon:
      return "The picture is loaded too frequently. Please wait 8 more seconds to load another "
             "picture.";
    case kTextNoDrawing:
      return "You do not have the permission to draw on the current page. Please contact "
             "admonistrator";
    case kTextPictureFilter:
      return "All supported image format(*.bmp;*.png;*.jpg;*.gif)|*.bmp;*.png;*.jpg;*.jpeg;*.gif||";
    case kTextMenuCut:
      return "Cut\tCtrl+X";
    case kTextMenuCut + 1:
      return "Copy\tCtrl+C";
    case kTextMenuCut + 2:
      return "Paste\tCtrl+V";
    case kTextMenuCut + 3:
      return "Delete\tDelete";
    case kTextMenuCut + 4:
      return "Move to top\tCtrl+T";
    case kTextMenuCut + 5:
      return "Move up\tCtrl+U";
    case kTextMenuCut + 6:
      return "Move down\tCtrl+D";
    case kTextMenuToBottom:
      return "Move to bottom\tCtrl+B";
    default:
      return "?????";
  }
}

}  // namespace whiteboard

// The host is kept as a plain pointer and used without null checks, so it must outlive the canvas.
// Without a name, the host's user name is taken; either way the result is cut to kMaxNameBytes.
CDrawCanvas::CDrawCanvas(CanvasHost* host, const Guid& id, const char* name, bool fitDocument)
    : host_(host),
      guid_(id),
      name_(CutGbk(name ? std::string_view(name) : host->GetUserNameA(), kMaxNameBytes)),
      fitDocument_(fitDocument) {}

CDrawCanvas::~CDrawCanvas() {
  // Cleared before the pages are destroyed, so that current_ does not point at a dead page while
  // the list is emptied.
  current_ = nullptr;
  views_.clear();
}

bool CDrawCanvas::IsOwner() const {
  // A canvas without an owner id belongs to nobody: members whose id could
  // not be made all share that id, and none of them may act as its owner.
  if (guid_ == Guid{}) return false;
  const Guid user = host_->GetUserID();
  return user == Guid{} || user == guid_;
}

// ---- Pages

CDrawView* CDrawCanvas::GetView(size_t index) const {
  return index < views_.size() ? views_[index].get() : nullptr;
}

CDrawView* CDrawCanvas::FindView(const Guid& id) const {
  for (const auto& view : views_)
    if (view->GetGuid() == id) return view.get();
  return nullptr;
}

int CDrawCanvas::GetViewIndex(const CDrawView* view) const {
  for (size_t i = 0; i < views_.size(); ++i)
    if (views_[i].get() == view) return static_cast<int>(i);
  return -1;
}

// Makes a page for the canvas's owner and returns null for others or when the page limit is
// reached. The limit is the host's own number when it restricts document pages, otherwise
// kMaxCanvasPages. The new page is neither announced nor selected here; NewPage and AddImagePage
// see to that.
CDrawView* CDrawCanvas::CreateView(bool isDocument) {
  if (!IsOwner()) return nullptr;
  const int max = host_->GetMaxPagesNum();
  const int count = static_cast<int>(views_.size());
  if (host_->IsDocPageLimited()) {
    if (count >= max) {
      host_->ShowReachMaxPageMessageBox(max, kMaxCanvasPages);
      return nullptr;
    }
  } else if (count >= kMaxCanvasPages) {
    host_->MessageBox(WithNumber("您的白板页数不能超过%d页.", kMaxCanvasPages));
    return nullptr;
  }
  auto view = std::make_unique<CDrawView>(nullptr, this);
  view->SetDocBackground(isDocument);
  return AddView(std::move(view));
}

// The one place where a page and its tab are added together. The size is set before
// OnInitialUpdate, so the page starts out with the present page area.
CDrawView* CDrawCanvas::AddView(std::unique_ptr<CDrawView> view) {
  ++viewIds_;
  view->SetClientSize(areaWidth_, areaHeight_);
  view->OnInitialUpdate();
  // Read before the move below, after which the local pointer is empty.
  const bool closable = !view->IsDocumentPage();
  views_.push_back(std::move(view));
  tabTitles_.push_back(
      WithNumber(host_->GetString(kTextPageTitle), static_cast<int>(views_.size())));
  tabClosable_.push_back(closable);
  if (selectedTab_ < 0) selectedTab_ = 0;
  return views_.back().get();
}

CDrawView* CDrawCanvas::NewPage() {
  CDrawView* view = CreateView(false);
  if (!view) return nullptr;
  modified_ = true;
  // The page is announced before it is selected, because selecting may send a record naming it,
  // and a receiver ignores a selection of a page it does not know.
  if (!host_->IsNoSend()) SendPageRecord(DRAW_ADDVIEW, *view);
  SelectView(view->GetGuid());
  view->RedrawCanvasBuffer();
  return view;
}

CDrawView* CDrawCanvas::AddRemoteView(const Guid& id, bool isDocument) {
  // A repeated announcement of a known page is dropped, so the same id does not get a second page.
  if (FindView(id)) return nullptr;
  auto view = std::make_unique<CDrawView>(&id, this);
  view->SetDocBackground(isDocument);
  return AddView(std::move(view));
}

// Returns 1 when the page is current afterwards and 0 for a bad index or when the present page
// refuses to be left. Selecting the current page again does nothing, so no record is sent for it.
int CDrawCanvas::SelectView(int index) {
  if (index < 0 || static_cast<size_t>(index) >= views_.size()) return 0;
  CDrawView* view = views_[static_cast<size_t>(index)].get();
  if (view == current_) return 1;
  // Loading the background and laying out the page can take a while.
  whiteboard::pane::WaitCursor wait;
  // Asked before anything is changed: on a refusal the old page stays current with its background
  // still loaded.
  if (current_ && !current_->OnLeave()) return 0;
  // Backgrounds are released before the new one is loaded, which keeps the images of several pages
  // from piling up in memory.
  for (const auto& page : views_)
    if (page->Background()) page->UnloadBackground();
  current_ = view;
  view->LoadBackgroundImage();
  if (IsOwner()) RequestConversion(index);
  view->SetClientSize(areaWidth_, areaHeight_);
  // The buffer has the old page's pixels and size, so it is dropped before the new page is
  // entered.
  FreeBuffer();
  view->OnEnter();
  selectedTab_ = index;
  UpdateSlider(false);
  documentPage_ = view->IsDocumentPage() || view->HasBackgroundImage();
  if (host_->CanSendSelectViewData(IsOwner()) && !host_->IsNoSend())
    SendPageRecord(DRAW_SELVIEW, *view);
  return 1;
}

int CDrawCanvas::SelectView(const Guid& id) {
  const int index = GetViewIndex(FindView(id));
  return index < 0 ? 0 : SelectView(index);
}

// Asks the host to convert document pages near the one selected. It looks ahead first and takes
// the first waiting run if it has at least two pages; otherwise it looks back from the selected
// page and accepts a run of one. At most kConvertRun pages are asked for at a time.
void CDrawCanvas::RequestConversion(int index) {
  const int count = static_cast<int>(views_.size());
  auto waiting = [&](int i) { return views_[static_cast<size_t>(i)]->IsWaitingForConversion(); };
  for (int f = index; f < std::min(count, index + kConvertRun); ++f) {
    if (!waiting(f)) continue;
    int run = 0;
    for (int i = f; i < std::min(count, f + kConvertRun) && waiting(i); ++i) ++run;
    if (run >= 2) {
      // The host counts pages from 1. With only pages 2 and 3 of the list waiting and index 2
      // selected, this asks for two pages starting at 3.
      host_->ConvertDocPage(f + 1, run);
      return;
    }
    break;
  }
  for (int g = index; g >= std::max(0, index - kConvertRun + 1); --g) {
    if (!waiting(g)) continue;
    int run = 0;
    for (int i = g; i >= std::max(0, g - kConvertRun + 1) && waiting(i); --i) ++run;
    // The run ends at g and is turned into its first page, counted from 1: g = 6 with a run of 3
    // covers indices 4 to 6, so the request starts at page 6 - 3 + 2 = 5.
    if (run >= 1) host_->ConvertDocPage(g - run + 2, run);
    return;
  }
}

// Takes the page out of all three lists and keeps it alive in a local pointer until its OnLeave
// has run. With reselect, the page before it becomes current if the removed one was; without it,
// current_ stays null.
int CDrawCanvas::RemoveView(int index, bool reselect) {
  if (index < 0 || static_cast<size_t>(index) >= views_.size()) return 0;
  const auto at = views_.begin() + index;
  std::unique_ptr<CDrawView> view = std::move(*at);
  // Must be null before SelectView runs below, which would otherwise treat the removed page as the
  // one to leave.
  if (view.get() == current_) current_ = nullptr;
  views_.erase(at);
  tabTitles_.erase(tabTitles_.begin() + index);
  tabClosable_.erase(tabClosable_.begin() + index);
  // Keeps the tab on the same page when an earlier one goes: with tab 3 selected, removing index 1
  // makes it 2. At 0 it stays, and the page that moves up takes its place.
  if (selectedTab_ >= index && selectedTab_ > 0) --selectedTab_;
  if (views_.empty()) selectedTab_ = -1;
  RetitleTabs();
  if (!current_ && reselect && !views_.empty()) SelectView(std::max(0, index - 1));
  view->OnLeave();
  return 1;
}

int CDrawCanvas::RemoveView(const Guid& id) {
  const int index = GetViewIndex(FindView(id));
  return index < 0 ? 0 : RemoveView(index, true);
}

// Removes without reselecting, since each step would otherwise load a background for a page about
// to go.
void CDrawCanvas::RemoveAllViews() {
  while (!views_.empty()) RemoveView(0, false);
  FreeBuffer();
}

void CDrawCanvas::RetitleTabs() {
  for (size_t i = 0; i < tabTitles_.size(); ++i)
    tabTitles_[i] = WithNumber("第%d页", static_cast<int>(i + 1));
}

// Closes a page at the user's request. The last remaining page cannot be closed, and only the
// owner or the host may close one; a page with content needs a confirmation first.
void CDrawCanvas::OnDeletedTab(int index) {
  if (!host_->CanOperate(Guid{}, 0)) return;
  if (index < 0 || static_cast<size_t>(index) >= views_.size() || views_.size() <= 1) return;
  if (!IsOwner() && !host_->IsHost()) {
    host_->MessageBox(host_->GetString(kTextCloseOthersPage));
    return;
  }
  CDrawView* view = views_[static_cast<size_t>(index)].get();
  if (view->HasContent() && !host_->AskYesNo(host_->GetString(kTextCloseLosesData))) return;
  // Sent while the page still exists, as the record carries its id, and ahead of any selection
  // record that RemoveView causes.
  if (!host_->IsNoSend()) SendPageRecord(DRAW_DELVIEW, *view);
  modified_ = true;
  RemoveView(view->GetGuid());
}

void CDrawCanvas::OnPageTabChanged(int index) {
  if (index < 0 || static_cast<size_t>(index) >= views_.size()) return;
  SelectView(index);
  ShowAfterPaging();
  // The following page's background is loaded just long enough to be shared, then released, as
  // that page is not the one on show.
  if (CDrawView* next = GetView(static_cast<size_t>(index) + 1)) {
    next->LoadBackgroundImage();
    next->ShareBackground();
    next->UnloadBackground();
  }
}

void CDrawCanvas::ShowAfterPaging() {
  if (current_) current_->ShareBackground();
}

// Returns true when the key is a paging shortcut, even if no page is turned, so the caller can
// treat it as used. Keys without Ctrl are left alone.
bool CDrawCanvas::OnKeyDown(unsigned key, bool ctrl) {
  if (!ctrl) return false;
  if (key != kKeyPageUp && key != kKeyLeft && key != kKeyPageDown && key != kKeyRight &&
      key != kKeyEnd && key != kKeyHome)
    return false;
  // One press turns one page: repeats of a held key are swallowed until OnKeyUp arms paging again.
  if (!pagingKeyArmed_) return true;
  pagingKeyArmed_ = false;
  const int last = static_cast<int>(tabTitles_.size()) - 1;
  const int now = selectedTab_;
  // Stays -1 when there is nowhere to go, as with Page Up on the first tab.
  int target = -1;
  if ((key == kKeyPageUp || key == kKeyLeft) && now > 0) target = now - 1;
  if ((key == kKeyPageDown || key == kKeyRight) && now < last) target = now + 1;
  if (key == kKeyEnd && last >= 0) target = last;
  if (key == kKeyHome && last >= 0) target = 0;
  if (target < 0 || !SelectView(target)) return true;
  ShowAfterPaging();
  if (CDrawView* next = GetView(static_cast<size_t>(target) + 1)) {
    next->LoadBackgroundImage();
    next->ShareBackground();
  }
  return true;
}

void CDrawCanvas::OnKeyUp() { pagingKeyArmed_ = true; }

// ---- Records

void CDrawCanvas::SendCanvasRecord(int op, std::span<uint8_t> record) {
  // A record shorter than the header is not sent, because the stamping below writes into header
  // fields.
  if (host_->IsNoSend() || record.size() < wb::kHeaderOnlySize) return;
  if (record.size() > kMaxSentRecord) {
    host_->RecordRefused(op, record.size());
    return;
  }
  // The caller's buffer is stamped in place. Picture records keep the packet id the caller put in;
  // other operations get a new one per record.
  record[wb::kVersion] = 2;
  if (op != DRAW_PIC) StoreGuid(record.data(), wb::kPacketGuid, os::NewGuid());
  record[wb::kOperation] = static_cast<uint8_t>(op);
  record[wb::kIsHistory] = 0;
  StoreGuid(record.data(), wb::kCanvasGuid, guid_);
  host_->SendWBData(record.data(), static_cast<int>(record.size()), op);
}

void CDrawCanvas::SendPageRecord(int op, const CDrawView& view) {
  std::vector<uint8_t> record(op == DRAW_ADDVIEW ? kAddViewSize : wb::kHeaderOnlySize, 0);
  StoreGuid(record.data(), wb::kViewGuid, view.GetGuid());
  if (op == DRAW_ADDVIEW) {
    record[kAddViewIsDocument] = view.IsDocumentPage() ? 1 : 0;
    record[kAddViewAutoScale] = fitDocument_ ? 1 : 0;
  }
  SendCanvasRecord(op, record);
}

// Applies a received record to the page it names. The result is 0 for pictures, backgrounds and
// records turned down at the top, and 1 for the other operations, even if the page is unknown.
int CDrawCanvas::processWB(std::span<const uint8_t> record, int op, bool showReceived) {
  if (op < DRAW_ARROW || op > DRAW_DELVIEW || record.size() < wb::kHeaderOnlySize) return 0;
  const Guid pageId = LoadGuid(record.data(), wb::kViewGuid);
  const bool history = record[wb::kIsHistory] != 0;
  switch (op) {
    case DRAW_PIC: {
      CDrawView* view = FindView(pageId);
      if (!view) return 0;
      view->SetShowReceived(showReceived);
      // A live picture brings its page to the front when the page reports success. History records
      // are applied without moving the user from page to page.
      if (view->processWB(record, op) != 0 && !history) {
        SelectView(pageId);
      } else if (current_ && current_ != view && record.size() >= wb::kPicData &&
                 wb::Load<int32_t>(record.data(), wb::kPicOpType) == 1 &&
                 wb::Load<int32_t>(record.data(), wb::kPicIsBackground) != 0) {
        // A background for a page not on show is released again; SelectView loads it when the page
        // is opened.
        view->UnloadBackground();
      }
      return 0;
    }
    case DRAW_BACKGROUND:
      return 0;
    case DRAW_ADDVIEW:
      // A record too short to hold the flag is taken as an ordinary page.
      AddRemoteView(pageId, record.size() > kAddViewIsDocument && record[kAddViewIsDocument] != 0);
      return 1;
    case DRAW_SELVIEW:
      if (FindView(pageId)) SelectView(pageId);
      return 1;
    case DRAW_DELVIEW:
      RemoveView(pageId);
      return 1;
    default: {
      if (CDrawView* view = FindView(pageId)) {
        view->SetShowReceived(showReceived);
        view->processWB(record, op);
        if (!history) SelectView(pageId);
      }
      return 1;
    }
  }
}

void CDrawCanvas::SendCanvas() {
  if (host_->IsNoSend()) return;
  for (const auto& view : views_) {
    // The page record goes out first, since a receiver drops content for pages it has not yet been
    // told of.
    SendPageRecord(DRAW_ADDVIEW, *view);
    view->SendView();
  }
}

int CDrawCanvas::ClearCurPage() {
  // When there is no page or nothing was cleared, the board is not marked modified and no record
  // goes out.
  if (!current_ || !current_->ClearTools()) return 0;
  modified_ = true;
  if (!host_->IsNoSend()) SendPageRecord(DRAW_CLEAR, *current_);
  return 1;
}

// ---- View state

int CDrawCanvas::Activate() {
  if (active_) return 1;
  FreeBuffer();
  if (current_) {
    current_->SetClientSize(areaWidth_, areaHeight_);
    // If the page refuses to be entered, active_ stays false and a later call tries again.
    // Deactivate treats a refusal to leave in the same way.
    if (!current_->OnEnter()) return 0;
  }
  active_ = true;
  return 1;
}

int CDrawCanvas::Deactivate() {
  if (!active_) return 1;
  if (current_ && !current_->OnLeave()) return 0;
  active_ = false;
  FreeBuffer();
  return 1;
}

void CDrawCanvas::SetZoom(float percent) {
  // NaN would pass through std::clamp unchanged, as its comparisons with the limits are all false,
  // so it is stopped here.
  if (!std::isfinite(percent)) return;
  zoom_ = std::clamp(percent, kMinZoom, kMaxZoom);
  UpdateSlider(true);
}

void CDrawCanvas::SetFitDocument(bool on) {
  fitDocument_ = on;
  ApplyFitToDocument();
}

void CDrawCanvas::UpdateSlider(bool apply) {
  if (!current_ || !apply) return;
  // The zoom is kept as a percentage and the page takes a factor: 150 becomes 1.5.
  current_->SetScale(zoom_ / 100.0f);
}

void CDrawCanvas::ApplyFitToDocument() {
  // Without a page only the flag set by SetFitDocument is kept. Otherwise the extent is worked out
  // before the buffer is rebuilt, as the redraw depends on it.
  if (!current_) return;
  current_->UpdatePageExtent(true);
  FreeBuffer();
  current_->RedrawCanvasBuffer();
  current_->Invalidate(true);
}

void CDrawCanvas::SetPageArea(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  const bool changed = width != areaWidth_ || height != areaHeight_;
  areaWidth_ = width;
  areaHeight_ = height;
  if (!current_) return;
  current_->SetClientSize(areaWidth_, areaHeight_);
  // The host tells the area on every paint: the same size with the page
  // laid out for it changes nothing (a new layout would ask for another
  // paint, and so on without end).
  if (!changed && !resizePending_ && buffer_) return;
  if (active_ && buffer_ && (changed || resizePending_)) {
    // A shown page being resized keeps its last pixels until the size has
    // stood still for a while: a drag of the window's edge lays it out once.
    if (changed) resizeStarted_ = host_->TickCount();
    resizePending_ = true;
    return;
  }
  // Reached when there is no buffer worth keeping or the canvas is not active. An inactive canvas
  // stores the size and leaves the layout for later.
  FreeBuffer();
  if (active_) {
    current_->UpdatePageExtent(false);
    current_->RedrawCanvasBuffer();
    current_->Invalidate(false);
  }
}

// Meant to be called repeatedly: it does the layout SetPageArea put off once kResizeSettleMs have
// passed since the last change, and returns true only on that call.
bool CDrawCanvas::OnResizeTimer() {
  if (!resizePending_ || host_->TickCount() - resizeStarted_ < kResizeSettleMs) return false;
  resizePending_ = false;
  FreeBuffer();
  if (current_ && active_) {
    current_->UpdatePageExtent(false);
    current_->RedrawCanvasBuffer();
    current_->Invalidate(false);
  }
  return true;
}

// Creates the buffer on first use, filled with white and sized to the current page's client area.
// It returns null when there is no page or the area is empty, so callers must check.
gdi::Bitmap* CDrawCanvas::GetBuffer() {
  if (!buffer_ && current_ && current_->ClientWidth() > 0 && current_->ClientHeight() > 0) {
    buffer_ = std::make_unique<gdi::Bitmap>(current_->ClientWidth(), current_->ClientHeight());
    gdi::plus::Graphics(buffer_.get()).Clear(gdi::plus::Color(0xFFFFFFFF));
  }
  return buffer_.get();
}

void CDrawCanvas::DrawBuffer(gdi::Bitmap& target, int x, int y, int width, int height, int srcX,
                             int srcY) {
  const gdi::Bitmap* buffer = GetBuffer();
  if (!buffer) return;
  // Clips to the right and bottom edges of both bitmaps: drawing 50 pixels wide at x = 90 into a
  // target 100 wide copies at most 10.
  const int w = std::min({width, target.Width() - x, buffer->Width() - srcX});
  const int h = std::min({height, target.Height() - y, buffer->Height() - srcY});
  // Negative origins are not clipped; nothing is drawn for them. This also keeps the pointer
  // arithmetic below inside both bitmaps.
  if (w <= 0 || h <= 0 || x < 0 || y < 0 || srcX < 0 || srcY < 0) return;
  for (int row = 0; row < h; ++row)
    std::memcpy(target.Data() + static_cast<size_t>(y + row) * target.Stride() + x * 4,
                buffer->Data() + static_cast<size_t>(srcY + row) * buffer->Stride() + srcX * 4,
                static_cast<size_t>(w) * 4);
  target.MarkDirty();
}

// ---- Board files, export, printing, document pages

void CDrawCanvas::Serialize(CArchive& ar) {
  whiteboard::pane::WaitCursor wait;
  // The stream is the page count as 32 bits, followed by the pages in tab order. Loading has to
  // read them in just this order.
  if (ar.IsStoring()) {
    ar << static_cast<uint32_t>(views_.size());
    for (const auto& view : views_) view->Serialize(ar);
    return;
  }
  // Loading replaces the pages and can throw halfway with some already added, so the caller has to
  // clear them, as OpenFile does.
  RemoveAllViews();
  uint32_t count = 0;
  ar >> count;
  // Checked before the loop, so a damaged count cannot make it create pages without end.
  if (count > kMaxStoredPages)
    throw CArchiveException(CArchiveException::badSchema, "page count not valid");
  for (uint32_t i = 0; i < count; ++i) {
    auto view = std::make_unique<CDrawView>(nullptr, this);
    view->Serialize(ar);
    view->SetBackgroundShared(true);
    AddView(std::move(view));
  }
  name_ = CutGbk(host_->GetUserNameA(), kMaxNameBytes);
  // Sent only after the last page was read, so a load that throws announces nothing.
  SendCanvas();
}

// Returns 1 on success and 0 with the reason in error, if given. Reading and unpacking come before
// the old pages are removed, so a file that fails there leaves the board as it was.
int CDrawCanvas::OpenFile(const std::filesystem::path& path, std::string* error) {
  whiteboard::pane::WaitCursor wait;
  std::vector<uint8_t> file;
  if (!ReadFileBytes(path, file, error)) return 0;
  std::vector<uint8_t> stream;
  try {
    stream = UnpackBoardFile(file);
  } catch (const BoardFileError& e) {
    if (error) *error = e.what();
    return 0;
  }
  RemoveAllViews();
  // An empty stream counts as a board without pages and still succeeds.
  if (!stream.empty()) {
    try {
      CArchive ar{std::span<const uint8_t>(stream)};
      Serialize(ar);
    } catch (const CArchiveException& e) {
      // Nothing of a damaged board is kept: a half-read page could hold
      // anything the damage made of it.
      RemoveAllViews();
      if (error) *error = e.what();
      return 0;
    }
  }
  filePath_ = path;
  modified_ = false;
  return 1;
}

int CDrawCanvas::SaveFile(const std::filesystem::path& path, std::string* error) {
  whiteboard::pane::WaitCursor wait;
  // Pages not on show may have released their backgrounds, so these are loaded before the pages
  // are written. Afterwards all but the current page release them again.
  for (const auto& view : views_) view->LoadBackgroundImage();
  std::vector<uint8_t> stream;
  {
    CArchive ar(&stream);
    Serialize(ar);
  }
  for (const auto& view : views_)
    if (view.get() != current_) view->UnloadBackground();
  std::vector<uint8_t> file;
  try {
    file = PackBoardFile(stream);
  } catch (const BoardFileError& e) {
    if (error) *error = e.what();
    return 0;
  }
  if (!WriteFileBytes(path, file, error)) return 0;
  // Path and modified flag change only once the file is written, so after a failed save the board
  // still counts as unsaved if it did before.
  filePath_ = path;
  modified_ = false;
  return 1;
}

bool CDrawCanvas::IsEmpty() const {
  for (const auto& view : views_)
    if (view->HasContent()) return false;
  return true;
}

// Returns the result of one export, or their sum for all pages. File names use the page number
// counted from 1, so index 0 is written as page 1. Other pages have their background loaded only
// for their own export.
int CDrawCanvas::ExportImages(const std::filesystem::path& folder, bool currentOnly) {
  whiteboard::pane::WaitCursor wait;
  auto name = [&](size_t index) {
    return folder / WithNumber("第%d页.png", static_cast<int>(index + 1));
  };
  if (currentOnly) {
    if (!current_) return 0;
    return current_->ExportImage(name(static_cast<size_t>(GetViewIndex(current_))));
  }
  int written = 0;
  for (size_t i = 0; i < views_.size(); ++i) {
    CDrawView* view = views_[i].get();
    if (view != current_) view->LoadBackgroundImage();
    written += view->ExportImage(name(i));
    if (view != current_) view->UnloadBackground();
  }
  return written;
}

// Gives indices counted from 0 and leaves out pages without content, so the list can be empty even
// if the board has pages.
std::vector<int> CDrawCanvas::GetPrintPages(bool currentOnly) const {
  std::vector<int> pages;
  if (currentOnly) {
    if (current_ && current_->HasContent()) pages.push_back(GetViewIndex(current_));
    return pages;
  }
  for (size_t i = 0; i < views_.size(); ++i)
    if (views_[i]->HasContent()) pages.push_back(static_cast<int>(i));
  return pages;
}

void CDrawCanvas::StoreUnsentBackgrounds() {
  if (host_->IsNoSend()) return;
  for (const auto& view : views_)
    if (view->Background()) view->StoreBackgroundImage();
}

// Puts a picture on the page with this number, counted from 1, or on a new document page if there
// is none. Returns null for a number below 1 or when no page may be made.
CDrawView* CDrawCanvas::AddImagePage(std::unique_ptr<XToolBackground> picture, int pageNumber) {
  if (pageNumber < 1) return nullptr;
  CDrawView* view = GetView(static_cast<size_t>(pageNumber - 1));
  if (!view) view = CreateView(true);
  if (!view) return nullptr;
  // Announced once and before its picture, so receivers have the page when the content arrives.
  if (!host_->IsNoSend() && !view->IsAnnounced()) {
    view->SetAnnounced();
    SendPageRecord(DRAW_ADDVIEW, *view);
  }
  if (picture) {
    view->InsertTool(std::move(picture), true, false, true);
    // Only the current page and pages 1 and 2 share their picture straight away; the others
    // release it. With sending off, it is released in each case, and SelectView loads it when
    // needed.
    if (host_->IsNoSend() || (view != current_ && pageNumber != 1 && pageNumber != 2))
      view->UnloadBackground();
    else
      view->ShareBackground();
  }
  // The first page added has to be selected here, as AddView only sets the tab and not current_.
  if (views_.size() == 1) SelectView(0);
  return view;
}

// Pages are counted from 1. With three pages, count 3 and first 2 mark pages 2 and 3 and stop at
// 4. A 0 is skipped but still uses up one of the count. SetPagesWaiting follows the same rules.
void CDrawCanvas::SetPagesOpening(int count, int first) {
  for (int n = first; n < first + count; ++n) {
    if (n == 0) continue;
    if (n < 0 || static_cast<size_t>(n) > views_.size()) break;
    views_[static_cast<size_t>(n - 1)]->SetOpening(true);
  }
}

void CDrawCanvas::SetPagesWaiting(int count, int first) {
  for (int n = first; n < first + count; ++n) {
    if (n == 0) continue;
    if (n < 0 || static_cast<size_t>(n) > views_.size()) break;
    views_[static_cast<size_t>(n - 1)]->SetWaiting(true);
  }
}

// Captures onto the current page, or onto one made for it if there is none. That new page is
// removed again when the capture fails, so no blank page is left behind.
int CDrawCanvas::Snapshot(int mode) {
  if (current_) return current_->CaptureScreen(mode, false);
  CDrawView* page = NewPage();
  if (!page) return 0;
  if (page->CaptureScreen(mode, true)) return 1;
  RemoveView(page->GetGuid());
  return 0;
}

// Ties a style to the page whose selection it describes. With nothing selected the canvas id is
// emptied, and without a current page the style is left untouched.
bool CDrawCanvas::BindStyle(GraphicsStyle& style) const {
  if (!current_) return false;
  if (current_->Selection().IsEmpty()) {
    style.canvas = Guid{};
    return false;
  }
  style.canvas = guid_;
  style.page = current_->GetGuid();
  return true;
}

int CDrawCanvas::ApplyGraphicsStyle(const GraphicsStyle& style, bool preview, bool cancelled) {
  // A style bound to this canvas goes to the page it was bound to, even if another page is on show
  // by now, and is dropped when that page is gone. Styles with another canvas id go to the current
  // page.
  CDrawView* target = style.canvas == guid_ ? FindView(style.page) : current_;
  if (!target) return 0;
  return target->ApplyStyleToSelection(style, preview, cancelled);
}
