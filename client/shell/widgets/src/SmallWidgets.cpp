/*
 * Holds four separate widgets: a popup calendar, a two-way choice box, a text input box and a
 * button split into a main and a drop part. The two boxes end with IDOK or IDCANCEL and leave
 * their answer in fields for the caller to read. The calendar and the button report to listeners
 * instead. In the button, mouse messages update the hovered part, the pressed part and the image
 * state, and painting draws only the image of that state.
 */
#include "widgets/SmallWidgets.h"

#include <algorithm>
#include <cstdio>

#include "mfc/Menu.h"
#include "shell/PictureHelpers.h"

namespace {

constexpr int kOk = 1172;
constexpr int kCancel = 1169;
constexpr int kClose = 1016;

// Choice box controls.
constexpr int kRemember = 1147;
constexpr int kRememberLabel = 1397;
constexpr int kFirst = 1546;
constexpr int kSecond = 1547;
constexpr int kFirstLabel = 1548;
constexpr int kSecondLabel = 1549;

// Input box controls.
constexpr int kPrompt = 1082;
constexpr int kEdit = 1171;
constexpr WPARAM kCaretEnd = 65535;

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  // For "  a b \n" the first kept index is 2 and the last is 4, so three characters, "a b",
  // remain. Text of blanks alone has returned above.
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

// ---- CUICalendarCtrl

bool CUICalendarCtrl::Create(HWND parent) {
  std::string cls =
      RegisterWndClass(ui::CS_CLASSDC, ui::LoadCursor(ui::IDC_ARROW), gdi::RGB(255, 255, 255));
  return CreateEx(0, cls, "", ui::WS_POPUP, gdi::RECT{}, parent, 0);
}

int CUICalendarCtrl::OnCreate(ui::CREATESTRUCT* cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  if (!calendar_.Create(ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_BORDER, gdi::POINT{0, 0}, m_hWnd,
                        kCalendarId))
    return -1;
  // The client size leaves out the calendar's border, so one pixel is added for each side: a 220
  // by 160 client area needs a popup of 222 by 162.
  gdi::RECT c = calendar_.GetClientRect();
  SetWindowPos(nullptr, 0, 0, c.Width() + 2, c.Height() + 2,
               ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  return 0;
}

void CUICalendarCtrl::ShowForDate(const std::string& text, gdi::POINT screen) {
  if (!m_hWnd) return;
  if (!text.empty()) {
    // Fields that cannot be parsed stay 0. The clamps below keep numbers from wrapping in 16 bits,
    // where 65537 would turn into 1. An empty text skips all this and keeps the calendar's current
    // selection.
    int y = 0, m = 0, d = 0;
    std::sscanf(text.c_str(), "%d-%d-%d", &y, &m, &d);
    // A text that names no valid date is refused: nothing is shown.
    if (!calendar_.SetCurSel(mfc::SYSTEMTIME{static_cast<uint16_t>(std::clamp(y, 0, 65535)),
                                             static_cast<uint16_t>(std::clamp(m, 0, 65535)), 0,
                                             static_cast<uint16_t>(std::clamp(d, 0, 65535))}))
      return;
  }
  SetWindowPos(nullptr, screen.x, screen.y, 0, 0,
               ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  ShowWindow(ui::SW_SHOW);
}

void CUICalendarCtrl::OnKillFocus(HWND next) {
  CWnd::OnKillFocus(next);
  ShowWindow(ui::SW_HIDE);
}

LRESULT CUICalendarCtrl::OnNotify(WPARAM wParam, LPARAM lParam) {
  const auto* n = reinterpret_cast<const mfc::NMSELCHANGE*>(lParam);
  // MCN_SELECT comes from an explicit pick by the user; other notifications go to the base class.
  if (wParam != kCalendarId || !n || n->nmhdr.code != mfc::MCN_SELECT)
    return CWnd::OnNotify(wParam, lParam);
  char buf[32];
  // Writes a date such as 2024-03-05, a form that ShowForDate can read back.
  std::snprintf(buf, sizeof buf, "%d-%02d-%02d", n->stSelStart.wYear, n->stSelStart.wMonth,
                n->stSelStart.wDay);
  dateText = buf;
  // dateText is set before the call, so the listener may read either one. The popup is used again
  // afterwards, so the listener must not destroy it.
  if (listener) listener->OnDateSelected(dateText);
  ShowWindow(ui::SW_HIDE);
  return 0;
}

// ---- CUIChoiseBox

int CUIChoiseBox::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  // The button and the field are set together so that confirming at once returns the choice shown.
  if (auto* b = GetSkinControl<LibUIDK::CSkinButton>(kSecond)) b->SetCheck(1);
  choice = 2;
  return 0;
}

// A click on a button only records its state, while a click on its label must also change the
// checks. The fields are updated at once, even if the box is later cancelled, so the caller has to
// look at the dialog result before using them.
bool CUIChoiseBox::OnCommand(WPARAM wParam, LPARAM) {
  auto check = [this](int id) { return GetSkinControl<LibUIDK::CSkinButton>(id); };
  switch (static_cast<int>(ui::LOWORD(wParam))) {
    case kRemember:
      if (auto* b = check(kRemember)) remember = b->GetCheck() != 0;
      return true;
    case kRememberLabel:
      if (auto* b = check(kRemember)) {
        b->SetCheck(!b->GetCheck());
        remember = b->GetCheck() != 0;
      }
      return true;
    case kFirst:
      choice = 1;
      return true;
    case kFirstLabel:
      if (auto* b = check(kFirst)) b->SetCheck(1);
      if (auto* b = check(kSecond)) b->SetCheck(0);
      choice = 1;
      return true;
    case kSecond:
      choice = 2;
      return true;
    case kSecondLabel:
      if (auto* b = check(kFirst)) b->SetCheck(0);
      if (auto* b = check(kSecond)) b->SetCheck(1);
      choice = 2;
      return true;
    case kOk:
      EndDialog(ui::IDOK);
      return true;
    case kCancel:
      EndDialog(ui::IDCANCEL);
      return true;
    default:
      return false;
  }
}

// ---- CUIInputBox

int CUIInputBox::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  if (CWnd* p = GetSkinControl(kPrompt)) p->SetWindowText(prompt);
  if (CWnd* e = GetSkinControl(kEdit)) {
    if (maxLength > 0) e->SendMessage(mfc::EM_LIMITTEXT, static_cast<WPARAM>(maxLength));
    e->SetWindowText(value);
    if (password) e->ModifyStyle(0, mfc::ES_PASSWORD);
    e->SetFocus();
    // Start and end are the same position far past the text, which puts the caret at the end with
    // nothing selected.
    e->SendMessage(mfc::EM_SETSEL, kCaretEnd, static_cast<LPARAM>(kCaretEnd));
    e->SendMessage(mfc::EM_SCROLLCARET);
  }
  return 0;
}

// Passes focus on to the edit control, so typing still lands there when the box itself receives
// focus.
void CUIInputBox::OnSetFocus(HWND old) {
  CUIWnd::OnSetFocus(old);
  if (CWnd* e = GetSkinControl(kEdit)) e->SetFocus();
}

// The only place where value takes the typed text, so cancelling keeps what the caller put in.
// Blank input is trimmed to an empty string and still ends with IDOK, so the caller must handle
// that.
void CUIInputBox::Confirm() {
  if (CWnd* e = GetSkinControl(kEdit)) value = Trim(e->GetWindowText());
  EndDialog(ui::IDOK);
}

bool CUIInputBox::OnCommand(WPARAM wParam, LPARAM) {
  int id = static_cast<int>(ui::LOWORD(wParam));
  if (id == kEdit && ui::HIWORD(wParam) == mfc::EN_CHANGE) {
    // The limit on typing; a longer text set from code stays as it is.
    if (maxLength > 0)
      if (CWnd* e = GetSkinControl(kEdit))
        e->SendMessage(mfc::EM_LIMITTEXT, static_cast<WPARAM>(maxLength));
    return true;
  }
  if (id == kOk) {
    Confirm();
    return true;
  }
  if (id == kCancel || id == kClose) {
    EndDialog(ui::IDCANCEL);
    return true;
  }
  return false;
}

// Return and Escape are taken before the focused control sees them, so they work wherever the
// focus is in the box.
bool CUIInputBox::PreTranslateMessage(MSG* msg) {
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_RETURN) {
    Confirm();
    return true;
  }
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_ESCAPE) {
    EndDialog(ui::IDCANCEL);
    return true;
  }
  return CUIWnd::PreTranslateMessage(msg);
}

