/*
 * Runs a text editor that has no window of its own, and a framed window that hosts one and can be
 * resized by its border. CRichEditWindowless keeps the document and view state in Services, paints
 * into the owner's window and turns that window's messages into edits. An edit goes through
 * Changed, which repaints, places the caret and may send EN_REQUESTRESIZE to the owner.
 * CSizedRichEdit answers by growing, and the resulting WM_SIZE hands a new text rectangle back to
 * the editor. CreateServices has to run before the editor holds text or handles messages;
 * CSizedRichEdit calls it on WM_CREATE.
 */
#include "richedit/Windowless.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "EditCommands.h"
#include "ui/Ime.h"
#include "ui/Message.h"

namespace richedit {
namespace {

constexpr int kTwipsPerInch = 1440;
constexpr int kScreenDpi = 96;
constexpr int kDefaultFontPixels = 20;               // "arial" made with height 20
constexpr ui::DWORD kHorizontalScroll = 0x00100000;  // WS_HSCROLL
constexpr int kBorderTolerance = 3;                  // pixels either side of an edge

ui::RECT Shrunk(const ui::RECT& r, int by) {
  return ui::RECT{r.left + by, r.top + by, r.right - by, r.bottom - by};
}

}  // namespace

// State that lives only between CreateServices and DestroyServices. The window handle, text
// rectangle, style and limit are kept outside it, so they can be set earlier. lastRequest is the
// size last reported to the owner and suppresses repeats.
struct CRichEditWindowless::Services {
  TextDocument doc;
  ui::DWORD eventMask = 0;
  bool wordWrap = true;
  bool inPlace = false;
  bool focused = false;
  bool captured = false;
  int scrollY = 0;
  std::optional<ui::SIZE> lastRequest;
};

// ---- CRichEditWindowless ---------------------------------------------------------

CRichEditWindowless::CRichEditWindowless() = default;
CRichEditWindowless::~CRichEditWindowless() = default;

void CRichEditWindowless::InvalidateText(bool erase) {
  if (hwnd_ && ui::IsWindow(hwnd_)) ui::InvalidateRect(hwnd_, &textRect_, erase);
}

void CRichEditWindowless::InvalidateArea(const ui::RECT* rect, bool erase) {
  if (hwnd_ && ui::IsWindow(hwnd_)) ui::InvalidateRect(hwnd_, rect, erase);
}

// Starts with an empty document, replacing any earlier services along with their text. Text wraps
// unless the style asks for horizontal scrolling.
void CRichEditWindowless::CreateServices() {
  auto services = std::make_unique<Services>();
  services->wordWrap = !(style_ & (ES_AUTOHSCROLL | kHorizontalScroll));
  // Applies a limit that was set before the services existed.
  services->doc.SetLimit(limit_);
  CHARFORMAT2A format{};
  format.cbSize = sizeof(format);
  format.dwMask = CFM_SIZE | CFM_FACE | CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE;
  // Pixels to twips: 20 * 1440 / 96 = 300, which is 15 points.
  format.yHeight = kDefaultFontPixels * kTwipsPerInch / kScreenDpi;
  // The record was zeroed above, so copying at most kFaceSize - 1 bytes leaves a terminating null.
  std::strncpy(format.szFaceName, "Arial", kFaceSize - 1);
  services->doc.SetDefaultFormat(format);
  services->inPlace = true;
  services_ = std::move(services);
}

// The caret exists only while focused, so it is destroyed here before the flag that records it is
// lost.
void CRichEditWindowless::DestroyServices() {
  if (services_ && services_->focused) ui::DestroyCaret();
  services_.reset();
}

TextDocument* CRichEditWindowless::Document() { return services_ ? &services_->doc : nullptr; }
const TextDocument* CRichEditWindowless::Document() const {
  return services_ ? &services_->doc : nullptr;
}

void CRichEditWindowless::SetTextLimit(int limit) {
  limit_ = limit;
  if (services_) services_->doc.SetLimit(limit);
}

void CRichEditWindowless::SetEventMask(ui::DWORD mask) {
  if (!services_) return;
  services_->eventMask = mask;
  // Forgets the last reported size, so the next change is reported under the new mask even if the
  // size is the same.
  services_->lastRequest.reset();
}

ui::DWORD CRichEditWindowless::EventMask() const { return services_ ? services_->eventMask : 0; }

// Stores the rectangle even without services. It sends no resize request, so an owner that calls
// this from WM_SIZE does not set off another round of resizing.
void CRichEditWindowless::SetTextRect(const ui::RECT& rect) {
  textRect_ = rect;
  if (!services_) return;
  PlaceCaret();
  InvalidateText(false);
}

void CRichEditWindowless::ApplyFont(const gdi::LOGFONT& font, float zoom) {
  if (!services_) return;
  CHARFORMAT2A format = services_->doc.DefaultFormat();
  // Height 0 falls back to 12 pixels, and the sign of a negative height is dropped. At 16 pixels
  // and zoom 1.5 the next step gives 16 * 1440 * 1.5 / 96 = 360 twips.
  const int pixels = font.lfHeight == 0 ? 12 : std::abs(font.lfHeight);
  format.yHeight =
      static_cast<int32_t>(static_cast<double>(pixels) * kTwipsPerInch * zoom / kScreenDpi);
  // Clears the four style bits first, so a style absent from the new font does not linger from the
  // old one. The colour bits are left alone.
  format.dwEffects &= ~(CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT);
  if (font.lfWeight >= 700) format.dwEffects |= CFE_BOLD;
  if (font.lfItalic) format.dwEffects |= CFE_ITALIC;
  if (font.lfUnderline) format.dwEffects |= CFE_UNDERLINE;
  if (font.lfStrikeOut) format.dwEffects |= CFE_STRIKEOUT;
  format.dwMask |= CFM_SIZE | CFM_FACE | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
  // Zeroing the whole field leaves a terminator after the name, which is at most kFaceSize - 1
  // bytes long.
  std::memset(format.szFaceName, 0, kFaceSize);
  // A face longer than the record's field is cut at a character boundary.
  std::string face = font.lfFaceName.substr(0, kFaceSize - 1);
  while (!face.empty() && (static_cast<unsigned char>(face.back()) & 0xC0) == 0x80) face.pop_back();
  if (!face.empty() && static_cast<unsigned char>(face.back()) >= 0xC0) face.pop_back();
  std::memcpy(format.szFaceName, face.data(), face.size());
  services_->doc.SetDefaultFormat(format);
  Changed();
}

// Colour does not affect the layout, so a repaint is enough and no caret move or resize request
// follows.
void CRichEditWindowless::SetTextColor(gdi::COLORREF color) {
  if (!services_) return;
  CHARFORMAT2A format = services_->doc.DefaultFormat();
  format.crTextColor = color;
  format.dwMask |= CFM_COLOR;
  format.dwEffects &= ~CFE_AUTOCOLOR;
  services_->doc.SetDefaultFormat(format);
  InvalidateText(false);
}

// Selects everything and replaces it, so the document's limit, line-end folding and undo history
// apply as they do to any other edit.
void CRichEditWindowless::ReplaceAllText(std::string_view utf8) {
  if (!services_) return;
  services_->doc.SetSelection(0, -1);
  services_->doc.ReplaceSelection(utf8);
  Changed();
}

std::string CRichEditWindowless::ReadText() const {
  return services_ ? services_->doc.Text() : std::string();
}

ui::SIZE CRichEditWindowless::MeasureText() const {
  if (!services_) return ui::SIZE{};
  const int width = std::max(1, TextWidth());
  int natural = NaturalWidth(services_->doc);
  // With wrapping the reported width cannot exceed the layout width; without it the longest
  // natural width stands.
  if (services_->wordWrap) natural = std::min(natural, width);
  return ui::SIZE{natural, MeasureDocument(services_->doc, width)};
}

void CRichEditWindowless::PaintText(const ui::RECT& update, gdi::DC& dc) {
  if (!enabled_ || !services_) return;
  const ui::RECT area = gdi::IntersectRects(update, textRect_);
  if (area.IsEmpty()) return;
  cairo_t* cr = dc.NewCairo();
  cairo_rectangle(cr, area.left, area.top, area.Width(), area.Height());
  // The clip is set in window coordinates, before the origin moves to the text rectangle; swapping
  // the two would shift the clipped area.
  cairo_clip(cr);
  cairo_translate(cr, textRect_.left, textRect_.top);
  DrawDocument(cr, services_->doc, TextWidth(), services_->scrollY);
  cairo_destroy(cr);
}

// Returns false outside the text rectangle and leaves the cursor as it is, so the caller can
// choose another.
bool CRichEditWindowless::TrackCursor(ui::POINT pt) {
  if (!textRect_.Contains(pt)) return false;
  ui::SetCursor(ui::LoadCursor(ui::IDC_IBEAM));
  return true;
}

// Can be called more than once for one focus change, by a click and again by WM_SETFOCUS; the
// focused flag makes the later calls harmless.
void CRichEditWindowless::GainFocus() {
  if (!enabled_ || !hwnd_ || !services_) return;
  services_->inPlace = true;
  if (services_->focused) return;
  // Set before PlaceCaret, which returns at once while the editor is unfocused.
  services_->focused = true;
  const ui::RECT caret = CaretRect(services_->doc, std::max(1, TextWidth()));
  ui::CreateCaret(hwnd_, 1, std::max(1, caret.bottom - caret.top));
  ui::ShowCaret(hwnd_);
  PlaceCaret();
  InvalidateText(false);
}

void CRichEditWindowless::LoseFocus() {
  if (!services_) return;
  services_->inPlace = true;
  if (!services_->focused) return;
  services_->focused = false;
  // A composition not chosen yet does not become text.
  services_->doc.CancelComposition();
  ui::DestroyCaret();
  InvalidateText(false);
}

bool CRichEditWindowless::Focused() const { return services_ && services_->focused; }

// Scrolls just enough to show the caret, then positions it in window coordinates. With a text
// height of 40 and a caret from 50 to 66, scrollY becomes 26 and the caret is drawn 24 below the
// top of the text rectangle.
void CRichEditWindowless::PlaceCaret() {
  if (!services_ || !services_->focused || !hwnd_) return;
  const int width = std::max(1, TextWidth());
  const ui::RECT at = CaretRect(services_->doc, width);
  // Keep the caret inside the text rectangle.
  const int height = textRect_.bottom - textRect_.top;
  int& scrollY = services_->scrollY;
  if (at.bottom - scrollY > height) scrollY = at.bottom - height;
  // Tested second so that the top wins when the caret is taller than the rectangle: the first test
  // may have scrolled its top out of view.
  if (at.top - scrollY < 0) scrollY = std::max(0, at.top);
  ui::SetCaretPos(textRect_.left + at.left, textRect_.top + at.top - scrollY);
}

// Common end of each edit. The resize request goes last because it is sent synchronously and the
// owner may change the text rectangle before it returns.
void CRichEditWindowless::Changed() {
  InvalidateText(false);
  PlaceCaret();
  RequestResize();
}

// Tells the owner how much room the text wants, if the event mask asks for it. A wrapping text is
// capped at maxRequestWidth_; a text that does not wrap reports its full natural width.
void CRichEditWindowless::RequestResize() {
  if (!services_ || !hwnd_ || !(services_->eventMask & ENM_REQUESTRESIZE)) return;
  const TextDocument& doc = services_->doc;
  int width = std::min(NaturalWidth(doc), std::max(1, maxRequestWidth_));
  if (!services_->wordWrap) width = NaturalWidth(doc);
  // Height is measured at the wider of the requested and current widths. A wanted width of 80 in a
  // 200 pixel rectangle is measured at 200, the width the text will really be laid out at.
  const int height = MeasureDocument(doc, std::max({1, width, TextWidth()}));
  const ui::SIZE wanted{width, height};
  if (services_->lastRequest == wanted) return;
  // Recorded before sending, because the owner may resize during the call and come back here with
  // the same size.
  services_->lastRequest = wanted;
  REQRESIZE request{hwnd_, static_cast<ui::UINT_PTR>(ui::GetWindowLongPtr(hwnd_, ui::GWLP_ID)),
                    EN_REQUESTRESIZE, ui::RECT{0, 0, width, height}};
  // The request lives on the stack, so the receiver may use the pointer only while handling the
  // message.
  ui::SendMessage(hwnd_, ui::WM_NOTIFY, EN_REQUESTRESIZE, reinterpret_cast<ui::LPARAM>(&request));
}

// Entry point for the owner's messages. A false return means the message was not consumed and the
// owner should apply its default handling.
bool CRichEditWindowless::RouteMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam,
                                       ui::LRESULT* result) {
  *result = 0;
  if (!enabled_ || !hwnd_ || !ui::IsWindow(hwnd_) || !services_) return false;
  switch (msg) {
    case ui::WM_SETCURSOR: {
      ui::POINT pt;
      ui::GetCursorPos(&pt);
      ui::ScreenToClient(hwnd_, &pt);
      const bool inText = TrackCursor(pt);
      ui::LRESULT ignored = 0;
      // The answer depends only on whether the pointer is over the text, so this result is
      // discarded.
      ServicesMessage(msg, wParam, lParam, &ignored);
      return inText;
    }
    case WM_GETDLGCODE: {
      *result = (style_ & ES_MULTILINE)
                    ? (DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTCHARS)
                    : (DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTCHARS);
      // lParam may be null, so it is tested before it is read. This matters for the single-line
      // case, which claims all keys only when the message being asked about is Backspace.
      const auto* asked = reinterpret_cast<const ui::MSG*>(lParam);
      if (asked && asked->message == ui::WM_KEYDOWN && asked->wParam == ui::VK_BACK)
        *result |= DLGC_WANTALLKEYS;
      return true;
    }
    case ui::WM_LBUTTONDOWN: {
      const ui::POINT pt{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
      if (!textRect_.Contains(pt)) return false;
      // Takes focus first, so the WM_SETFOCUS that SetFocus brings finds the caret already made.
      // The click then goes on to ServicesMessage to set the selection.
      GainFocus();
      ui::SetFocus(hwnd_);
      break;
    }
    default:
      break;
  }
  return ServicesMessage(msg, wParam, lParam, result);
}

// Uses services_ without testing it; RouteMessage has already checked it.
bool CRichEditWindowless::ServicesMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam,
                                          ui::LRESULT* result) {
  TextDocument& doc = services_->doc;
  const int width = std::max(1, TextWidth());
  // Turns window coordinates into document coordinates by removing the rectangle's origin and
  // adding the scroll offset, then finds the text position there.
  auto positionAt = [&](ui::LPARAM at) {
    return PositionAt(doc, width, ui::GET_X_LPARAM(at) - textRect_.left,
                      ui::GET_Y_LPARAM(at) - textRect_.top + services_->scrollY);
  };
  switch (msg) {
    case ui::WM_KEYDOWN:
      if (!detail::EditKey(hwnd_, doc, nullptr, wParam)) return false;
      Changed();
      return true;
    case ui::WM_CHAR: {
      const auto ch = static_cast<char32_t>(wParam);
      // Printable ASCII typed with Ctrl held is a shortcut, not text, and is left unhandled. Codes
      // below 0x20 go on to TypeCharacter.
      if (ui::GetKeyState(ui::VK_CONTROL) < 0 && ch >= 0x20 && ch < 0x80) return false;
      if (!detail::TypeCharacter(doc, ch, style_ & ES_MULTILINE)) return false;
      Changed();
      return true;
    }
    // The composition is shown in the text at the caret, as the control
    // shows it: input-method servers leave drawing the preedit to us.
    case ui::WM_IME_STARTCOMPOSITION:
      return true;
    case ui::WM_IME_COMPOSITION:
      detail::Compose(hwnd_, doc, lParam);
      Changed();
      return true;
    case ui::WM_IME_ENDCOMPOSITION:
      doc.CancelComposition();
      Changed();
      return true;
    case ui::WM_LBUTTONDOWN: {
      const int at = positionAt(lParam);
      const bool extend = ui::GetKeyState(ui::VK_SHIFT) < 0;
      // With Shift the end away from the caret stays fixed: for a selection from 3 to 8 with the
      // caret at 8, a click at 5 leaves 3 to 5. If the caret was at 3, the anchor is 8 instead.
      const int anchor =
          extend ? (doc.Caret() == doc.SelectionStart() ? doc.SelectionEnd() : doc.SelectionStart())
                 : at;
      doc.SetSelection(anchor, at);
      ui::SetCapture(hwnd_);
      services_->captured = true;
      InvalidateText(false);
      PlaceCaret();
      return true;
    }
    case ui::WM_MOUSEMOVE:
      // Extends the selection only during a drag that began in the text and while this window
      // still holds the capture.
      if (!services_->captured || ui::GetCapture() != hwnd_) return false;
      doc.SetSelection(
          doc.Caret() == doc.SelectionStart() ? doc.SelectionEnd() : doc.SelectionStart(),
          positionAt(lParam));
      InvalidateText(false);
      PlaceCaret();
      return true;
    case ui::WM_LBUTTONUP:
      if (!services_->captured) return false;
      services_->captured = false;
      if (ui::GetCapture() == hwnd_) ui::ReleaseCapture();
      return true;
    case ui::WM_SETFOCUS:
      GainFocus();
      return true;
    case ui::WM_KILLFOCUS:
      LoseFocus();
      return true;
    case EM_GETEVENTMASK:
      *result = static_cast<ui::LRESULT>(services_->eventMask);
      return true;
    case EM_SETEVENTMASK:
      *result = static_cast<ui::LRESULT>(services_->eventMask);
      // Runs after the old mask has been stored in the result, so the sender gets the previous
      // value back.
      SetEventMask(static_cast<ui::DWORD>(lParam));
      return true;
    case EM_EXLIMITTEXT:
      SetTextLimit(static_cast<int>(lParam));
      return true;
    case EM_GETLIMITTEXT:
      *result = limit_;
      return true;
    // Accepted without effect; the result stays 0.
    case EM_SETLANGOPTIONS:
      return true;
    default:
      return false;
  }
}

