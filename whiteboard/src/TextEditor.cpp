/*
 * Hosts the rich edit window used to type text on the whiteboard and reports to its owner.
 * CreateEditor makes the child window, SetTextStyle and StartEditing prepare it, and FinishEditing
 * hides it and hands the text over. The owner hears of size changes only while the window is
 * shown.
 */
#include "whiteboard/TextEditor.h"

#include <algorithm>

#include "ui/Message.h"

CWhiteBoardRichEditCtrl::CWhiteBoardRichEditCtrl(IWhiteBoardRichEditCtrl* owner)
    : CSizedRichEdit(kInset), owner_(owner) {
  Text().SetTextLimit(richedit::CRichEditWindowless::kDefaultLimit);
  Text().SetStyle(richedit::CRichEditWindowless::kDefaultStyle);
  Text().SetRich(true);
  Text().SetEnabled(true);
}

CWhiteBoardRichEditCtrl::~CWhiteBoardRichEditCtrl() {
  // Losing the focus while the window goes must not reach an owner that is
  // going too.
  owner_ = nullptr;
  DestroyOwnWindow();
}

ui::HWND CWhiteBoardRichEditCtrl::CreateEditor(ui::HWND parent) {
  return Create(parent, "", ui::WS_CHILD | ui::WS_CLIPSIBLINGS | ui::WS_CLIPCHILDREN, 0,
                ui::RECT{100, 100, 300, 300});
}

int CWhiteBoardRichEditCtrl::MinTrackHeight() const {
  // The inset counts at top and bottom: content 50 high with an inset of 4 needs 58, unless
  // kMinHeight is larger.
  return std::max(kMinHeight, contentHeight_ + 2 * Inset());
}

void CWhiteBoardRichEditCtrl::SetGrowable(bool on) {
  SetGrowableFlag(on);
  if (!GetHWND()) return;
  // The mask is read first so that the other event bits keep their state.
  auto mask = static_cast<ui::DWORD>(ui::SendMessage(GetHWND(), richedit::EM_GETEVENTMASK, 0, 0));
  mask = on ? (mask | richedit::ENM_REQUESTRESIZE) : (mask & ~richedit::ENM_REQUESTRESIZE);
  ui::SendMessage(GetHWND(), richedit::EM_SETEVENTMASK, 0, static_cast<ui::LPARAM>(mask));
  ui::InvalidateRect(GetHWND(), nullptr, 0);
}

void CWhiteBoardRichEditCtrl::SetTextStyle(const gdi::plus::Font& font, whiteboard::ARGB color,
                                           float zoom) {
  Text().ApplyFont(font.GetLogFont(), zoom);
  // The alpha byte is dropped: 0xFF102030 gives red 0x10, green 0x20, blue 0x30.
  Text().SetTextColor(gdi::RGB(static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8),
                               static_cast<uint8_t>(color)));
}

void CWhiteBoardRichEditCtrl::StartEditing() {
  if (Text().HasServices() && GetHWND()) Text().GainFocus();
  if (GetHWND()) ui::SetFocus(GetHWND());
}

ui::LRESULT CWhiteBoardRichEditCtrl::ProcessMessage(ui::UINT msg, ui::WPARAM wParam,
                                                    ui::LPARAM lParam) {
  // The base class handles the size first, so the owner is called after the editor has adapted.
  const ui::LRESULT result = CSizedRichEdit::ProcessMessage(msg, wParam, lParam);
  if (msg == ui::WM_SIZE && owner_ && IsShown()) owner_->OnEditSizeChanged();
  return result;
}

bool CWhiteBoardRichEditCtrl::IsShown() const {
  return GetHWND() && (ui::GetWindowLongPtr(GetHWND(), ui::GWL_STYLE) & ui::WS_VISIBLE);
}

void CWhiteBoardRichEditCtrl::FinishEditing() {
  // A hidden editor has nothing to deliver, so a repeated call, even one caused by the focus
  // change below, does not reach the owner twice.
  if (!IsShown()) return;
  const std::string text = ReadEditorText();
  ui::ShowWindow(GetHWND(), ui::SW_HIDE);
  // Keys no longer go to a hidden editor.
  if (ui::GetFocus() == GetHWND()) ui::SetFocus(ui::GetParent(GetHWND()));
  if (owner_) owner_->OnRichEditDone(text);
}
