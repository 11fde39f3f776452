// CMsgBox: the program's skinned modal message box, and the routing that
// sends every message box of the program to it.
//
//   int r = CMsgBox("保存失败", MB_OKCANCEL, nullptr).DoModal();
//
// The box takes skin window 1165 (MB_OK, MB_YESNOCANCEL) or 1175
// (MB_OKCANCEL, MB_YESNO), shows the text in label 1166 (growing downwards
// when the wrapped text needs more height), captions and focuses its
// buttons, and answers IDOK, IDCANCEL, IDYES or IDNO. Enter and Escape act
// as the button of the type's default and cancel results.
//
// Threads: runs on the GUI thread that asks for it.
#pragma once

#include <string>
#include <string_view>

#include "skin/UIWnd.h"

class CMsgBox : public LibUIDK::CUIWnd {
 public:
  // Every "&" of text is doubled so that it shows as itself.
  CMsgBox(std::string_view text, UINT type, HWND parent);

  UINT WindowID() override;
  const std::string& Text() const { return text_; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnLButtonDown(UINT flags, gdi::POINT pt) override;
  bool PreTranslateMessage(MSG* msg) override;

 private:
  UINT Buttons() const { return type_ & 0xF; }

  std::string text_;
  UINT type_;
};

// What the application object does with a message box of the program: the
// text is trimmed; an empty text shows nothing and answers IDCANCEL;
// otherwise mainWnd (may be null) is disabled while a CMsgBox runs, owned by
// mainWnd when it is shown (centred on it) and without owner otherwise, and
// its answer is returned.
int ShowProgramMessageBox(std::string_view text, UINT type, HWND mainWnd);

// Doubles every "&" so that no character is taken as a mnemonic.
std::string EscapeAmpersands(std::string_view text);
