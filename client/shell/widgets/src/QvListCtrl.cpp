/*
 * Shows records from a list one page at a time, as rows it draws itself, with selection or check
 * marks, a hover colour and a tooltip. ShowPage copies the texts of the current page into rows_,
 * while lookups by key or row go to records_. Rows also keep raw record pointers, so a removed or
 * replaced record goes into retired_ and is freed with the control. Clicks change row state here,
 * and right and double clicks post the record's key to the owner. Pictures, check images and
 * tooltip settings must be set before the window is created.
 */
#include "widgets/QvListCtrl.h"

#include <algorithm>

#include "skin/UIWnd.h"

namespace {

// The hit square is measured from the first cell's corner, whereas the drawn box also depends on
// textIndent; change them together.
constexpr int kCheckOffsetX = 7;
constexpr int kCheckOffsetY = 5;
constexpr int kCheckHitSize = 15;
constexpr int kCheckBoxSize = 18;

gdi::LOGFONT RowFont(const std::string& face) {
  gdi::LOGFONT lf;
  lf.lfFaceName = face;
  // A negative height asks for characters 12 pixels high, not for a line cell of 12.
  lf.lfHeight = -12;
  lf.lfWeight = gdi::FW_THIN;
  return lf;
}

// These values index rowNames_ and rowImages_. Counting rows from 1, the row with index 0 is the
// first and so takes kOdd.
enum RowImage { kOdd = 0, kEven = 1, kSelectedImage = 2, kHoverImage = 3 };

}  // namespace

// This constructor makes a list of its own and frees it with its records. The other one borrows
// the caller's list, and at destruction leaves the records still in it alone.
CUIQvListCtrl::CUIQvListCtrl(CWnd* owner)
    : owner_(owner),
      ownRecords_(std::make_unique<QvRecordList>()),
      records_(ownRecords_.get()),
      font_(RowFont("Tahoma")) {}

CUIQvListCtrl::CUIQvListCtrl(QvRecordList* records, CWnd* owner)
    : owner_(owner), records_(records), font_(RowFont("Tahoma")) {}

CUIQvListCtrl::~CUIQvListCtrl() {
  for (CUIQvListRecord* r : retired_) FreeRecord(r);
  // The records still listed in a list of its own go with it too.
  if (ownRecords_)
    for (CUIQvListRecord* r : *ownRecords_)
      if (!retired_.count(r)) FreeRecord(r);
}

void CUIQvListCtrl::FreeRecord(CUIQvListRecord* record) { delete record; }

void CUIQvListCtrl::SetSkinImage(const std::string& background) { backgroundName_ = background; }

void CUIQvListCtrl::SetSkinImages(const std::string& odd, const std::string& even,
                                  const std::string& selected, const std::string& hover) {
  rowNames_[kOdd] = odd;
  rowNames_[kEven] = even;
  rowNames_[kSelectedImage] = selected;
  rowNames_[kHoverImage] = hover;
}

void CUIQvListCtrl::SetCheckImages(const std::string& unchecked, const std::string& checked) {
  checkNames_[0] = unchecked;
  checkNames_[1] = checked;
}

void CUIQvListCtrl::SetRowFont(const std::string& face) { font_ = gdi::Font(RowFont(face)); }

bool CUIQvListCtrl::Create(const gdi::RECT& rect, HWND parent, UINT id) {
  // CS_DBLCLKS is needed for Windows to send the double-click message that WindowProc handles.
  return CreateEx(0, RegisterWndClass(ui::CS_DBLCLKS, ui::LoadCursor(ui::IDC_ARROW), std::nullopt), "",
                  ui::WS_CHILD | ui::WS_VISIBLE, rect, parent, id);
}

int CUIQvListCtrl::OnCreate(ui::CREATESTRUCT* cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  // Pictures are loaded once, here; a name without a file draws nothing.
  background_ = LibUIDK::LoadSkinPicture(backgroundName_);
  for (int i = 0; i < 4; ++i) rowImages_[i] = LibUIDK::LoadSkinPicture(rowNames_[i]);
  for (int i = 0; i < 2; ++i) checkImages_[i] = LibUIDK::LoadSkinPicture(checkNames_[i]);
  if (tooltipMode != 0) {
    tooltip_ = std::make_unique<CTooltipWndBase>();
    tooltip_->content = tooltipContent;
    if (!tooltip_->CreateEx(ui::WS_EX_TOOLWINDOW, LibUIDK::kUIWndClass, "", ui::WS_POPUP,
                            gdi::RECT{}, m_hWnd, 0))
      tooltip_.reset();
  }
  hoverTools_.wnd = m_hWnd;
  hoverTools_.owner = m_hWnd;
  hoverTools_.hoverDelay = tooltipDelayMs;
  hoverTools_.tooltip = tooltip_ ? tooltip_->m_hWnd : nullptr;
  return 0;
}