// ---- CWindowWnd -------------------------------------------------------------

CWindowWnd::~CWindowWnd() { DestroyOwnWindow(); }

// The handle is cleared afterwards in any case, so a second call does nothing.
void CWindowWnd::DestroyOwnWindow() {
  if (hwnd_ && ui::IsWindow(hwnd_)) ui::DestroyWindow(hwnd_);
  hwnd_ = nullptr;
}

bool CWindowWnd::RegisterWindowClass() {
  ui::WNDCLASS wc;
  wc.style = ClassStyle();
  // The class itself only has default handling; the callback given to CreateWindowEx in Create
  // receives the messages.
  wc.lpfnWndProc = ui::DefWindowProc;
  wc.hCursor = ui::LoadCursor(ui::IDC_ARROW);
  wc.lpszClassName = ClassName();
  // A class registered by an earlier editor serves this one too: the only
  // refusal is a name already taken.
  ui::RegisterClass(wc);
  return true;
}

ui::HWND CWindowWnd::Create(ui::HWND parent, std::string_view name, ui::DWORD style,
                            ui::DWORD exStyle, const ui::RECT& rect) {
  if (!RegisterWindowClass()) return nullptr;
  // The callback captures this object, so the object must outlive the window or destroy it first,
  // as the destructors do through DestroyOwnWindow.
  return ui::CreateWindowEx(
      exStyle, ClassName(), name, style, rect.left, rect.top, rect.Width(), rect.Height(), parent,
      0, nullptr, [this](ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) {
        return Dispatch(hwnd, msg, wParam, lParam);
      });
}

