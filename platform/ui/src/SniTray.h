// The tray icons as StatusNotifierItems on the session bus, for desktops
// whose panel shows those instead of an XEmbed tray: each icon owns a bus
// name of its own with the item at "/StatusNotifierItem", registered with
// "org.kde.StatusNotifierWatcher". The host's ContextMenu(x, y) and
// Activate(x, y) reach the icon's window as its callback message, as a
// right press and a double click on the icon would, with the pointer at
// the place the host gives (the program opens its own menu there).
//
// Threads: Update and Remove from any thread (under the items' own lock);
// the bus is served on the items' own thread, which only posts.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "gdi/Bitmap.h"
#include "ui/Types.h"

namespace ui::detail {

// Whether a StatusNotifierWatcher is on the session bus now.
bool SniWatcherPresent();
// Adds or changes the item of icon (hwnd, id); false (and nothing shown)
// when there is no session bus or no watcher on it.
bool SniTrayUpdate(HWND hwnd, UINT id, UINT callbackMessage,
                   const std::shared_ptr<const gdi::Bitmap>& icon, const std::string& tip);
void SniTrayRemove(HWND hwnd, UINT id);
// Called on the items' thread, with no lock of theirs held, when a watcher
// comes or goes: the tray's choice is made again. Set once.
void SniOnWatcherChange(std::function<void()> changed);

}  // namespace ui::detail
