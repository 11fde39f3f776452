/*
 * Shows a presence state as an icon with a word and lets the user pick another from a menu. States
 * count from 1, while texts_ and the icons count from 0, hence the repeated state - 1. SetState
 * takes a state without asking the listener, whereas a choice from the menu goes through
 * OnStateChanging and can be refused. Drawing has no background of its own, so a repaint also
 * invalidates the parent beneath.
 */
#include "widgets/UserState.h"

#include "shell/PictureHelpers.h"
#include "skin/SkinFile.h"
#include "widgets/MenuEx.h"

namespace {

const char* const kIconFiles[] = {"state_online.png", "state_leave.png", "state_busy.png",
                                  "state_offline.png"};

}  // namespace

CUIUserState::CUIUserState(std::string /*stateList*/, int /*reserved*/)
    : texts_{"在线", "离开", "忙碌"} {
  gdi::LOGFONT lf;
  lf.lfFaceName = "Tahoma";
  // A negative height asks for the character height without the internal leading.
  lf.lfHeight = -12;
  lf.lfWeight = 100;
  font_ = gdi::Font(lf);
  const std::string folder = LibUIDK::CUIMgr::GetUIResourcePath();
  for (int i = 0; i < 4; ++i) {
    // Only pictures that loaded are stored, so Draw sees a missing file as an absent entry and
    // never meets a null pointer.
    if (auto picture = LoadImageFromFile(folder + kIconFiles[i])) icons_[i] = std::move(picture);
  }
  hoverBackground_ = LoadImageFromFile(folder + "tool/btn_status.png");
}

CUIUserState::~CUIUserState() = default;

bool CUIUserState::Create(HWND parent, const gdi::RECT& rect, UINT id) {
  const std::string cls = RegisterWndClass(0, nullptr, std::nullopt);
  return CreateEx(ui::WS_EX_TRANSPARENT, cls, "", ui::WS_CHILD | ui::WS_VISIBLE, rect, parent, id);
}

int CUIUserState::OnCreate(ui::CREATESTRUCT* cs) {
  if (CWnd::OnCreate(cs) != 0) return -1;
  SizeToContent();
  return 0;
}

void CUIUserState::SetState(int state) {
  // Only the upper end is checked. A state below 1 is accepted, and Draw and SizeToContent then do
  // nothing.
  if (state > StateCount()) return;
  state_ = state;
  Refresh();
}

void CUIUserState::Refresh() { RepaintAll(); }

bool CUIUserState::OnStateChanging(int state) {
  // Without a listener each choice is accepted.
  return listener_ ? listener_->OnUserStateChanged(state) : true;
}

void CUIUserState::RepaintAll() {
  if (!m_hWnd) return;
  if (HWND parent = GetParent()) {
    gdi::RECT r = GetWindowRect();
    gdi::POINT origin{r.left, r.top};
    // Only the corner is converted from screen to parent coordinates; width and height stay the
    // same.
    ui::ScreenToClient(parent, &origin);
    const gdi::RECT inParent{origin.x, origin.y, origin.x + r.Width(), origin.y + r.Height()};
    ui::InvalidateRect(parent, &inParent, 0);
  }
  Invalidate(false);
}

