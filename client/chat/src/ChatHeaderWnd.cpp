// The strip at the top of a chat window.
#include "chat/ChatHeaderWnd.h"

#include <atomic>
#include <chrono>

#include "chat/ContactMgr.h"
#include "shell/BufferDC.h"
#include "shell/PictureHelpers.h"
#include "skin/SkinFile.h"
#include "widgets/Notices.h"

namespace {

// One time per ClickSlot, indexed by its value, so a new slot needs another entry here. The times
// belong to the process, not to one header, and 0 means no click yet.
std::atomic<int64_t> g_lastClick[3] = {0, 0, 0};

std::atomic<int64_t>& LastClick(ClickSlot slot) { return g_lastClick[static_cast<int>(slot)]; }
std::mutex g_clockLock;
std::function<int64_t()> g_clock;  // guarded by g_clockLock; empty: the system clock

std::string Skin(const char* name) { return LibUIDK::CUIMgr::GetUIResourcePath() + name; }

}  // namespace

// Lets one click per second through for each slot. With 100 stored, a click at 100 is refused, and
// one at 101 is accepted and stored. If another thread stores a time first, the failed exchange
// reloads last and the loop tests again, so only one of two clicks in the same second wins.
bool ChatClickThrottle::Accept(int64_t nowSeconds, ClickSlot slot) {
  std::atomic<int64_t>& lastClick = LastClick(slot);
  int64_t last = lastClick.load();
  while (nowSeconds > last) {
    if (lastClick.compare_exchange_weak(last, nowSeconds)) return true;
  }
  return false;
}

// Stores the time unconditionally and can move it backwards, which Accept never does.
void ChatClickThrottle::Touch(int64_t nowSeconds, ClickSlot slot) { LastClick(slot) = nowSeconds; }

void ChatClickThrottle::Reset() {
  for (auto& last : g_lastClick) last = 0;
}

// An empty function brings the system clock back.
void ChatClickThrottle::SetClock(std::function<int64_t()> clock) {
  std::lock_guard<std::mutex> hold(g_clockLock);
  g_clock = std::move(clock);
}

int64_t ChatClickThrottle::Now() {
  {
    std::lock_guard<std::mutex> hold(g_clockLock);
    // The clock is called with g_clockLock held, so it must not call Now or SetClock itself.
    if (g_clock) return g_clock();
  }
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

CUIChatHeaderWnd::CUIChatHeaderWnd(int kind, CContactMgr* contacts)
    : kind_(kind), contacts_(contacts) {}

CUIChatHeaderWnd::~CUIChatHeaderWnd() {
  for (auto* b : {meeting_.get(), voice_.get(), video_.get()})
    if (b && b->m_hWnd) b->DestroyWindow();
  if (m_hWnd) DestroyWindow();
}

bool CUIChatHeaderWnd::Create(HWND parent, const gdi::RECT& rect) {
  return CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "ChatHeaderWnd",
                  ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, rect, parent, 0);
}

