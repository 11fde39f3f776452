// The call windows as the chat host's call pane and incoming-call pop-up:
// adapters from the chat host's view of them to CUIP2PVideoWnd and
// CUIVAInvite, and the maker that the chat windows and the chat host ask
// for them. A conversation window is the pane's owner: the pane lays it out
// again, hides its input part, adds its notices, and hangs up or asks for
// video through the chat host whose pop-up reports to the host's calls.
//
// Threads: UI thread only (the maker may be installed on any thread).
#pragma once

#include <functional>

#include "callui/CallContext.h"
#include "chat/ChatCallWindows.h"

namespace callui {

// The maker of the call windows; `context` gives the program's services for
// each window as it is made.
ChatCallUiMaker MakeChatCallUiMaker(std::function<CallUiContext()> context);

}  // namespace callui
