/*
 * Paints the skinned controls and turns mouse, key and text messages into their state changes. A
 * control copies its layout when it is constructed, Create makes the child window from that copy,
 * and WM_PAINT then reaches the class's Draw through CSkinControl::OnPaint. Input goes the other
 * way: a WindowProc updates the members or the window text, asks for a repaint and tells the
 * parent with WM_COMMAND, or WM_HSCROLL for a slider. The caption or typed text is kept as the
 * window's own text, so Draw reads it back with GetWindowText. Setters may run before the window
 * exists, which is why they test m_hWnd before they repaint.
 */
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "gdi/Codec.h"
#include "os/CodePage.h"
#include "skin/UIWnd.h"

namespace LibUIDK {

namespace {

// Caption grey for disabled labels, check boxes, radio buttons and pictured buttons. Tabs and
// plain push buttons mix their own disabled colour instead.
constexpr gdi::COLORREF kDisabledText = gdi::RGB(140, 140, 140);

// An empty name means no picture and gives null without touching the disk. Folder and name are
// joined as they stand, with no separator added here.
std::unique_ptr<gdi::Bitmap> LoadPicture(const std::string& relative) {
  if (relative.empty()) return nullptr;
  return LoadPictureFile(CUIMgr::GetUIResourcePath() + relative);
}

// Adds delta to each channel and stops at 0 and 255 instead of wrapping round: (250, 100, 10) with
// delta 20 gives (255, 120, 30).
gdi::COLORREF Shade(gdi::COLORREF c, int delta) {
  auto f = [delta](int v) { return static_cast<uint8_t>(std::clamp(v + delta, 0, 255)); };
  return gdi::RGB(f(gdi::GetRValue(c)), f(gdi::GetGValue(c)), f(gdi::GetBValue(c)));
}

// A colour `percent` of the way from a to b.
gdi::COLORREF Mix(gdi::COLORREF a, gdi::COLORREF b, int percent = 50) {
  // The arithmetic is done in signed int, so it also works downwards: from 200 to 100 at 40
  // percent is 200 + (-100 * 40) / 100 = 160. Nothing is clamped, so percent has to stay within 0
  // to 100.
  auto f = [percent](int x, int y) { return static_cast<uint8_t>(x + (y - x) * percent / 100); };
  return gdi::RGB(f(gdi::GetRValue(a), gdi::GetRValue(b)), f(gdi::GetGValue(a), gdi::GetGValue(b)),
                  f(gdi::GetBValue(a), gdi::GetBValue(b)));
}

// The mark under the chosen tab of a row of tabs.
constexpr gdi::COLORREF kTabAccent = gdi::RGB(60, 120, 200);
// DrawTab also uses this height to keep the caption clear of the mark.
constexpr int kTabAccentHeight = 3;  // pixels

}  // namespace

// Reads the whole file into memory and decodes it there. Just the first frame is kept, so an
// animated picture stands still. A file that cannot be opened or decoded gives null, and callers
// then draw without a picture.
std::unique_ptr<gdi::Bitmap> LoadPictureFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  gdi::DecodedImage img;
  if (gdi::DecodeImage(bytes, img) != gdi::CodecError::None) return nullptr;
  return std::make_unique<gdi::Bitmap>(std::move(img.frames[0].bitmap));
}

std::unique_ptr<gdi::Bitmap> LoadSkinPicture(const std::string& relative) {
  return LoadPicture(relative);
}

void PaintBuffered(HWND hwnd, const std::function<void(gdi::DC& dc, const gdi::RECT& client)>& draw) {
  ui::PAINTSTRUCT ps;
  ui::HDC target = ui::BeginPaint(hwnd, &ps);
  gdi::RECT client{};
  ui::GetClientRect(hwnd, &client);
  // BeginPaint and EndPaint stay paired even when nothing is drawn; without them the update region
  // would remain and WM_PAINT would keep coming.
  if (target && !client.IsEmpty()) {
    gdi::Bitmap surface(client.Width(), client.Height());
    gdi::DC dc(&surface);
    draw(dc, client);
    // One copy puts the finished picture on the window, so the steps inside draw are not seen one
    // by one.
    target->BitBlt(0, 0, client.Width(), client.Height(), dc, 0, 0, gdi::SRCCOPY);
  }
  ui::EndPaint(hwnd, &ps);
}

CSkinControl::CSkinControl(const ControlLayout& layout, gdi::COLORREF parentBackground)
    : layout_(layout), parentBackground_(parentBackground) {}

// The layout supplies everything the window needs: its text becomes the window text, its id the
// child id that WM_COMMAND carries, and its flags the style bits. The password bit matters to
// CSkinEdit::Draw, which reads it back from the style.
bool CSkinControl::Create(HWND parent) {
  ui::DWORD style = ui::WS_CHILD;
  if (layout_.visible) style |= ui::WS_VISIBLE;
  if (layout_.password) style |= mfc::ES_PASSWORD;
  return CreateEx(0, RegisterWndClass(0, ui::LoadCursor(ui::IDC_ARROW), std::nullopt), layout_.text,
                  style, layout_.rect, parent, static_cast<UINT>(layout_.id));
}

void CSkinControl::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  // A paint queued before the control was hidden may still arrive: a hidden
  // control draws nothing.
  if (dc && (GetStyle() & ui::WS_VISIBLE)) Draw(*dc, GetClientRect());
  // Reached for a hidden control too, because the paint must be ended whether or not anything was
  // drawn.
  ui::EndPaint(m_hWnd, &ps);
}