void CUIQvListCtrl::RelayToHoverTools(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!tooltip_) return;
  if (msg == ui::WM_MOUSEMOVE) {
    // The rows shown now are the tools.
    hoverTools_.RemoveAllTools();
    const int width = GetClientRect().right;
    for (int row = 0; row < GetItemCount(); ++row) {
      const gdi::RECT r{0, row * rowHeight, width, (row + 1) * rowHeight};
      // Tool ids are the row plus one, so an id of 0 stands for no row. Registering again on each
      // move keeps the tools in step with the page and the row height.
      hoverTools_.AddTool(m_hWnd, "", 0, &r, static_cast<uint32_t>(row + 1));
    }
    // A request for WM_MOUSELEAVE is used up when that message comes, so the flag is cleared there
    // and tracking is asked for again on the next move.
    if (!trackingLeave_) {
      mfc::TRACKMOUSEEVENT track{sizeof(mfc::TRACKMOUSEEVENT), mfc::TME_LEAVE, m_hWnd, 0};
      trackingLeave_ = mfc::TrackMouseEvent(&track);
    }
  }
  MSG relayed{};
  relayed.hwnd = m_hWnd;
  relayed.message = msg;
  relayed.wParam = wParam;
  relayed.lParam = lParam;
  if (msg == ui::WM_MOUSEMOVE) {
    relayed.pt = gdi::POINT{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
    // MSG carries its point in screen coordinates, while the mouse message gave client ones.
    ClientToScreen(&relayed.pt);
  } else {
    ui::GetCursorPos(&relayed.pt);
  }
  hoverTools_.RelayEvent(relayed);
}

// The pointer has rested on a row: its text fills the tooltip, shown below
// and right of the pointer.
void CUIQvListCtrl::ShowHoverTooltip() {
  // An id of 0 becomes row -1 and fails the next test. The upper bound matters too: the page may
  // have changed between the move and the timer.
  const int row = static_cast<int>(hoverTools_.HoveredTool().id) - 1;
  if (!tooltip_ || !tooltip_->m_hWnd || row < 0 || row >= GetItemCount()) return;
  const std::string text = TooltipText(row);
  if (text.empty()) return;
  // The callback runs before the window rectangle is read, so a size it sets is the one used.
  if (tooltipFill) tooltipFill(text);
  gdi::POINT cursor{};
  ui::GetCursorPos(&cursor);
  const gdi::RECT r = tooltip_->GetWindowRect();
  tooltip_->SetWindowPos(ui::HWND_TOPMOST, cursor.x + 12, cursor.y + 16, r.Width(), r.Height(),
                         ui::SWP_NOACTIVATE | ui::SWP_NOSIZE);
  tooltip_->ShowWindow(ui::SW_SHOWNOACTIVATE);
}

void CUIQvListCtrl::OnTimer(UINT_PTR id) {
  if (id == CHoverToolRegistry::kShowTimer || id == CHoverToolRegistry::kHideTimer) {
    // Windows timers repeat, so the hover timers are stopped at their first tick.
    KillTimer(id);
    if (id == CHoverToolRegistry::kShowTimer) ShowHoverTooltip();
    return;
  }
  CWnd::OnTimer(id);
}

CWnd* CUIQvListCtrl::Tooltip() const { return tooltip_.get(); }

void CUIQvListCtrl::HideTooltip() {
  if (tooltip_ && tooltip_->m_hWnd) tooltip_->ShowWindow(ui::SW_HIDE);
}

std::string CUIQvListCtrl::TooltipText(int row) {
  const CUIQvListRecord* record = GetItemDataAt(row);
  if (!record) return {};
  std::string text;
  // Five separators are written even if fields are empty, so the reader can rely on the positions.
  // The text is therefore empty just when there is no record.
  for (size_t i = 0; i < 6; ++i) {
    if (i > 0) text += "#@";
    text += record->fields[i];
  }
  return text;
}

