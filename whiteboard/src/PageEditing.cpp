// Editing what lies on a page: moving, deleting and restacking the
// selection, the clipboard, and the end of an in-place text edit. Each
// change is applied here and sent as the record the other members apply.
#include <algorithm>
#include <cstring>

#include "mfc/Archive.h"
#include "network/session/WhiteBoardRecordText.h"
#include "os/CodePage.h"
#include "ui/Clipboard.h"
#include "whiteboard/Compression.h"
#include "whiteboard/DrawCanvas.h"
#include "whiteboard/DrawView.h"
#include "whiteboard/FrameObjects.h"
#include "whiteboard/PictureObjects.h"
#include "whiteboard/pane/WaitCursor.h"

using namespace whiteboard;
using namespace network::session;

namespace {

// Names the board's own clipboard format. Copy and Paste both register this name, so a changed
// spelling would stop one from finding what the other stored.
constexpr const char* kBoardClipboardFormat = "WB_PLN_FORMAT";
// A text box record is 225 bytes and its packed text; it must stay within
// what the host sends.
constexpr size_t kMaxPackedShapeText = kMaxSentRecord - 225;

// The first `characters` GBK characters of a text.
std::string FirstGbkCharacters(const std::string& text, size_t characters) {
  // Steps through the text character by character: a lead byte in 0x81 to 0xFE takes the byte
  // after it along, anything else is one byte. For "A", a two-byte character and "B", asking for 2
  // gives end = 3. A lead byte that ends the text counts as one character, so the cut never runs
  // past the end. A text shorter than the request comes back whole.
  size_t end = 0;
  for (size_t count = 0; end < text.size() && count < characters; ++count) {
    const auto lead = static_cast<unsigned char>(text[end]);
    end += lead >= 0x81 && lead <= 0xFE && end + 1 < text.size() ? 2 : 1;
  }
  return text.substr(0, end);
}

// Must step exactly as FirstGbkCharacters does. FitForRecord and OnEditEnd compare this count with
// limits that they then cut by, so a different stepping rule would cut at the wrong character.
size_t GbkCharacters(const std::string& text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); ++count) {
    const auto lead = static_cast<unsigned char>(text[at]);
    at += lead >= 0x81 && lead <= 0xFE && at + 1 < text.size() ? 2 : 1;
  }
  return count;
}

// Packs the text into a scratch buffer just to learn its size. A text that cannot be packed gives
// SIZE_MAX, which makes it count as too long in the comparisons of FitForRecord.
size_t PackedLength(const std::string& text) {
  int length = 0;
  std::vector<uint8_t> out(kTextBufferSize);
  if (!CompressText(text, &length, out.data())) return SIZE_MAX;
  return static_cast<size_t>(length);
}

// The longest first part of a text whose packed form fits a text box
// record (whole characters only).
std::string FitForRecord(std::string text) {
  // The usual case ends here. Past this line the whole text is known not to fit, and that is what
  // lets the search below start with high at the full character count.
  if (PackedLength(text) <= kMaxPackedShapeText) return text;
  size_t low = 0, high = GbkCharacters(text);
  // Halves the range while low is a length taken to fit and high one that does not. With 10
  // characters of which 6 fit: 5 fits, 7 does not, 6 fits, and the loop stops with low = 6. The
  // result is a length that was measured, or 0 when none of the tried lengths fitted.
  while (low + 1 < high) {
    const size_t middle = (low + high) / 2;
    if (PackedLength(FirstGbkCharacters(text, middle)) <= kMaxPackedShapeText)
      low = middle;
    else
      high = middle;
  }
  return FirstGbkCharacters(text, low);
}

// Builds the layout the id-list records share: a zeroed header of idsAt bytes, the count at
// countAt, then the ids one after another. Callers fill in the remaining header fields. The list
// is not cut here, so limiting it to kMaxGuids is up to them.
std::vector<uint8_t> IdRecord(size_t countAt, size_t idsAt, const std::vector<Guid>& ids) {
  std::vector<uint8_t> record(idsAt + ids.size() * wb::kGuidSize, 0);
  wb::Store<int32_t>(record.data(), countAt, static_cast<int32_t>(ids.size()));
  for (size_t i = 0; i < ids.size(); ++i) StoreGuid(record.data(), idsAt + i * wb::kGuidSize, ids[i]);
  return record;
}

