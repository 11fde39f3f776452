// The hot keys of the x11 backend: key grabs on the root window of a
// connection of their own, read by a thread of their own that reports each
// press of a grabbed combination. The thread runs while there are grabs.
#pragma once

#include <functional>

#include "ui/Types.h"

namespace ui::detail {

// Called on the hot keys' reader thread with the combination pressed.
using HotKeyPressed = std::function<void(UINT modifiers, UINT vk)>;

// Grabs the combination (MOD_* modifiers, a letter or digit key) whatever
// the lock keys; false when there is no X display, the key is not on the
// keyboard or another client holds the combination.
bool X11HotKeyGrab(UINT modifiers, UINT vk, HotKeyPressed pressed);
void X11HotKeyUngrab(UINT modifiers, UINT vk);

}  // namespace ui::detail