void CUIQvListCtrl::AddColumn(const std::string& title, int width) {
  // Rows copy their texts for the columns known at that moment, so columns have to be added before
  // a page is shown.
  columns_.push_back(Column{title, width});
}

// ---- Records

int CUIQvListCtrl::Compare(int64_t a, int64_t b) const { return a > b ? 1 : a == b ? 0 : -1; }

void CUIQvListCtrl::RetireRecord(CUIQvListRecord* record) {
  // Rows may still point at the record, and DrawRow reads its status. The set also makes retiring
  // the same record twice harmless.
  if (record) retired_.insert(record);
}

void CUIQvListCtrl::InsertRow(int index, CUIQvListRecord* record) {
  Row row;
  row.record = record;
  // A column beyond the record's field count gets an empty text, as does a null record in each
  // column.
  for (size_t c = 0; c < columns_.size(); ++c)
    row.texts.push_back(record && static_cast<int>(c) < record->fieldCount ? record->fields[c]
                                                                           : std::string());
  index = std::clamp(index, 0, GetItemCount());
  rows_.insert(rows_.begin() + index, std::move(row));
}

std::pair<QvRecordList::iterator, int> CUIQvListCtrl::FindItem(int64_t key) {
  if (!records_) return {QvRecordList::iterator(), -1};
  // Positions count from 1, which RefreshIfOnCurrentPage relies on. A position of -1 means the
  // iterator must not be dereferenced.
  int position = 1;
  for (auto it = records_->begin(); it != records_->end(); ++it, ++position)
    if (Compare(key, (*it)->key) == 0) return {it, position};
  return {records_->end(), -1};
}

CUIQvListRecord* CUIQvListCtrl::GetItemData(int64_t key) {
  auto [it, position] = FindItem(key);
  return position < 0 ? nullptr : *it;
}

CUIQvListRecord* CUIQvListCtrl::GetItemDataAt(int row) {
  if (!records_ || row < 0) return nullptr;
  // Row 4 on page 3 with 20 rows a page is entry (3 - 1) * 20 + 4 = 44 of the list.
  const size_t at = static_cast<size_t>((currentPage_ - 1) * rowsPerPage + row);
  if (at >= records_->size()) return nullptr;
  return *std::next(records_->begin(), static_cast<long>(at));
}

CUIQvListRecord* CUIQvListCtrl::GetSelectedItemData() {
  // The first marked row from the top wins. Just the current page is searched, since rows_ holds
  // nothing else.
  for (const Row& r : rows_)
    if (checkMode ? r.checked : r.selected) return r.record;
  return nullptr;
}

int CUIQvListCtrl::GetCheckedCount() const {
  return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [this](const Row& r) {
    return checkMode ? r.checked : r.selected;
  }));
}

void CUIQvListCtrl::ToggleCheckAll() {
  // The new state comes from checkAll_, not from the rows, so marks set one by one do not
  // influence it.
  checkAll_ = !checkAll_;
  for (Row& r : rows_) r.checked = checkAll_;
  if (m_hWnd) Invalidate(false);
}

void CUIQvListCtrl::RefreshIfOnCurrentPage(int position) {
  // Rounds up: with 20 rows a page, position 20 gives 39 / 20 = 1 and position 21 gives 40 / 20 =
  // 2. rowsPerPage must not be 0 here.
  const int page = (position + rowsPerPage - 1) / rowsPerPage;
  if (page == currentPage_) ShowPage(currentPage_, true);
}

void CUIQvListCtrl::UpdateItem(int64_t key, CUIQvListRecord* record) {
  auto [it, position] = FindItem(key);
  if (position < 0) return;
  // The old record stays alive until the control goes, and the new one takes its place in the
  // list. The new record must not be null, because FindItem reads the key of each entry.
  RetireRecord(*it);
  *it = record;
  RefreshIfOnCurrentPage(position);
}

void CUIQvListCtrl::RemoveItem(int64_t key) {
  auto [it, position] = FindItem(key);
  if (position < 0) return;
  // This must come before the erase, which makes the iterator invalid.
  RetireRecord(*it);
  records_->erase(it);
  RefreshIfOnCurrentPage(position);
}

void CUIQvListCtrl::RemoveAll() {
  rows_.clear();
  hover_ = previousHover_ = -1;
  if (records_) {
    // The emptied list stays attached and can be filled again; the records are freed later, with
    // the control.
    for (CUIQvListRecord* r : *records_) RetireRecord(r);
    records_->clear();
  }
  if (m_hWnd) Invalidate(true);
}