// Whether the style is one this object takes, and gives it.
bool TakesStyle(XToolDraw& object, const GraphicsStyle& style) {
  // This only tests; GiveStyle makes the change. An object of shape type 0 takes none of the three
  // colours. A shape change asks for a type above 0, so an object with a negative type takes
  // colours but no new shape.
  switch (style.kind) {
    case GraphicsStyle::kFillColor:
    case GraphicsStyle::kLineColor:
    case GraphicsStyle::kTextColor:
      return object.GetShapeType() != 0;
    case GraphicsStyle::kLineStyle:
      return true;
    case GraphicsStyle::kFont:
      return object.HasTextFont();
    case GraphicsStyle::kShape:
      return object.GetShapeType() > 0;
  }
  return false;
}

// ApplyStyleToSelection uses this on the selection's own copies, to show the style at once. The
// objects on the page get it through ApplyStyleRecord in CommitStyle instead.
void GiveStyle(XToolDraw& object, const GraphicsStyle& style) {
  switch (style.kind) {
    case GraphicsStyle::kFillColor:
      object.SetFillColor(style.color);
      break;
    case GraphicsStyle::kLineColor:
      object.SetLineColor(style.color);
      break;
    case GraphicsStyle::kTextColor:
      object.SetTextColor(style.color);
      break;
    case GraphicsStyle::kLineStyle:
      object.SetLineStyle(style.dashStyle, style.width);
      break;
    case GraphicsStyle::kFont:
      // SetFont belongs to XToolCustom, so an object of another class is passed over here.
      if (auto* text = dynamic_cast<XToolCustom*>(&object)) text->SetFont(style.font);
      break;
    case GraphicsStyle::kShape:
      object.SetShapeType(style.shapeType, false);
      break;
  }
}

}  // namespace

// Gives at most kMaxGuids ids, the most that callers may put into one record. Objects selected
// beyond that number are left out of the operation.
std::vector<Guid> CDrawView::SelectionIds() const {
  std::vector<Guid> ids = const_cast<PageContent&>(content_).Selection().Ids();
  if (ids.size() > static_cast<size_t>(wb::kMaxGuids)) ids.resize(wb::kMaxGuids);
  return ids;
}

// Writes this page's id into the caller's record and hands it to the canvas. The record must
// already be long enough to hold the id at kViewGuid. Offline it returns before touching the
// record, so code that needs the page id locally has to store it itself, as CommitStyle does.
void CDrawView::SendPageRecord(std::vector<uint8_t>& record, int op) {
  if (IsOffline()) return;
  StoreGuid(record.data(), wb::kViewGuid, guid_);
  canvas_->SendCanvasRecord(op, record);
}

void CDrawView::MovePositions(PointF offset) {
  // OnKeyDown may already have shifted the selected copies while the page objects stayed put.
  // Without permission to move them, dropping the selection also drops that shifted picture.
  if (!canvas_->CanOperate(0)) {
    Selection().DeleteContents();
    Invalidate(true);
    return;
  }
  MoveObjects(SelectionIds(), offset);
}

bool CDrawView::MovePositions(const std::vector<Guid>& ids, PointF offset) {
  if (!canvas_->CanOperate(0)) return false;
  // Cuts the caller's list to what one record may hold, so the objects moved here are the same
  // ones named in the record.
  MoveObjects(std::vector<Guid>(ids.begin(), ids.begin() + std::min<size_t>(ids.size(), wb::kMaxGuids)),
              offset);
  return true;
}

// Moves the page objects by a relative offset and then sends the same offset and ids. An id not
// found on this page is skipped here but stays in the record. The record is built before the
// objects change, yet goes out last, once the page is redrawn.
void CDrawView::MoveObjects(const std::vector<Guid>& ids, PointF offset) {
  if (ids.empty()) return;
  std::vector<uint8_t> record = IdRecord(wb::kMoveCount, wb::kMoveGuids, ids);
  // The offset is two floats side by side, X at kMovePos and Y four bytes further on.
  wb::Store<float>(record.data(), wb::kMovePos, offset.X);
  wb::Store<float>(record.data(), wb::kMovePos + 4, offset.Y);
  for (const Guid& id : ids)
    if (XToolDraw* object = Objects().FindTool(id)) object->Offset(offset.X, offset.Y);
  canvas_->SetModified();
  UpdatePageExtent(false);
  RedrawCanvasBuffer();
  Invalidate(true);
  SendPageRecord(record, DRAW_MOVE);
}