// ---- CUIDropButton

CUIDropButton::CUIDropButton() = default;

CUIDropButton::~CUIDropButton() = default;

bool CUIDropButton::SetImages(const std::string& normal, const std::string& hoverMain,
                              const std::string& pressedMain, const std::string& hoverDrop,
                              const std::string& pressedDrop) {
  const std::pair<const std::string*, int> order[] = {{&normal, kNormal},
                                                      {&hoverMain, kHoverMain},
                                                      {&pressedMain, kPressedMain},
                                                      {&hoverDrop, kHoverDrop},
                                                      {&pressedDrop, kPressedDrop}};
  for (auto [name, state] : order) {
    // An empty name keeps the image already held for that state, while a file that fails to load
    // clears it.
    if (name->empty()) continue;
    auto image = LoadImageFromFile(*name);
    if (image && image->GetLastStatus() != gdi::plus::Ok) image.reset();
    images_[state] = std::move(image);
  }
  return true;
}

int CUIDropButton::OnCreate(ui::CREATESTRUCT* cs) {
  int r = CWnd::OnCreate(cs);
  if (r == -1) return -1;
  tooltip_.Create(m_hWnd);
  Layout();
  return r;
}

void CUIDropButton::Layout() {
  client_ = GetClientRect();
  // A negative mainPartWidth gives the main part the full width and leaves the drop part empty.
  // With a width of 100 and a mainPartWidth of 80, main covers 0 to 80 and drop 80 to 100.
  int x = mainPartWidth < 0 ? client_.right : mainPartWidth;
  mainRect_ = gdi::RECT{client_.left, client_.top, x, client_.bottom};
  dropRect_ = gdi::RECT{x, client_.top, client_.right, client_.bottom};
}