void CUIQvListCtrl::DeleteAllItems() {
  // The rows go with their records.
  rows_.clear();
  hover_ = previousHover_ = -1;
  if (records_)
    for (CUIQvListRecord* r : *records_) FreeRecord(r);
  // A borrowed list is merely let go, while the control's own list is destroyed. Either way no
  // list is attached afterwards, and lookups find nothing.
  if (records_ == ownRecords_.get()) ownRecords_.reset();
  records_ = nullptr;
  if (m_hWnd) Invalidate(true);
}

void CUIQvListCtrl::DetachRecords() {
  if (records_)
    for (CUIQvListRecord* r : *records_) RetireRecord(r);
  if (records_ == ownRecords_.get()) ownRecords_.reset();
  records_ = nullptr;
}

int CUIQvListCtrl::PageCount() const {
  if (!records_ || rowsPerPage <= 0) return 0;
  // Rounds up: 41 records at 20 a page give (41 + 19) / 20 = 3 pages, and an empty list gives 0.
  return static_cast<int>((records_->size() + static_cast<size_t>(rowsPerPage) - 1) /
                          static_cast<size_t>(rowsPerPage));
}

void CUIQvListCtrl::ShowPage(int page, bool force) {
  const int pages = PageCount();
  // A page out of range is ignored while there are records. With none, the call goes on and clears
  // the rows.
  if (pages > 0 && (page < 1 || page > pages)) return;
  if (!force && page == currentPage_) return;
  currentPage_ = page;
  // The rows are built anew, so selection and check marks do not survive a page change or a forced
  // reload.
  rows_.clear();
  hover_ = previousHover_ = -1;
  if (records_ && page >= 1) {
    const size_t first = static_cast<size_t>(page - 1) * static_cast<size_t>(rowsPerPage);
    auto it = records_->begin();
    for (size_t i = 0; i < first && it != records_->end(); ++i) ++it;
    for (int n = 0; n < rowsPerPage && it != records_->end(); ++n, ++it)
      InsertRow(GetItemCount(), *it);
  }
  if (m_hWnd) {
    Invalidate(true);
    // Paints now instead of waiting for the next paint message.
    ui::UpdateWindow(m_hWnd);
  }
}

// ---- Rows shown

std::string CUIQvListCtrl::GetItemText(int row, int column) const {
  if (row < 0 || row >= GetItemCount() || column < 0 ||
      column >= static_cast<int>(rows_[static_cast<size_t>(row)].texts.size()))
    return {};
  return rows_[static_cast<size_t>(row)].texts[static_cast<size_t>(column)];
}

bool CUIQvListCtrl::IsSelected(int row) const {
  return row >= 0 && row < GetItemCount() && rows_[static_cast<size_t>(row)].selected;
}

bool CUIQvListCtrl::IsChecked(int row) const {
  return row >= 0 && row < GetItemCount() && rows_[static_cast<size_t>(row)].checked;
}

void CUIQvListCtrl::SetCheck(int row, bool checked) {
  if (row < 0 || row >= GetItemCount()) return;
  rows_[static_cast<size_t>(row)].checked = checked;
  InvalidateRow(row);
}

int CUIQvListCtrl::HitTest(gdi::POINT pt) const {
  if (pt.y < 0 || pt.x < 0 || rowHeight <= 0) return -1;
  int width = 0;
  for (const Column& c : columns_) width += c.width;
  // The area to the right of the last column belongs to no row. Inside the columns, y 50 with a
  // row height of 24 gives row 2, if the page has that many.
  if (pt.x >= width) return -1;
  const int row = pt.y / rowHeight;
  return row < GetItemCount() ? row : -1;
}

bool CUIQvListCtrl::GetCellRect(int row, int column, gdi::RECT* rect) const {
  if (row < 0 || row >= GetItemCount() || column < 0 || column >= static_cast<int>(columns_.size()))
    return false;
  int left = 0;
  // A cell starts where the widths of the columns before it end.
  for (int c = 0; c < column; ++c) left += columns_[static_cast<size_t>(c)].width;
  *rect = gdi::RECT{left, row * rowHeight, left + columns_[static_cast<size_t>(column)].width,
                    (row + 1) * rowHeight};
  return true;
}