int CUIChatHeaderWnd::OnCreate(ui::CREATESTRUCT* cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  background_ = LoadImageFromFile(Skin("chat_header_bg.bmp"));
  defaultAvatar_ = LoadImageFromFile(Skin("chat_header_icon.bmp"));
  // Creates one button and registers the header as its listener. If the window cannot be made the
  // pointer goes back to null, which the loops over the buttons test for.
  auto make = [&](std::unique_ptr<CUIDropButton>& button, const gdi::RECT& r, const char* n,
                  const char* h, const char* s, const char* dropH, const char* dropS,
                  const char* tip) {
    button = std::make_unique<CUIDropButton>();
    // A picture for the drop part means a split button whose last 10 pixels are the arrow. The
    // voice button is 50 wide, so its main part is 40.
    if (dropH) button->mainPartWidth = r.Width() - 10;
    button->SetImages(Skin(n), Skin(h), Skin(s), dropH ? Skin(dropH) : "",
                      dropS ? Skin(dropS) : "");
    if (!button->CreateEx(ui::WS_EX_TRANSPARENT, CWnd::RegisterWndClass(0, nullptr, std::nullopt),
                          tip, ui::WS_CHILD | ui::WS_VISIBLE, r, m_hWnd, 0)) {
      button.reset();
      return;
    }
    button->Layout();
    button->AddListener(this);
  };
  make(meeting_, gdi::RECT{105, 51, 145, 85}, "tool/conf_btn_n.png", "tool/conf_btn_h.png",
       "tool/conf_btn_s.png", nullptr, nullptr, "召开会议");
  // Voice and video are offered only to a single peer. For the other kinds voice_ and video_ stay
  // null.
  if (kind_ == 0) {
    make(voice_, gdi::RECT{150, 51, 200, 85}, "tool/audio_btn_n.png", "tool/audio_btn_h.png",
         "tool/audio_btn_s.png", "tool/audio_btn_drop_h.png", "tool/audio_btn_drop_s.png",
         "开启语音聊天");
    make(video_, gdi::RECT{205, 51, 245, 85}, "tool/video_btn_n.png", "tool/video_btn_h.png",
         "tool/video_btn_s.png", nullptr, nullptr, "开启视频聊天");
  }
  return 0;
}

// An empty peer is ignored and the header keeps what it shows. Kind 0 is titled with the peer's
// display name, plus the group the peer was met in when groupId is given; other kinds are titled
// with the group's name and id.
void CUIChatHeaderWnd::SetPeer(const std::string& peer, const std::string& groupId) {
  if (peer.empty()) return;
  peer_ = peer;
  if (kind_ != 0) {
    // A group chat's header names the group.
    GroupInfo group = contacts_ ? contacts_->GetGroup(groupId) : GroupInfo{};
    title_ = (group.name.empty() ? groupId : group.name) + "(" + groupId + ")";
  } else {
    std::string groupLine;
    if (!groupId.empty()) {
      GroupInfo group = contacts_ ? contacts_->GetGroup(groupId) : GroupInfo{};
      groupLine = "来自群组 " + group.name + "(" + groupId + ")";
    }
    ContactInfo record = contacts_ ? contacts_->GetContact(peer) : ContactInfo{};
    // An empty key means the contact is unknown, so a minimal record is made from the peer's
    // address: "u1@host" gives the user id "u1". Without an '@' the whole string is taken, because
    // find then returns npos.
    if (record.key.empty()) {
      record.key = peer;
      record.userId = peer.substr(0, peer.find('@'));
    }
    title_ = GetContactDisplayName(record, groupId) + " " + groupLine;
    if (!record.avatarPath.empty()) {
      if (auto picture = LoadImageFromFile(record.avatarPath)) avatar_ = std::move(picture);
    }
  }
  if (m_hWnd) Invalidate(false);
  for (auto* b : {meeting_.get(), voice_.get(), video_.get()})
    if (b) b->InvalidateInParent();
}

// A square of height minus 20: a header 90 high gives x 20 to 90 and y 10 to 80. Painting and the
// mouse handlers both use it, so the clickable area matches the picture.
gdi::RECT CUIChatHeaderWnd::AvatarRect() const {
  const int h = m_hWnd ? GetClientRect().Height() : 0;
  return gdi::RECT{20, 10, h, h - 10};
}

void CUIChatHeaderWnd::OnDropButtonClick(CUIDropButton* button) { Dispatch(button, false); }
void CUIChatHeaderWnd::OnDropButtonDropDown(CUIDropButton* button) { Dispatch(button, true); }

