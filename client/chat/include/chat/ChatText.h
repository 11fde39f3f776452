// The look and time stamp of chat messages: the program-wide chat font, the
// rich-edit character format made from a font, and the time text shown with
// a message.
//
// Threads: the current chat font may be read and changed from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "gdi/Types.h"
#include "richedit/CharFormat.h"

struct ChatFontInfo {
  std::string face;  // 8-bit face name
  int32_t size = 0;  // the chat box's character height in twips is size × 15
  gdi::COLORREF colour = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;

  bool operator==(const ChatFontInfo&) const = default;
};

inline constexpr int32_t kTwipsPerChatFontSize = 15;

// A copy of the current chat font ("宋体", 13, black, no effects at start).
ChatFontInfo GetChatFont();

// Stores the font the user picked in the send box as the current chat font:
// the face only when it is not empty, the size as the picked character height
// divided by 15, the colour and the three effects.
void StoreChatFont(const std::string& face, int32_t heightTwips, gdi::COLORREF colour, bool bold,
                   bool italic, bool underline);

// A character format with face, size, colour, bold, italic and underline
// valid. A null or empty face gives "Arial"; a face longer than the record
// holds is cut at a character boundary.
richedit::CHARFORMAT2A MakeChatCharFormat(const char* face, int32_t heightTwips, gdi::COLORREF colour,
                                          bool bold, bool italic, bool underline);

// The local date and time of a message, "%Y-%m-%d %H:%M:%S". Only the low 32
// bits of the time count, read as unsigned seconds since 1970 (so dates after
// January 2038 stay positive).
std::string FormatChatTime(int64_t secondsSince1970);