void CUIQvListCtrl::InvalidateRow(int row) {
  if (!m_hWnd || row < 0) return;
  gdi::RECT r{0, row * rowHeight, GetClientRect().right, (row + 1) * rowHeight};
  ui::InvalidateRect(m_hWnd, &r, 0);
}

void CUIQvListCtrl::DrawBitmap(gdi::DC& dc, const gdi::RECT& rect, const gdi::Bitmap* bitmap,
                               bool cropped) {
  if (!bitmap) return;
  gdi::DC memory(const_cast<gdi::Bitmap*>(bitmap));
  dc.SetStretchBltMode(gdi::HALFTONE);
  // The source starts at the cell's own x, so neighbouring cells show neighbouring slices of one
  // picture and a row looks continuous. Without cropping the whole picture is scaled to the
  // rectangle.
  if (cropped)
    dc.BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), memory, rect.left, 0, gdi::SRCCOPY);
  else
    dc.StretchBlt(rect.left, rect.top, rect.Width(), rect.Height(), memory, 0, 0, bitmap->Width(),
                  bitmap->Height(), gdi::SRCCOPY);
}

void CUIQvListCtrl::DrawRow(gdi::DC& dc, int row) {
  const Row& r = rows_[static_cast<size_t>(row)];
  const int last = static_cast<int>(columns_.size()) - 1;
  for (int c = 0; c <= last; ++c) {
    const std::string text = GetItemText(row, c);
    gdi::RECT cell;
    if (!GetCellRect(row, c, &cell)) continue;
    gdi::RECT back = cell;
    // The side margins apply to the outer edges of the row alone; between the cells the
    // backgrounds meet.
    if (c == 0) back.left += marginLeft;
    if (c == last) back.right += marginRight;
    back.top += marginTop;
    back.bottom += marginBottom;
    gdi::RECT textRect = cell;
    textRect.left += textIndent;
    textRect.right += textIndent;
    // Selection wins over hover, and hover over the alternating pictures. A missing alternating
    // picture draws nothing, which leaves the list background visible.
    if (r.selected) {
      if (rowImages_[kSelectedImage])
        DrawBitmap(dc, back, rowImages_[kSelectedImage].get(), true);
      else
        dc.FillSolidRect(back, selectedFill);
    } else if (row == hover_) {
      if (rowImages_[kHoverImage])
        DrawBitmap(dc, back, rowImages_[kHoverImage].get(), true);
      else
        dc.FillSolidRect(back, hoverFill);
    } else {
      DrawBitmap(dc, back, rowImages_[row % 2 == 0 ? kOdd : kEven].get(), true);
    }
    textRect.left += 2;
    if (c == 0 && checkMode) {
      const gdi::RECT box{textRect.left + 3, textRect.top + 3, textRect.left + 3 + kCheckBoxSize,
                          textRect.top + 3 + kCheckBoxSize};
      DrawBitmap(dc, box, checkImages_[r.checked ? 1 : 0].get(), false);
      textRect.top = cell.top + 1;
      // The box covers 3 to 21 pixels from the text's left edge, so moving the text by 23 leaves a
      // gap of two.
      textRect.left += 23;
    }
    dc.SelectFont(font_);
    dc.SetBkMode(gdi::TRANSPARENT);
    textRect.right -= 5;
    std::string shown = text;
    if (c == 1 && shortTimeColumn) {
      // Drops everything up to the first dash, so "ab-cd-ef" is drawn as "cd-ef". The stored text
      // is untouched, and one without a dash is drawn whole.
      const size_t dash = text.find('-');
      if (dash != std::string::npos) shown = text.substr(dash + 1);
    }
    gdi::COLORREF colour = gdi::RGB(0, 0, 0);
    if (c == 0 && r.record && r.record->status == 1) colour = gdi::RGB(200, 0, 0);
    if (c == 0 && r.record && r.record->status == 2) colour = gdi::RGB(125, 125, 125);
    const gdi::COLORREF oldColour = dc.SetTextColor(colour);
    dc.DrawText(shown, textRect,
                gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_NOPREFIX | gdi::DT_END_ELLIPSIS);
    dc.SetTextColor(oldColour);
  }
}

void CUIQvListCtrl::PaintRows(gdi::DC& dc) {
  const gdi::RECT client = GetClientRect();
  if (background_)
    DrawBitmap(dc, client, background_.get(), true);
  else
    dc.FillSolidRect(client, gdi::RGB(255, 255, 255));
  for (int row = 0; row < GetItemCount(); ++row) DrawRow(dc, row);
}