// Removes the objects from the page and from the selection, so that no selected copy outlives its
// object. With send false the change stays on this side. The ids are read again for the record
// after the removal, so the list must not be stored inside the objects being deleted.
void CDrawView::DelTools(const std::vector<Guid>& ids, bool send) {
  for (const Guid& id : ids) {
    Objects().RemoveTool(id);
    Selection().RemoveTool(id);
  }
  canvas_->SetModified();
  UpdatePageExtent(false);
  RedrawCanvasBuffer();
  Invalidate(true);
  if (!send) return;
  std::vector<uint8_t> record = IdRecord(wb::kDelCount, wb::kDelGuids, ids);
  SendPageRecord(record, DRAW_DEL);
}

void CDrawView::DeleteObject(const Guid& objectId) {
  const Guid id = objectId;  // may be the deleted object's own member
  // An unknown id ends here, which keeps the page from being marked as modified and no record is
  // sent.
  if (!Objects().FindTool(id)) return;
  DelTools({id}, true);
}

void CDrawView::DeleteSelection() {
  // Without permission the command merely clears the selection and the page objects stay.
  if (!canvas_->CanOperate(0)) {
    Selection().DeleteContents();
    Invalidate(true);
    return;
  }
  if (Selection().IsEmpty()) return;
  whiteboard::pane::WaitCursor wait;
  // The ids have to be taken before the selection is emptied on the next line; afterwards there
  // would be nothing left to delete or to name in the record.
  const std::vector<Guid> ids = SelectionIds();
  Selection().DeleteContents();
  DelTools(ids, true);
}

// Puts the direction letter into the record and restacks the local list from that same record, so
// this page works from the very bytes the other members get. OnCommand passes 'T', 'U', 'D' or
// 'B'. Restacking changes no positions, so the page extent is not worked out again.
void CDrawView::ShiftLayer(char orientation) {
  whiteboard::pane::WaitCursor wait;
  const std::vector<Guid> ids = SelectionIds();
  std::vector<uint8_t> record = IdRecord(wb::kShiftCount, wb::kShiftGuids, ids);
  record[wb::kShiftValue] = static_cast<uint8_t>(orientation);
  Objects().ShiftLayer(record);
  canvas_->SetModified();
  RedrawCanvasBuffer();
  Invalidate(true);
  SendPageRecord(record, DRAW_SHIFT);
}

// ---- Style panels

void CDrawView::CommitStyle(const GraphicsStyle& style, const std::vector<Guid>& ids) {
  // One record serves twice: ApplyStyleRecord reads it to change the page objects here, and then
  // it is sent with the same op. Each case must therefore set both op and record, as the shared
  // steps at the end use them together.
  std::vector<uint8_t> record;
  int op = 0;
  switch (style.kind) {
    case GraphicsStyle::kFillColor:
    case GraphicsStyle::kLineColor:
    case GraphicsStyle::kTextColor: {
      op = DRAW_COLORS;
      record = IdRecord(wb::kColorsCount, wb::kColorsGuids, ids);
      // The record numbers the colours on its own: 0 for line, 1 for fill, 2 for text. These
      // values are part of what is sent and do not follow the order of the enum.
      const int32_t kind = style.kind == GraphicsStyle::kFillColor   ? 1
                           : style.kind == GraphicsStyle::kLineColor ? 0
                                                                     : 2;
      wb::Store<int32_t>(record.data(), wb::kColorsType, kind);
      wb::Store<uint32_t>(record.data(), wb::kColorsArgb, style.color);
      break;
    }
    case GraphicsStyle::kLineStyle:
      op = DRAW_LINESTYLE;
      record = IdRecord(wb::kLinesCount, wb::kLinesGuids, ids);
      wb::Store<int32_t>(record.data(), wb::kLinesDash, style.dashStyle);
      wb::Store<float>(record.data(), wb::kLinesWidth, style.width);
      break;
    case GraphicsStyle::kFont: {
      op = DRAW_FONTS;
      record = IdRecord(wb::kFontsCount, wb::kFontsGuids, ids);
      wb::Store<int32_t>(record.data(), wb::kFontsStyle, style.font.GetStyle());
      const std::u16string family = os::Utf8ToUtf16Lossy(style.font.GetFamily());
      // Stores at most 31 UTF-16 units of the family name; a name of 40 units keeps its first 31.
      // IdRecord zeroed the header, so the units after a shorter name are already zero.
      for (size_t i = 0; i < family.size() && i < 31; ++i)
        wb::Store<uint16_t>(record.data(), wb::kFontsFamily + 2 * i, family[i]);
      wb::Store<float>(record.data(), wb::kFontsSize, style.font.GetSize());
      break;
    }
    case GraphicsStyle::kShape:
      op = DRAW_SHAPES;
      record = IdRecord(wb::kShapesCount, wb::kShapesGuids, ids);
      wb::Store<int32_t>(record.data(), wb::kShapesType, style.shapeType);
      break;
  }
  // Stored here as well as in SendPageRecord, because the record is applied before it is sent, and
  // offline SendPageRecord returns without storing the id.
  StoreGuid(record.data(), wb::kViewGuid, guid_);
  content_.ApplyStyleRecord(record, op);
  canvas_->SetModified();
  UpdatePageExtent(false);
  RedrawCanvasBuffer();
  Invalidate(true);
  SendPageRecord(record, op);
}

