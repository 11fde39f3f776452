// The display the windows are shown on, and input injection.
//
// The backend is picked once, at the first window operation, by
// QUORVANE_DISPLAY: "headless" (a virtual 1920x1080 screen with a 1920x1040
// work area; windows paint into memory) or "x11" (real top-level windows on
// $DISPLAY, one display thread owning the X connection). Without the
// variable: x11 when DISPLAY is set, else headless.
//
// Injected input goes the same way as real input: to the capture window,
// else the window under the point (skipping hidden and disabled windows),
// posted to its owner thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gdi/Bitmap.h"
#include "gdi/Region.h"
#include "ui/Types.h"

namespace ui {

// How presents fared on a backend that sends them somewhere (x11).
struct PresentStats {
  bool sharedMemory = false;         // puts go through MIT-SHM
  uint64_t requested = 0;            // presents handed to the backend
  uint64_t sent = 0;                 // puts made to the server
  uint64_t pixelsSent = 0;           // pixels in those puts
  size_t maxQueuedPerWindow = 0;     // waiting plus in flight, the most seen
  size_t maxSegmentsPerWindow = 0;   // shared-memory segments, the most seen
  size_t segments = 0;               // shared-memory segments now
};

// What a window manager needs to know of a new top-level window.
struct WindowTraits {
  std::string title;
  std::string className;
  HWND owner = nullptr;  // the owning top-level window
  DWORD style = 0;
  DWORD exStyle = 0;
};

// What a backend is told. Calls come from windows' owner threads; a backend
// hands the work to its own thread. Surfaces are snapshots it may keep.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* Name() const = 0;
  virtual SIZE ScreenSize() const = 0;
  virtual RECT WorkArea() const = 0;
  virtual void WindowCreated(HWND, const RECT&, DWORD /*style*/, DWORD /*exStyle*/) {}
  // Follows WindowCreated, before the window is first shown.
  virtual void WindowDescribed(HWND, const WindowTraits&) {}
  // Minimised (iconic) or restored; WindowShown follows.
  virtual void WindowIconified(HWND, bool /*iconic*/) {}
  virtual void WindowDestroyed(HWND) {}
  // activated: shown to become the active window (not beside it).
  virtual void WindowShown(HWND, bool /*visible*/, bool /*activated*/) {}
  virtual void WindowMoved(HWND, const RECT&) {}
  virtual void WindowTitle(HWND, const std::string&) {}
  virtual void WindowAlpha(HWND, uint8_t) {}
  virtual void WindowShape(HWND, const std::optional<gdi::Region>&) {}
  virtual void WindowRaised(HWND) {}
  // The window's shown snapshot changed in dirty (window coordinates). The
  // snapshot may be used during the call only: a backend that sends later
  // reads the pixels then (detail::ReadPresented), so that a newer present
  // replaces an older one not yet sent.
  virtual void Present(HWND, const std::shared_ptr<const gdi::Bitmap>&,
                       const gdi::Region& /*dirty*/) {}
  virtual PresentStats Stats() const { return {}; }
  // Memory for a new shown snapshot of a top-level window, which the backend
  // may send from without copying it first; null for an ordinary bitmap.
  // Any thread, called without a window's lock held.
  virtual std::shared_ptr<gdi::Bitmap> NewSnapshot(HWND, SIZE) { return nullptr; }
  virtual void CursorChanged(HCURSOR) {}
  // The cursor is shown (display count 0 or more) or hidden.
  virtual void CursorShown(bool /*shown*/) {}
  // The cursor was confined to another rectangle or freed; the backend
  // reads the one now in force (detail::CursorClip) when it acts on it.
  virtual void CursorClipChanged() {}
  // A pop-up menu takes every pointer event of the display, so that a click
  // outside the program's windows closes it; null gives them back.
  virtual void PointerGrab(HWND /*menuWindow*/) {}
  // The program activated the top-level window: it takes the keyboard.
  virtual void WindowActivated(HWND) {}
  // Whether the desktop decides which window is in front (a window manager
  // runs there): the window the program activates is the foreground window
  // only once the desktop reports it so (InjectActivation). Any thread.
  virtual bool DesktopDecidesActivation() const { return false; }
  // The top-level window was maximised or restored; WindowMoved with its
  // new place follows.
  virtual void WindowZoomed(HWND, bool /*zoomed*/) {}
  // A caption drag of the top-level window began with the left button at
  // the screen point: true when the desktop moves the window with the
  // pointer itself (reporting each place as InjectWindowMoved), false when
  // the window layer has to. Any thread.
  virtual bool MoveWithPointer(HWND, POINT /*screen*/) { return false; }
  // The top-level window demands the user's attention (a flash), or no
  // longer does.
  virtual void WindowAttention(HWND, bool /*demands*/) {}
  // The top-level window's icons, largest first (empty: none).
  virtual void WindowIcon(HWND, const std::vector<std::shared_ptr<const gdi::Bitmap>>&) {}
  // The input method's windows (candidates) belong at this screen point
  // for the top-level window's focus.
  virtual void InputSpotMoved(HWND /*top*/, POINT /*screen*/) {}
  // Whether an input-method server has given the top-level window its
  // input context (keys typed into it now go through the server). Any thread.
  virtual bool InputMethodReady(HWND /*top*/) const { return false; }
  // The pointer is captured for this top-level window (null: released).
  virtual void PointerCaptured(HWND /*top*/) {}
  // Waits until everything handed to the backend so far is on screen.
  virtual void Flush() {}
  // The process now holds clipboard text (UTF-8) to offer other programs.
  virtual void ClaimClipboard() {}
  // Starts reading what another program holds on the clipboard, unless a
  // read runs already; the caller does not wait. The backend then calls
  // detail::ForeignClipboardReading and detail::ForeignClipboardRead on its
  // own thread (it also reads by itself whenever another program takes the
  // clipboard). False where there are no other programs (headless).
  virtual bool ReadForeignClipboard() { return false; }
  // The display's own screen as it is now, other programs' windows
  // included (caller's thread waits); nullopt where the screen exists only
  // as the program's own windows.
  virtual std::optional<gdi::Bitmap> ReadScreen() { return std::nullopt; }
  // Screen rectangles of other programs' visible windows, each window's
  // children before it and upper windows before lower ones (caller's
  // thread waits); empty where there are none to see.
  virtual std::vector<RECT> ForeignWindowRects() { return {}; }
};