// The message is sent, not posted, so the parent's handler has finished when this returns. The
// methods here that call it change their state first, and the handler therefore reads the new
// values.
void CSkinControl::NotifyParent(UINT code) {
  HWND parent = GetParent();
  if (parent)
    ui::SendMessage(parent, ui::WM_COMMAND, ui::MAKEWPARAM(layout_.id, static_cast<int>(code)),
                    reinterpret_cast<LPARAM>(m_hWnd));
}

// ---- Buttons

void CSkinButton::SetCheck(int check) {
  // Any non-zero value counts as checked. An unchanged state costs no repaint, and the parent is
  // not told: the notification comes from Clicked.
  if (checked_ == (check != 0)) return;
  checked_ = check != 0;
  if (m_hWnd) Invalidate(false);
}

CSkinButton::~CSkinButton() = default;

// A tip that is showing follows the change at once: an empty text hides it, another text replaces
// the old one in place. Otherwise the text just waits for the next hover.
void CSkinButton::SetToolTip(const std::string& text) {
  if (tipText_ == text) return;
  tipText_ = text;
  if (!tip_ || !tip_->IsShown()) return;
  if (tipText_.empty()) {
    HideToolTip();
    return;
  }
  // The tip's present corner is passed back to ShowAt, so the new text appears where the old one
  // stood and not at the pointer's current position.
  gdi::RECT shown{};
  ui::GetWindowRect(tip_->m_hWnd, &shown);
  tip_->ShowAt(m_hWnd, tipText_, {shown.left, shown.top});
}

HWND CSkinButton::ShownToolTip() const { return tip_ && tip_->IsShown() ? tip_->m_hWnd : nullptr; }

// Hides the tip but keeps the object for the next hover; WM_DESTROY is where it is released.
void CSkinButton::HideToolTip() {
  if (tip_) tip_->Hide();
}

// Brings the check state up to date before telling the parent. A check box flips, while a radio
// button ends up checked even if it already was, and the parent hears of the click in both cases.
void CSkinButton::Clicked() {
  if (layout_.kind == "check") {
    SetCheck(!checked_);
  } else if (layout_.kind == "radio") {
    SetCheck(1);
    // A radio button without a group name leaves its siblings alone. With one, the other radio
    // buttons of the same parent and group are cleared; the cast skips children that are not
    // skinned buttons.
    if (!layout_.group.empty())
      for (HWND sibling : ui::GetChildren(GetParent())) {
        auto* b = dynamic_cast<CSkinButton*>(CWnd::FromHandle(sibling));
        if (b && b != this && b->layout_.kind == "radio" && b->layout_.group == layout_.group)
          b->SetCheck(0);
      }
  }
  NotifyParent(mfc::BN_CLICKED);
}

LRESULT CSkinButton::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case mfc::BM_GETCHECK:
      return GetCheck();
    case mfc::BM_SETCHECK:
      SetCheck(static_cast<int>(wParam));
      return 0;
    case ui::WM_LBUTTONDOWN:
      pressed_ = true;
      HideToolTip();
      // The capture brings the moves and the release here even when the pointer has left the
      // button, so a press can be ended wherever the button is let go.
      ui::SetCapture(m_hWnd);
      Invalidate(false);
      return 0;
    case ui::WM_MOUSEMOVE: {
      gdi::POINT p{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
      // While the mouse is captured, moves from outside the button arrive too, so the position is
      // tested. A repaint follows only when the pointer crosses the edge.
      bool inside = GetClientRect().Contains(p);
      if (inside != hover_) {
        hover_ = inside;
        Invalidate(false);
      }
      if (!inside) {
        HideToolTip();
      } else if (!tipText_.empty() && !pressed_ && !ShownToolTip()) {
        // Each move starts the wait again: the tip shows once the pointer
        // rests.
        ui::TRACKMOUSEEVENT track;
        // Asking for the leave message as well lets WM_MOUSELEAVE take the tip down and end the
        // hover look.
        track.dwFlags = ui::TME_HOVER | ui::TME_LEAVE;
        track.hwndTrack = m_hWnd;
        track.dwHoverTime = kToolTipDelayMs;
        ui::TrackMouseEvent(&track);
      }
      return 0;
    }
    case ui::WM_MOUSEHOVER:
      // The conditions are tested again because a press or an emptied text may have come between
      // the request and this message. The tip object is made on first use.
      if (hover_ && !pressed_ && !tipText_.empty()) {
        if (!tip_) tip_ = std::make_unique<CSkinToolTip>();
        gdi::POINT at{};
        ui::GetCursorPos(&at);
        tip_->ShowAt(m_hWnd, tipText_, {at.x, at.y + CSkinToolTip::kBelowPointer});
      }
      return 0;
    case ui::WM_MOUSELEAVE:
      HideToolTip();
      // During a press the captured moves keep hover_ up to date, so leaving does not touch it
      // then.
      if (hover_ && !pressed_) {
        hover_ = false;
        Invalidate(false);
      }
      return 0;
    case ui::WM_DESTROY:
      // The tip goes before the button's window does, so it cannot stay on the screen without its
      // button.
      tip_.reset();
      return CSkinControl::WindowProc(msg, wParam, lParam);
    case ui::WM_LBUTTONUP: {
      // A release without a press on this button is ignored, for example when the mouse went down
      // somewhere else and was dragged here.
      if (!pressed_) return 0;
      // The press is ended and the capture given back before Clicked, so the parent's handler
      // finds the button at rest and may open a window of its own.
      pressed_ = false;
      if (ui::GetCapture() == m_hWnd) ui::ReleaseCapture();
      Invalidate(false);
      gdi::POINT p{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
      // Sliding off the button before letting go cancels the click.
      if (GetClientRect().Contains(p) && IsWindowEnabled()) Clicked();
      return 0;
    }
    case ui::WM_KEYDOWN:
      // The space bar clicks as the key goes down, without passing through the pressed look.
      if (wParam == ui::VK_SPACE) {
        Clicked();
        return 0;
      }
      return Default();
    case ui::WM_ENABLE:
    case ui::WM_SETTEXT: {
      // Default() runs first so that the new text or enabled state is in place before the repaint
      // is asked for.
      LRESULT r = Default();
      if (m_hWnd) Invalidate(false);
      return r;
    }
    default:
      return CSkinControl::WindowProc(msg, wParam, lParam);
  }
}