// Returns 1 when the style was taken up and 0 when there was nothing to do. With refresh set it
// undoes a preview, with preview set it changes just the selected copies, and with neither it also
// commits the style to the page and sends it.
int CDrawView::ApplyStyleToSelection(const GraphicsStyle& style, bool preview, bool refresh) {
  // With nothing selected, a font or text colour goes to the box whose edit ended last. OnEditEnd
  // sets lastEdit_ and the next button press on the page clears it.
  if (Selection().IsEmpty() && lastEdit_ != Guid{} &&
      (style.kind == GraphicsStyle::kTextColor || style.kind == GraphicsStyle::kFont)) {
    if (auto* box = dynamic_cast<XToolCustom*>(Objects().FindTool(lastEdit_))) {
      CommitStyle(style, {box->GetId()});
      // A new font changes the room the text needs, and a plain text box follows its text. Its new
      // frame goes out as a node record after the font record; boxes with another shape type keep
      // their frame.
      if (style.kind == GraphicsStyle::kFont && box->GetShapeType() == 0) {
        box->FitToText();
        std::vector<uint8_t> node(wb::kNodePoints, 0);
        box->FillMoveNodeEx(node);
        box->SendMoveNode(this, node);
      }
      return 1;
    }
  }
  if (closing_ || Selection().IsEmpty()) return 0;
  // Replaces the selected copies with new copies of their page objects, which throws away the look
  // a preview gave them. The page itself was not changed by the preview, so nothing is sent.
  if (refresh) {
    for (const Guid& id : Selection().Ids())
      if (XToolDraw* object = Objects().FindTool(id)) {
        Selection().RemoveTool(id);
        Selection().AddTool(object->Clone(false));
      }
    Invalidate(true);
    return 0;
  }
  std::vector<Guid> ids;
  for (size_t i = 0; i < Selection().GetCount(); ++i) {
    XToolDraw* clone = Selection().GetAt(i);
    if (!TakesStyle(*clone, style)) continue;
    GiveStyle(*clone, style);
    if (ids.size() < static_cast<size_t>(wb::kMaxGuids)) ids.push_back(clone->GetId());
  }
  Invalidate(true);
  // A preview answers 1 even if no selected object takes the style; the commit below answers 0 in
  // that case.
  if (preview) return 1;
  if (ids.empty()) return 0;
  CommitStyle(style, ids);
  return 1;
}

// ---- Clipboard

void CDrawView::Copy() {
  if (Selection().IsEmpty()) return;
  whiteboard::pane::WaitCursor wait;
  std::vector<uint8_t> bytes;
  CArchive ar(&bytes);
  // The selection is written out before the clipboard is opened, so the clipboard is held just
  // long enough to swap its contents, and a failed open leaves the old contents in place.
  Selection().Serialize(ar, this);
  const ui::UINT format = ui::RegisterClipboardFormat(kBoardClipboardFormat);
  if (!ui::OpenClipboard(nullptr)) return;
  ui::EmptyClipboard();
  ui::SetClipboardData(format, std::move(bytes));
  ui::CloseClipboard();
}