ui::LRESULT CWindowWnd::Dispatch(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam,
                                 ui::LPARAM lParam) {
  if (msg == ui::WM_NCCREATE) {
    // Stored at the first creation message, so hwnd_ is already valid in ProcessMessage when
    // WM_CREATE arrives, before CreateWindowEx returns.
    hwnd_ = hwnd;
    return ui::DefWindowProc(hwnd, msg, wParam, lParam);
  }
  if (msg == ui::WM_NCDESTROY) {
    const ui::LRESULT result = ui::DefWindowProc(hwnd, msg, wParam, lParam);
    if (hwnd_ == hwnd) {
      // Cleared before the notification, so OnWindowGone already sees an object without a window.
      hwnd_ = nullptr;
      OnWindowGone();
    }
    return result;
  }
  if (hwnd_ != hwnd) return ui::DefWindowProc(hwnd, msg, wParam, lParam);
  return ProcessMessage(msg, wParam, lParam);
}

ui::LRESULT CWindowWnd::ProcessMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) {
  return ui::DefWindowProc(hwnd_, msg, wParam, lParam);
}

// ---- CSizedRichEdit ----------------------------------------------------------

CSizedRichEdit::CSizedRichEdit(int inset) : inset_(inset) {}

CSizedRichEdit::~CSizedRichEdit() {
  // Done here and not left to the base destructor: messages sent during destruction still reach
  // this class's ProcessMessage, which needs text_. The services go only after the window has.
  DestroyOwnWindow();
  text_.DestroyServices();
}