void CUIChatHeaderWnd::Dispatch(CUIDropButton* button, bool dropPart) {
  // No slot is named, so the three buttons share one: a click on video in the same second as one
  // on voice is refused.
  if (!ChatClickThrottle::Accept(ChatClickThrottle::Now())) {
    if (onRefused)
      onRefused("操作太频繁");
    else
      CUIMessageBox1("操作太频繁").DoModal();
    return;
  }
  // Copies, since a listener may call SetPeer or alter listeners_ before the loop ends.
  const std::string peer = peer_;
  const std::vector<IUIChatHeaderEvent*> listeners = listeners_;
  for (IUIChatHeaderEvent* l : listeners) {
    if (button == meeting_.get())
      dropPart ? l->OnMeetingDropDown(peer) : l->OnMeetingClick(peer);
    else if (button == voice_.get())
      dropPart ? l->OnVoiceDropDown(peer) : l->OnVoiceClick(peer);
    else if (button == video_.get())
      dropPart ? l->OnVideoDropDown(peer) : l->OnVideoClick(peer);
  }
}

void CUIChatHeaderWnd::OnLButtonDown(UINT, gdi::POINT pt) {
  if (AvatarRect().Contains(pt)) {
    ui::SetCursor(ui::LoadCursor(ui::IDC_HAND));
    // With the mouse captured the release arrives here even outside the header, so avatarPressed_
    // cannot stay set after a drag.
    ui::SetCapture(m_hWnd);
    avatarPressed_ = true;
  }
}

void CUIChatHeaderWnd::OnMouseMove(UINT, gdi::POINT pt) {
  if (AvatarRect().Contains(pt)) ui::SetCursor(ui::LoadCursor(ui::IDC_HAND));
}

void CUIChatHeaderWnd::OnLButtonUp(UINT, gdi::POINT pt) {
  if (!avatarPressed_) return;
  // Capture and flag are given up before the position is tested, so a release outside the avatar
  // also ends the press. Only a press and a release both on the avatar count as a click.
  ui::ReleaseCapture();
  avatarPressed_ = false;
  if (!AvatarRect().Contains(pt)) return;
  const std::string peer = peer_;
  const std::vector<IUIChatHeaderEvent*> listeners = listeners_;
  for (IUIChatHeaderEvent* l : listeners) l->OnAvatarClick(peer);
}

void CUIChatHeaderWnd::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc) {
    const gdi::RECT rc = GetClientRect();
    CBufferDC buffer(dc, rc.Width(), rc.Height(), 0, 0);
    buffer.FillSolidRect(rc, gdi::RGB(225, 225, 225));
    {
      gdi::plus::Graphics g(static_cast<gdi::DC*>(&buffer));
      using gdi::plus::RectF;
      if (background_)
        g.DrawImage(*background_,
                    RectF{0, 0, static_cast<float>(rc.Width()), static_cast<float>(rc.Height())});
      const gdi::RECT a = AvatarRect();
      // The default picture stands in until SetPeer has loaded one for the peer.
      if (const gdi::plus::Image* avatar = avatar_ ? avatar_.get() : defaultAvatar_.get())
        g.DrawImage(*avatar, RectF{static_cast<float>(a.left), static_cast<float>(a.top),
                                   static_cast<float>(a.Width()), static_cast<float>(a.Height())});
    }
    gdi::LOGFONT lf;
    lf.lfFaceName = "宋体";
    lf.lfHeight = 14;
    lf.lfWeight = gdi::FW_BOLD;
    buffer.SelectFont(gdi::Font(lf));
    buffer.SetBkMode(gdi::TRANSPARENT);
    buffer.SetTextColor(gdi::RGB(0, 0, 0));
    gdi::SIZE size = buffer.GetTextExtent(title_);
    gdi::RECT text{115, 10, 115 + size.cx, 10 + size.cy};
    buffer.DrawText(title_, text, gdi::DT_LEFT | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX);
    // Drawn last, so the background picture does not cover this separating line.
    buffer.FillSolidRect(gdi::RECT{0, rc.bottom - 1, rc.right, rc.bottom},
                         gdi::RGB(0x64, 0x64, 0x64));
  }
  ui::EndPaint(m_hWnd, &ps);
}