void CDrawView::Cut() {
  // The copy comes first because DeleteSelection empties the selection that Copy reads.
  Copy();
  DeleteSelection();
}

// Takes one form of the clipboard's contents, tried in a fixed order: a picture, then text, then
// the board's own objects. The first form on offer decides, even when it yields nothing to insert.
void CDrawView::Paste() {
  whiteboard::pane::WaitCursor wait;
  const PointF corner = DeviceToPage(0, 0);
  if (ui::IsClipboardFormatAvailable(ui::CF_DIB)) {
    auto picture = XToolPicture::FromClipboard(corner.X, corner.Y);
    if (picture && !picture->IsEmpty()) {
      picture->SetOwnerId(LocalUserId());
      InsertTool(std::move(picture), true, true, true);
    }
    Invalidate(true);
    return;
  }
  if (ui::IsClipboardFormatAvailable(ui::CF_UNICODETEXT) ||
      ui::IsClipboardFormatAvailable(ui::CF_TEXT)) {
    std::string utf8;
    if (ui::OpenClipboard(nullptr)) {
      if (auto units = ui::GetClipboardData(ui::CF_UNICODETEXT)) {
        // The data comes as bytes, two to a UTF-16 unit, and an odd last byte is dropped. Going
        // through c_str() below ends the text at its first zero unit, which leaves out the
        // terminator and whatever lies behind it.
        std::u16string text(units->size() / 2, u'\0');
        std::memcpy(text.data(), units->data(), text.size() * 2);
        utf8 = os::Utf16ToUtf8Lossy(text.c_str());
      } else if (auto bytes = ui::GetClipboardData(ui::CF_TEXT)) {
        utf8 = os::SanitizeUtf8(std::string(bytes->begin(), bytes->end()).c_str());
      }
      ui::CloseClipboard();
    }
    // Two limits apply in turn: first the number of characters, then the packed size. Both work on
    // GBK bytes, so the conversion has to come before them.
    std::string text = FitForRecord(FirstGbkCharacters(os::Utf8ToGbkLossy(utf8), kMaxPasteCharacters));
    const DrawingStyle style = Host()->GetDrawingStyle();
    auto box = XToolCustom::ForTool(TOOL_TEXT, style.font, style.fill, style.text, style.pen,
                                    LocalUserId(), corner);
    box->SetText(std::move(text));
    box->FitToText();
    InsertTool(std::move(box), true, true, true);
    return;
  }
  const ui::UINT format = ui::RegisterClipboardFormat(kBoardClipboardFormat);
  if (!ui::IsClipboardFormatAvailable(format) || !ui::OpenClipboard(nullptr)) return;
  const std::optional<std::vector<uint8_t>> stored = ui::GetClipboardData(format);
  ui::CloseClipboard();
  if (!stored) return;
  const std::vector<uint8_t>& bytes = *stored;
  CDrawList pasted;
  // The objects are read into a list of their own first. If the data is damaged, the archive
  // throws and the paste ends with the page and the selection as they were.
  try {
    CArchive ar{std::span<const uint8_t>(bytes)};
    pasted.Serialize(ar, this);
  } catch (const CArchiveException&) {
    return;
  }
  if (pasted.IsEmpty()) return;
  Selection().DeleteContents();
  for (size_t i = 0; i < pasted.GetCount(); ++i) {
    std::unique_ptr<XToolDraw> object = pasted.GetAt(i)->Clone(true);
    // The copy for the selection is made before InsertTool takes the object over. It joins the
    // selection only if InsertTool returns 0, so a refused object does not appear as selected.
    std::unique_ptr<XToolDraw> ghost = object->Clone(false);
    if (InsertTool(std::move(object), true, true, true) == 0) Selection().AddTool(std::move(ghost));
  }
  Invalidate(true);
}

// ---- The end of an in-place text edit

