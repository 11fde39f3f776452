/*
 * Holds the chat font shared by the process and converts fonts and times for the chat controls.
 * StoreChatFont and GetChatFont work on the same value under one lock, and readers get a copy.
 * MakeChatCharFormat uses only its arguments, not the stored font.
 */
#include "chat/ChatText.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

std::mutex g_chatFontLock;
ChatFontInfo g_chatFont{"宋体", 13, 0, false, false, false};  // guarded by g_chatFontLock

// Bytes of `text` that fit in `capacity` bytes with a terminator, not ending
// inside a UTF-8 sequence.
size_t FittingLength(const char* text, size_t capacity) {
  size_t length = std::strlen(text);
  if (length < capacity) {
    return length;
  }
  // Eleven three-byte characters with capacity 32 start at length 31, inside the last one;
  // stepping back to 30 keeps ten whole characters. The capacity must be at least 1.
  length = capacity - 1;
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
    --length;
  }
  return length;
}

}  // namespace

ChatFontInfo GetChatFont() {
  std::lock_guard<std::mutex> hold(g_chatFontLock);
  return g_chatFont;
}

void StoreChatFont(const std::string& face, int32_t heightTwips, gdi::COLORREF colour, bool bold,
                   bool italic, bool underline) {
  std::lock_guard<std::mutex> hold(g_chatFontLock);
  // An empty face keeps the earlier one, while the other settings are replaced.
  if (!face.empty()) {
    g_chatFont.face = face;
  }
  g_chatFont.size = heightTwips / kTwipsPerChatFontSize;
  g_chatFont.colour = colour;
  g_chatFont.bold = bold;
  g_chatFont.italic = italic;
  g_chatFont.underline = underline;
}

richedit::CHARFORMAT2A MakeChatCharFormat(const char* face, int32_t heightTwips, gdi::COLORREF colour,
                                          bool bold, bool italic, bool underline) {
  using namespace richedit;
  CHARFORMAT2A format;
  // The zero fill also supplies the terminator of the face name, which the memcpy below does not
  // copy.
  std::memset(&format, 0, sizeof(format));
  format.cbSize = sizeof(format);

  const char* chosen = (face != nullptr && face[0] != '\0') ? face : "Arial";
  std::memcpy(format.szFaceName, chosen, FittingLength(chosen, sizeof(format.szFaceName)));
  // Bold, italic and underline are in the mask even when off, so that applying the format also
  // removes them.
  format.dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE;
  format.yHeight = heightTwips;
  format.crTextColor = colour;
  format.dwEffects = (bold ? CFE_BOLD : 0) | (italic ? CFE_ITALIC : 0) | (underline ? CFE_UNDERLINE : 0);
  return format;
}

std::string FormatChatTime(int64_t secondsSince1970) {
  const time_t seconds = static_cast<time_t>(static_cast<uint32_t>(secondsSince1970));
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[256];
  const size_t length = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, length);
}
