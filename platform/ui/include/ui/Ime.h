// The input method: composition messages (WM_IME_STARTCOMPOSITION,
// WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION, then WM_IME_CHAR and WM_CHAR
// for the result), the per-window context a window reads the strings from,
// and where the input method's candidate window goes.
//
// Under x11 the input-method server (XIM) drives it; on any backend the
// Inject… calls drive it the same way. Strings are UTF-8.
#pragma once

#include <string>

#include "ui/Types.h"

namespace ui {

struct HIMC__;
using HIMC = HIMC__*;

// ImmGetCompositionString indices (lParam bits of WM_IME_COMPOSITION).
enum : DWORD {
  GCS_COMPSTR = 0x0008,
  GCS_CURSORPOS = 0x0080,
  GCS_RESULTSTR = 0x0800,
};
// Composition and candidate window styles.
enum : DWORD {
  CFS_DEFAULT = 0x0000,
  CFS_RECT = 0x0001,
  CFS_POINT = 0x0002,
  CFS_FORCE_POSITION = 0x0020,
  CFS_CANDIDATEPOS = 0x0040,
  CFS_EXCLUDE = 0x0080,
};
struct COMPOSITIONFORM {
  DWORD dwStyle = CFS_DEFAULT;
  POINT ptCurrentPos{};  // client coordinates
  RECT rcArea{};
};
struct CANDIDATEFORM {
  DWORD dwIndex = 0;
  DWORD dwStyle = CFS_DEFAULT;
  POINT ptCurrentPos{};  // client coordinates
  RECT rcArea{};
};

// Owner thread of hwnd. The context stays valid while the window lives.
HIMC ImmGetContext(HWND hwnd);
BOOL ImmReleaseContext(HWND hwnd, HIMC himc);
// GCS_COMPSTR / GCS_RESULTSTR: the string into *text, returns its length in
// bytes; GCS_CURSORPOS: the caret's place in the composition, in
// characters. Read while handling WM_IME_COMPOSITION, the strings are the
// ones that message announces. Negative for an unknown context or index.
int ImmGetCompositionString(HIMC himc, DWORD index, std::string* text = nullptr);
// Places the composition / candidate window (client coordinates of the
// context's window); without either, it follows the caret.
BOOL ImmSetCompositionWindow(HIMC himc, const COMPOSITIONFORM* form);
BOOL ImmSetCandidateWindow(HIMC himc, const CANDIDATEFORM* form);
// Where the input method's windows go now, in screen coordinates: the
// candidate position, else the composition position, else the caret's
// bottom-left corner. False when the window has no context or caret.
BOOL ImmGetCandidatePos(HWND hwnd, POINT* screen);

// Input-method input, as an input-method server would give it: the text
// being composed (empty ends the composition) with its caret in characters,
// and the finished text. They go to the keyboard focus. Any thread.
void InjectImeComposition(const std::string& preedit, int caret);
void InjectImeResult(const std::string& text);

}  // namespace ui