void CDrawView::BeginTextEdit(XToolDraw* object) {
  if (editTool_ && editTool_ != object) {
    // The object open before ends with what was typed into it.
    if (editor_ && editor_->IsShown()) editor_->FinishEditing();
    // OnEditEnd clears editTool_, so a pointer still set here means the editor did not end the
    // edit. It is ended now, because the next lines would otherwise overwrite editTool_ with the
    // old edit still open.
    if (editTool_) OnEditEnd(std::string(), SizeF{});
  }
  editTool_ = object;
  editLimit_ = kMaxEditCharacters;
  if (auto* text = dynamic_cast<XToolCustom*>(object)) {
    text->SetEditing(true);
    // A longer text (pasted, or from the input box) is not cut by editing it.
    editLimit_ = std::max(kMaxEditCharacters, GbkCharacters(text->GetText()));
  }
  Selection().DeleteContents();
  RedrawCanvasBuffer();
  Invalidate(true);
  OpenTextEditor(object);
}

// Ends the open edit: cuts the text, then drops, inserts or updates the box and sends the result.
// The return value says whether the text went over editLimit_; shortening by FitForRecord is not
// reported.
bool CDrawView::OnEditEnd(std::string text, SizeF size) {
  const bool cut = GbkCharacters(text) > editLimit_;
  if (cut) text = FirstGbkCharacters(text, editLimit_);
  auto* box = dynamic_cast<XToolCustom*>(editTool_);
  // For a box not yet on the page, fresh is the owner and box points into it, so an early return
  // destroys it. Both members are cleared before any other work, so a further call finds no open
  // edit.
  std::unique_ptr<XToolDraw> fresh = std::move(newEditTool_);
  editTool_ = nullptr;
  if (!box) return cut;
  box->SetEditing(false);
  const bool isNew = fresh != nullptr;
  const bool plainBox = box->GetShapeType() == 0;
  RectF bounds;
  box->GetBounds(bounds, false);
  // An empty plain box has nothing to show and goes away: a new one was never placed, an existing
  // one is deleted for the other members too. A shape with some width stays, and its empty text is
  // sent.
  if (text.empty() && (plainBox || bounds.Width == 0)) {
    if (!isNew) DelTools({box->GetId()}, true);
    RedrawCanvasBuffer();
    Invalidate(true);
    return cut;
  }
  text = FitForRecord(std::move(text));
  lastEdit_ = box->GetId();
  box->SetText(text);
  if (isNew) {
    // The size is set before inserting, so the box goes onto the page with its final frame and
    // needs no separate node record.
    if (size.Width > 0 && size.Height > 0) box->MoveResize(size, 0, 0);
    InsertTool(std::move(fresh), true, true, true);
  } else if (plainBox && size.Width > 0 && size.Height > 0) {
    box->MoveResize(size, 0, 0);
    std::vector<uint8_t> node(wb::kNodePoints, 0);
    box->FillMoveNodeEx(node);
    box->SendMoveNode(this, node);
  }
  canvas_->SetModified();
  RedrawCanvasBuffer();
  Invalidate(true);
  // Sent last because the text record names its box only by id. A new box therefore has to be
  // inserted before its text follows.
  SendText(*box);
  return cut;
}

void CDrawView::SendText(const XToolCustom& box) {
  if (IsOffline()) return;
  // Reserves room for the largest packed text, packs straight into the record, then trims it. A
  // packed text of 40 bytes leaves a record of kStringText + 40 bytes. If packing fails, the
  // record goes out with length 0.
  std::vector<uint8_t> record(wb::kStringText + kTextBufferSize, 0);
  int packed = 0;
  if (!CompressText(box.GetText(), &packed, record.data() + wb::kStringText)) packed = 0;
  record.resize(wb::kStringText + static_cast<size_t>(packed));
  StoreGuid(record.data(), wb::kStringGuid, box.GetId());
  wb::Store<int32_t>(record.data(), wb::kStringLength, packed);
  SendPageRecord(record, DRAW_STRING);
}

// ---- The input box (a text edited in the pane's box instead of in place)

