// The tray icons of the x11 backend as XEmbed system-tray icons: each icon
// is a small X window of its own connection, docked into the desktop's tray
// (the owner of "_NET_SYSTEM_TRAY_S<screen>", now or when one appears) and
// painted with the icon's picture. Presses and moves over it, and the
// pointer leaving it, are posted to the icon's window as its callback
// message, as a click on the stand-in tray would.
//
// Threads: Update and Remove from any thread (under the tray's own lock);
// the X events are read on the tray's own thread, which only posts.
#pragma once

#include <cstdint>
#include <memory>

#include "gdi/Bitmap.h"
#include "ui/Types.h"

namespace ui::detail {

// Adds or changes the X window of icon (hwnd, id). Does nothing when no X
// display can be opened.
void X11TrayUpdate(HWND hwnd, UINT id, UINT callbackMessage,
                   const std::shared_ptr<const gdi::Bitmap>& icon);
void X11TrayRemove(HWND hwnd, UINT id);
// Whether an XEmbed tray runs on the screen now.
bool X11TrayOwned();
// The X window of the icon, 0 when there is none.
uint32_t X11TrayWindow(HWND hwnd, UINT id);
// The icon's rectangle on the root window while a tray shows it.
bool X11TrayRect(HWND hwnd, UINT id, RECT* rect);

}  // namespace ui::detail
