// The records every chat window shares: what a conversation is about, the
// text style of a message and one chat message as the windows show it.
// Texts are the program's 8-bit strings (UTF-8 here).
#pragma once

#include <cstdint>
#include <string>

#include "gdi/Types.h"

// What a conversation (and a message of it) is about, and the form of its
// key:
//   contact    the contact's bare JID ("10002@localhost")
//   temporary  the chat group's id, "|", the member's bare JID
//   group      the chat group's id in decimal
//   meeting    the meeting id in decimal (only the meeting window's chat)
enum ChatTargetKind : int32_t {
  ChatTargetContact = 0,
  ChatTargetTemporary = 1,
  ChatTargetGroup = 2,
  ChatTargetMeeting = 3,
};

// Which stretch of the history a load shows (see ChatHistoryStart).
using ChatHistoryPeriod = int32_t;
inline constexpr ChatHistoryPeriod ChatHistoryToday = 1;
inline constexpr ChatHistoryPeriod ChatHistoryYesterday = 2;
inline constexpr ChatHistoryPeriod ChatHistoryWeek = 3;
inline constexpr ChatHistoryPeriod ChatHistoryMonth = 4;
inline constexpr ChatHistoryPeriod ChatHistoryHundredDays = 5;
inline constexpr ChatHistoryPeriod ChatHistoryAll = 6;

// The look of a message's text.
struct ChatFontStyle {
  std::string face = "宋体";
  int32_t size = 13;  // pixels
  gdi::COLORREF colour = 0;  // red in the low byte
  bool bold = false;
  bool italic = false;
  bool underline = false;

  bool operator==(const ChatFontStyle&) const = default;
};

// One chat message as the chat windows show it. Copied by value.
struct ChatMessageItem {
  int32_t kind = ChatTargetContact;  // ChatTargetKind of the conversation
  std::string key;                   // the conversation key
  std::string sender;                // the sender's bare JID
  std::string content;               // chat markup, possibly wrapped as styled text
  std::string date;                  // "%Y-%m-%d" local; empty without a time
  std::string time;                  // "%H:%M:%S" local; empty without a time
  ChatFontStyle style;
};

// The date and time texts of a message time (seconds since 1970, local
// time); both empty when the time is 0.
void FormatMessageDateTime(int64_t secondsSince1970, std::string& date, std::string& time);