void CDrawView::OnShapeText(XToolDraw* object) {
  // The current tool decides who owns the object. With the text tool this method takes it over and
  // inserts or destroys it; with the other two tools the object merely supplies an id and stays
  // the caller's.
  CanvasHost* host = Host();
  const TOOL_TYPE type = host->CurrentToolType();
  if (type == TOOL_TEXT) {
    // A new text box: placed with its text, or dropped.
    std::unique_ptr<XToolDraw> fresh(object);
    auto* box = dynamic_cast<XToolCustom*>(fresh.get());
    if (box) {
      const std::optional<std::string> text =
          host->EditTextInBox(wb::RecordTextToUtf8(box->GetText()));
      if (text && !text->empty()) {
        box->SetText(FitForRecord(FirstGbkCharacters(os::Utf8ToGbkLossy(*text),
                                                     kMaxPasteCharacters)));
        box->FitToText();
        InsertTool(std::move(fresh), true, true, true);
      }
    }
    host->SetCurrentTool(nullptr);
    Invalidate(true);
    return;
  }
  if (type != TOOL_CUSTOM && type != TOOL_SELECT) return;
  auto* asked = dynamic_cast<XToolCustom*>(object);
  // The object passed in need not be the page's own, so the box to change is looked up on the page
  // by id. If it is no longer there, nothing happens.
  auto* box = asked ? dynamic_cast<XToolCustom*>(Objects().FindTool(asked->GetId())) : nullptr;
  if (!box) return;
  const std::optional<std::string> text =
      host->EditTextInBox(wb::RecordTextToUtf8(box->GetText()));
  // No answer leaves the box as it is. An empty answer does count here and clears the text,
  // whereas a new box with empty text is dropped above.
  if (!text) return;
  box->SetText(
      FitForRecord(FirstGbkCharacters(os::Utf8ToGbkLossy(*text), kMaxPasteCharacters)));
  canvas_->SetModified();
  RedrawCanvasBuffer();
  Invalidate(true);
  SendText(*box);
}

// ---- The context menu

std::vector<PageMenuItem> CDrawView::ContextMenuItems() const {
  const bool selected = !const_cast<CDrawView*>(this)->Selection().IsEmpty();
  const bool pastable =
      ui::IsClipboardFormatAvailable(ui::CF_DIB) || ui::IsClipboardFormatAvailable(ui::CF_TEXT) ||
      ui::IsClipboardFormatAvailable(ui::CF_UNICODETEXT) ||
      ui::IsClipboardFormatAvailable(ui::RegisterClipboardFormat(kBoardClipboardFormat));
  CanvasHost* host = Host();
  auto item = [&](unsigned command, unsigned text, bool enabled) {
    return PageMenuItem{command, host->GetString(text), enabled};
  };
  // The text ids run on from kTextMenuCut: Copy is +1, Paste +2, up to +6 for Down, while the last
  // entry has its own id. Entries with command 0 carry no text and divide the groups.
  return {item(kCommandCut, kTextMenuCut, selected),
          item(kCommandCopy, kTextMenuCut + 1, selected),
          item(kCommandPaste, kTextMenuCut + 2, pastable),
          PageMenuItem{0, {}, true},
          item(kCommandDelete, kTextMenuCut + 3, selected),
          PageMenuItem{0, {}, true},
          item(kCommandToTop, kTextMenuCut + 4, selected),
          item(kCommandUp, kTextMenuCut + 5, selected),
          item(kCommandDown, kTextMenuCut + 6, selected),
          item(kCommandToBottom, kTextMenuToBottom, selected)};
}

void CDrawView::OnContextMenu(int x, int y) {
  CanvasHost* host = Host();
  ui::POINT screen{x, y};
  if (const ui::HWND window = canvas_->PageWindow(); window && ui::IsWindow(window))
    ui::ClientToScreen(window, &screen);
  // The style panel gets the first chance at the click, and the menu opens only if it declines.
  // Both expect screen coordinates, hence the conversion above.
  if (host->ShowStylePanelAt(screen.x, screen.y)) return;
  const std::vector<PageMenuItem> items = ContextMenuItems();
  // The dividers are enabled entries with command 0, so the loop below has to rule out 0 itself;
  // otherwise a result of 0 would match them.
  const unsigned command = host->TrackPageMenu(items, screen.x, screen.y);
  // Only a command the menu offered enabled runs.
  for (const PageMenuItem& offered : items)
    if (command != 0 && offered.command == command && offered.enabled) OnCommand(command);
}
