// Windows: creation, destruction, geometry, state, z-order, painting and
// input state, with the Win32 meanings.
//
// Threads: a window's procedure runs on the thread that created it. Every
// operation below may be called from any thread: those that change the
// window (show, enable, text, move, z-order, destroy, focus, capture,
// alpha, region) are carried to the owner thread and run there, the caller
// waiting as for SendMessage. Queries read the window's state under its
// lock. InvalidateRect and timers only queue work for the owner.
//
// Geometry: a top-level window's rectangle is in screen coordinates, a
// child's in its parent's client coordinates. Windows have no non-client
// frame: the client area is the whole window. Each top-level window has one
// 32-bit ARGB surface; children paint into it through clipped, translated
// device contexts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gdi/Bitmap.h"
#include "gdi/DC.h"
#include "gdi/Region.h"
#include "ui/Types.h"

namespace ui {

struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc;
  HCURSOR hCursor = nullptr;
  std::optional<gdi::COLORREF> background;  // erase colour of WM_ERASEBKGND's default
  std::string lpszClassName;
};
enum : UINT { CS_DBLCLKS = 0x0008, CS_CLASSDC = 0x0040 };

// Registers a class in this process; false when the name is taken.
bool RegisterClass(const WNDCLASS& wc);
bool UnregisterClass(std::string_view name);

struct CREATESTRUCT {
  void* lpCreateParams;
  HWND hwndParent;
  RECT rect;
  DWORD style;
  DWORD exStyle;
  std::string name;
  std::string className;
};

// Creates a window on the calling thread. proc overrides the class's
// procedure when given. WM_NCCREATE and WM_CREATE are sent (lParam points
// to a CREATESTRUCT); a WM_CREATE result of -1 destroys the window and gives
// null. parent: the parent of a WS_CHILD window, else the owner.
HWND CreateWindowEx(DWORD exStyle, std::string_view className, std::string_view windowName,
                    DWORD style, int x, int y, int width, int height, HWND parent, UINT_PTR id,
                    void* param, WNDPROC proc = {});
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(const WNDPROC& proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Replaces the window's procedure (subclassing); returns the previous one.
WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc);
ThreadId GetWindowThreadId(HWND hwnd);

HWND GetParent(HWND hwnd);  // parent of a child, owner of a top-level window
// Moves a child window (WS_CHILD) under another parent, on top of its new
// siblings and at the same coordinates, now in the new parent's client area.
// Returns the former parent; null (nothing changed) for a window that is not
// a child, a missing parent, or a parent inside the window itself.
HWND SetParent(HWND child, HWND newParent);
HWND GetAncestorRoot(HWND hwnd);
HWND GetWindowOwner(HWND hwnd);
std::vector<HWND> GetChildren(HWND hwnd);  // in z-order, top first
HWND GetDlgItem(HWND parent, int id);
// Top-level windows in z-order, top first.
std::vector<HWND> GetTopLevelWindows();
HWND FindWindow(std::string_view className, std::string_view windowName);

BOOL ShowWindow(HWND hwnd, int cmd);
BOOL IsWindowVisible(HWND hwnd);  // the window and all its ancestors
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);  // returns whether it was disabled
BOOL IsWindowEnabled(HWND hwnd);
BOOL SetWindowText(HWND hwnd, std::string_view text);
std::string GetWindowText(HWND hwnd);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint = 1);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL BringWindowToTop(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, RECT* rect);  // screen coordinates
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* pt);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
HWND WindowFromPoint(POINT screenPt);
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);