void CUIDropButton::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  Layout();
}

void CUIDropButton::DrawImage(gdi::DC& dc, const gdi::RECT& rect) {
  gdi::plus::Image* image = images_[state_].get();
  if (!image) return;
  gdi::plus::Graphics g(&dc);
  g.DrawImage(*image, gdi::plus::RectF(static_cast<float>(rect.left), static_cast<float>(rect.top),
                                       static_cast<float>(rect.Width()),
                                       static_cast<float>(rect.Height())));
}

void CUIDropButton::InvalidateInParent() {
  // OnPaint draws nothing but the image, so whatever shows through it has to be repainted by the
  // parent. For a popup GetParent may return the owner, hence the style check.
  if (HWND parent = GetParent(); parent && (GetStyle() & ui::WS_CHILD)) {
    gdi::RECT r = GetWindowRect();
    gdi::POINT o{r.left, r.top};
    ui::ScreenToClient(parent, &o);
    gdi::RECT inParent{o.x, o.y, o.x + r.Width(), o.y + r.Height()};
    ui::InvalidateRect(parent, &inParent, 0);
  }
  Invalidate(false);
}

void CUIDropButton::HideTipNow() {
  if (tooltip_.m_hWnd) tooltip_.HideNow();
}

// state_ selects the image and hover_ remembers the part, so both change together. The tip is the
// window text here and dropPartTip in EnterDrop.
void CUIDropButton::EnterMain() {
  state_ = kHoverMain;
  hover_ = kMain;
  InvalidateInParent();
  tooltip_.text = Trim(GetWindowText());
  tooltip_.Popup();
}

void CUIDropButton::EnterDrop() {
  state_ = kHoverDrop;
  hover_ = kDrop;
  InvalidateInParent();
  tooltip_.text = dropPartTip;
  tooltip_.Popup();
}

void CUIDropButton::OnMouseMove(UINT, gdi::POINT pt) {
  if (!tracking_) {
    mfc::TRACKMOUSEEVENT tme{sizeof(mfc::TRACKMOUSEEVENT), mfc::TME_HOVER | mfc::TME_LEAVE, m_hWnd,
                             1};
    tracking_ = mfc::TrackMouseEvent(&tme) != 0;
  }
  // While a part is held down, its pressed image stays, wherever the mouse moves.
  if (pressed_ != kNone) return;
  // Acts only when the mouse enters a different part, so the tip is not reopened on every move.
  if (hover_ == kNone) {
    if (mainRect_.Contains(pt))
      EnterMain();
    else if (dropRect_.Contains(pt))
      EnterDrop();
  } else if (hover_ == kMain) {
    if (dropRect_.Contains(pt)) EnterDrop();
  } else if (hover_ == kDrop) {
    if (mainRect_.Contains(pt)) EnterMain();
  }
}

void CUIDropButton::OnMouseLeave() {
  // pressed_ is left alone, because a press still in progress is settled in OnLButtonUp.
  tracking_ = false;
  state_ = kNormal;
  hover_ = kNone;
  InvalidateInParent();
  HideTipNow();
}

void CUIDropButton::OnLButtonDown(UINT, gdi::POINT pt) {
  // Capture makes the button-up message arrive here even when the mouse is released outside, and
  // that message is what clears pressed_.
  ui::SetCapture(m_hWnd);
  if (mainRect_.Contains(pt)) {
    state_ = kPressedMain;
    pressed_ = kMain;
    InvalidateInParent();
  } else if (dropRect_.Contains(pt)) {
    state_ = kPressedDrop;
    pressed_ = kDrop;
    InvalidateInParent();
  } else {
    pressed_ = kNone;
  }
  HideTipNow();
}

void CUIDropButton::OnLButtonUp(UINT, gdi::POINT pt) {
  ui::ReleaseCapture();
  // The part pressed decides, not the part under the mouse on release: pressing main and releasing
  // over drop still counts as a click on main. A release outside the button calls no listener.
  bool inside = client_.Contains(pt);
  if (inside) {
    // A copy: a listener may add or remove listeners.
    std::vector<IUIDropButtonEvent*> listeners = listeners_;
    // A listener removed during this loop is still called from the copy, so it must stay alive
    // until the loop ends. The button must survive too, as its fields are used afterwards.
    for (IUIDropButtonEvent* l : listeners) {
      if (pressed_ == kMain) l->OnDropButtonClick(this);
      if (pressed_ == kDrop) l->OnDropButtonDropDown(this);
    }
  }
  pressed_ = kNone;
  InvalidateInParent();
  if (inside) {
    // Clearing hover_ makes OnMouseMove treat the mouse as newly arrived, which replaces the
    // pressed image with the hover one and reopens the tip. pressed_ must be reset before this, or
    // OnMouseMove would return early.
    hover_ = kNone;
    OnMouseMove(0, pt);
  }
}

void CUIDropButton::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc) DrawImage(*dc, GetClientRect());
  ui::EndPaint(m_hWnd, &ps);
}
