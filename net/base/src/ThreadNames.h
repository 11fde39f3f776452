// Names the network base gives its threads (shown in logs and debuggers).
#pragma once

#include <string_view>

namespace network::base {

inline constexpr std::string_view kMessageLoopThreadName = "netbase.GetMessageThread";
inline constexpr std::string_view kProcessMessageThreadName = "netbase.ProcessMessageThread";
inline constexpr std::string_view kDisposeThreadName = "DisposeThread";
inline constexpr std::string_view kPollThreadName = "APRSocketServer::PollLoop";

// Pool threads run many tasks; the name is set on the first one only. A
// thread of one pool never runs another pool's tasks.
void NameThisThreadOnce(std::string_view name);

}  // namespace network::base