void CSkinButton::SetBitmaps(std::shared_ptr<const gdi::Bitmap> normal,
                             std::shared_ptr<const gdi::Bitmap> hover,
                             std::shared_ptr<const gdi::Bitmap> pressed,
                             std::shared_ptr<const gdi::Bitmap> disabled) {
  // The order of the array is what StatePicture indexes: 0 normal, 1 hover, 2 pressed, 3 disabled.
  pictures_[0] = std::move(normal);
  pictures_[1] = std::move(hover);
  pictures_[2] = std::move(pressed);
  pictures_[3] = std::move(disabled);
  if (m_hWnd) Invalidate(false);
}

// Disabled outranks pressed or checked, which outranks hover. A checked button that is disabled
// asks for picture 3 and, if that is null, gets picture 0. Without a normal picture the others are
// not used at all, and null sends Draw on to its painted looks.
const gdi::Bitmap* CSkinButton::StatePicture(bool enabled) const {
  if (!pictures_[0]) return nullptr;
  int state = 0;
  if (!enabled)
    state = 3;
  else if (pressed_ || checked_)
    state = 2;
  else if (hover_)
    state = 1;
  return pictures_[state] ? pictures_[state].get() : pictures_[0].get();
}

// Tries the looks in a fixed order and returns after the first that fits: picture, tab, check or
// radio mark with text beside it, disabled push button, live push button. Check boxes and radio
// buttons with pushLike set pass over the mark and are painted as push buttons.
void CSkinButton::Draw(gdi::DC& dc, const gdi::RECT& rc) {
  bool enabled = IsWindowEnabled();
  dc.FillSolidRect(rc, Background());
  dc.SelectFont(gdi::Font(layout_.font));
  dc.SetBkMode(gdi::TRANSPARENT);
  dc.SetTextColor(enabled ? layout_.textColor : kDisabledText);
  std::string text = GetWindowText();
  const bool pushLike = (layout_.kind == "check" || layout_.kind == "radio") && layout_.pushLike;
  if (const gdi::Bitmap* picture = StatePicture(enabled)) {
    // A pictured button: its state's picture under the centred text.
    dc.DrawBitmap(*picture, rc.left, rc.top, rc.Width(), rc.Height(), nullptr);
    gdi::RECT t = rc;
    dc.DrawText(text, t, gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_CENTER);
    return;
  }
  if (layout_.tab && (layout_.kind == "check" || layout_.kind == "radio")) {
    DrawTab(dc, rc, text);
    return;
  }
  if (!pushLike && (layout_.kind == "check" || layout_.kind == "radio")) {
    // The mark is 13 pixels square, or less in a lower control, and centred vertically. In a
    // control 20 high it starts (20 - 13) / 2 = 3 pixels down and ends at 16.
    int box = std::min(13, rc.Height());
    gdi::RECT b{rc.left, rc.top + (rc.Height() - box) / 2, rc.left + box,
                rc.top + (rc.Height() - box) / 2 + box};
    dc.SelectPen(gdi::Pen{gdi::PS_SOLID, 1, layout_.border});
    dc.SelectBrush(gdi::Brush::Solid(gdi::RGB(255, 255, 255)));
    if (layout_.kind == "radio") {
      dc.Ellipse(b);
      if (checked_) {
        gdi::RECT dot = b;
        // Three pixels off each side leave a dot 7 wide in a 13 pixel circle.
        dot.Inflate(-3, -3);
        dc.SelectBrush(gdi::Brush::Solid(layout_.textColor));
        dc.Ellipse(dot);
      }
    } else {
      dc.Rectangle(b);
      if (checked_) {
        dc.SelectPen(gdi::Pen{gdi::PS_SOLID, 2, gdi::RGB(40, 120, 200)});
        // The tick is two strokes scaled to the box. In a 13 pixel box they run from (2, 6) to (5,
        // 10) and up to (11, 2), counted from its corner.
        dc.MoveTo(b.left + 2, b.top + box / 2);
        dc.LineTo(b.left + box / 2 - 1, b.bottom - 3);
        dc.LineTo(b.right - 2, b.top + 2);
      }
    }
    gdi::RECT t{b.right + 4, rc.top, rc.right, rc.bottom};
    dc.DrawText(text, t, gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_LEFT);
    return;
  }
  gdi::COLORREF face = layout_.background.value_or(gdi::RGB(64, 128, 200));
  if (!enabled) {
    // Flat, halfway to the window behind it, its caption a little way to
    // the face: plainly out of use and still readable on any skin.
    face = Mix(face, parentBackground_);
    dc.FillSolidRect(rc, face);
    dc.FrameRect(rc, gdi::Brush::Solid(Mix(layout_.border, parentBackground_)));
    // Replaces the fixed grey selected at the top of Draw.
    dc.SetTextColor(Mix(layout_.textColor, face, 40));
    gdi::RECT t = rc;
    dc.DrawText(text, t, gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_CENTER);
    return;
  }
  // Pressed or pushed in wins over hover. The gradient below then shifts the chosen face row by
  // row: on a button 24 pixels high from +18 in the first row to 18 - 36 * 23 / 24 = -16 in the
  // last.
  if (pressed_ || (pushLike && checked_))
    face = Shade(face, -30);
  else if (hover_)
    face = Shade(face, 20);
  // A vertical gradient of one-pixel rows, lighter at the top.
  for (int y = rc.top; y < rc.bottom; ++y)
    dc.FillSolidRect(gdi::RECT{rc.left, y, rc.right, y + 1},
                     Shade(face, 18 - 36 * (y - rc.top) / std::max(1, rc.Height())));
  // Drawn after the gradient, which would otherwise cover the border.
  dc.FrameRect(rc, gdi::Brush::Solid(layout_.border));
  if (pushLike && checked_) {
    // Pressed in: a second, inner frame.
    gdi::RECT inner = rc;
    inner.Inflate(-1, -1);
    dc.FrameRect(inner, gdi::Brush::Solid(Shade(layout_.border, -30)));
  }
  gdi::RECT t = rc;
  dc.DrawText(text, t, gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_CENTER);
}

