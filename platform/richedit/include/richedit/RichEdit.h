// The rich-edit control: a multi-line edit of window class "RichEdit20A"
// with the messages the program sends it, embedded objects, clipboard text,
// file drops handed to its host, and input-method composition shown at the
// caret. RegisterRichEditClass() once per process makes the class known to
// CreateWindowEx.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gdi/Bitmap.h"
#include "richedit/TextDocument.h"
#include "ui/Window.h"

typedef struct _cairo cairo_t;

namespace richedit {

inline constexpr char kRichEditClass[] = "RichEdit20A";

// Messages (values of the control's interface).
enum : ui::UINT {
  EM_GETSEL = 0x00B0,
  EM_SETSEL = 0x00B1,
  EM_SCROLLCARET = 0x00B7,
  EM_REPLACESEL = 0x00C2,
  EM_CANUNDO = 0x00C6,
  EM_UNDO = 0x00C7,
  EM_GETLIMITTEXT = 0x00D5,
  EM_EXGETSEL = 0x0400 + 52,
  EM_EXLIMITTEXT = 0x0400 + 53,
  EM_EXSETSEL = 0x0400 + 55,
  EM_GETCHARFORMAT = 0x0400 + 58,
  EM_SETCHARFORMAT = 0x0400 + 68,
  EM_SETTARGETDEVICE = 0x0400 + 72,
  EM_REDO = 0x0400 + 84,
  EM_CANREDO = 0x0400 + 85,
  EM_SETTEXTMODE = 0x0400 + 89,
  WM_CUT = 0x0300,
  WM_COPY = 0x0301,
  WM_PASTE = 0x0302,
  WM_CLEAR = 0x0303,
  WM_UNDO = 0x0304,
};
// Edit styles the control reads.
enum : ui::DWORD { ES_MULTILINE = 0x0004, ES_AUTOVSCROLL = 0x0040, ES_WANTRETURN = 0x1000 };
enum : ui::WPARAM { SCF_DEFAULT = 0, SCF_SELECTION = 1, SCF_ALL = 4 };
enum : ui::WPARAM { TM_PLAINTEXT = 1 };

struct CHARRANGE {
  int32_t cpMin;
  int32_t cpMax;
};

// What the host decides for the control. Called on the control's thread.
struct RichEditHost {
  // Files dropped on the control (WM_DROPFILES).
  std::function<void(const std::vector<std::string>& paths)> onDropFiles;
  // A picture on the clipboard at a paste (CF_DIB bytes); text is pasted by
  // the control itself.
  std::function<void(const std::vector<uint8_t>& dib)> onPastePicture;
};

bool RegisterRichEditClass();

// The windowless form (the whiteboard's in-place editor): the document
// drawn into a Cairo context at (0, 0) wrapped at `width`, white behind,
// with the selection and the composition; returns the caret's rectangle.
// MeasureDocument gives the height the text needs at that width.
ui::RECT DrawDocument(cairo_t* cr, const TextDocument& doc, int width, int scrollY);
int MeasureDocument(const TextDocument& doc, int width);
// The width the text needs unwrapped: its widest paragraph, margins and
// caret included.
int NaturalWidth(const TextDocument& doc);
// The caret's rectangle and the position under (x, y), both in the
// coordinates of DrawDocument with no scrolling.
ui::RECT CaretRect(const TextDocument& doc, int width);
int PositionAt(const TextDocument& doc, int width, int x, int y);

// The document of a control window (null for another window) and its host
// hooks. Valid while the window lives; owner thread.
TextDocument* DocumentOf(ui::HWND hwnd);
RichEditHost* HostOf(ui::HWND hwnd);
// Runs `paste` on the control's thread once the clipboard can be read
// without waiting for another program: at once when it can be read now,
// else when the control's window procedure is told (by a message on its
// own thread) that the read is in or its owner did not answer in time. The
// control's own Ctrl+V goes this way; WM_PASTE reads what can be read now.
void WhenClipboardReadable(ui::HWND control, std::function<void()> paste);
// Inserts an object at the selection and repaints; false when refused
// (limit or object count).
bool InsertObject(ui::HWND hwnd, const EmbeddedObject& object, int maxObjects = 500);

// Where the objects' pictures come from. By default each is the first frame
// of the picture file at the object's path; a program that shows its
// objects through a component (the image control) sets its own source,
// which answers null to leave an object to its file. Pictures are kept per
// object name, path and kind; setting a source drops those kept. Any
// thread; for every control of the process.
using ObjectPictureSource =
    std::function<std::shared_ptr<const gdi::Bitmap>(const EmbeddedObject& object)>;
void SetObjectPictureSource(ObjectPictureSource source);

}  // namespace richedit
