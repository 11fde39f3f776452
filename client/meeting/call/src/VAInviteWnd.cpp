/*
 * Shows a pop-up for an incoming call and hands the user's choice to a listener. SetCaller has to
 * run before LayoutText, which measures the stored line, places the window and shows it. A button
 * click then passes through OnCommand to Answer, which tells the listener and hides the window.
 * The window is only hidden, so the same one can serve the next call. The avatar is a child window
 * that paints itself on the pop-up's background colour.
 */
#include "callui/VAInviteWnd.h"

#include "callui/IncomingCallPopup.h"
#include "gdi/Region.h"
#include "im/Types.h"
#include "shell/PictureHelpers.h"
#include "ui/Menu.h"
#include "ui/Window.h"

namespace {

gdi::plus::RectF RectOf(const gdi::RECT& r) {
  return {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.Width()),
          static_cast<float>(r.Height())};
}

// GetWindowRect answers in screen coordinates, while children are placed and drawn in the parent's
// client coordinates, so both corners are converted.
gdi::RECT ChildRect(HWND parent, HWND child) {
  gdi::RECT r{};
  ui::GetWindowRect(child, &r);
  gdi::POINT a{r.left, r.top}, b{r.right, r.bottom};
  ui::ScreenToClient(parent, &a);
  ui::ScreenToClient(parent, &b);
  return {a.x, a.y, b.x, b.y};
}

// The caller line's font, made once.
const gdi::Font& LineFont() {
  static const gdi::Font font = [] {
    gdi::LOGFONT lf;
    lf.lfHeight = 13;
    lf.lfWeight = 500;
    lf.lfFaceName = "宋体";
    return gdi::Font(lf);
  }();
  return font;
}

}  // namespace

// ---- CUIUserIcon

bool CUIUserIcon::Create(HWND parent, const gdi::RECT& rect) {
  const std::string window_class =
      CWnd::RegisterWndClass(ui::CS_CLASSDC, ui::LoadCursor(ui::IDC_ARROW), std::nullopt);
  return CreateEx(ui::WS_EX_TRANSPARENT, window_class, "UserIcon", ui::WS_CHILD | ui::WS_VISIBLE,
                  rect, parent, 0);
}

// Takes ownership of the picture; null removes the former one and leaves the plain background.
void CUIUserIcon::SetPicture(std::unique_ptr<gdi::plus::Image> picture) {
  picture_ = std::move(picture);
  if (m_hWnd) Invalidate(false);
}

void CUIUserIcon::OnPaint() {
  // The parent's colour fills the corners that the rounded clip leaves free, so they blend into
  // the pop-up. A parent of another class gives black.
  const auto* popup = dynamic_cast<LibUIDK::CUIWnd*>(CWnd::FromHandle(GetParent()));
  const gdi::COLORREF back = popup ? popup->Layout().background : gdi::RGB(0, 0, 0);
  LibUIDK::PaintBuffered(m_hWnd, [&](gdi::DC& dc, const gdi::RECT& client) {
    dc.FillSolidRect(client, back);
    if (!picture_) return;
    gdi::plus::Graphics g(&dc);
    g.SetClip(gdi::Region::RoundRect(client, 5, 5));
    g.DrawImage(*picture_, RectOf(client));
  });
}

// ---- CUIVAInvite

CUIVAInvite::CUIVAInvite(callui::CallUiContext context)
    : context_(std::move(context)),
      video_icon_(LoadImageFromFile(callui::SkinFile(context_.skin_dir, "tool/video.png"))),
      voice_icon_(LoadImageFromFile(callui::SkinFile(context_.skin_dir, "tool/audio.png"))) {}

CUIVAInvite::~CUIVAInvite() {
  if (m_hWnd) DestroyWindow();
}

// The window starts hidden and with an empty rectangle. LayoutText later sets its place and width
// but takes over the height it finds.
bool CUIVAInvite::Create() {
  return CreateEx(ui::WS_EX_TOOLWINDOW, LibUIDK::kUIWndClass, "", ui::WS_POPUP,
                  gdi::RECT{0, 0, 0, 0}, nullptr, 0);
}

int CUIVAInvite::OnCreate(ui::CREATESTRUCT* cs) {
  // The base class goes first, because the placeholder control is looked up in the window right
  // after it. Without a placeholder the pop-up has no avatar window, and creation still succeeds.
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  if (HWND place = GetDlgItem(kAvatarPlace)) avatar_.Create(m_hWnd, ChildRect(m_hWnd, place));
  return 0;
}

void CUIVAInvite::SetCaller(const std::string& account, bool video) {
  callui::CallParty party;
  if (context_.parties) party = context_.parties(account);
  // The account stands in for an empty name, which also covers a context without a lookup. caller_
  // below keeps the account in either case, since that is what Answer reports.
  const std::string& name = party.name.empty() ? account : party.name;
  text_ = WideToUtf8(callui::IncomingCallText(Utf8ToWide(name), video));
  caller_ = account;
  video_ = video;
  // An empty path passes null on purpose: otherwise the previous caller's picture would stay on
  // screen.
  avatar_.SetPicture(party.avatar_path.empty() ? nullptr : LoadImageFromFile(party.avatar_path));
  if (m_hWnd) Invalidate(false);
}

