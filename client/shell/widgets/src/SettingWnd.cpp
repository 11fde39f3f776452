/*
 * Runs a modal settings dialog with a list of page names and four child pages that share one
 * place, one page visible at a time. Each page copies config values into its check buttons in
 * Load, compares the two in IsChanged and writes back in Save, so the buttons hold the user's
 * edits until the dialog's Apply calls Save. A click in the list hands the item's text to
 * ShowPage, which picks the page by name. The pages keep pointers to the dialog's config and
 * services, and a page whose window was not created is skipped.
 */
#include "widgets/SettingWnd.h"

#include "mfc/WinThread.h"
#include "shell/RunAtLogon.h"
#include "skin/SkinFile.h"
#include "widgets/MsgBox.h"

namespace {

// The order matters: ShowPage uses the index found here for its own page array (normal, voice,
// hotkey, update). The same texts become the list items, so a renamed entry still matches, but a
// moved one would open the wrong page.
constexpr const char* kPageNames[] = {"常规", "声音", "热键", "更新"};

void DrawStretched(gdi::DC& dc, const gdi::Bitmap* picture, const gdi::RECT& r,
                   gdi::COLORREF fallback) {
  if (picture)
    dc.DrawBitmap(*picture, r.left, r.top, r.Width(), r.Height(), nullptr);
  else
    dc.FillSolidRect(r, fallback);
}

}  // namespace

// ---- pages ----

bool CUISettingPage::Checked(int id) const {
  // A missing button reads as unchecked, so callers cannot tell the two cases apart.
  auto* b = GetSkinControl<LibUIDK::CSkinButton>(id);
  return b && b->GetCheck() != 0;
}

void CUISettingPage::Check(int id, bool on) {
  if (auto* b = GetSkinControl<LibUIDK::CSkinButton>(id)) b->SetCheck(on ? 1 : 0);
}

void CUISettingNormal::Load() {
  if (!GetSafeHwnd()) return;
  Check(kAutoLogin, config_->m_autoLogin);
  // The run-at-logon state is not kept in the config, so the queried value is stored as the
  // baseline for IsChanged and Save. The service is preferred when it is set; for QueryRunAtLogon
  // a result of 0 means on.
  m_runAtLogon = services_->queryRunAtLogon ? services_->queryRunAtLogon() : QueryRunAtLogon() == 0;
  Check(kRunAtLogon, m_runAtLogon);
  // -1 means that no close action is chosen. If the config also holds -1, neither button is
  // touched and IsChanged ignores the pair; any stored value other than -1 and 0 is shown as 1.
  m_pendingCloseAction = -1;
  if (config_->m_closeAction != -1) ChooseCloseAction(config_->m_closeAction == 0 ? 0 : 1);
}

bool CUISettingNormal::IsChanged() {
  if (!GetSafeHwnd()) return false;
  return Checked(kAutoLogin) != config_->m_autoLogin || Checked(kRunAtLogon) != m_runAtLogon ||
         (m_pendingCloseAction != -1 && m_pendingCloseAction != config_->m_closeAction);
}

void CUISettingNormal::Save() {
  if (!GetSafeHwnd() || !IsChanged()) return;
  const bool autoLogin = Checked(kAutoLogin);
  // This runs when anything on the page has changed, even if the auto-login button itself has not.
  if (services_->storeAutoLogin) services_->storeAutoLogin(autoLogin);
  config_->m_autoLogin = autoLogin;
  const bool run = Checked(kRunAtLogon);
  // The logon entry is touched only when the button differs from the last known state, so saving
  // another setting does not rewrite it.
  if (run != m_runAtLogon) {
    // A failed change is not reported; the page keeps the state asked for.
    m_runAtLogon = run;
    if (services_->setRunAtLogon)
      services_->setRunAtLogon(run);
    else if (run)
      SetRunAtLogon();
    else
      ClearRunAtLogon();
  }
  if (m_pendingCloseAction != -1) config_->m_closeAction = m_pendingCloseAction;
}

