// Registered messages for some of this user's processes only. A message
// posted to HWND_BROADCAST reaches the top-level windows of every process of
// the user; one posted to a group reaches only the processes that joined
// that group (a program joins the group of the folder it was started from,
// so an updater of one folder asks only that folder's programs to close).
#pragma once

#include <string>

#include "ui/Types.h"

namespace ui {

// The longest group name, in bytes.
inline constexpr size_t kMaxBroadcastGroup = 127;

// Makes this process a member of `group` (one group per process; a later
// call replaces it). False when the name is empty or longer than
// kMaxBroadcastGroup.
bool JoinBroadcastGroup(const std::string& group);

// Posts a registered message (0xC000..0xFFFF) to the top-level windows of
// every process of this user in `group`, this one included when it is a
// member. False for a message that is not registered or a name that could
// not be a group.
bool PostMessageToGroup(const std::string& group, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace ui
