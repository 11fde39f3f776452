// What a key, a character or the input method does to a document: shared by
// the control window and the windowless editor. Owner thread of the
// document.
#pragma once

#include "richedit/RichEdit.h"
#include "richedit/TextDocument.h"

namespace richedit::detail {

// WM_KEYDOWN: editing and caret keys, with Ctrl the clipboard, select-all
// and undo; true when the key was used. host may be null (no pictures).
bool EditKey(ui::HWND hwnd, TextDocument& doc, const RichEditHost* host, ui::WPARAM vk);
// WM_CHAR: true when the character went into the text (Enter only in a
// multi-line editor).
bool TypeCharacter(TextDocument& doc, char32_t ch, bool multiline);
// WM_IME_COMPOSITION: the composition shown at the caret, or its result
// committed as one undo step.
void Compose(ui::HWND hwnd, TextDocument& doc, ui::LPARAM l);

}  // namespace richedit::detail