// Maps a point to the border zone under it, within kBorderTolerance of a frame one pixel inside
// the client area. For a 100 by 60 client the frame runs from 1,1 to 99,59, so 3,2 is the top left
// corner and 100,30 the right edge.
int CSizedRichEdit::ZoneAt(ui::POINT pt) const {
  ui::RECT client{};
  ui::GetClientRect(hwnd_, &client);
  const ui::RECT r = Shrunk(client, 1);
  auto near = [](int a, int b) { return std::abs(a - b) <= kBorderTolerance; };
  const bool left = near(pt.x, r.left), right = near(pt.x, r.right);
  const bool top = near(pt.y, r.top), bottom = near(pt.y, r.bottom);
  const bool betweenX = pt.x > r.left && pt.x < r.right;
  const bool betweenY = pt.y > r.top && pt.y < r.bottom;
  // Corners are tested before edges, since a point near a corner can also match an edge. Zones are
  // bit sets, which lets a corner drag move both of its sides.
  if (left && top) return kLeft | kTop;
  if (right && bottom) return kRight | kBottom;
  if (right && top) return kRight | kTop;
  if (left && bottom) return kLeft | kBottom;
  if (left && betweenY) return kLeft;
  if (top && betweenX) return kTop;
  if (bottom && betweenX) return kBottom;
  if (right && betweenY) return kRight;
  return kNone;
}