// Keeps the two buttons exclusive by setting both: action 1 checks kHideToTray and clears kExit,
// action 0 does the reverse. The config is left alone until Save.
void CUISettingNormal::ChooseCloseAction(int action) {
  m_pendingCloseAction = action;
  Check(kHideToTray, action == 1);
  Check(kExit, action == 0);
}

bool CUISettingNormal::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = ui::LOWORD(wParam);
  if (ui::HIWORD(wParam) == mfc::BN_CLICKED && (id == kHideToTray || id == kExit)) {
    ChooseCloseAction(id == kHideToTray ? 1 : 0);
    return true;
  }
  return CUISettingPage::OnCommand(wParam, lParam);
}

void CUISettingVoice::Load() {
  if (GetSafeHwnd()) Check(kMute, config_->m_notifySoundMute);
}

bool CUISettingVoice::IsChanged() {
  return GetSafeHwnd() && Checked(kMute) != config_->m_notifySoundMute;
}

void CUISettingVoice::Save() {
  if (!IsChanged()) return;
  config_->m_notifySoundMute = Checked(kMute);
  // Called after the config field is written, so a handler that reads the config finds the new
  // value.
  if (services_->notifySoundMuted) services_->notifySoundMuted(config_->m_notifySoundMute);
}

void CUISettingHotkey::Load() {
  if (!GetSafeHwnd()) return;
  // 0 selects kEnter and any other value kCtrlEnter. Only kEnter is read back, as 0 when checked
  // and 1 when not.
  Check(kEnter, config_->m_sendMsgType == 0);
  Check(kCtrlEnter, config_->m_sendMsgType != 0);
}

bool CUISettingHotkey::IsChanged() {
  return GetSafeHwnd() && (Checked(kEnter) ? 0 : 1) != config_->m_sendMsgType;
}

void CUISettingHotkey::Save() {
  if (IsChanged()) config_->m_sendMsgType = Checked(kEnter) ? 0 : 1;
}

void CUISettingUpdate::Load() {
  if (!GetSafeHwnd()) return;
  Check(kAuto, config_->m_autoInstallUpdate);
  Check(kManual, !config_->m_autoInstallUpdate);
}

bool CUISettingUpdate::IsChanged() {
  return GetSafeHwnd() && Checked(kAuto) != config_->m_autoInstallUpdate;
}

void CUISettingUpdate::Save() {
  if (IsChanged()) config_->m_autoInstallUpdate = Checked(kAuto);
}

// ---- the page list ----

CSettingList::CSettingList(CUISettingWnd* owner)
    : m_owner(owner),
      m_background(LibUIDK::LoadSkinPicture("Setting_List_bg.bmp")),
      m_hoverImage(LibUIDK::LoadSkinPicture("SettingListItem_h.png")),
      m_selectedImage(LibUIDK::LoadSkinPicture("SettingListItem_s.png")) {}

// A click below the last item hits nothing and leaves the selection and the page as they are; the
// list is repainted in both cases.
void CSettingList::ClickAt(gdi::POINT pt) {
  LibUIDK::HTREEITEM item = HitTest(pt);
  if (item) {
    SelectItem(item);
    m_owner->ShowPage(GetItemText(item));
  }
  ui::InvalidateRect(GetSafeHwnd(), nullptr, false);
}

void CSettingList::BeginPaintPass(gdi::DC& dc, const gdi::RECT& client) {
  // A paint request marks the background; the picture then covers the
  // whole list, items or not (each pass draws into a fresh buffer).
  m_backgroundDirty = false;
  DrawStretched(dc, m_background.get(), client, GetBkColor());
}

