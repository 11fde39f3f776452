/*
 * Shows a two-party call in one window with two looks: avatars, names and a status line without
 * video, and two renderer layers with it. SetPeer starts in the avatar look, SetInCall chooses the
 * look for the running call, and LayOut computes the rectangles that painting, highlighting and
 * hit testing rely on. The renderer draws the video itself, so painting in that look only puts a
 * background down when paint_background_once_ is set. A click on the small picture changes the
 * layout flag and runs LayOut again.
 */
#include "callui/P2PVideoDisplayWnd.h"

#include "gdi/Region.h"
#include "p2p/P2P.h"
#include "shell/PictureHelpers.h"
#include "ui/Window.h"

namespace {

constexpr char kCalling[] = "正在呼叫";
constexpr char kInCall[] = "正在通话";
// The renderer's layers: the peer's picture under the own one.
constexpr int kPeerLayer = 1;
constexpr int kOwnLayer = 0;

gdi::plus::RectF RectOf(const gdi::RECT& r) {
  return {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.Width()),
          static_cast<float>(r.Height())};
}

}  // namespace

CUIP2PVideoDisplayWnd::CUIP2PVideoDisplayWnd(std::string own_account, PartyLookup parties,
                                             VideoAccess video, const std::string& background)
    : own_account_(std::move(own_account)),
      parties_(std::move(parties)),
      video_(std::move(video)),
      background_(LoadImageFromFile(background)) {}

CUIP2PVideoDisplayWnd::~CUIP2PVideoDisplayWnd() {
  // Destroyed here, while this class is still whole, so messages sent during the destruction still
  // reach its own handlers.
  if (m_hWnd != nullptr) DestroyWindow();
}

bool CUIP2PVideoDisplayWnd::Create(HWND parent, const gdi::RECT& rect) {
  // CS_DBLCLKS is what makes WM_LBUTTONDBLCLK arrive; without it PreTranslateMessage would see the
  // second press of a double click as a plain button down.
  const std::string window_class = CWnd::RegisterWndClass(
      ui::CS_DBLCLKS | ui::CS_CLASSDC, ui::LoadCursor(ui::IDC_ARROW), std::nullopt);
  const ui::DWORD style =
      (parent != nullptr ? ui::WS_CHILD : ui::WS_POPUP) | ui::WS_VISIBLE | ui::WS_CLIPSIBLINGS;
  return CreateEx(0, window_class, "HiWnd", style, rect, parent, 0);
}

// Starts a new call in the avatar look. parties_ is called without a test, so it must be set. An
// empty avatar path leaves a null picture, and OnPaint draws the avatar look only when both
// pictures exist.
void CUIP2PVideoDisplayWnd::SetPeer(const std::string& account) {
  in_video_ = false;
  paint_background_once_ = false;
  fill_ = false;
  large_small_picture_ = true;
  peer_account_ = account;
  const callui::CallParty peer = parties_(account);
  const callui::CallParty own = parties_(own_account_);
  peer_name_ = peer.name;
  own_name_ = own.name;
  peer_avatar_ = peer.avatar_path.empty() ? nullptr : LoadImageFromFile(peer.avatar_path);
  own_avatar_ = own.avatar_path.empty() ? nullptr : LoadImageFromFile(own.avatar_path);
  status_ = kCalling;
  if (m_hWnd != nullptr) {
    // Comes after in_video_ and peer_account_ are set, since LayOut chooses the look by them.
    LayOut();
    Invalidate(false);
  }
}

void CUIP2PVideoDisplayWnd::SetInCall(bool video) {
  in_video_ = video;
  status_ = kInCall;
  // Video needs new rectangles and a configured renderer; a voice call that follows SetPeer goes
  // on with the avatar layout.
  if (video) LayOut();
  if (m_hWnd != nullptr) Invalidate(false);
}

void CUIP2PVideoDisplayWnd::SetStatusText(const std::string& text) {
  status_ = text;
  if (m_hWnd != nullptr) Invalidate(false);
}

void CUIP2PVideoDisplayWnd::LayOut() {
  if (m_hWnd == nullptr) return;
  const gdi::RECT client = GetClientRect();
  LayOut(client.Width(), client.Height());
}

void CUIP2PVideoDisplayWnd::OnSize(UINT, int cx, int cy) { LayOut(cx, cy); }

void CUIP2PVideoDisplayWnd::LayOut(int cx, int cy) {
  // The same test as in OnPaint; the two must agree, or the painting would use rectangles of the
  // other look.
  if (peer_account_.empty() || !in_video_) {
    const callui::AvatarLayout avatars = callui::LayOutAvatars(cx, cy);
    own_rect_ = avatars.own;
    peer_rect_ = avatars.peer;
    return;
  }
  const callui::VideoLayout layout = callui::LayOutVideo(cx, cy, fill_, large_small_picture_);
  large_ = layout.large;
  small_ = layout.small;
  // The peer always gets the large frame and the own picture the small one; large_small_picture_
  // changes what LayOutVideo returns, not this pairing. The frames are stored even without a
  // renderer, because SmallPixels reads them.
  if (p2p::P2PVideo* video = video_ ? video_() : nullptr) {
    video->ConfigureRenderer(im::UID(peer_account_), kPeerLayer, large_.left, large_.top,
                             large_.right, large_.bottom);
    video->ConfigureRenderer(im::UID(), kOwnLayer, small_.left, small_.top, small_.right,
                             small_.bottom);
  }
  peer_rect_ = layout.large_pixels;
  own_rect_ = layout.small_pixels;
}

