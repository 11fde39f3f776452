/*
 * Draws and runs a scroll bar made of two arrows, a groove and a thumb, from pictures or, without
 * them, plain colours. SetScrollInfo stores the range, GrooveSpan and ThumbSpan turn it into
 * pixels, and hit testing and painting both work from those spans. WindowProc turns mouse and
 * timer input into WM_VSCROLL or WM_HSCROLL messages to the parent. The bar does not change pos_
 * in response to input: the parent has to answer with SetScrollInfo. During a drag track_ stands
 * in for pos_.
 */
#include "skin/SkinScrollBar.h"

#include <algorithm>

#include "skin/UIWnd.h"

namespace LibUIDK {

namespace {

constexpr gdi::COLORREF kPlainGroove = gdi::RGB(225, 225, 225);
constexpr gdi::COLORREF kPlainArrow = gdi::RGB(190, 190, 190);
constexpr gdi::COLORREF kPlainThumb = gdi::RGB(160, 160, 160);

// Shifts each channel and clamps it to a byte: the thumb's 160 becomes 180 under the pointer and
// 130 when pressed. Disabled ignores the colour given and uses one fixed grey.
gdi::COLORREF PlainShade(gdi::COLORREF c, CSkinScrollBar::State state) {
  int delta = state == CSkinScrollBar::kHover     ? 20
              : state == CSkinScrollBar::kPressed ? -30
                                                  : 0;
  auto f = [delta](int v) { return static_cast<uint8_t>(std::clamp(v + delta, 0, 255)); };
  if (state == CSkinScrollBar::kDisabled) return gdi::RGB(235, 235, 235);
  return gdi::RGB(f(gdi::GetRValue(c)), f(gdi::GetGValue(c)), f(gdi::GetBValue(c)));
}

}  // namespace

CSkinScrollBar::CSkinScrollBar(bool vertical) : vertical_(vertical) {}

CSkinScrollBar::~CSkinScrollBar() {
  // Destroying the window here lets its last messages arrive while this class's members still
  // exist.
  if (m_hWnd) DestroyWindow();
}

// Without WS_VISIBLE the window starts hidden, so the owner has to show it.
bool CSkinScrollBar::Create(const gdi::RECT& rect, HWND parent, UINT id) {
  return CreateEx(0, RegisterWndClass(0, ui::LoadCursor(ui::IDC_ARROW), std::nullopt), "",
                  ui::WS_CHILD, rect, parent, id);
}

void CSkinScrollBar::SetButtonBitmaps(Pictures pictures) {
  buttons_ = std::move(pictures);
  if (m_hWnd) Invalidate(false);
}

void CSkinScrollBar::SetThumbBitmaps(Pictures pictures) {
  thumbs_ = std::move(pictures);
  if (m_hWnd) Invalidate(false);
}

// The array index is the State value, so the files must come in the order of that enum.
void CSkinScrollBar::SetBitmapFiles(const std::array<std::string, 4>& buttons,
                                    const std::array<std::string, 4>& thumbs) {
  Pictures b, t;
  for (size_t i = 0; i < 4; ++i) {
    b[i] = LoadPictureFile(buttons[i]);
    t[i] = LoadPictureFile(thumbs[i]);
  }
  SetButtonBitmaps(std::move(b));
  SetThumbBitmaps(std::move(t));
}

// Like the other setters it may run before Create; a repaint is requested only once there is a
// window.
void CSkinScrollBar::SetButtonSizes(int first, int second) {
  firstArrow_ = std::max(0, first);
  secondArrow_ = std::max(0, second);
  if (m_hWnd) Invalidate(false);
}

void CSkinScrollBar::SetGrooveOffsets(int start, int end) {
  grooveKeep_[0] = std::max(0, start);
  grooveKeep_[1] = std::max(0, end);
  if (m_hWnd) Invalidate(false);
}

void CSkinScrollBar::SetThumbOffsets(int start, int end) {
  thumbKeep_[0] = std::max(0, start);
  thumbKeep_[1] = std::max(0, end);
  if (m_hWnd) Invalidate(false);
}

int CSkinScrollBar::GetThickness() const {
  const auto& normal = buttons_[kNormal];
  if (!normal || normal->Width() <= 0) return kPlainThickness;
  return vertical_ ? normal->Width() : normal->Height();
}

// The order matters: GetMaxPos reads min_, max_ and page_, so pos can be clamped only after they
// are set. A max below min collapses the range to the single position min.
void CSkinScrollBar::SetScrollInfo(int min, int max, int page, int pos) {
  min_ = min;
  max_ = std::max(min, max);
  page_ = std::max(0, page);
  pos_ = std::clamp(pos, min_, GetMaxPos());
  if (m_hWnd) Invalidate(false);
}

// max_ is inclusive and the last page must end on it: 0..99 with a page of 10 stops at 90. A page
// of 0 counts as 1, which makes 99 reachable.
int CSkinScrollBar::GetMaxPos() const {
  return std::max(min_, max_ - std::max(page_, 1) + 1);
}

bool CSkinScrollBar::IsDisabledLook() const {
  if (m_hWnd && !IsWindowEnabled()) return true;
  // True when the page covers the whole range, for example 0..9 with a page of 10. The second test
  // also catches a single-position range whose page is 0.
  return page_ > max_ - min_ || GetMaxPos() == min_;
}

int CSkinScrollBar::Length() const {
  gdi::RECT rc = m_hWnd ? GetClientRect() : gdi::RECT{};
  return vertical_ ? rc.Height() : rc.Width();
}

int CSkinScrollBar::Across() const {
  gdi::RECT rc = m_hWnd ? GetClientRect() : gdi::RECT{};
  return vertical_ ? rc.Width() : rc.Height();
}

void CSkinScrollBar::GrooveSpan(int* start, int* end) const {
  int length = Length();
  // A bar shorter than its two arrows gives each arrow half.
  int first = firstArrow_, second = secondArrow_;
  if (first + second > length) {
    // The shares follow the arrow sizes: arrows of 30 and 10 in a bar of 20 get 15 and 5, which
    // leaves an empty groove.
    first = length * first / std::max(1, first + second);
    second = length - first;
  }
  *start = first;
  *end = length - second;
}

// The thumb's share of the groove is the page's share of the range. With a groove of 200, range
// 0..99 and page 10, the thumb is 20 long unless the minimum is larger; it then travels 180 pixels
// over 90 steps, so position 45 sits 90 pixels into the groove.
void CSkinScrollBar::ThumbSpan(int* start, int* length) const {
  int gs = 0, ge = 0;
  GrooveSpan(&gs, &ge);
  int groove = ge - gs;
  int range = max_ - min_ + 1;
  int thumb = static_cast<int>(static_cast<long long>(groove) * std::max(page_, 1) / range);
  // The lower bound is capped at the groove length because std::clamp requires low <= high; in a
  // short groove the thumb fills it.
  thumb = std::clamp(thumb, std::min(groove, std::max(kMinThumb, thumbKeep_[0] + thumbKeep_[1])),
                     groove);
  int travel = groove - thumb;
  int steps = GetMaxPos() - min_;
  // While dragging, the thumb follows track_, so it stays with the pointer even if the parent has
  // not updated pos_.
  int at = dragging_ ? track_ : pos_;
  int offset = steps > 0 ? static_cast<int>(static_cast<long long>(travel) * (at - min_) / steps) : 0;
  *start = gs + offset;
  *length = thumb;
}

gdi::RECT CSkinScrollBar::Span(int start, int end) const {
  int across = Across();
  return vertical_ ? gdi::RECT{0, start, across, end} : gdi::RECT{start, 0, end, across};
}

// With the disabled look there is no thumb: the first groove part covers the whole groove, and the
// thumb and second groove are empty.
gdi::RECT CSkinScrollBar::PartRect(Part part) const {
  int gs = 0, ge = 0, ts = 0, tl = 0;
  GrooveSpan(&gs, &ge);
  bool thumb = !IsDisabledLook();
  if (thumb) ThumbSpan(&ts, &tl);
  switch (part) {
    case kFirstArrow: return Span(0, gs);
    case kSecondArrow: return Span(ge, Length());
    case kThumb: return thumb ? Span(ts, ts + tl) : gdi::RECT{};
    case kFirstGroove: return thumb ? Span(gs, ts) : Span(gs, ge);
    case kSecondGroove: return thumb ? Span(ts + tl, ge) : gdi::RECT{};
    case kNone: break;
  }
  return gdi::RECT{};
}

CSkinScrollBar::Part CSkinScrollBar::PartAt(gdi::POINT pt) const {
  if (!m_hWnd || !GetClientRect().Contains(pt)) return kNone;
  for (Part p : {kFirstArrow, kSecondArrow, kThumb, kFirstGroove, kSecondGroove})
    if (PartRect(p).Contains(pt)) return p;
  return kNone;
}

CSkinScrollBar::State CSkinScrollBar::PartState(Part part) const {
  if (IsDisabledLook()) return kDisabled;
  // A dragged thumb stays pressed wherever the pointer goes; the other parts look pressed only
  // while the last pointer position is over them.
  if (part == pressed_ && (part == kThumb || PartAt(pressAt_) == part)) return kPressed;
  if (part == hot_ && pressed_ == kNone) return kHover;
  return kNormal;
}

// SendMessage returns after the parent has handled the message, so pos_ and the spans may have
// changed by then. The position is cut to 16 bits: 70000 arrives as 4464.
void CSkinScrollBar::Notify(UINT code, int pos) {
  HWND parent = GetParent();
  if (!parent) return;
  WPARAM w = ui::MAKEWPARAM(static_cast<int>(code), static_cast<int>(static_cast<uint16_t>(pos)));
  ui::SendMessage(parent, vertical_ ? ui::WM_VSCROLL : ui::WM_HSCROLL, w,
                  reinterpret_cast<LPARAM>(m_hWnd));
}

// Performs one scroll step for the held part and tells whether a message went out. An arrow acts
// only with the pointer on it. The grooves skip that test because their spans move with the thumb;
// they compare the pointer with the thumb's current place instead.
bool CSkinScrollBar::Request(Part part, gdi::POINT pt) {
  if (PartAt(pt) != part && !(part == kFirstGroove || part == kSecondGroove)) return false;
  switch (part) {
    case kFirstArrow: Notify(mfc::SB_LINEUP); return true;
    case kSecondArrow: Notify(mfc::SB_LINEDOWN); return true;
    case kFirstGroove:
    case kSecondGroove: {
      // The groove pages toward the pointer until the thumb reaches it.
      int ts = 0, tl = 0;
      ThumbSpan(&ts, &tl);
      int at = Along(pt);
      if (part == kFirstGroove && at < ts) {
        Notify(mfc::SB_PAGEUP);
        return true;
      }
      if (part == kSecondGroove && at >= ts + tl) {
        Notify(mfc::SB_PAGEDOWN);
        return true;
      }
      return false;
    }
    default: return false;
  }
}

void CSkinScrollBar::EndPress() {
  KillTimer(kRepeatTimer);
  bool was = pressed_ != kNone;
  // Cleared before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED at once
  // and that handler would otherwise enter EndPress again.
  pressed_ = kNone;
  // The last position goes out while GetTrackPos still gives it.
  if (dragging_) Notify(mfc::SB_THUMBPOSITION, track_);
  dragging_ = false;
  if (ui::GetCapture() == m_hWnd) ui::ReleaseCapture();
  if (was) Notify(mfc::SB_ENDSCROLL);
  Invalidate(false);
}

LRESULT CSkinScrollBar::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONDBLCLK: {
      gdi::POINT pt{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
      if (IsDisabledLook()) return 0;
      Part part = PartAt(pt);
      if (part == kNone) return 0;
      pressed_ = part;
      pressAt_ = pt;
      ui::SetCapture(m_hWnd);
      if (part == kThumb) {
        int ts = 0, tl = 0;
        ThumbSpan(&ts, &tl);
        // Remembers where on the thumb it was gripped, so the thumb does not jump to the pointer
        // on the first move.
        grab_ = Along(pt) - ts;
        track_ = pos_;
        dragging_ = true;
      } else {
        // The first step happens on the press itself; the timer then waits the longer initial
        // delay before repeating.
        Request(part, pt);
        SetTimer(kRepeatTimer, kRepeatDelayMs);
      }
      Invalidate(false);
      return 0;
    }
    case ui::WM_MOUSEMOVE: {
      gdi::POINT pt{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
      // TrackMouseEvent reports a single leave, so tracking must be requested again after
      // WM_MOUSELEAVE.
      if (!tracking_) {
        ui::TRACKMOUSEEVENT tme;
        tme.dwFlags = ui::TME_LEAVE;
        tme.hwndTrack = m_hWnd;
        tracking_ = ui::TrackMouseEvent(&tme);
      }
      // During a held arrow or groove press the point follows the pointer, so timer repeats and
      // the pressed look use its current place.
      pressAt_ = pressed_ != kNone && !dragging_ ? pt : pressAt_;
      if (dragging_) {
        int gs = 0, ge = 0, ts = 0, tl = 0;
        GrooveSpan(&gs, &ge);
        ThumbSpan(&ts, &tl);
        int travel = ge - gs - tl;
        int steps = GetMaxPos() - min_;
        int offset = std::clamp(Along(pt) - grab_ - gs, 0, std::max(0, travel));
        // The inverse of ThumbSpan, with travel / 2 added to round to the nearest position. With
        // travel 180 and 90 steps, offset 91 gives (8190 + 90) / 180 = 46.
        int pos = travel > 0 ? min_ + static_cast<int>((static_cast<long long>(offset) * steps +
                                                        travel / 2) / travel)
                             : min_;
        if (pos != track_) {
          track_ = pos;
          Invalidate(false);
          Notify(mfc::SB_THUMBTRACK, track_);
        }
        return 0;
      }
      Part part = PartAt(pt);
      if (part != hot_) {
        hot_ = part;
        Invalidate(false);
      }
      return 0;
    }
    case ui::WM_MOUSELEAVE:
      tracking_ = false;
      if (hot_ != kNone) {
        hot_ = kNone;
        Invalidate(false);
      }
      return 0;
    case ui::WM_TIMER:
      if (wParam != kRepeatTimer) break;
      // The press may already be over, for instance if the parent took the capture during the
      // first Request, before the timer was set. The leftover timer is stopped here.
      if (pressed_ == kNone || dragging_) {
        KillTimer(kRepeatTimer);
        return 0;
      }
      // Setting the same timer again replaces the initial delay with the repeat interval. It comes
      // before Request so that, if the parent's reply ends the press, the KillTimer in EndPress
      // has the last word.
      SetTimer(kRepeatTimer, kRepeatEveryMs);
      Request(pressed_, pressAt_);
      Invalidate(false);
      return 0;
    case ui::WM_LBUTTONUP:
      if (pressed_ != kNone) EndPress();
      return 0;
    case ui::WM_CAPTURECHANGED:
      // Losing the capture to another window ends the press just as releasing the button does.
      if (pressed_ != kNone && reinterpret_cast<HWND>(lParam) != m_hWnd) EndPress();
      return 0;
    case ui::WM_ENABLE: {
      LRESULT r = Default();
      if (m_hWnd) Invalidate(false);
      return r;
    }
    default:
      break;
  }
  return CWnd::WindowProc(msg, wParam, lParam);
}

void CSkinScrollBar::OnPaint() {
  PaintBuffered(m_hWnd, [&](gdi::DC& dc, const gdi::RECT&) { Draw(dc); });
}

// Keeps the end pieces at their own length and stretches what lies between. A picture 20 long with
// 4 kept at both ends, drawn over 50, maps 4..16 onto 4..46.
void CSkinScrollBar::DrawStretched(gdi::DC& dc, const gdi::Bitmap& picture,
                                   const gdi::RECT& source, const gdi::RECT& target, int keepStart,
                                   int keepEnd) const {
  // Cut along the bar into a kept start, a stretched middle and a kept end.
  int srcLen = vertical_ ? source.Height() : source.Width();
  int dstLen = vertical_ ? target.Height() : target.Width();
  if (srcLen <= 0 || dstLen <= 0) return;
  keepStart = std::min(keepStart, srcLen);
  keepEnd = std::min(keepEnd, srcLen - keepStart);
  // If the kept ends do not fit the target, the whole picture is scaled instead.
  if (keepStart + keepEnd > dstLen) keepStart = keepEnd = 0;
  auto piece = [&](int s0, int s1, int d0, int d1) {
    if (s1 <= s0 || d1 <= d0) return;
    gdi::RECT src = vertical_ ? gdi::RECT{source.left, source.top + s0, source.right, source.top + s1}
                              : gdi::RECT{source.left + s0, source.top, source.left + s1, source.bottom};
    gdi::RECT dst = vertical_ ? gdi::RECT{target.left, target.top + d0, target.right, target.top + d1}
                              : gdi::RECT{target.left + d0, target.top, target.left + d1, target.bottom};
    dc.DrawBitmap(picture, dst.left, dst.top, dst.Width(), dst.Height(), &src);
  };
  piece(0, keepStart, 0, keepStart);
  piece(keepStart, srcLen - keepEnd, keepStart, dstLen - keepEnd);
  piece(srcLen - keepEnd, srcLen, dstLen - keepEnd, dstLen);
}

void CSkinScrollBar::Draw(gdi::DC& dc) {
  int gs = 0, ge = 0;
  GrooveSpan(&gs, &ge);
  int length = Length();
  // One button picture holds the first arrow, groove and second arrow in a row. In a picture 60
  // long with arrows of 17, the groove comes from 17..43 and the second arrow from 43..60.
  auto buttonPart = [&](State state, int s0, int s1, int d0, int d1, int keep0, int keep1,
                        gdi::COLORREF plain) {
    gdi::RECT dst = Span(d0, d1);
    const auto& pic = buttons_[state] ? buttons_[state] : buttons_[kNormal];
    if (!pic) {
      dc.FillSolidRect(dst, PlainShade(plain, state));
      return;
    }
    int picLen = vertical_ ? pic->Height() : pic->Width();
    int across = vertical_ ? pic->Width() : pic->Height();
    // Source offsets given from the picture's start (s >= 0) or end (s < 0).
    int a = s0 < 0 ? picLen + s0 : s0;
    // Zero means the picture's end here but its start for s0, which lets the second arrow be given
    // as -secondArrow_ to 0.
    int b = s1 <= 0 ? picLen + s1 : s1;
    a = std::clamp(a, 0, picLen);
    // Keeps b at or after a, so a picture too short for a part gives an empty source and
    // DrawStretched draws nothing.
    b = std::clamp(b, a, picLen);
    gdi::RECT src = vertical_ ? gdi::RECT{0, a, across, b} : gdi::RECT{a, 0, b, across};
    DrawStretched(dc, *pic, src, dst, keep0, keep1);
  };
  buttonPart(IsDisabledLook() ? kDisabled : kNormal, firstArrow_, -secondArrow_, gs, ge,
             grooveKeep_[0], grooveKeep_[1], kPlainGroove);
  buttonPart(PartState(kFirstArrow), 0, firstArrow_, 0, gs, 0, 0, kPlainArrow);
  buttonPart(PartState(kSecondArrow), -secondArrow_, 0, ge, length, 0, 0, kPlainArrow);
  if (IsDisabledLook()) return;
  gdi::RECT thumb = PartRect(kThumb);
  State state = PartState(kThumb);
  const auto& pic = thumbs_[state] ? thumbs_[state] : thumbs_[kNormal];
  if (!pic) {
    dc.FillSolidRect(thumb, PlainShade(kPlainThumb, state));
    return;
  }
  DrawStretched(dc, *pic, gdi::RECT{0, 0, pic->Width(), pic->Height()}, thumb, thumbKeep_[0],
                thumbKeep_[1]);
}

}  // namespace LibUIDK
