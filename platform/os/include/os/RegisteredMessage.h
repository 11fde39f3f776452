// Message ids registered by name and equal in every process of the user that
// registers the same name (case-insensitive), as "QuorvaneSetupClose" must be
// for the updater and the main program.
#pragma once

#include <cstdint>
#include <string_view>

namespace os {

// First and last id handed out.
constexpr uint32_t kFirstRegisteredMessage = 0xC000;
constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

// The id of `name`, registering it on first use; 0 when the name is empty,
// holds a line break or no id is left, or the shared table cannot be used.
uint32_t RegisterMessage(std::string_view name);

}  // namespace os