void CSettingList::DrawItem(gdi::DC& dc, LibUIDK::HTREEITEM item) {
  gdi::RECT row{};
  if (!GetItemRect(item, &row)) return;
  if (item == GetSelectedItem()) {
    // The selected picture is inset by one pixel at the top and bottom: a row from 30 to 60 is
    // filled from 31 to 59. Selection is tested before hover, so a selected row under the mouse
    // keeps its selected look.
    gdi::RECT r{row.left, row.top + 1, row.right, row.bottom - 1};
    DrawStretched(dc, m_selectedImage.get(), r, gdi::RGB(200, 220, 245));
  } else if (item == hover_) {
    DrawStretched(dc, m_hoverImage.get(), row, gdi::RGB(230, 238, 250));
  }
  gdi::LOGFONT lf;
  // A negative height asks for the character height of 13 pixels rather than the cell height.
  lf.lfHeight = -13;
  lf.lfFaceName = "宋体";
  gdi::Font old = dc.SelectFont(gdi::Font(lf));
  dc.SetTextColor(gdi::RGB(0, 0, 0));
  dc.SetBkMode(gdi::TRANSPARENT);
  dc.DrawText(GetItemText(item), row,
              gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX |
                  gdi::DT_END_ELLIPSIS);
  dc.SelectFont(old);
}

LRESULT CSettingList::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == ui::WM_PAINT) m_backgroundDirty = true;
  // The click ends here and does not reach the tree control, so ClickAt alone decides the
  // selection.
  if (msg == ui::WM_LBUTTONDOWN) {
    ClickAt(gdi::POINT{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)});
    return 0;
  }
  if (msg == ui::WM_MOUSEMOVE) {
    LibUIDK::HTREEITEM item =
        HitTest(gdi::POINT{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)});
    // Repaints only when the mouse crosses into another row or off the items, not on every move.
    if (item != hover_) {
      hover_ = item;
      ui::InvalidateRect(GetSafeHwnd(), nullptr, false);
    }
  }
  return CSkinTreeCtrl::WindowProc(msg, wParam, lParam);
}

// ---- the dialog ----

CUISettingWnd::CUISettingWnd(HWND parent, ClientConfig* config, SettingServices services)
    : CUIModalBaseWnd(parent), config_(config), services_(std::move(services)) {
  // Only the objects are built here. Their windows need the dialog's handle, so OnCreate makes
  // them, which is why the pages get a null parent.
  list_ = std::make_unique<CSettingList>(this);
  normal_ = std::make_unique<CUISettingNormal>(nullptr, config_, &services_);
  update_ = std::make_unique<CUISettingUpdate>(nullptr, config_);
  voice_ = std::make_unique<CUISettingVoice>(nullptr, config_, &services_);
  hotkey_ = std::make_unique<CUISettingHotkey>(nullptr, config_);
}

CUISettingWnd::~CUISettingWnd() = default;

int CUISettingWnd::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIModalBaseWnd::OnCreate(cs) == -1) return -1;
  // The 1 by 1 rectangle is a placeholder; Layout sets the real position and size at the end of
  // OnCreate. Failing to create the list aborts the dialog, while a failed page is only left out.
  if (!list_->Create(ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPSIBLINGS | ui::WS_CLIPCHILDREN |
                         LibUIDK::TVS_FULLROWSELECT | LibUIDK::TVS_HASBUTTONS,
                     gdi::RECT{0, 0, 1, 1}, GetSafeHwnd(), kList))
    return -1;
  CUISettingPage* pages[] = {normal_.get(), update_.get(), voice_.get(), hotkey_.get()};
  for (CUISettingPage* page : pages) {
    // Pages start hidden because WS_VISIBLE is not given. Load must follow a successful CreateEx,
    // since it does nothing without a window.
    if (page->CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_CHILD, gdi::RECT{0, 0, 1, 1},
                       GetSafeHwnd(), 0))
      page->Load();
  }
  // Shown directly to match the first list item selected below; ShowPage is driven by clicks in
  // the list.
  if (normal_->GetSafeHwnd()) normal_->ShowWindow(ui::SW_SHOW);
  list_->SetBkColor(gdi::RGB(255, 255, 255));
  list_->SetItemHeight(30);
  LibUIDK::HTREEITEM first = nullptr;
  for (const char* name : kPageNames) {
    LibUIDK::HTREEITEM item = list_->InsertItem(name, nullptr, 0);
    if (!first) first = item;
  }
  list_->SelectItem(first);
  Layout();
  ui::InvalidateRect(list_->GetSafeHwnd(), nullptr, false);
  return 0;
}