// Layered windows: alpha applies while WS_EX_LAYERED is set.
enum : DWORD { LWA_COLORKEY = 0x1, LWA_ALPHA = 0x2 };
BOOL SetLayeredWindowAttributes(HWND hwnd, gdi::COLORREF key, uint8_t alpha, DWORD flags);
BOOL GetLayeredWindowAttributes(HWND hwnd, gdi::COLORREF* key, uint8_t* alpha, DWORD* flags);
// A layered top-level window shown from a memory DC's bitmap instead of
// painting: cx×cy pixels of src from *srcAt (0,0 when null), at *dstAt on
// the screen (null: where it is) and of *size (null: its size). ULW_ALPHA
// applies blend's constant alpha and, with AC_SRC_ALPHA, the bitmap's own
// (premultiplied) alpha per pixel; the window then shows only those pixels
// and gets no WM_PAINT. dst is unused (the screen). False for a window
// without WS_EX_LAYERED, a child, or a source smaller than asked for.
enum : DWORD { ULW_COLORKEY = 0x1, ULW_ALPHA = 0x2, ULW_OPAQUE = 0x4 };
BOOL UpdateLayeredWindow(HWND hwnd, gdi::DC* dst, const POINT* dstAt, const SIZE* size,
                         gdi::DC* src, const POINT* srcAt, gdi::COLORREF key,
                         const gdi::BLENDFUNCTION* blend, DWORD flags);
// The window's visible shape (window coordinates); null removes it. The
// window takes its own copy.
int SetWindowRgn(HWND hwnd, const gdi::Region* region, BOOL redraw);
std::optional<gdi::Region> GetWindowRgn(HWND hwnd);

// ---- Activation, focus, capture (per thread, as the system keeps them)
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();

// ---- Painting
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL InvalidateRgn(HWND hwnd, const gdi::Region* region, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
// Sends WM_PAINT now when the window has an invalid area.
BOOL UpdateWindow(HWND hwnd);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, const gdi::Region* region, UINT flags);
enum : UINT {
  RDW_INVALIDATE = 0x1,
  RDW_ERASE = 0x4,
  RDW_ALLCHILDREN = 0x80,
  RDW_UPDATENOW = 0x100
};
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// A DC on the window outside painting (owner thread); ReleaseDC shows what
// was drawn.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// Moves the client pixels of scroll (the client area when null) by
// (dx, dy) inside clip (the client area when null); what nothing moved into
// is returned in update / updateRect and, with SW_INVALIDATE, invalidated
// (SW_ERASE: with erasing). SW_SCROLLCHILDREN moves the children that
// intersect scroll too. Returns the update region's kind (gdi::NULLREGION
// when there is nothing to update), 0 on failure.
enum : UINT { SW_SCROLLCHILDREN = 0x1, SW_INVALIDATE = 0x2, SW_ERASE = 0x4 };
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip,
                   gdi::Region* update, RECT* updateRect, UINT flags);
// ScrollWindowEx with SW_INVALIDATE | SW_ERASE, and children moved when
// scroll is null, as the system's ScrollWindow does.
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip);
// Video: scales frame into dst (client coordinates, clipped as painting is)
// and shows just that rectangle at once, without WM_PAINT and without
// copying the rest of the window. Owner thread.
BOOL DrawVideoFrame(HWND hwnd, const gdi::Bitmap& frame, const RECT& dst);
// A copy of a top-level window's surface as last shown (any thread).
std::optional<gdi::Bitmap> CaptureWindowSurface(HWND topLevel);

// ---- Cursors
enum : uintptr_t {
  IDC_ARROW = 32512,
  IDC_IBEAM = 32513,
  IDC_WAIT = 32514,
  IDC_CROSS = 32515,
  IDC_SIZENWSE = 32642,
  IDC_SIZENESW = 32643,
  IDC_SIZEWE = 32644,
  IDC_SIZENS = 32645,
  IDC_SIZEALL = 32646,
  IDC_NO = 32648,
  IDC_HAND = 32649
};
HCURSOR LoadCursor(uintptr_t id);
// A cursor showing a picture (ARGB, at most 64 x 64) with its hot spot; null
// for an empty or larger picture. Valid until DestroyCursor. Any thread.
HCURSOR CreateCursorFromBitmap(const gdi::Bitmap& picture, int hotX, int hotY);
BOOL DestroyCursor(HCURSOR cursor);