// A tab: flat in the row's colour, the chosen one lighter, open towards the
// page below it and marked by a bar along its foot; the others sit on a
// line that separates the row from the page.
void CSkinButton::DrawTab(gdi::DC& dc, const gdi::RECT& rc, const std::string& text) {
  const gdi::COLORREF row = Background();
  // The chosen tab is lightened by 18, one under the pointer or pressed by 8, and the rest keep
  // the row's colour, so the chosen tab stays the brightest.
  gdi::COLORREF face = checked_ ? Shade(row, 18) : hover_ || pressed_ ? Shade(row, 8) : row;
  dc.FillSolidRect(rc, face);
  const gdi::Brush line = gdi::Brush::Solid(layout_.border);
  // The seam to the next tab on the right.
  dc.FillRect(gdi::RECT{rc.right - 1, rc.top + 4, rc.right, rc.bottom - 4}, line);
  if (checked_) {
    dc.FillSolidRect(gdi::RECT{rc.left, rc.bottom - kTabAccentHeight, rc.right, rc.bottom}, kTabAccent);
  } else {
    dc.FillRect(gdi::RECT{rc.left, rc.bottom - 1, rc.right, rc.bottom}, line);
  }
  // Works on a copy, so the bold weight of the chosen tab does not stick in the layout.
  gdi::LOGFONT font = layout_.font;
  if (checked_) font.lfWeight = gdi::FW_BOLD;
  dc.SelectFont(gdi::Font(font));
  dc.SetTextColor(IsWindowEnabled() ? layout_.textColor : Mix(layout_.textColor, face, 40));
  // The caption's box ends 2 pixels above the foot for chosen and other tabs alike, so the text
  // does not jump up or down when the choice changes.
  gdi::RECT t{rc.left, rc.top, rc.right, rc.bottom - kTabAccentHeight + 1};
  dc.DrawText(text, t, gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_CENTER);
}

// ---- Labels

int CSkinStatic::OnCreate(ui::CREATESTRUCT* cs) {
  // Creation takes both alignments from the layout and overwrites earlier ones, so SetTextAlignHor
  // has to be called after the window exists.
  alignNormal_ = alignDisabled_ = layout_.alignHor;
  return CSkinControl::OnCreate(cs);
}

void CSkinStatic::SetTextAlignHor(TEXT_ALIGN_HOR normal, TEXT_ALIGN_HOR disabled) {
  alignNormal_ = normal;
  alignDisabled_ = disabled;
  if (m_hWnd) Invalidate(false);
}