void CUIP2PVideoDisplayWnd::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc == nullptr) return;
  const gdi::RECT client = GetClientRect();
  const bool calling_layout = peer_account_.empty() || !in_video_;
  if (calling_layout && peer_avatar_ && own_avatar_) {
    dc->FillSolidRect(client, gdi::RGB(0, 0, 0));
    {
      // The inner scope ends the GDI+ object before the plain GDI text calls below use the same
      // device context; mixing both on one context while the object lives is not reliable.
      gdi::plus::Graphics g(static_cast<gdi::DC*>(dc));
      if (background_) g.DrawImage(*background_, RectOf(client));
      g.SetClip(gdi::Region::RoundRect(peer_rect_, 5, 5));
      g.DrawImage(*peer_avatar_, RectOf(peer_rect_));
      g.SetClip(gdi::Region::RoundRect(own_rect_, 3, 3));
      g.DrawImage(*own_avatar_, RectOf(own_rect_));
    }
    gdi::LOGFONT lf;
    lf.lfHeight = 15;
    lf.lfFaceName = "宋体";
    dc->SelectFont(gdi::Font(lf));
    dc->SetBkMode(gdi::TRANSPARENT);
    dc->SetTextColor(gdi::RGB(255, 255, 255));
    for (const auto& [rect, name] : {std::pair{peer_rect_, peer_name_}, {own_rect_, own_name_}}) {
      const gdi::SIZE extent = dc->GetTextExtent(name);
      const int middle = (rect.left + rect.right) / 2;
      // Taking the half from the full width keeps an odd extent whole: middle 124 and width 31
      // give 109 to 140, exactly 31 pixels.
      gdi::RECT below{middle - extent.cx / 2, rect.bottom + 10, middle + extent.cx - extent.cx / 2,
                      rect.bottom + 10 + extent.cy};
      dc->DrawText(name, below, gdi::DT_CENTER | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX);
    }
    // The status fills the gap between the avatars, which requires the own avatar to be on the
    // left of the peer's.
    gdi::RECT between{own_rect_.right, own_rect_.top, peer_rect_.left, own_rect_.bottom};
    dc->DrawText(status_, between,
                 gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX);
  } else if (paint_background_once_) {
    // The renderer draws the pictures; the background goes under them once.
    dc->FillSolidRect(client, gdi::RGB(0, 0, 0));
    if (background_) {
      gdi::plus::Graphics g(static_cast<gdi::DC*>(dc));
      g.DrawImage(*background_, RectOf(client));
    }
    paint_background_once_ = false;
  }
  ui::EndPaint(m_hWnd, &ps);
}

// Draws a frame round an avatar straight onto the window, or removes it by invalidating the four
// strips it covers, so that OnPaint restores what was below. OnPaint knows nothing of the frame,
// so after a repaint it is gone until the next call with draw set.
void CUIP2PVideoDisplayWnd::HighlightAvatar(bool own, bool draw, gdi::COLORREF colour) {
  if (m_hWnd == nullptr || in_video_) return;
  const gdi::RECT& avatar = own ? own_rect_ : peer_rect_;
  if (avatar.IsEmpty()) return;
  if (draw) {
    const gdi::RECT f = callui::SpeakingFrame(avatar);
    ui::HDC dc = ui::GetDC(m_hWnd);
    if (dc == nullptr) return;
    dc->SelectPen(gdi::Pen{gdi::PS_SOLID, 2, colour});
    // The first corner is repeated at the end, as a polyline does not close itself.
    dc->Polyline({{f.left, f.top},
                  {f.left, f.bottom},
                  {f.right, f.bottom},
                  {f.right, f.top},
                  {f.left, f.top}});
    ui::ReleaseDC(m_hWnd, dc);
    return;
  }
  gdi::RECT strips[4];
  callui::SpeakingFrameStrips(avatar, strips);
  for (const gdi::RECT& strip : strips) ui::InvalidateRect(m_hWnd, &strip, false);
}

// small_ holds fractions of the client area, so the pixels follow the current window size: 0.75 of
// a width of 800 is 600. Fractions of a pixel are cut off.
gdi::RECT CUIP2PVideoDisplayWnd::SmallPixels() const {
  const gdi::RECT client = GetClientRect();
  return {static_cast<int>(small_.left * client.Width()),
          static_cast<int>(small_.top * client.Height()),
          static_cast<int>(small_.right * client.Width()),
          static_cast<int>(small_.bottom * client.Height())};
}

bool CUIP2PVideoDisplayWnd::PreTranslateMessage(MSG* msg) {
  if (msg->hwnd != m_hWnd || !in_video_) return CWnd::PreTranslateMessage(msg);
  const gdi::POINT at{ui::GET_X_LPARAM(msg->lParam), ui::GET_Y_LPARAM(msg->lParam)};
  const gdi::RECT small = SmallPixels();
  const bool inside =
      at.x >= small.left && at.x < small.right && at.y >= small.top && at.y < small.bottom;
  switch (msg->message) {
    case ui::WM_LBUTTONDOWN:
      if (!inside) break;
      small_pressed_ = true;
      // With the capture, the release arrives here even if the mouse has left the window by then.
      ui::SetCapture(m_hWnd);
      return true;
    case ui::WM_LBUTTONUP: {
      ui::ReleaseCapture();
      const bool pressed = small_pressed_;
      // Cleared at every release, so a press that was dragged out of the small picture cannot pair
      // with a later release inside it.
      small_pressed_ = false;
      if (!inside || !pressed) break;
      large_small_picture_ = !large_small_picture_;
      // Lays out at once, since this is also what passes the new frames to the renderer.
      LayOut();
      return true;
    }
    // The second press of a double click comes as this message and leaves small_pressed_ false, so
    // its release does not swap the pictures back.
    case ui::WM_LBUTTONDBLCLK:
      // Not a full-screen toggle of the call window.
      if (inside) return true;
      break;
    default:
      break;
  }
  return CWnd::PreTranslateMessage(msg);
}