void CUIQvListCtrl::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc) {
    const gdi::RECT client = GetClientRect();
    // One memory picture per paint: no flicker.
    gdi::Bitmap picture(std::max(1, client.Width()), std::max(1, client.Height()));
    gdi::DC memory(&picture);
    PaintRows(memory);
    dc->BitBlt(0, 0, client.Width(), client.Height(), memory, 0, 0, gdi::SRCCOPY);
  }
  ui::EndPaint(m_hWnd, &ps);
}

// ---- Mouse

void CUIQvListCtrl::OnMouseMove(UINT, gdi::POINT pt) {
  const int row = HitTest(pt);
  if (row < 0) {
    HideTooltip();
    hover_ = previousHover_ = -1;
    return;
  }
  // Moves within one row cause no repaint; on a change just the row left and the row entered are
  // redrawn.
  if (row == hover_) return;
  HideTooltip();
  if (hover_ >= 0) {
    previousHover_ = hover_;
    InvalidateRow(previousHover_);
  }
  hover_ = row;
  InvalidateRow(hover_);
}

void CUIQvListCtrl::OnLButtonDown(UINT, gdi::POINT pt) {
  const int row = HitTest(pt);
  if (row < 0) return;
  Row& r = rows_[static_cast<size_t>(row)];
  if (checkMode) {
    gdi::RECT cell;
    // HitTest has found a row, which takes a column with some width, so cell 0 exists and this
    // call fills the rectangle.
    GetCellRect(row, 0, &cell);
    const gdi::RECT square{cell.left + kCheckOffsetX, cell.top + kCheckOffsetY,
                           cell.left + kCheckOffsetX + kCheckHitSize,
                           cell.top + kCheckOffsetY + kCheckHitSize};
    if (square.Contains(pt)) {
      r.checked = !r.checked;
      InvalidateRow(row);
    }
    // In check mode a click outside the square does nothing, and the selection stays as it is.
    return;
  }
  SelectRow(row);
}

void CUIQvListCtrl::SelectRow(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  // Single selection.
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].selected && static_cast<int>(i) != row) {
      rows_[i].selected = false;
      InvalidateRow(static_cast<int>(i));
    }
  rows_[static_cast<size_t>(row)].selected = true;
  InvalidateRow(row);
}

LRESULT CUIQvListCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case ui::WM_MOUSEMOVE:
    case ui::WM_KEYDOWN:
    case ui::WM_SYSKEYDOWN:
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONDBLCLK:
    case ui::WM_RBUTTONDOWN:
    case ui::WM_RBUTTONDBLCLK:
    case ui::WM_MBUTTONDOWN:
      RelayToHoverTools(msg, wParam, lParam);
      break;
    case ui::WM_MOUSELEAVE:
      trackingLeave_ = false;
      hoverTools_.HideTip();
      break;
    default:
      break;
  }
  if (msg == ui::WM_RBUTTONDOWN) {
    // Never changes the selection.
    if (owner_ && owner_->m_hWnd) {
      const gdi::POINT pt{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
      const int row = HitTest(pt);
      CUIQvListRecord* record = row >= 0 ? GetItemDataAt(row) : nullptr;
      // The message is handled later, when the record may be gone, so a copy of its key is sent.
      // The receiver takes over the allocation and has to delete it; if posting fails it is
      // deleted here. A click beside the rows sends null, so the owner still learns of it.
      auto* key = record ? new int64_t(record->key) : nullptr;
      if (!owner_->PostMessage(WM_QV_LIST_RCLICK, reinterpret_cast<WPARAM>(key), 0)) delete key;
    }
    return 0;
  }
  if (msg == ui::WM_LBUTTONDBLCLK && owner_ && owner_->m_hWnd) {
    const gdi::POINT pt{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
    const int row = HitTest(pt);
    // Unlike the right click, a double click is reported just when a record lies under it, and it
    // goes on to the base class afterwards.
    if (CUIQvListRecord* record = row >= 0 ? GetItemDataAt(row) : nullptr) {
      auto* key = new int64_t(record->key);
      if (!owner_->PostMessage(WM_QV_LIST_DBLCLICK, reinterpret_cast<WPARAM>(key), 0)) delete key;
    }
  }
  return CWnd::WindowProc(msg, wParam, lParam);
}
