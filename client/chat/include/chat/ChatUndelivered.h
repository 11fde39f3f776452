// The mark of a chat message that was shown as sent and finally did not
// reach its receiver (the server went away before the receiver had it): one
// notice line in the conversation and the same line in the history, after
// the message itself, so the history keeps that it was not delivered.
#pragma once

#include <string>

// The line's beginning; the message's text follows it.
inline constexpr char kUndeliveredNotice[] = "消息未能送达：";

// The notice line for a message with this text: the beginning above and the
// text, cut to kUndeliveredQuoteChars characters with "…" when longer.
inline constexpr size_t kUndeliveredQuoteChars = 40;
std::string UndeliveredNoticeText(const std::u16string& text);