void CSizedRichEdit::SetZoneCursor(int zone) {
  static const ui::HCURSOR nwse = ui::LoadCursor(ui::IDC_SIZENWSE);
  static const ui::HCURSOR nesw = ui::LoadCursor(ui::IDC_SIZENESW);
  static const ui::HCURSOR we = ui::LoadCursor(ui::IDC_SIZEWE);
  static const ui::HCURSOR ns = ui::LoadCursor(ui::IDC_SIZENS);
  static const ui::HCURSOR arrow = ui::LoadCursor(ui::IDC_ARROW);
  switch (zone) {
    case kLeft | kTop:
    case kRight | kBottom:
      ui::SetCursor(nwse);
      break;
    case kLeft | kBottom:
    case kRight | kTop:
      ui::SetCursor(nesw);
      break;
    case kLeft:
    case kRight:
      ui::SetCursor(we);
      break;
    case kTop:
    case kBottom:
      ui::SetCursor(ns);
      break;
    default:
      ui::SetCursor(arrow);
      break;
  }
}

// Gives the border first refusal of mouse messages. True means the border used the message; false
// passes it on to the text. A window that is not growable passes everything on.
bool CSizedRichEdit::DragMessage(ui::UINT msg, ui::POINT pt) {
  if (!growable_) return false;
  ui::RECT client{};
  ui::GetClientRect(hwnd_, &client);
  const ui::RECT inner = Shrunk(client, inset_);
  switch (msg) {
    case ui::WM_LBUTTONDOWN:
      ui::SetCapture(hwnd_);
      if (inner.Contains(pt)) return false;
      dragZone_ = ZoneAt(pt);
      SetZoneCursor(dragZone_);
      return true;
    case ui::WM_LBUTTONUP:
      if (ui::GetCapture() == hwnd_) ui::ReleaseCapture();
      dragZone_ = kNone;
      if (inner.Contains(pt)) return false;
      SetZoneCursor(ZoneAt(pt));
      return true;
    case ui::WM_MOUSEMOVE:
      if (dragZone_ != kNone) ResizeByDrag(pt);
      // Read again because ResizeByDrag may just have changed the size.
      ui::GetClientRect(hwnd_, &client);
      if (!Shrunk(client, 1).Contains(pt) || Shrunk(client, inset_).Contains(pt)) return false;
      // During a drag the cursor keeps the shape of the grabbed zone, even when the pointer is
      // over another one.
      SetZoneCursor(dragZone_ != kNone ? dragZone_ : ZoneAt(pt));
      return true;
    default:
      return false;
  }
}

