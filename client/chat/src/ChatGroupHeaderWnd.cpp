/*
 * Shows the strip above a group conversation: the group's name and id, its announcement, an icon
 * and a button for meetings. SetGroup builds the two lines of text and keeps the group id, and
 * OnPaint draws them. Both parts of the button lead to Dispatch, which refuses clicks that follow
 * too fast and passes the kept id to the listeners. SetGroup must therefore run before a click can
 * name a group. The times of the last clicks live in ChatClickThrottle and are shared by all
 * headers of this kind.
 */
#include "chat/ChatGroupHeaderWnd.h"

#include "chat/ChatHeaderWnd.h"
#include "chat/ContactMgr.h"
#include "chat/GroupTexts.h"
#include "shell/BufferDC.h"
#include "shell/PictureHelpers.h"
#include "skin/SkinFile.h"
#include "widgets/Notices.h"

namespace {

std::string Skin(const char* name) { return LibUIDK::CUIMgr::GetUIResourcePath() + name; }

gdi::Font HeaderFont(int height, int weight) {
  gdi::LOGFONT lf;
  lf.lfFaceName = "宋体";
  lf.lfHeight = height;
  lf.lfWeight = weight;
  return gdi::Font(lf);
}

}  // namespace

CUIChatGroupHeaderWnd::CUIChatGroupHeaderWnd(CContactMgr* contacts) : contacts_(contacts) {}

CUIChatGroupHeaderWnd::~CUIChatGroupHeaderWnd() {
  if (start_ && start_->m_hWnd) start_->DestroyWindow();
  if (m_hWnd) DestroyWindow();
}

bool CUIChatGroupHeaderWnd::Create(HWND parent, const gdi::RECT& rect) {
  return CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "ChatGroupHeaderWnd",
                  ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, rect, parent, 0);
}

int CUIChatGroupHeaderWnd::OnCreate(ui::CREATESTRUCT* cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  background_ = LoadImageFromFile(Skin("chat_header_bg.bmp"));
  icon_ = LoadImageFromFile(Skin("group_icon.png"));
  start_ = std::make_unique<CUIDropButton>();
  start_->SetImages(Skin("tool/conf_btn_n.png"), Skin("tool/conf_btn_h.png"), Skin("tool/conf_btn_s.png"), "",
                    "");
  if (!start_->CreateEx(ui::WS_EX_TRANSPARENT, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "btn",
                        ui::WS_CHILD | ui::WS_VISIBLE, gdi::RECT{105, 51, 145, 85}, m_hWnd, 0)) {
    // A header without its button is still useful, so creation succeeds. The null pointer makes
    // the later steps skip the button.
    start_.reset();
    return 0;
  }
  start_->SetWindowText("召开会议");
  start_->Layout();
  start_->AddListener(this);
  return 0;
}

// A group named Team with id 12 gives "Team(12)". Without a name, or without a contact manager,
// the id stands in: "12(12)".
void CUIChatGroupHeaderWnd::SetGroup(const std::string& groupId) {
  const GroupInfo group = contacts_ ? contacts_->GetGroup(groupId) : GroupInfo{};
  groupId_ = groupId;
  // Peer texts on one line: control characters become blanks.
  title_ = CleanNoticeText(group.name.empty() ? groupId : group.name) + "(" + groupId + ")";
  announcement_ = "公告：" + CleanNoticeText(group.announcement);
  if (m_hWnd) Invalidate(false);
  if (start_) start_->InvalidateInParent();
}

void CUIChatGroupHeaderWnd::OnDropButtonClick(CUIDropButton* button) { Dispatch(button, false); }
void CUIChatGroupHeaderWnd::OnDropButtonDropDown(CUIDropButton* button) { Dispatch(button, true); }

void CUIChatGroupHeaderWnd::Dispatch(CUIDropButton* button, bool dropPart) {
  if (!button || button != start_.get()) return;
  // Each part has its own slot, so a click on one does not block the other within the same second.
  const ClickSlot slot = dropPart ? ClickSlot::kGroupMeetingDrop : ClickSlot::kGroupMeeting;
  const int64_t now = ChatClickThrottle::Now();
  const bool accepted = ChatClickThrottle::Accept(now, slot);
  // Matters when the clock was set back. With 100 stored and the clock now at 40, the click is
  // refused but 40 is stored, so a click at 41 passes instead of waiting for 101.
  ChatClickThrottle::Touch(now, slot);
  if (!accepted) {
    if (onRefused)
      onRefused("操作太频繁");
    else
      CUIMessageBox1("操作太频繁").DoModal();
    return;
  }
  // Id and list are copied because a listener may switch the group or change the listeners during
  // the loop.
  const std::string groupId = groupId_;
  const std::vector<IUIChatGroupHeaderEvent*> listeners = listeners_;
  for (IUIChatGroupHeaderEvent* l : listeners)
    dropPart ? l->OnStartMeetingDropDown(groupId) : l->OnStartMeetingClick(groupId);
}

void CUIChatGroupHeaderWnd::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc) {
    const gdi::RECT rc = GetClientRect();
    CBufferDC buffer(dc, rc.Width(), rc.Height(), 0, 0);
    buffer.FillSolidRect(rc, gdi::RGB(225, 225, 225));
    const auto f = [](int v) { return static_cast<float>(v); };
    if (background_) {
      gdi::plus::Graphics g(static_cast<gdi::DC*>(&buffer));
      g.DrawImage(*background_, gdi::plus::RectF{0, 0, f(rc.Width()), f(rc.Height())});
    }
    buffer.SetBkMode(gdi::TRANSPARENT);
    buffer.SetTextColor(gdi::RGB(0, 0, 0));
    buffer.SelectFont(HeaderFont(14, gdi::FW_BOLD));
    const gdi::SIZE titleSize = buffer.GetTextExtent(title_);
    gdi::RECT title{115, 10, 115 + titleSize.cx, 10 + titleSize.cy};
    buffer.DrawText(title_, title, gdi::DT_LEFT | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX);
    buffer.SelectFont(HeaderFont(13, 500));
    const gdi::SIZE lineSize = buffer.GetTextExtent(announcement_);
    // The second line starts 10 pixels below the first: a title 14 high covers 10 to 24, and the
    // announcement begins at 34.
    gdi::RECT line{115, title.bottom + 10, 115 + lineSize.cx, title.bottom + 10 + lineSize.cy};
    buffer.DrawText(announcement_, line, gdi::DT_LEFT | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX);
    if (icon_) {
      gdi::plus::Graphics g(static_cast<gdi::DC*>(&buffer));
      // A square with a margin of 10 above and below: a height of 90 gives 70. At 20 or less there
      // is no room and the icon is left out.
      const int side = rc.Height() - 20;
      if (side > 0) g.DrawImage(*icon_, gdi::plus::RectF{20, 10, f(side), f(side)});
    }
    buffer.FillSolidRect(gdi::RECT{0, rc.bottom - 1, rc.right, rc.bottom}, gdi::RGB(0x64, 0x64, 0x64));
    if (start_ && start_->m_hWnd) {
      gdi::RECT b = start_->GetWindowRect();
      ScreenToClient(&b);
      start_->DrawImage(buffer, b);
    }
  }
  ui::EndPaint(m_hWnd, &ps);
}
