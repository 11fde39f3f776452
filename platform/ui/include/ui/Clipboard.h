// The clipboard: data by format number, standard and registered formats.
// One clipboard for the process; the x11 backend also offers text to other
// programs, and reads what they hold: their text as CF_TEXT and
// CF_UNICODETEXT, their picture (image/png, image/bmp, image/jpeg,
// image/gif) as CF_DIB and CF_BITMAP. Any thread may use it between
// OpenClipboard and CloseClipboard.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/Types.h"

namespace ui {

enum : UINT { CF_TEXT = 1, CF_BITMAP = 2, CF_DIB = 8, CF_UNICODETEXT = 13, CF_HDROP = 15 };

// Same name, same number (0xC000 and up) within the process.
UINT RegisterClipboardFormat(std::string_view name);
// Fails while another thread has the clipboard open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// The clipboard takes the bytes (CF_TEXT: UTF-8; CF_UNICODETEXT: UTF-16LE;
// CF_DIB: a packed device-independent bitmap). Needs the clipboard open.
BOOL SetClipboardData(UINT format, std::vector<uint8_t> data);
std::optional<std::vector<uint8_t>> GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);

namespace detail {
// The clipboard's text as UTF-8 when this process holds it (the backend
// offers it to other programs), and the notice that another program took
// the clipboard. Any thread.
std::optional<std::string> LocalClipboardText();
void ClipboardTakenByAnotherProgram();
}  // namespace detail

}  // namespace ui
