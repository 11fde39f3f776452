// The call UI's windows as the chat host's: the call pane (CUIP2PVideoWnd)
// in every conversation and the incoming-call pop-up (CUIVAInvite) of the
// host, installed as the maker of the chat's call windows.
//
// Threads: UI thread.
#pragma once

#include "callui/CallContext.h"

// Conversations and hosts made from now on get the call UI's windows.
void InstallChatCallUi(callui::CallUiContext context);
// They go without them again.
void RemoveChatCallUi();