// Places the list and the pages over two placeholder controls of the skin. Window rectangles are
// in screen coordinates but child windows are placed in client ones: with the client origin at
// (300, 200), a placeholder at (310, 240) gives (10, 40). The list also takes the placeholder's
// size, while pages are only moved.
void CUISettingWnd::Layout() {
  if (CWnd* place = GetSkinControl(kListPlace); place && list_->GetSafeHwnd()) {
    gdi::RECT r = place->GetWindowRect();
    gdi::POINT tl{r.left, r.top};
    ui::ScreenToClient(GetSafeHwnd(), &tl);
    list_->SetWindowPos(ui::HWND_TOP, tl.x, tl.y, r.Width(), r.Height(), 0);
  }
  if (CWnd* place = GetSkinControl(kPagePlace)) {
    gdi::RECT r = place->GetWindowRect();
    gdi::POINT tl{r.left, r.top};
    ui::ScreenToClient(GetSafeHwnd(), &tl);
    CUISettingPage* pages[] = {normal_.get(), update_.get(), voice_.get(), hotkey_.get()};
    for (CUISettingPage* page : pages)
      if (page->GetSafeHwnd())
        page->SetWindowPos(nullptr, tl.x, tl.y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
  }
}

CUISettingPage* CUISettingWnd::ShownPage() const {
  CUISettingPage* pages[] = {normal_.get(), voice_.get(), hotkey_.get(), update_.get()};
  for (CUISettingPage* page : pages)
    if (page->GetSafeHwnd() && page->IsWindowVisible()) return page;
  // Also reached while the dialog itself is hidden, because a child counts as visible only if its
  // parents are.
  return nullptr;
}

void CUISettingWnd::ShowPage(const std::string& name) {
  CUISettingPage* pages[] = {normal_.get(), voice_.get(), hotkey_.get(), update_.get()};
  int chosen = -1;
  for (int i = 0; i < 4; ++i)
    if (name == kPageNames[i]) chosen = i;
  // An unknown name keeps the current page. For "热键" the index is 2, so hotkey_ is shown and the
  // other three are hidden.
  if (chosen < 0) return;
  for (int i = 0; i < 4; ++i)
    if (pages[i]->GetSafeHwnd()) pages[i]->ShowWindow(i == chosen ? ui::SW_SHOW : ui::SW_HIDE);
}

// The pages must write into the config before the saves start, or the saves would miss the edits.
// The user save needs an account and is skipped when it is empty.
void CUISettingWnd::Apply() {
  normal_->Save();
  update_->Save();
  voice_->Save();
  hotkey_->Save();
  config_->StartSharedSave();
  if (!config_->m_account.empty()) config_->StartUserSave();
}

// Asks only when some page differs from the config. IDOK applies and ends with 1; any other answer
// drops the edits and ends with 2.
void CUISettingWnd::CloseAsked() {
  const bool changed =
      hotkey_->IsChanged() || normal_->IsChanged() || voice_->IsChanged() || update_->IsChanged();
  if (changed) {
    const int answer = services_.ask
                           ? services_.ask(kQuestion)
                           : CMsgBox(kQuestion, mfc::MB_OKCANCEL, GetSafeHwnd()).DoModal();
    if (answer == ui::IDOK) {
      Apply();
      EndDialog(1);
      return;
    }
  }
  EndDialog(2);
}

bool CUISettingWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (ui::LOWORD(wParam)) {
    case kApply:
      Apply();
      return true;
    case kOk:
      Apply();
      EndDialog(1);
      return true;
    case kCancel:
    case kClose:
      CloseAsked();
      return true;
    default:
      return CUIModalBaseWnd::OnCommand(wParam, lParam);
  }
}

bool CUISettingWnd::PreTranslateMessage(MSG* msg) {
  // Escape ends with 2 at once, without the question that CloseAsked puts.
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_ESCAPE) {
    EndDialog(2);
    return true;
  }
  return CUIModalBaseWnd::PreTranslateMessage(msg);
}

LRESULT CUISettingWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The base class handles the new size first, so Layout reads the placeholders afterwards.
  LRESULT r = CUIModalBaseWnd::WindowProc(msg, wParam, lParam);
  if (msg == ui::WM_SIZE) Layout();
  return r;
}