LRESULT CSkinStatic::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == ui::WM_SETTEXT || msg == ui::WM_ENABLE) {
    LRESULT r = Default();
    if (m_hWnd) Invalidate(false);
    return r;
  }
  if (msg == ui::WM_LBUTTONDOWN) {
    // A press on a label is the window's press (the window may be dragged
    // by it); the release over the label is the label's click.
    gdi::POINT p{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
    // The position goes from the label's coordinates through the screen's to the parent's, because
    // the parent reads lParam as a point in its own client area.
    ClientToScreen(&p);
    if (HWND parent = GetParent()) {
      ui::ScreenToClient(parent, &p);
      ui::SendMessage(parent, msg, wParam, ui::MAKELPARAM(p.x, p.y));
    }
    return 0;
  }
  if (msg == ui::WM_LBUTTONUP) {
    gdi::POINT p{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
    // No press is remembered here, as the press went to the parent: a release over an enabled
    // label is enough for a click.
    if (GetClientRect().Contains(p) && IsWindowEnabled()) NotifyParent(mfc::BN_CLICKED);
    return 0;
  }
  return CSkinControl::WindowProc(msg, wParam, lParam);
}

void CSkinStatic::Draw(gdi::DC& dc, const gdi::RECT& rc) {
  bool enabled = IsWindowEnabled();
  dc.FillSolidRect(rc, Background());
  dc.SelectFont(gdi::Font(layout_.font));
  dc.SetBkMode(gdi::TRANSPARENT);
  dc.SetTextColor(enabled ? layout_.textColor : kDisabledText);
  TEXT_ALIGN_HOR a = enabled ? alignNormal_ : alignDisabled_;
  // The text may wrap, and "&" is left to DrawText as the mnemonic mark because DT_NOPREFIX is not
  // set.
  uint32_t fmt = gdi::DT_WORDBREAK | (a == TAH_CENTER  ? gdi::DT_CENTER
                                      : a == TAH_RIGHT ? gdi::DT_RIGHT
                                                       : gdi::DT_LEFT);
  std::string text = GetWindowText();
  gdi::RECT box = rc;
  // DT_VCENTER works on single lines only, so wrapped text is measured first and its box moved
  // down. In a label 40 high, text 16 high leaves 24 free: centred text starts at 12, bottom text
  // at 24. Text taller than the label starts at the top.
  if (layout_.alignVer != TAV_TOP) {
    gdi::RECT m{0, 0, rc.Width(), 0};
    dc.DrawText(text, m, fmt | gdi::DT_CALCRECT);
    int free = rc.Height() - m.Height();
    if (free > 0) box.top += layout_.alignVer == TAV_CENTER ? free / 2 : free;
  }
  dc.DrawText(text, box, fmt);
}

// ---- Edits

size_t CSkinEdit::Measure(const std::string& text) const {
  // Called on the whole text that would result from a keystroke, so the limit is compared in the
  // unit chosen by SetLimitInGbkBytes.
  return gbkLimit_ ? os::Utf8ToGbkLossy(text).size() : text.size();
}

// The edit keeps no text of its own, just the window text and the select-all flag. Typing,
// Backspace and Delete build the new text and hand it to SetWindowText, so WM_SETTEXT is the one
// place that drops the selection, repaints and sends EN_CHANGE.
LRESULT CSkinEdit::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case ui::WM_KEYDOWN: {
      // The caret stays at the end of the text, so Ctrl+A and Shift+Home
      // both select the whole text; a move of the caret ends the selection.
      const bool control = (ui::GetKeyState(ui::VK_CONTROL) & 0x8000) != 0;
      const bool shift = (ui::GetKeyState(ui::VK_SHIFT) & 0x8000) != 0;
      if ((control && wParam == 'A') || (shift && wParam == ui::VK_HOME)) {
        // An empty text is never marked as selected, as there would be nothing to replace.
        SetSelectAll(!GetWindowText().empty());
      } else if (wParam == ui::VK_HOME || wParam == ui::VK_END || wParam == ui::VK_LEFT ||
                 wParam == ui::VK_RIGHT) {
        SetSelectAll(false);
      } else if (wParam == ui::VK_DELETE && selectedAll_ && !IsReadOnly()) {
        // Delete acts on a selection alone: with the caret at the end there is no character after
        // it to remove.
        SetWindowText("");
      }
      return CSkinControl::WindowProc(msg, wParam, lParam);
    }
    case ui::WM_CHAR: {
      if (IsReadOnly()) return 0;
      char32_t c = static_cast<char32_t>(wParam);
      std::string text = GetWindowText();
      // A typed character or a back space replaces the selected text.
      if (selectedAll_ && (c == ui::VK_BACK || (c >= 0x20 && c != 0x7F))) {
        // Just the local copy is emptied. If the limit refuses the new character further down, the
        // window still has its old text and selection.
        text.clear();
        if (c == ui::VK_BACK) {
          SetWindowText(text);
          return 0;
        }
      }
      if (c == ui::VK_BACK) {
        if (text.empty()) return 0;
        // Removes a whole UTF-8 character by stepping back over continuation bytes (binary
        // 10xxxxxx). For "a" followed by E4 B8 AD, n goes from 3 to 1 and the erase leaves "a".
        size_t n = text.size() - 1;
        while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
        text.erase(n);
      } else if (c >= 0x20 && c != 0x7F) {
        char buf[4];
        // Encodes the code point as UTF-8, filling the buffer from its last byte with six bits at
        // a time. U+4E2D takes three bytes: AD, then B8, and the remaining 4 joined with E0 gives
        // E4.
        int len = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (len == 1) {
          buf[0] = static_cast<char>(c);
        } else {
          for (int i = len - 1; i > 0; --i) {
            buf[i] = static_cast<char>(0x80 | (c & 0x3F));
            c >>= 6;
          }
          buf[0] = static_cast<char>((len == 2 ? 0xC0 : len == 3 ? 0xE0 : 0xF0) | c);
        }
        std::string longer = text;
        longer.append(buf, static_cast<size_t>(len));
        // A character that does not fit is refused whole, so the text is never cut inside a
        // multi-byte character. A limit of 0 skips the test.
        if (limit_ && Measure(longer) > limit_) return 0;
        text = std::move(longer);
      } else {
        // Other control characters, such as Tab, Enter and DEL, change nothing.
        return 0;
      }
      SetWindowText(text);
      return 0;
    }
    case ui::WM_SETTEXT: {
      // A new text ends the selection whoever set it. EN_CHANGE follows for texts set by the
      // program as well as typed ones, so a parent that sets the text from its own handler gets
      // called again.
      selectedAll_ = false;
      LRESULT r = Default();
      if (m_hWnd) {
        Invalidate(false);
        NotifyParent(mfc::EN_CHANGE);
      }
      return r;
    }
    case ui::WM_LBUTTONDOWN:
      SetFocus();
      return 0;
    case ui::WM_SETFOCUS: {
      LRESULT r = Default();
      if (m_hWnd) NotifyParent(mfc::EN_SETFOCUS);
      return r;
    }
    case mfc::EM_LIMITTEXT:
      // Applies to later typing; a text already longer stays as it is.
      limit_ = static_cast<size_t>(wParam);
      return 0;
    case mfc::EM_SETREADONLY:
      // The first argument is the style to take away and the second the style to add. IsReadOnly
      // reads the same bit, so no separate flag has to be kept in step.
      ModifyStyle(wParam ? 0u : ui::DWORD{mfc::ES_READONLY}, wParam ? ui::DWORD{mfc::ES_READONLY} : 0u);
      return 1;
    case mfc::EM_SETSEL:
      // (0, -1) selects the whole text; a start of -1 ends the selection.
      SetSelectAll(static_cast<int>(wParam) == 0 && static_cast<int>(lParam) == -1 &&
                   !GetWindowText().empty());
      return 0;
    case mfc::EM_GETSEL: {
      const int end = static_cast<int>(GetWindowText().size());
      // Start and end are byte offsets into the UTF-8 text. Without a selection both are the end,
      // where the caret stands.
      return ui::MAKELPARAM(selectedAll_ ? 0 : end, end);
    }
    case ui::WM_KILLFOCUS:
      // Done before the parent is told, so its EN_KILLFOCUS handler sees no selection.
      SetSelectAll(false);
      {
        LRESULT r = Default();
        if (m_hWnd) NotifyParent(mfc::EN_KILLFOCUS);
        return r;
      }
    case mfc::EM_SCROLLCARET:
      return 0;
    default:
      return CSkinControl::WindowProc(msg, wParam, lParam);
  }
}

