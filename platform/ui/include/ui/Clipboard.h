// The clipboard: data by format number, standard and registered formats.
// One clipboard for the process; the x11 backend also offers text to other
// programs, and reads what they hold: their text as CF_TEXT and
// CF_UNICODETEXT, their picture (image/png, image/bmp, image/jpeg,
// image/gif) as CF_DIB and CF_BITMAP. Any thread may use it between
// OpenClipboard and CloseClipboard.
//
// What another program holds is never waited for: the backend reads it on
// its own thread (when that program takes the clipboard, and again on
// request), and GetClipboardData and IsClipboardFormatAvailable answer from
// what has been read so far. A paste asks with RequestClipboardData and
// reads once the window's message says the answer is in:
//
//   if (!ui::RequestClipboardData(hwnd, kClipboardReady, 0, 0)) PasteNow();
//   ...                                 // the window procedure, later:
//   case kClipboardReady: PasteNow();   // reads what was read, never waits
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// Whether the clipboard must first be read from another program. FALSE:
// it can be read now (this process holds it, what another program holds
// has been read and has not changed since, or there are no other programs
// on this display). TRUE: the read is asked for without waiting, and once
// its answer is in, or its owner did not answer in time (the clipboard then
// reads as empty), `message` (wParam, lParam) is posted to `hwnd`, once, so
// that it is handled on the window's own thread. Any thread.
BOOL RequestClipboardData(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

namespace detail {
// The clipboard's text as UTF-8 when this process holds it (the backend
// offers it to other programs), and the notice that another program took
// the clipboard. Any thread.
std::optional<std::string> LocalClipboardText();
void ClipboardTakenByAnotherProgram();

// What another program holds on the clipboard, as the backend read it: a
// picture as an image file's bytes (PNG, BMP, JPEG or GIF), else its text
// (UTF-8); neither when it holds something else or nothing.
struct ForeignClipboard {
  std::optional<std::vector<uint8_t>> picture;
  std::optional<std::string> text;
};
// The backend's thread: a read of the clipboard another program holds has
// started (what was read before no longer holds), and it has ended, with
// what was read or nullopt when the owner did not answer in time. Each
// started read ends with ForeignClipboardRead, or with another
// ForeignClipboardReading when the clipboard changed owners meanwhile.
void ForeignClipboardReading();
void ForeignClipboardRead(std::optional<ForeignClipboard> read);
}  // namespace detail

}  // namespace ui