void CUIUserState::SizeToContent() {
  if (!m_hWnd || state_ < 1 || state_ > StateCount()) return;
  const gdi::RECT client = GetClientRect();
  // The one-pixel bitmap exists only to give a device context in which the font can be measured.
  gdi::Bitmap surface(1, 1);
  gdi::DC measure(&surface);
  measure.SelectFont(font_);
  const int textWidth = measure.GetTextExtent(texts_[static_cast<size_t>(state_ - 1)]).cx;
  // The icon takes a square as high as the control, then come 5 pixels and the word: 20 + 5 + 40
  // with left at 0 needs 65.
  const int needed = client.Height() + 5 + textWidth + client.left;
  if (needed <= client.Width()) return;  // it only ever grows
  ui::SetWindowPos(m_hWnd, nullptr, 0, 0, needed, client.Height(),
                   ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

void CUIUserState::Draw(gdi::DC& dc, const gdi::RECT& rect) {
  if (state_ < 1 || state_ > StateCount()) return;
  const float left = static_cast<float>(rect.left);
  const float top = static_cast<float>(rect.top);
  const int h = rect.Height();
  {
    // The block ends the GDI+ object before GDI draws the text on the same device context, as the
    // two should not be interleaved.
    gdi::plus::Graphics g(&dc);
    g.SetInterpolationMode(gdi::plus::InterpolationModeHighQualityBicubic);
    if (hover_ && hoverBackground_) {
      g.DrawImage(*hoverBackground_, gdi::plus::RectF(left, top, static_cast<float>(rect.Width()),
                                                      static_cast<float>(h)));
    }
    auto icon = icons_.find(state_ - 1);
    // The icon sits 2 pixels in from each edge: a height of 20 gives a side of 16. At 4 or less
    // nothing would be left to draw.
    if (icon != icons_.end() && h > 4) {
      const float side = static_cast<float>(h - 4);
      g.DrawImage(*icon->second, gdi::plus::RectF(left + 2, top + 2, side, side));
    }
  }
  dc.SetBkMode(gdi::TRANSPARENT);
  dc.SetTextColor(textColour);
  const gdi::Font old = dc.SelectFont(font_);
  // The offset h + 5 must match the sum in SizeToContent, or the word would no longer fit the
  // measured width.
  gdi::RECT text{rect.left + h + 5, rect.top, rect.right, rect.bottom};
  dc.DrawText(texts_[static_cast<size_t>(state_ - 1)], text,
              gdi::DT_LEFT | gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_NOPREFIX);
  dc.SelectFont(old);
}

void CUIUserState::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  // No background of its own: the panel beneath shows through.
  if (dc) Draw(*dc, GetClientRect());
  ui::EndPaint(m_hWnd, &ps);
}

void CUIUserState::OnMouseMove(UINT flags, gdi::POINT pt) {
  // hover_ also marks that the leave message has been requested. OnMouseLeave clears it, so the
  // next entry requests it again.
  if (!hover_) {
    hover_ = true;
    RepaintAll();
    mfc::TRACKMOUSEEVENT track{sizeof(mfc::TRACKMOUSEEVENT), mfc::TME_LEAVE, m_hWnd, 0};
    mfc::TrackMouseEvent(&track);
  }
  CWnd::OnMouseMove(flags, pt);
}

void CUIUserState::OnMouseLeave() {
  hover_ = false;
  RepaintAll();
  CWnd::OnMouseLeave();
}

void CUIUserState::OnLButtonDown(UINT, gdi::POINT) { RepaintAll(); }

std::vector<CUIUserState::MenuItem> CUIUserState::MenuItems() const {
  std::vector<MenuItem> items;
  for (int state = 1; state <= StateCount(); ++state) {
    // The state itself is the menu id. Starting at 1 keeps the ids apart from 0, which a menu
    // closed without a choice returns.
    items.push_back({state, texts_[static_cast<size_t>(state - 1)], kIconFiles[state - 1]});
  }
  return items;
}

int CUIUserState::TrackMenu() {
  const gdi::RECT r = GetWindowRect();
  const gdi::POINT at{r.left, r.top + 20};
  const std::vector<MenuItem> items = MenuItems();
  // A menuTracker that is set replaces the real menu and must answer in the same way, with the
  // chosen state or 0.
  if (menuTracker) return menuTracker(items, at);
  CMenuEx menu;
  menu.Attach(mfc::CreatePopupMenu());
  const std::string folder = LibUIDK::CUIMgr::GetUIResourcePath();
  for (const MenuItem& item : items) {
    menu.AppendImageItem(menu.m_hMenu, 0, item.id, item.text, folder + item.icon, -1);
  }
  // TPM_RETURNCMD makes the call return the chosen id instead of sending a command message.
  const int chosen = menu.TrackPopup(menu.m_hMenu, mfc::TPM_RETURNCMD, at.x, at.y, m_hWnd);
  menu.DestroyMenu();
  return chosen;
}

void CUIUserState::OnLButtonUp(UINT, gdi::POINT) {
  const int chosen = TrackMenu();
  // The order matters: the listener is asked last, only for a valid state that differs from the
  // present one. If it refuses, state_ and the display stay as they are.
  if (chosen > 0 && chosen <= StateCount() && chosen != state_ && OnStateChanging(chosen)) {
    state_ = chosen;
    // The new word may be longer than the old one, so the width is checked before the repaint.
    SizeToContent();
    RepaintAll();
  }
}
