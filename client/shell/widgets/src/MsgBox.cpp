/*
 * Shows a skinned modal message box and returns the result of the user's choice.
 * ShowProgramMessageBox trims the text, keeps the main window disabled meanwhile and runs CMsgBox.
 * The table behind PlanFor drives the box: OnCreate takes the captions and the focus from it,
 * OnCommand the result of a click, and PreTranslateMessage the results of Enter and Escape. A
 * change to a type's buttons has to fit the window that WindowID picks for it.
 */
#include "widgets/MsgBox.h"

#include "mfc/WinThread.h"

namespace {

constexpr int kLabel = 1166;
constexpr int kFirst = 1167;
constexpr int kMiddle = 1168;
constexpr int kLast = 1169;
constexpr int kMeasureSlack = 2000;  // extra height given to the measurement

constexpr UINT kCaptionYes = 57504;
constexpr UINT kCaptionNo = 57505;
constexpr UINT kCaptionOk = 57506;
constexpr UINT kCaptionCancel = 57507;

// A caption of 0 also makes OnCommand ignore the button's id, so a hidden button cannot end the
// box.
struct ButtonPlan {
  int id;
  UINT caption;  // 0: hidden
  int result;
};

// The buttons, Enter and Escape results and focused button of each type.
struct TypePlan {
  ButtonPlan buttons[3];
  int enter;
  int escape;
  int focus;
};

// Returns null for a type outside these four, so callers have to test the result.
const TypePlan* PlanFor(UINT type) {
  static const TypePlan kOk{{{kFirst, 0, 0}, {kMiddle, kCaptionOk, ui::IDOK}, {kLast, 0, 0}},
                            ui::IDOK,
                            ui::IDOK,
                            kMiddle};
  static const TypePlan kOkCancel{
      {{kFirst, kCaptionOk, ui::IDOK}, {kMiddle, 0, 0}, {kLast, kCaptionCancel, ui::IDCANCEL}},
      ui::IDOK,
      ui::IDCANCEL,
      kFirst};
  static const TypePlan kYesNoCancel{{{kFirst, kCaptionYes, ui::IDYES},
                                      {kMiddle, kCaptionNo, ui::IDNO},
                                      {kLast, kCaptionCancel, ui::IDCANCEL}},
                                     ui::IDYES,
                                     ui::IDCANCEL,
                                     kFirst};
  static const TypePlan kYesNo{
      {{kFirst, kCaptionYes, ui::IDYES}, {kMiddle, 0, 0}, {kLast, kCaptionNo, ui::IDNO}},
      ui::IDYES,
      ui::IDNO,
      kFirst};
  switch (type) {
    case mfc::MB_OK:
      return &kOk;
    case mfc::MB_OKCANCEL:
      return &kOkCancel;
    case mfc::MB_YESNOCANCEL:
      return &kYesNoCancel;
    case mfc::MB_YESNO:
      return &kYesNo;
    default:
      return nullptr;
  }
}

// The result is a view into s and must not outlive its text. For two spaces, "hi" and a line
// break, b is 2 and e is 3, which gives "hi".
std::string_view Trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

}  // namespace