void CSkinEdit::Draw(gdi::DC& dc, const gdi::RECT& rc) {
  dc.FillSolidRect(rc, layout_.background.value_or(gdi::RGB(255, 255, 255)));
  dc.FrameRect(rc, gdi::Brush::Solid(layout_.border));
  dc.SelectFont(gdi::Font(layout_.font));
  dc.SetBkMode(gdi::TRANSPARENT);
  dc.SetTextColor(layout_.textColor);
  std::string text = GetWindowText();
  if (GetStyle() & mfc::ES_PASSWORD) {
    size_t chars = 0;
    // Counts the bytes that begin a character, so the password shows one dot for each character
    // and not for each byte: a letter and a three-byte character give 2 dots, not 4.
    for (char ch : text) chars += (static_cast<uint8_t>(ch) & 0xC0) != 0x80;
    text.clear();
    for (size_t i = 0; i < chars; ++i) text += "\u25CF";
  }
  gdi::RECT t{rc.left + 3, rc.top, rc.right - 3, rc.bottom};
  if (selectedAll_ && !text.empty()) {
    // The selection: the text's own width, in the system's highlight colours.
    gdi::RECT m{0, 0, t.Width(), rc.Height()};
    // Measured with the same DT_NOPREFIX as the drawing below; otherwise an ampersand would make
    // the highlight and the text differ in width.
    dc.DrawText(text, m, gdi::DT_SINGLELINE | gdi::DT_NOPREFIX | gdi::DT_CALCRECT);
    const int right = std::min<int>(t.right, t.left + m.Width());
    dc.FillSolidRect(gdi::RECT{t.left, rc.top + 2, right, rc.bottom - 2}, kSelectionBackground);
    dc.SetTextColor(kSelectionText);
  }
  dc.DrawText(text, t, gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_LEFT | gdi::DT_NOPREFIX);
}

void CSkinEdit::SetSelectAll(bool on) {
  if (selectedAll_ == on) return;
  selectedAll_ = on;
  if (m_hWnd) Invalidate(false);
}

// ---- Pictures

void CSkinPicture::Draw(gdi::DC& dc, const gdi::RECT& rc) {
  if (!loaded_) {
    picture_ = LoadPicture(layout_.image);
    // Set even when loading failed, so a missing picture is not looked for again at each repaint.
    loaded_ = true;
  }
  dc.FillSolidRect(rc, Background());
  if (picture_) dc.DrawBitmap(*picture_, rc.left, rc.top, rc.Width(), rc.Height(), nullptr);
}

// ---- Sliders and progress bars

void CSkinSlider::SetRange(int maximum) {
  // At least 1, because Draw divides by the range. Setting the position again pulls it into the
  // new range: 80 of 100 becomes 50 when the range shrinks to 50.
  range_ = std::max(1, maximum);
  SetPos(pos_);
}

void CSkinSlider::SetPos(int pos) {
  // Moves the mark without telling the parent; WM_HSCROLL comes from the mouse handling alone.
  pos_ = std::clamp(pos, 0, range_);
  if (m_hWnd) Invalidate(false);
}

LRESULT CSkinSlider::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (layout_.kind == "slider" &&
      (msg == ui::WM_LBUTTONDOWN || (msg == ui::WM_MOUSEMOVE && (wParam & ui::MK_LBUTTON)))) {
    gdi::RECT rc = GetClientRect();
    int x = std::clamp(ui::GET_X_LPARAM(lParam), 0, std::max(1, rc.Width()));
    // Maps the pointer to a position in proportion: x = 50 on a slider 200 wide with range 100
    // gives 25. A progress bar does not get here and ignores the mouse.
    SetPos(x * range_ / std::max(1, rc.Width()));
    // The message carries no position, so the parent has to ask the control named in lParam for
    // it.
    if (HWND parent = GetParent())
      ui::SendMessage(parent, ui::WM_HSCROLL, 0, reinterpret_cast<LPARAM>(m_hWnd));
    return 0;
  }
  return CSkinControl::WindowProc(msg, wParam, lParam);
}

void CSkinSlider::SetPictures(std::shared_ptr<const gdi::Bitmap> empty,
                              std::shared_ptr<const gdi::Bitmap> full) {
  empty_ = std::move(empty);
  full_ = std::move(full);
  if (m_hWnd) Invalidate(false);
}