// ---- Icons: a picture a window shows the desktop (title bar, task bar,
// switcher), set with WM_SETICON (lParam: the HICON). Any thread.
struct HICON__;
using HICON = HICON__*;
HICON CreateIconFromBitmap(const gdi::Bitmap& picture);
BOOL DestroyIcon(HICON icon);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
BOOL GetCursorPos(POINT* pt);
BOOL SetCursorPos(int x, int y);
// Confines the cursor to rect (screen coordinates, clipped to the screen):
// moves and clicks land inside it; null frees it. A confinement made over
// one of the program's top-level windows also ends when that window is
// destroyed. Any thread.
BOOL ClipCursor(const RECT* rect);
// The confining rectangle, or the whole screen when the cursor is free.
BOOL GetClipCursor(RECT* rect);
// The cursor's display count: shown while it is 0 or more. Each call adds
// one (show) or takes one away; returns the new count. Any thread.
int ShowCursor(BOOL show);
enum : DWORD { CURSOR_SHOWING = 0x1 };
struct CURSORINFO {
  DWORD cbSize = sizeof(CURSORINFO);
  DWORD flags = 0;  // CURSOR_SHOWING
  HCURSOR hCursor = nullptr;
  POINT ptScreenPos{};
};
BOOL GetCursorInfo(CURSORINFO* info);

// ---- Mouse leave and hover notices
enum : DWORD { TME_HOVER = 0x1, TME_LEAVE = 0x2, TME_CANCEL = 0x80000000 };
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;  // the system's hover time, 400 ms
struct TRACKMOUSEEVENT {
  DWORD cbSize = sizeof(TRACKMOUSEEVENT);
  DWORD dwFlags = 0;
  HWND hwndTrack = nullptr;
  DWORD dwHoverTime = HOVER_DEFAULT;
};
// Asks for one WM_MOUSELEAVE when the pointer leaves the window (at once
// when it is not over it) and/or one WM_MOUSEHOVER when it rests on it for
// the hover time (measured on the layer's clock).
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme);

// ---- Keyboard state, updated as key messages arrive.
int16_t GetKeyState(int vk);
int16_t GetAsyncKeyState(int vk);

// ---- Caret (per thread). Shown, it is drawn inverted over the window and
// blinks every GetCaretBlinkTime() ms (timers of the owner thread); painting
// the window keeps it.
BOOL CreateCaret(HWND hwnd, int width, int height);
BOOL DestroyCaret();
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(POINT* pt);
BOOL ShowCaret(HWND hwnd);
BOOL HideCaret(HWND hwnd);
bool IsCaretShown();
UINT GetCaretBlinkTime();

// ---- Accelerators
enum : uint8_t { FVIRTKEY = 0x01, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10 };
struct ACCEL {
  uint8_t fVirt;
  uint16_t key;
  uint16_t cmd;
};
HACCEL CreateAcceleratorTable(const std::vector<ACCEL>& entries);
BOOL DestroyAcceleratorTable(HACCEL table);
// Sends WM_COMMAND (HIWORD 1, the command) to hwnd when msg is a key press
// of the table; true when it did.
int TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg);

// ---- File drops
void DragAcceptFiles(HWND hwnd, BOOL accept);
// index 0xFFFFFFFF gives the count.
UINT DragQueryFile(HDROP drop, UINT index, std::string* path);
BOOL DragQueryPoint(HDROP drop, POINT* pt);
void DragFinish(HDROP drop);

// ---- Screen
enum : int { SM_CXSCREEN = 0, SM_CYSCREEN = 1 };
int GetSystemMetrics(int index);
RECT GetWorkArea();

// Debug builds report, through this counter and stderr, every change of a
// window's state made on a thread other than its owner outside the
// marshalled path.
uint64_t ForeignAccessCount();

}  // namespace ui