Backend& GetBackend();
// "headless" or "x11".
std::string DisplayName();

// The screen as the windows show it: every visible top-level window's last
// painted surface, bottom to top, with its alpha and region, on black.
gdi::Bitmap CaptureScreen();
// The screen as the display shows it, other programs' windows included:
// under x11 the root window once our own windows are on it, headless
// CaptureScreen().
gdi::Bitmap ReadDisplayScreen();
bool SaveScreenPng(const std::filesystem::path& file);

enum class MouseButton { Left, Right, Middle };
void InjectMouseMove(POINT screen);
void InjectMouseButton(MouseButton button, bool down, POINT screen);
void InjectMouseWheel(POINT screen, int delta);
// vk: virtual key; ch: the character it types (0 for none), for WM_CHAR.
void InjectKey(int vk, bool down, char32_t ch = 0);
// A dead key: its press gives WM_DEADCHAR with the accent (through
// TranslateMessage) instead of WM_CHAR; the character it composes comes
// with the next key's InjectKey.
void InjectDeadKey(int vk, bool down, char32_t accent);
// A key the input method took: the press arrives as WM_KEYDOWN with
// VK_PROCESSKEY and types nothing; the release as the key's own WM_KEYUP.
void InjectImeKey(int vk, bool down);
void InjectDropFiles(POINT screen, const std::vector<std::string>& paths);
// The pointer left all of the program's windows (tracked windows get
// WM_MOUSELEAVE).
void InjectPointerLeft();
// The desktop activated this top-level window; null: another program's
// window (the foreground window gets WM_ACTIVATE(WA_INACTIVE), every
// top-level window WM_ACTIVATEAPP(FALSE), the focus WM_KILLFOCUS).
void InjectActivation(HWND top);
// The desktop moved or sized the top-level window (screen coordinates); it
// gets WM_MOVE / WM_SIZE as for SetWindowPos.
void InjectWindowMoved(HWND top, RECT screen);

}  // namespace ui
