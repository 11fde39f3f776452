// The text box of shape objects: the model (the field held to 3000
// characters, OK only for a changed text) and its modal skinned window.
#include <algorithm>

#include "whiteboard/pane/Pickers.h"
#include "whiteboard/pane/WhiteBoardPane.h"

namespace {

constexpr unsigned kCaptionOk = 57506;
constexpr unsigned kCaptionCancel = 57507;

// Characters (code points) in UTF-8 text.
size_t CharacterCount(const std::string& utf8) {
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

void CInputBox::Type(const std::string& utf8) {
  // What does not fit within the limit is not taken, never half a character.
  std::string taken;
  size_t room = kMaxCharacters - std::min(kMaxCharacters, CharacterCount(field_));
  for (size_t i = 0; i < utf8.size() && room > 0;) {
    size_t length = 1;
    while (i + length < utf8.size() &&
           (static_cast<unsigned char>(utf8[i + length]) & 0xC0) == 0x80)
      ++length;
    taken.append(utf8, i, length);
    i += length;
    --room;
  }
  field_ += taken;
}

void CInputBox::SetField(std::string text) {
  field_.clear();
  Type(text);
}

int CInputBox::PressOk() {
  if (field_ == text_) return kCancel;
  text_ = field_;
  return kOk;
}

// ---- The window ------------------------------------------------------------------------

int CInputBox::Run(HWND owner) {
  parent_ = owner;
  field_ = text_;
  const int result = DoModal();
  return result == kOk ? kOk : kCancel;
}

int CInputBox::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) < 0) return -1;
  if (pane_) {
    if (CWnd* ok = GetSkinControl(kOkButton)) ok->SetWindowText(pane_->GetString(kCaptionOk));
    if (CWnd* cancel = GetSkinControl(kCancelButton))
      cancel->SetWindowText(pane_->GetString(kCaptionCancel));
  }
  const gdi::RECT at = GetWindowRect();
  SetWindowPos(nullptr, 0, 0, at.Width(), at.Height() + kExtraHeight,
               ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  auto* field = GetSkinControl<LibUIDK::CSkinEdit>(kField);
  if (!field) return -1;
  ShowField();
  return 0;
}

void CInputBox::OnShowWindow(bool show, UINT status) {
  CUIWnd::OnShowWindow(show, status);
  auto* field = GetSkinControl<LibUIDK::CSkinEdit>(kField);
  if (!show || !field) return;
  ui::SetForegroundWindow(m_hWnd);
  field->SetFocus();
  // No selection; the caret at the end, in view.
  field->SendMessage(mfc::EM_SETSEL, static_cast<WPARAM>(-1), 0);
  field->SendMessage(mfc::EM_SCROLLCARET, 0, 0);
}

void CInputBox::ReadField() {
  auto* field = GetSkinControl<LibUIDK::CSkinEdit>(kField);
  if (!field) return;
  const std::string typed = field->GetWindowText();
  SetField(typed);
  // Text past the limit is not taken: the field shows what counts.
  if (field_ != typed) ShowField();
}

void CInputBox::ShowField() {
  auto* field = GetSkinControl<LibUIDK::CSkinEdit>(kField);
  if (!field) return;
  showing_ = true;
  field->SetWindowText(field_);
  showing_ = false;
}

bool CInputBox::OnCommand(WPARAM wParam, LPARAM) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  const unsigned code = static_cast<unsigned>(ui::HIWORD(wParam));
  switch (id) {
    case kOkButton:
      ReadField();
      EndDialog(PressOk());
      return true;
    case kCancelButton:
      EndDialog(kCancel);
      return true;
    case kField:
      // Change notices only hold the field to its limit.
      if (code == mfc::EN_CHANGE && !showing_) ReadField();
      return true;
    default:
      return false;
  }
}

bool CInputBox::PreTranslateMessage(MSG* msg) {
  if (msg->message != ui::WM_KEYDOWN) return CUIWnd::PreTranslateMessage(msg);
  if (msg->wParam == ui::VK_ESCAPE) {
    EndDialog(kCancel);
    return true;
  }
  auto* field = GetSkinControl<LibUIDK::CSkinEdit>(kField);
  if (msg->wParam == ui::VK_TAB && field && msg->hwnd == field->m_hWnd) {
    ReadField();
    PressTab();
    ShowField();
    return true;
  }
  return CUIWnd::PreTranslateMessage(msg);
}