void CUIVAInvite::LayoutText(HWND anchor) {
  HWND label = GetDlgItem(kText);
  if (!m_hWnd || !label) return;
  HWND main = context_.main_window ? context_.main_window() : nullptr;
  // A missing main window counts as shown, a minimised one does not. Shown means centred on the
  // anchor, or on the work area if there is no anchor; minimised means the bottom right corner.
  const bool main_shown = main == nullptr || !ui::IsIconic(main);
  const gdi::RECT work = ui::GetWorkArea();
  gdi::RECT anchor_rect = work;
  if (anchor) ui::GetWindowRect(anchor, &anchor_rect);

  // Stays 0 if there is no device context, and the placement then falls back to its minimum label
  // width.
  int text_width = 0;
  if (ui::HDC dc = ui::GetDC(label)) {
    const gdi::Font old = dc->SelectFont(LineFont());
    text_width = dc->GetTextExtent(text_).cx;
    // The old font goes back in before the release, so the context is not returned with ours
    // selected.
    dc->SelectFont(old);
    ui::ReleaseDC(label, dc);
  }
  const gdi::RECT client = GetClientRect();
  const callui::PopupPlacement placement = callui::PlaceIncomingCallPopup(
      text_width, client.Height(), main_shown, anchor_rect, work);
  const gdi::RECT& w = placement.window;
  SetWindowPos(ui::HWND_TOPMOST, w.left, w.top, w.Width(), w.Height(), ui::SWP_NOACTIVATE);

  const gdi::RECT label_rect = ChildRect(m_hWnd, label);
  // The label starts at 90 and the window is 100 wider than it, which leaves 10 pixels on the
  // right: a label of 175 ends at 265 in a window of 275.
  ui::SetWindowPos(label, nullptr, 90, label_rect.top, placement.label_width, label_rect.Height(),
                   ui::SWP_NOZORDER);
  ui::SetWindowText(label, text_);
  ShowWindow(ui::SW_SHOW);
  Invalidate(false);
}

void CUIVAInvite::OnPaint() {
  LibUIDK::PaintBuffered(m_hWnd, [&](gdi::DC& dc, const gdi::RECT& client) {
    dc.FillSolidRect(client, Layout().background);
    if (Layout().border) dc.FrameRect(client, gdi::Brush::Solid(*Layout().border));
    HWND label = GetDlgItem(kText);
    HWND accept = GetDlgItem(kAccept);
    const gdi::plus::Image* icon = video_ ? video_icon_.get() : voice_icon_.get();
    // The background and border are already drawn here, so a missing control or picture costs only
    // the icon.
    if (!label || !accept || !icon) return;
    const gdi::RECT l = ChildRect(m_hWnd, label);
    const gdi::RECT b = ChildRect(m_hWnd, accept);
    // 20 x 20, ending 5 pixels before the line, level with the answer
    // button's middle.
    const int middle = (b.top + b.bottom) / 2;
    // With the label at 90 the icon covers 65 to 85.
    const gdi::RECT at{l.left - 25, middle - 10, l.left - 5, middle + 10};
    gdi::plus::Graphics g(&dc);
    g.DrawImage(*icon, RectOf(at));
  });
}

// The listener is called before the window is hidden, and m_hWnd is read afterwards, so a listener
// must not delete this object from inside the call. Closing counts as ignoring, and without a
// listener the pop-up just disappears.
void CUIVAInvite::Answer(int id) {
  if (listener_) {
    switch (id) {
      case kAccept:
        listener_->Accept(caller_, video_);
        break;
      case kRefuse:
        listener_->Refuse(caller_, video_);
        break;
      default:
        listener_->Ignore(caller_, video_);
        break;
    }
  }
  if (m_hWnd) ShowWindow(ui::SW_HIDE);
}

bool CUIVAInvite::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  if (id == kAccept || id == kRefuse || id == kClose) {
    Answer(id);
    return true;
  }
  return CUIWnd::OnCommand(wParam, lParam);
}

// Stops the key a second time, for messages that reach the window without passing through
// PreTranslateMessage.
LRESULT CUIVAInvite::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Alt+F4 on the pop-up itself.
  if (msg == ui::WM_SYSKEYDOWN && wParam == ui::VK_F4) return 0;
  return CUIWnd::WindowProc(msg, wParam, lParam);
}

bool CUIVAInvite::PreTranslateMessage(MSG* msg) {
  // The pop-up is left only through its buttons.
  if (msg->message == ui::WM_SYSKEYDOWN && msg->wParam == ui::VK_F4) return true;
  return CUIWnd::PreTranslateMessage(msg);
}
