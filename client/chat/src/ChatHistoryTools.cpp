// The history bar of a chat window.
#include "chat/ChatHistoryTools.h"

#include "shell/BufferDC.h"

namespace {

constexpr int kGap = 5;
constexpr gdi::COLORREF kBackground = gdi::RGB(0xE1, 0xE1, 0xE1);
constexpr gdi::COLORREF kTextColour = gdi::RGB(0, 0, 0);
constexpr gdi::COLORREF kLinkColour = gdi::RGB(50, 150, 255);

// The bar is measured with the plain form; painting asks for bold on the selected item and
// underline on the hovered one.
gdi::Font BarFont(bool underline, bool bold) {
  gdi::LOGFONT lf;
  lf.lfFaceName = "宋体";
  lf.lfHeight = 13;
  lf.lfUnderline = underline;
  lf.lfWeight = bold ? gdi::FW_BOLD : gdi::FW_NORMAL;
  return gdi::Font(lf);
}

}  // namespace

// A period of 0 marks plain text, which HitTest passes over and OnPaint draws in the text colour.
// The other items are the links.
CUIChatHistoryTools::CUIChatHistoryTools()
    : items_{{"显示来自", {}, 0}, {"今天", {}, ChatHistoryToday},
             {"·", {}, 0},        {"昨天", {}, ChatHistoryYesterday},
             {"·", {}, 0},        {"7天", {}, ChatHistoryWeek},
             {"·", {}, 0},        {"30天", {}, ChatHistoryMonth},
             {"的消息", {}, 0}} {}

CUIChatHistoryTools::~CUIChatHistoryTools() {
  if (m_hWnd) DestroyWindow();
}

bool CUIChatHistoryTools::Create(HWND parent, const gdi::RECT& rect) {
  return CreateEx(0, CWnd::RegisterWndClass(0, ui::LoadCursor(ui::IDC_ARROW), std::nullopt),
                  "HiWnd", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, rect, parent, 0);
}

// In all three fields -1 stands for no item.
void CUIChatHistoryTools::ClearSelection() {
  hovered_ = pressed_ = selected_ = -1;
  if (m_hWnd) Invalidate(false);
}

// Centres the row of items in the client area. Widths are kept from the first measuring, while
// positions and heights are worked out again on every call, so a resized bar needs no extra step.
void CUIChatHistoryTools::Place() {
  if (!m_hWnd || items_.empty()) return;
  const gdi::RECT rc = GetClientRect();
  if (items_.front().place.IsEmpty() || totalWidth_ == 0) {
    // Widths are measured once, with the normal font.
    gdi::DC measure;
    measure.SelectFont(BarFont(false, false));
    totalWidth_ = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
      const int w = measure.GetTextExtent(items_[i].text).cx;
      items_[i].place = gdi::RECT{0, 0, w, rc.Height()};
      // No gap follows the last item: nine items have eight gaps, 40 pixels in all.
      totalWidth_ += w + (i + 1 < items_.size() ? kGap : 0);
    }
  }
  // A row of 200 pixels in a bar of 300 starts at 50. In a narrower bar x is negative and both
  // ends are cut off alike.
  int x = (rc.Width() - totalWidth_) / 2;
  for (ChatHistoryItem& item : items_) {
    const int w = item.place.Width();
    item.place = gdi::RECT{x, 0, x + w, rc.Height()};
    x += w + kGap;
  }
}

// Places the items first, as a mouse message may come before the first paint or after a resize.
int CUIChatHistoryTools::HitTest(gdi::POINT pt) {
  Place();
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].period != 0 && items_[i].place.Contains(pt)) return static_cast<int>(i);
  return -1;
}

void CUIChatHistoryTools::SetHovered(int item) {
  if (item == hovered_) return;
  hovered_ = item;
  Invalidate(false);
}

void CUIChatHistoryTools::OnMouseMove(UINT, gdi::POINT pt) {
  // Windows reports a leave once per request, so tracking is asked for again after each
  // OnMouseLeave. If the request fails, tracking_ stays false and the next move tries again.
  if (!tracking_) {
    mfc::TRACKMOUSEEVENT tme{sizeof(tme), mfc::TME_LEAVE, m_hWnd, 0};
    tracking_ = mfc::TrackMouseEvent(&tme);
  }
  const int item = HitTest(pt);
  ui::SetCursor(ui::LoadCursor(item >= 0 ? ui::IDC_HAND : ui::IDC_ARROW));
  SetHovered(item);
}

void CUIChatHistoryTools::OnMouseLeave() {
  tracking_ = false;
  SetHovered(-1);
  ui::SetCursor(ui::LoadCursor(ui::IDC_ARROW));
}

void CUIChatHistoryTools::OnLButtonDown(UINT, gdi::POINT pt) {
  const int item = HitTest(pt);
  if (item < 0) return;
  pressed_ = item;
  ui::SetCursor(ui::LoadCursor(ui::IDC_HAND));
}

// A click counts only if the button goes down and up over the same item. pressed_ is cleared in
// any case, so an abandoned press cannot pair with a later release.
void CUIChatHistoryTools::OnLButtonUp(UINT, gdi::POINT pt) {
  const int item = HitTest(pt);
  const int pressed = pressed_;
  pressed_ = -1;
  if (item < 0 || item != pressed) return;
  selected_ = item;
  Invalidate(false);
  if (listener_) listener_->OnHistoryPeriod(items_[static_cast<size_t>(item)]);
}

void CUIChatHistoryTools::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc && !items_.empty()) {
    Place();
    const gdi::RECT rc = GetClientRect();
    // The buffer is destroyed at the end of this block, before EndPaint gives up the dc it was
    // built on.
    CBufferDC buffer(dc, rc.Width(), rc.Height(), 0, 0);
    buffer.FillSolidRect(rc, kBackground);
    buffer.SetBkMode(gdi::TRANSPARENT);
    for (size_t i = 0; i < items_.size(); ++i) {
      const ChatHistoryItem& item = items_[i];
      const int index = static_cast<int>(i);
      bool bold = false, underline = false;
      gdi::COLORREF colour = kTextColour;
      if (item.period != 0) {
        // Selection wins over hovering: the selected item is bold in the text colour and is not
        // underlined under the mouse.
        if (index == selected_) {
          bold = true;
        } else {
          colour = kLinkColour;
          underline = index == hovered_;
        }
      }
      buffer.SelectFont(BarFont(underline, bold));
      buffer.SetTextColor(colour);
      gdi::RECT r = item.place;
      buffer.DrawText(item.text, r, gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_NOPREFIX);
    }
  }
  // Needed even when nothing was drawn: BeginPaint and EndPaint go in pairs.
  ui::EndPaint(m_hWnd, &ps);
}
