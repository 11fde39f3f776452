/*
 * Draws a user name followed by a free or a paid icon, shows account details when the mouse is
 * over the icon and opens a page when it is clicked. The setters store name and account data under
 * lock_ and ask for a repaint; Draw copies what it needs under the same lock. Draw also records
 * the icon's place in iconRect_, which the mouse handlers test against, so the icon reacts only
 * once it has been drawn.
 */
#include "widgets/UserNameDisplay.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "shell/Common.h"
#include "shell/PictureHelpers.h"
#include "skin/SkinFile.h"

namespace {

std::string TrimmedUpper(const std::string& text) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(text.begin(), text.end(), blank);
  // The backward search stops at begin, so a text of blanks only gives an empty string and never
  // crosses over.
  auto end =
      std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), blank).base();
  std::string out(begin, end);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// r, given in the client coordinates of from, in those of to.
gdi::RECT MapRect(HWND from, HWND to, gdi::RECT r) {
  if (from == to || !from || !to) return r;
  // Only the origin is converted, by way of the screen, and the size stays. If from lies at (30,
  // 10) inside to, {0, 0, 100, 20} becomes {30, 10, 130, 30}.
  gdi::POINT origin{0, 0};
  ui::ClientToScreen(from, &origin);
  ui::ScreenToClient(to, &origin);
  r.Offset(origin.x, origin.y);
  return r;
}

}  // namespace

CUIUserNameDisplay::CUIUserNameDisplay()
    : openPage([](const std::string& address) { return CommonUI::CCommon::OpenWebPage(address); }) {
  gdi::LOGFONT lf;
  lf.lfFaceName = "宋体";
  // A positive height asks for the cell height, a negative one for the character height.
  lf.lfHeight = 13;
  font_ = gdi::Font(lf);
  const std::string folder = LibUIDK::CUIMgr::GetUIResourcePath();
  free_ = LoadImageFromFile(folder + "tool/free.png");
  paid_ = LoadImageFromFile(folder + "tool/vip.png");
}

CUIUserNameDisplay::~CUIUserNameDisplay() = default;

bool CUIUserNameDisplay::Create(HWND parent, const gdi::RECT& rect, UINT id) {
  const std::string cls = RegisterWndClass(0, nullptr, std::nullopt);
  return CreateEx(ui::WS_EX_TRANSPARENT, cls, "", ui::WS_CHILD | ui::WS_VISIBLE, rect, parent, id);
}

int CUIUserNameDisplay::OnCreate(ui::CREATESTRUCT* cs) {
  if (CWnd::OnCreate(cs) != 0) return -1;
  // The tooltip needs the window handle, so it cannot be made in the constructor.
  tooltip_.Create(m_hWnd);
  return 0;
}

// An expiry of 0 or less leaves out both the date and the meeting size. Other values are seconds
// since 1970, shown in local time.
std::string CUIUserNameDisplay::AccountTypeTip(const std::string& badge, int64_t expiry,
                                               int meetingSize) {
  if (badge.empty()) return "账号类型: 免费\n会议人数: " + std::to_string(meetingSize);
  if (expiry <= 0) return "账号类型: 付费";
  const std::time_t seconds = static_cast<std::time_t>(expiry);
  std::tm local{};
  localtime_r(&seconds, &local);
  char date[256];
  // When strftime returns 0 the buffer's content is undefined, so it is made an empty string
  // before use.
  if (std::strftime(date, sizeof date, "%Y年%m月%d日", &local) == 0) date[0] = '\0';
  return std::string("账号类型: 付费\n到期时间: ") + date +
         "\n会议人数: " + std::to_string(meetingSize);
}

std::string CUIUserNameDisplay::Text() const {
  std::lock_guard<std::mutex> hold(lock_);
  return name_;
}

std::string CUIUserNameDisplay::BadgeText() const {
  std::lock_guard<std::mutex> hold(lock_);
  return badge_;
}

bool CUIUserNameDisplay::ShowsPaidIcon() const { return !TrimmedUpper(BadgeText()).empty(); }

void CUIUserNameDisplay::SetText(const std::string& name) {
  {
    // The inner block releases the lock before the repaint is requested, so no window call runs
    // while it is held.
    std::lock_guard<std::mutex> hold(lock_);
    name_ = name;
  }
  RepaintAll();
}

void CUIUserNameDisplay::SetAccountType(const std::string& badge, int64_t expiry, int meetingSize) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    badge_ = badge;
    expiry_ = expiry;
    meetingSize_ = meetingSize;
  }
  RepaintAll();
}

void CUIUserNameDisplay::SetTextColor(gdi::COLORREF colour) {
  textColour_ = colour;
  RepaintAll();
}

void CUIUserNameDisplay::RepaintAll() {
  if (!m_hWnd) return;
  // The control paints no background, so the parent must redraw the area beneath; otherwise the
  // new text would land on top of the old.
  if (HWND parent = GetParent()) {
    const gdi::RECT inParent = MapRect(m_hWnd, parent, GetClientRect());
    ui::InvalidateRect(parent, &inParent, 0);
  }
  Invalidate(false);
}

void CUIUserNameDisplay::RepaintIcon() {
  if (!m_hWnd || iconRect_.IsEmpty()) return;
  gdi::RECT grown = iconRect_;
  // The hover background reaches one pixel beyond the icon, so the area to repaint must as well,
  // or a frame would stay behind.
  grown.Inflate(1, 1);
  ui::InvalidateRect(m_hWnd, &grown, 0);
  if (HWND parent = GetParent()) {
    const gdi::RECT inParent = MapRect(m_hWnd, parent, grown);
    ui::InvalidateRect(parent, &inParent, 0);
  }
}