void CSkinSlider::Draw(gdi::DC& dc, const gdi::RECT& rc) {
  dc.FillSolidRect(rc, Background());
  int filled = rc.Width() * pos_ / range_;
  // Both pictures are needed; with just one of them the plain colours are painted.
  if (empty_ && full_) {
    dc.DrawBitmap(*empty_, rc.left, rc.top, rc.Width(), rc.Height(), nullptr);
    // The source is cut in the full picture's own pixels, so the picture is uncovered and not
    // squeezed. At 25 of 100 a picture 120 wide gives its left 30 pixels, stretched over the left
    // quarter of the bar.
    gdi::RECT part{0, 0, full_->Width() * pos_ / range_, full_->Height()};
    if (filled > 0 && part.right > 0)
      dc.DrawBitmap(*full_, rc.left, rc.top, filled, rc.Height(), &part);
    return;
  }
  gdi::RECT track{rc.left, rc.top + rc.Height() / 2 - 2, rc.right, rc.top + rc.Height() / 2 + 2};
  // A progress bar fills its whole height, while a slider keeps the 4 pixel track through the
  // middle.
  if (layout_.kind == "progress") track = rc;
  dc.FillSolidRect(track, gdi::RGB(200, 200, 200));
  dc.FillSolidRect(gdi::RECT{track.left, track.top, track.left + filled, track.bottom},
                   gdi::RGB(65, 155, 220));
  if (layout_.kind == "slider")
    dc.FillSolidRect(gdi::RECT{rc.left + filled - 3, rc.top, rc.left + filled + 3, rc.bottom},
                     gdi::RGB(90, 90, 90));
}

// ---- Lists

int CSkinList::AddString(const std::string& text) {
  rows_.push_back(text);
  if (m_hWnd) Invalidate(false);
  return static_cast<int>(rows_.size()) - 1;
}

void CSkinList::ResetContent() {
  rows_.clear();
  selected_ = -1;
  if (m_hWnd) Invalidate(false);
}

void CSkinList::SetCurSel(int index) {
  // An index outside the rows clears the selection. The parent is not told; the click handler does
  // that itself.
  selected_ = index >= 0 && index < GetCount() ? index : -1;
  if (m_hWnd) Invalidate(false);
}

std::string CSkinList::GetText(int index) const {
  return index >= 0 && index < GetCount() ? rows_[static_cast<size_t>(index)] : std::string();
}

LRESULT CSkinList::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == ui::WM_LBUTTONDOWN) {
    // Rows are laid out from the top as in Draw, so y = 45 is row 2. A click below the last row
    // keeps the selection and sends nothing.
    int row = ui::GET_Y_LPARAM(lParam) / kRowHeight;
    if (row < GetCount()) {
      SetCurSel(row);
      NotifyParent(1);  // LBN_SELCHANGE
    }
    return 0;
  }
  return CSkinControl::WindowProc(msg, wParam, lParam);
}

void CSkinList::Draw(gdi::DC& dc, const gdi::RECT& rc) {
  dc.FillSolidRect(rc, layout_.background.value_or(gdi::RGB(255, 255, 255)));
  dc.SelectFont(gdi::Font(layout_.font));
  dc.SetBkMode(gdi::TRANSPARENT);
  for (int i = 0; i < GetCount(); ++i) {
    gdi::RECT r{rc.left, rc.top + i * kRowHeight, rc.right, rc.top + (i + 1) * kRowHeight};
    if (i == selected_) dc.FillSolidRect(r, gdi::RGB(65, 155, 220));
    dc.SetTextColor(i == selected_ ? gdi::RGB(255, 255, 255) : layout_.textColor);
    r.left += 4;
    dc.DrawText(rows_[static_cast<size_t>(i)], r,
                gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_NOPREFIX);
  }
  // Framed last, as a selected row's fill spans the full width and would cover the border.
  dc.FrameRect(rc, gdi::Brush::Solid(layout_.border));
}

int CSkinList::SelectString(int after, const std::string& prefix) {
  const int n = GetCount();
  if (prefix.empty() || n == 0) return -1;
  auto starts = [&](const std::string& row) {
    if (row.size() < prefix.size()) return false;
    // The casts matter: tolower is undefined for negative values, which the bytes of non-ASCII
    // text can be where char is signed.
    for (size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(row[i])) !=
          std::tolower(static_cast<unsigned char>(prefix[i])))
        return false;
    return true;
  };
  for (int k = 1; k <= n; ++k) {
    // Starts one past `after` and wraps, trying that row itself last: with 5 rows and after = 3
    // the order is 4, 0, 1, 2, 3. With -1 it starts at row 0.
    const int i = (std::max(after, -1) + k) % n;
    if (starts(rows_[static_cast<size_t>(i)])) {
      // SetCurSel is virtual, so on a combo box this also puts the row's text into the box.
      SetCurSel(i);
      return i;
    }
  }
  return -1;
}

// ---- Drop-down list

// The pop-up with the rows of an open combo box.
class CSkinCombo::DropList : public CWnd {
 public:
  // The list holds no rows but reads them from its owner at each paint. The plain pointer stays
  // valid because the combo box owns this object through drop_.
  explicit DropList(CSkinCombo* owner) : owner_(owner) {}
  // The row under the pointer, or -1 until the pointer first moves over the list; until then the
  // owner's selected row is lit.
  int hot = -1;