// A single ampersand would be taken as a shortcut mark and vanish from the label, so "A&B" becomes
// "A&&B".
std::string EscapeAmpersands(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

CMsgBox::CMsgBox(std::string_view text, UINT type, HWND parent)
    : CUIWnd(parent), text_(EscapeAmpersands(text)), type_(type) {}

// One and three button types share window 1165, two button types 1175; PlanFor then decides which
// buttons are shown.
UINT CMsgBox::WindowID() {
  switch (Buttons()) {
    case mfc::MB_OK:
    case mfc::MB_YESNOCANCEL:
      return 1165;
    case mfc::MB_OKCANCEL:
    case mfc::MB_YESNO:
      return 1175;
    default:
      return CUIWnd::WindowID();
  }
}

int CMsgBox::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  SetWindowText("Quorvane");
  if (auto* label = GetSkinControl<LibUIDK::CSkinStatic>(kLabel)) {
    label->SetWindowText(text_);
    gdi::RECT client = label->GetClientRect();
    gdi::RECT need{0, 0, client.Width(), client.Height() + kMeasureSlack};
    // DT_CALCRECT measures without drawing, so a bitmap of one pixel is enough to get a device
    // context. It needs the label's font for the line breaks to match.
    gdi::Bitmap probe(1, 1);
    gdi::DC dc(&probe);
    dc.SelectFont(label->GetTextFont());
    dc.DrawText(text_, need, gdi::DT_CALCRECT | gdi::DT_WORDBREAK);
    if (need.Height() <= client.Height()) {
      label->SetTextAlignHor(LibUIDK::TAH_CENTER, LibUIDK::TAH_CENTER);
    } else {
      label->SetTextAlignHor(LibUIDK::TAH_LEFT, LibUIDK::TAH_LEFT);
      // With 40 pixels available and 70 needed, missing is 30: the label and the window grow by 30
      // and the buttons move down by 30.
      int missing = need.Height() - client.Height();
      // The label and the buttons under it keep their places relative to the
      // bottom edge: the label grows, the buttons move down.
      gdi::RECT lr = label->GetWindowRect();
      ScreenToClient(&lr);
      label->SetWindowPos(nullptr, 0, 0, lr.Width(), lr.Height() + missing,
                          ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
      for (int id : {kFirst, kMiddle, kLast})
        if (auto* b = GetSkinControl(id)) {
          gdi::RECT br = b->GetWindowRect();
          // GetWindowRect gives screen coordinates, while a child is placed in its parent's client
          // coordinates.
          ScreenToClient(&br);
          b->SetWindowPos(nullptr, br.left, br.top + missing, 0, 0,
                          ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
        }
      gdi::RECT wr = GetWindowRect();
      wr.bottom += missing;
      MoveWindow(wr, true);
    }
  }
  if (const TypePlan* plan = PlanFor(Buttons())) {
    for (const ButtonPlan& b : plan->buttons) {
      CWnd* button = GetSkinControl(b.id);
      if (!button) continue;
      if (b.caption)
        button->SetWindowText(AfxLoadString(b.caption));
      else
        button->ShowWindow(ui::SW_HIDE);
    }
    if (CWnd* focus = GetSkinControl(plan->focus)) focus->SetFocus();
  }
  // Centred after the growth above, which moved the bottom edge alone.
  CenterWindow();
  ui::SetForegroundWindow(m_hWnd);
  SetWindowPos(ui::HWND_TOPMOST, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);
  return 0;
}

bool CMsgBox::OnCommand(WPARAM wParam, LPARAM) {
  const TypePlan* plan = PlanFor(Buttons());
  int id = static_cast<int>(ui::LOWORD(wParam));
  if (!plan) return false;
  for (const ButtonPlan& b : plan->buttons)
    if (b.id == id && b.caption) {
      EndDialog(b.result);
      return true;
    }
  return false;
}

void CMsgBox::OnLButtonDown(UINT, gdi::POINT pt) {
  gdi::POINT screen = pt;
  ClientToScreen(&screen);
  // A press on the client area is passed on as a press on the caption, so the box can be dragged
  // there. This message carries screen coordinates, hence the conversion.
  SendMessage(ui::WM_NCLBUTTONDOWN, mfc::HTCAPTION, ui::MAKELPARAM(screen.x, screen.y));
  Default();
}

bool CMsgBox::PreTranslateMessage(MSG* msg) {
  if (msg->message == ui::WM_KEYDOWN &&
      (msg->wParam == ui::VK_RETURN || msg->wParam == ui::VK_ESCAPE)) {
    // Enter and Escape give the type's fixed results, whichever button has the focus.
    if (const TypePlan* plan = PlanFor(Buttons()))
      EndDialog(msg->wParam == ui::VK_RETURN ? plan->enter : plan->escape);
    return true;
  }
  return CUIWnd::PreTranslateMessage(msg);
}

int ShowProgramMessageBox(std::string_view text, UINT type, HWND mainWnd) {
  std::string_view trimmed = Trim(text);
  if (trimmed.empty()) return ui::IDCANCEL;
  // True only if this call disables the window: a second box opened over the first finds it
  // disabled and does not enable it too early.
  bool disabled = mainWnd && ui::IsWindow(mainWnd) && ui::IsWindowEnabled(mainWnd);
  if (disabled) ui::EnableWindow(mainWnd, 0);
  // Owned by the shown main window: centred on it and brought back above
  // it when the user clicks it. A hidden one (in the tray) owns nothing.
  const bool shown = mainWnd && ui::IsWindow(mainWnd) && ui::IsWindowVisible(mainWnd) &&
                     !ui::IsIconic(mainWnd);
  int result = CMsgBox(trimmed, type, shown ? mainWnd : nullptr).DoModal();
  if (disabled && ui::IsWindow(mainWnd)) ui::EnableWindow(mainWnd, 1);
  return result;
}
