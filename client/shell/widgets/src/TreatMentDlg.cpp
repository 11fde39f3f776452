/*
 * Shows a small skinned pop-up with a playing picture and a line of text, and blocks its owner
 * meanwhile. Create makes the window hidden, and OnCreate then looks up the skin controls, puts
 * the picture window over its placeholder and loads the file. ShowDialog disables or enables the
 * owner together with showing or hiding, so a show needs a later hide to give the owner back. The
 * picture follows visibility through OnShowWindow.
 */
#include "widgets/TreatMentDlg.h"

namespace {
constexpr int kLabel = 1082;
constexpr int kPicturePlace = 1276;
constexpr int kClose = 1172;
constexpr UINT kPictureId = 0xFFFF;
constexpr ui::DWORD kDialogStyle = ui::WS_POPUP | ui::WS_CHILD | 0x8;
}  // namespace

CTreatMentDlg::CTreatMentDlg(std::string pictureFile, CWnd* owner, bool closeOwner)
    : CUIWnd(nullptr),
      pictureFile_(std::move(pictureFile)),
      owner_(owner),
      closeOwner_(closeOwner) {}

CTreatMentDlg::~CTreatMentDlg() {
  // The picture's window goes first, then the dialog's.
  picture_.DestroyWindow();
  picture_.Unload();
}

bool CTreatMentDlg::Create() {
  // With modeless_ false, OnCommand closes the window by WM_CLOSE instead of EndDialog.
  modeless_ = false;
  HWND ownerWnd = owner_ ? owner_->m_hWnd : nullptr;
  gdi::RECT r{};
  if (ownerWnd) ui::GetWindowRect(ownerWnd, &r);
  // The window is a pop-up owned by the owner; WS_CHILD in the style word is
  // kept as given, but an owner is not a parent.
  return CreateEx(ui::WS_EX_TOOLWINDOW, LibUIDK::kUIWndClass, "", kDialogStyle & ~ui::WS_CHILD,
                  gdi::RECT{r.left, r.top, r.left, r.top}, ownerWnd, 0);
}

bool CTreatMentDlg::PreCreateWindow(ui::CREATESTRUCT& cs) {
  cs.exStyle |= ui::WS_EX_TOOLWINDOW;
  return CUIWnd::PreCreateWindow(cs);
}

bool CTreatMentDlg::PreTranslateMessage(MSG* msg) {
  // Alt+F4 is swallowed: returning true ends its handling, so the keyboard cannot close the pop-up
  // while the owner is disabled. The high bit of GetKeyState means the key is down.
  if ((msg->message == ui::WM_SYSKEYDOWN || msg->message == ui::WM_KEYDOWN) &&
      msg->wParam == ui::VK_F4 && (ui::GetKeyState(ui::VK_MENU) & 0x8000))
    return true;
  return CUIWnd::PreTranslateMessage(msg);
}

int CTreatMentDlg::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  label_ = GetSkinControl(kLabel);
  if (label_) label_->SetWindowText(text_);
  if (CWnd* place = GetSkinControl(kPicturePlace)) {
    gdi::RECT r = place->GetWindowRect();
    ScreenToClient(&r);
    picture_.Create("", ui::WS_CHILD | ui::WS_VISIBLE, r, m_hWnd, kPictureId);
  }
  picture_.Load(LibUIDK::CUIMgr::GetUIResourcePath() + pictureFile_);
  if (label_) label_->ShowWindow(ui::SW_SHOW);
  if (CWnd* close = GetSkinControl(kClose)) close->ShowWindow(ui::SW_HIDE);
  return 0;
}

void CTreatMentDlg::SetTitle(const std::string& text) {
  // The text is kept even without a window, and OnCreate puts it in the label later.
  text_ = text;
  if (label_ && ui::IsWindow(label_->m_hWnd)) label_->SetWindowText(text);
}

HWND CTreatMentDlg::OwnerOrParent() const {
  if (owner_) return owner_->m_hWnd;
  return m_hWnd ? GetParent() : nullptr;
}

void CTreatMentDlg::ShowDialog(bool show) {
  if (show) {
    if (m_hWnd && owner_ && owner_->m_hWnd) {
      gdi::RECT o = owner_->GetWindowRect();
      gdi::RECT me = GetWindowRect();
      // Centres on the owner: left 100, width 400 and a pop-up 200 wide give x = 100 + 200 - 100 =
      // 200.
      int x = o.left + o.Width() / 2 - me.Width() / 2;
      int y = o.top + o.Height() / 2 - me.Height() / 2;
      SetWindowPos(nullptr, x, y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOREDRAW);
    }
    if (HWND o = OwnerOrParent()) ui::EnableWindow(o, 0);
    if (m_hWnd) ShowWindow(ui::SW_SHOW);
  } else {
    // The owner is enabled before the pop-up hides; otherwise Windows could not activate it and
    // might bring another window forward.
    if (HWND o = OwnerOrParent()) ui::EnableWindow(o, 1);
    if (m_hWnd) ShowWindow(ui::SW_HIDE);
  }
}

bool CTreatMentDlg::OnCommand(WPARAM wParam, LPARAM) {
  if (static_cast<int>(ui::LOWORD(wParam)) != kClose) return false;
  if (!modeless_) {
    if (HWND o = OwnerOrParent()) ui::EnableWindow(o, 1);
    SendMessage(ui::WM_CLOSE);
  } else {
    EndDialog(ui::IDOK);
  }
  // Posted rather than sent, so the owner closes after this handler has returned.
  if (closeOwner_ && owner_ && owner_->m_hWnd) owner_->PostMessage(ui::WM_CLOSE);
  return true;
}

void CTreatMentDlg::OnShowWindow(bool show, UINT status) {
  CUIWnd::OnShowWindow(show, status);
  if (show)
    picture_.Play();
  else
    picture_.Stop();
}

LRESULT CTreatMentDlg::OnNcHitTest(gdi::POINT screen) {
  gdi::POINT p = screen;
  ScreenToClient(&p);
  // Reporting the client area as caption lets the user drag the window, which has no title bar, by
  // its surface.
  if (GetClientRect().Contains(p)) return mfc::HTCAPTION;
  return CUIWnd::OnNcHitTest(screen);
}