const gdi::plus::Image* CUIUserNameDisplay::IconPicture(const std::string& badge) const {
  return TrimmedUpper(badge).empty() ? free_.get() : paid_.get();
}

// rect and the drawing are in the client coordinates of the window given as coordinates, which
// need not be this control.
void CUIUserNameDisplay::Draw(gdi::DC& dc, const gdi::RECT& rect, HWND coordinates) {
  std::string name, badge;
  {
    std::lock_guard<std::mutex> hold(lock_);
    name = name_;
    badge = badge_;
  }
  dc.SetBkMode(gdi::TRANSPARENT);
  dc.SetTextColor(textColour_);
  const gdi::Font old = dc.SelectFont(font_);
  const gdi::plus::Image* icon = IconPicture(badge);
  const int iconWidth = icon ? static_cast<int>(icon->GetWidth()) : 0;
  // An empty name is measured as a blank, because the icon's position needs the line height; its
  // width still counts as 0.
  const gdi::SIZE text = dc.GetTextExtent(name.empty() ? std::string(" ") : name);
  const int textWidth = name.empty() ? 0 : text.cx;
  gdi::RECT textRect = rect;
  // A name too long for the place leaves room for the icon and ends with
  // an ellipsis.
  if (textWidth + iconWidth + kIconGap > rect.Width())
    textRect.right = rect.right - iconWidth - kIconGap;
  else
    textRect.right = rect.left + textWidth;
  dc.DrawText(name, textRect,
              gdi::DT_LEFT | gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_END_ELLIPSIS |
                  gdi::DT_NOPREFIX);
  dc.SelectFont(old);
  if (!icon) return;
  const int iconHeight = static_cast<int>(icon->GetHeight());
  // Sets the icon's lower edge one pixel above the bottom of the centred text. For a height of 20
  // and text 12 high, that is 4 + 1 = 5 above rect.bottom.
  const int bottom = rect.bottom - (rect.Height() - text.cy) / 2 - 1;
  gdi::RECT place{textRect.right + kIconGap, bottom - iconHeight,
                  textRect.right + kIconGap + iconWidth, bottom};
  if (iconHover_) {
    gdi::RECT grown = place;
    grown.Inflate(1, 1);
    dc.FillSolidRect(grown, gdi::RGB(0xFA, 0xFA, 0xFA));
  }
  {
    gdi::plus::Graphics g(&dc);
    g.SetInterpolationMode(gdi::plus::InterpolationModeHighQualityBicubic);
    g.DrawImage(*icon,
                gdi::plus::RectF(static_cast<float>(place.left), static_cast<float>(place.top),
                                 static_cast<float>(iconWidth), static_cast<float>(iconHeight)));
  }
  // Stored in this window's own coordinates, because that is how mouse positions arrive.
  iconRect_ = MapRect(coordinates, m_hWnd, place);
}

void CUIUserNameDisplay::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc) Draw(*dc, GetClientRect(), m_hWnd);
  ui::EndPaint(m_hWnd, &ps);
}

void CUIUserNameDisplay::OnMouseMove(UINT flags, gdi::POINT pt) {
  if (!tracking_) {
    // Windows reports the mouse leaving once per request, so OnMouseLeave clears tracking_ and the
    // next move asks again.
    mfc::TRACKMOUSEEVENT track{sizeof(mfc::TRACKMOUSEEVENT), mfc::TME_LEAVE, m_hWnd, 0};
    tracking_ = mfc::TrackMouseEvent(&track) != 0;
  }
  if (!iconRect_.IsEmpty()) {
    const bool over = iconRect_.Contains(pt);
    // Acts only when the mouse enters or leaves the icon, so moves within it do not restart the
    // tooltip.
    if (over && !iconHover_) {
      iconHover_ = true;
      RepaintIcon();
      {
        // The three account values are read under one lock, so the tip cannot mix old and new
        // ones.
        std::lock_guard<std::mutex> hold(lock_);
        tooltip_.text = AccountTypeTip(badge_, expiry_, meetingSize_);
      }
      tooltip_.HideNow();
      tooltip_.Popup();
    } else if (!over && iconHover_) {
      iconHover_ = false;
      RepaintIcon();
      tooltip_.HideNow();
    }
  }
  CWnd::OnMouseMove(flags, pt);
}

void CUIUserNameDisplay::OnMouseLeave() {
  tracking_ = false;
  iconHover_ = false;
  RepaintIcon();
  tooltip_.HideNow();
  CWnd::OnMouseLeave();
}

void CUIUserNameDisplay::OnLButtonDown(UINT flags, gdi::POINT pt) {
  iconPressed_ = !iconRect_.IsEmpty() && iconRect_.Contains(pt);
  // With the capture, the button's release arrives even if the mouse has left the window, and
  // iconPressed_ is cleared.
  ui::SetCapture(m_hWnd);
  CWnd::OnLButtonDown(flags, pt);
}

void CUIUserNameDisplay::OnLButtonUp(UINT flags, gdi::POINT pt) {
  // A click counts only if the button went down and came up on the icon.
  const bool open = iconPressed_ && iconRect_.Contains(pt);
  iconPressed_ = false;
  ui::ReleaseCapture();
  if (open && openPage && !purchasePage.empty()) openPage(purchasePage);
  CWnd::OnLButtonUp(flags, pt);
}