void CSizedRichEdit::ResizeByDrag(ui::POINT pt) {
  const ui::HWND parent = ui::GetParent(hwnd_);
  if (!parent) return;
  ui::POINT pointer{};
  ui::GetCursorPos(&pointer);
  ui::RECT parentRect{};
  ui::GetWindowRect(parent, &parentRect);
  // The window stops following while the pointer is outside the parent.
  if (!parentRect.Contains(pointer)) return;
  ui::RECT window{};
  ui::GetWindowRect(hwnd_, &window);
  // Window position in the parent's client coordinates, the form SetWindowPos expects for a child
  // window.
  ui::POINT at{window.left, window.top};
  ui::ScreenToClient(parent, &at);
  ui::RECT client{};
  ui::GetClientRect(hwnd_, &client);
  const int w = client.Width(), h = client.Height();
  int left = at.x, top = at.y, width = w, height = h;
  // Moving the left edge keeps the right one in place: at left 50 and width 100, a pointer at -10
  // gives left 40 and width 110. A move that would go below the minimum is skipped, because
  // clamping only the width would shift the right edge.
  if ((dragZone_ & kLeft) && w - pt.x >= MinTrackWidth()) {
    left = at.x + pt.x;
    width = w - pt.x;
  }
  // The left edge stays put here, so the width can simply be clamped to the minimum.
  if (dragZone_ & kRight) width = std::max(pt.x, MinTrackWidth());
  if ((dragZone_ & kTop) && h - pt.y >= MinTrackHeight()) {
    top = at.y + pt.y;
    height = h - pt.y;
  }
  if (dragZone_ & kBottom) height = std::max(pt.y, MinTrackHeight());
  ui::SetWindowPos(hwnd_, nullptr, left, top, width, height, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

void CSizedRichEdit::FitMaxRequestWidth() {
  // Growing stops at the parent's right edge; past it the text wraps.
  const ui::HWND parent = ui::GetParent(hwnd_);
  ui::RECT parentClient{}, window{};
  if (!parent || !ui::GetClientRect(parent, &parentClient) || !ui::GetWindowRect(hwnd_, &window))
    return;
  ui::POINT at{window.left, window.top};
  ui::ScreenToClient(parent, &at);
  // Takes off the inset on both sides: a parent 400 wide, the window at 150 and an inset of 5
  // leave 240 for the text.
  text_.SetMaxRequestWidth(std::max(1, parentClient.right - at.x - 2 * inset_));
}

// Paints the background, the text and then the dotted frame over both, with 3 by 3 pixel handles
// at the corners when the window can be resized. The old pen and background mode are put back
// before the paint ends.
void CSizedRichEdit::Paint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(hwnd_, &ps);
  ui::RECT client{};
  ui::GetClientRect(hwnd_, &client);
  dc->FillSolidRect(ps.rcPaint, gdi::RGB(255, 255, 255));
  text_.PaintText(ps.rcPaint, *dc);
  const gdi::Pen old = dc->SelectPen(gdi::Pen{gdi::PS_DOT, 1, gdi::RGB(0, 0, 0)});
  const int oldMode = dc->SetBkMode(gdi::TRANSPARENT);
  const int w = client.Width(), h = client.Height();
  dc->MoveTo(0, 0);
  dc->LineTo(0, h - 1);
  dc->LineTo(w - 1, h - 1);
  dc->LineTo(w - 1, 0);
  dc->LineTo(0, 0);
  dc->SelectPen(old);
  dc->SetBkMode(oldMode);
  if (growable_) {
    for (const ui::POINT corner :
         {ui::POINT{0, 0}, ui::POINT{w - 3, 0}, ui::POINT{0, h - 3}, ui::POINT{w - 3, h - 3}})
      dc->FillSolidRect({corner.x, corner.y, corner.x + 3, corner.y + 3}, gdi::RGB(0, 0, 0));
  }
  ui::EndPaint(hwnd_, &ps);
}

ui::LRESULT CSizedRichEdit::ProcessMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) {
  // Offers the message to the text first and falls back to default handling if it is refused.
  auto route = [&] {
    ui::LRESULT result = 0;
    if (text_.RouteMessage(msg, wParam, lParam, &result)) return result;
    return ui::DefWindowProc(hwnd_, msg, wParam, lParam);
  };
  switch (msg) {
    case ui::WM_CREATE:
      // The handle must be set for the editor to accept messages, because RouteMessage refuses
      // them without one.
      text_.SetWindow(hwnd_);
      text_.CreateServices();
      // The whiteboard's text is plain.
      text_.SetRich(false);
      return 0;
    case ui::WM_SIZE: {
      ui::RECT client{};
      ui::GetClientRect(hwnd_, &client);
      // The text rectangle follows the client area less the inset, and the width limit is worked
      // out again since the window's left edge may have moved too.
      text_.SetTextRect(Shrunk(client, inset_));
      FitMaxRequestWidth();
      return route();
    }
    case ui::WM_MOVE:
      FitMaxRequestWidth();
      return route();
    case ui::WM_SETFOCUS:
      text_.GainFocus();
      return route();
    case ui::WM_KILLFOCUS:
      text_.LoseFocus();
      OnFocusLost();
      // Ends here without routing, as LoseFocus has already done what the routed message would do.
      return 1;
    case ui::WM_RBUTTONDOWN:
    case ui::WM_RBUTTONUP:
      return 1;  // no context menu
    case ui::WM_PAINT:
      Paint();
      return 1;
    // Reported as done because Paint fills the background itself; erasing here as well would cause
    // flicker.
    case ui::WM_ERASEBKGND:
      return 1;
    case ui::WM_NOTIFY:
      if (wParam == EN_REQUESTRESIZE && lParam) {
        const auto* request = reinterpret_cast<const REQRESIZE*>(lParam);
        contentWidth_ = request->rc.right - request->rc.left;
        contentHeight_ = request->rc.bottom - request->rc.top;
        ui::RECT client{};
        ui::GetClientRect(hwnd_, &client);
        // Content of 120 by 40 with an inset of 5 wants 130 by 50, so a client of 100 by 60
        // becomes 130 by 60.
        const int wantW = contentWidth_ + 2 * inset_, wantH = contentHeight_ + 2 * inset_;
        // Grows only: a side already large enough keeps its size.
        if (client.Width() < wantW || client.Height() < wantH)
          ui::SetWindowPos(hwnd_, nullptr, 0, 0, std::max<int>(client.Width(), wantW),
                           std::max<int>(client.Height(), wantH),
                           ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
      }
      return route();
    case ui::WM_MOUSEMOVE:
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONUP:
      if (DragMessage(msg, ui::POINT{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)})) return 1;
      return route();
    default:
      return route();
  }
}

}  // namespace richedit