 protected:
  void OnPaint() override {
    ui::PAINTSTRUCT ps;
    ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
    if (dc) {
      gdi::RECT rc = GetClientRect();
      const ControlLayout& l = owner_->Layout();
      dc->FillSolidRect(rc, l.background.value_or(gdi::RGB(255, 255, 255)));
      dc->SelectFont(gdi::Font(l.font));
      dc->SetBkMode(gdi::TRANSPARENT);
      for (int i = 0; i < owner_->GetCount(); ++i) {
        gdi::RECT r{rc.left, rc.top + i * kRowHeight, rc.right, rc.top + (i + 1) * kRowHeight};
        const bool lit = i == (hot >= 0 ? hot : owner_->GetCurSel());
        if (lit) dc->FillSolidRect(r, gdi::RGB(65, 155, 220));
        dc->SetTextColor(lit ? gdi::RGB(255, 255, 255) : l.textColor);
        r.left += 4;
        dc->DrawText(owner_->GetText(i), r,
                     gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_NOPREFIX);
      }
      dc->FrameRect(rc, gdi::Brush::Solid(l.border));
    }
    ui::EndPaint(m_hWnd, &ps);
  }
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  void OnMouseMove(UINT, gdi::POINT pt) override {
    const int row = pt.y / kRowHeight;
    if (row != hot) {
      hot = row;
      Invalidate(false);
    }
  }
  void OnLButtonDown(UINT, gdi::POINT pt) override { owner_->PickRow(pt.y / kRowHeight); }
  void OnKillFocus(HWND next) override {
    CWnd::OnKillFocus(next);
    // Hidden, not destroyed, so the next ShowDropDown can use the same window.
    ShowWindow(ui::SW_HIDE);
  }

 private:
  CSkinCombo* owner_;
};

CSkinCombo::CSkinCombo(const ControlLayout& layout, gdi::COLORREF parentBackground)
    : CSkinList(layout, parentBackground) {}

// Defined here because DropList is complete only in this file, and unique_ptr needs the complete
// type to delete it.
CSkinCombo::~CSkinCombo() = default;

bool CSkinCombo::IsDroppedDown() const {
  return drop_ && drop_->m_hWnd && drop_->IsWindowVisible();
}

void CSkinCombo::ShowDropDown(bool show) {
  if (!m_hWnd) return;
  if (!show) {
    if (drop_ && drop_->m_hWnd) drop_->ShowWindow(ui::SW_HIDE);
    return;
  }
  if (!drop_) drop_ = std::make_unique<DropList>(this);
  const gdi::RECT box = GetWindowRect();
  // In screen coordinates, as the list is a pop-up window. Five rows make it 100 pixels high, and
  // an empty list still gets the height of one row.
  const gdi::RECT at{box.left, box.bottom, box.right,
                     box.bottom + std::max(1, GetCount()) * kRowHeight};
  if (!drop_->m_hWnd) {
    // The top-level window owns the pop-up, not the combo box, which is a child window.
    HWND top = ui::GetAncestorRoot(m_hWnd);
    if (!drop_->CreateEx(ui::WS_EX_TOOLWINDOW | ui::WS_EX_TOPMOST,
                         RegisterWndClass(0, ui::LoadCursor(ui::IDC_ARROW), std::nullopt), "",
                         ui::WS_POPUP, at, top, 0))
      return;
  } else {
    // The box may have moved and the rows may have changed since the last opening, so the place
    // and size are set anew.
    drop_->MoveWindow(at, false);
  }
  drop_->hot = -1;
  drop_->ShowWindow(ui::SW_SHOW);
  // The list needs the focus to lose it later: OnKillFocus is what closes it when the user turns
  // elsewhere.
  drop_->SetFocus();
  drop_->Invalidate(false);
}

void CSkinCombo::SetCurSel(int index) {
  CSkinList::SetCurSel(index);
  if (GetCurSel() >= 0 && m_hWnd) SetWindowText(GetText(GetCurSel()));
}

void CSkinCombo::PickRow(int index) {
  // The list closes even when the index names no row. After that the selection is made before the
  // parent is told, so its handler reads the new row.
  ShowDropDown(false);
  if (index < 0 || index >= GetCount()) return;
  SetCurSel(index);
  NotifyParent(1);  // CBN_SELCHANGE
}

LRESULT CSkinCombo::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == ui::WM_SETTEXT) {
    LRESULT r = Default();
    if (m_hWnd) Invalidate(false);
    return r;
  }
  if (msg == ui::WM_LBUTTONDOWN) {
    // A press on the box opens the list or closes an open one, unlike CSkinList, where a press
    // picks a row.
    ShowDropDown(!IsDroppedDown());
    return 0;
  }
  return CSkinControl::WindowProc(msg, wParam, lParam);
}

void CSkinCombo::Draw(gdi::DC& dc, const gdi::RECT& rc) {
  dc.FillSolidRect(rc, layout_.background.value_or(gdi::RGB(255, 255, 255)));
  dc.SelectFont(gdi::Font(layout_.font));
  dc.SetBkMode(gdi::TRANSPARENT);
  dc.SetTextColor(layout_.textColor);
  const int arrow = std::min(rc.Height(), 16);
  gdi::RECT text{rc.left + 4, rc.top, rc.right - arrow - 2, rc.bottom};
  const std::string shown = GetWindowText();
  // An empty box falls back to the selected row's text, which covers a row chosen before the
  // window existed, when SetCurSel could not set the window text.
  dc.DrawText(shown.empty() ? GetText(GetCurSel()) : shown, text,
              gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_NOPREFIX);
  // The drop-down mark: a small downward triangle.
  const int cx = rc.right - arrow / 2 - 2, cy = rc.top + rc.Height() / 2;
  dc.SelectPen(gdi::Pen{gdi::PS_SOLID, 1, layout_.textColor});
  dc.SelectBrush(gdi::Brush::Solid(layout_.textColor));
  dc.Polygon({{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 3}});
  dc.FrameRect(rc, gdi::Brush::Solid(layout_.border));
}

}  // namespace LibUIDK
