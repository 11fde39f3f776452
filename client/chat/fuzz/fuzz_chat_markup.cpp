// Chat markup as other users' messages and the stored history hand it over:
// parsing never fails, and what it gives serialises to a text that parses
// to the same parts again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "chat/ChatMarkup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ChatMarkup parsed = ChatMarkup::Parse(text);
  const std::string once = parsed.ToString();
  const ChatMarkup again = ChatMarkup::Parse(once);
  if (again.ToString() != once) std::abort();
  // Every field survives its escaping.
  for (const ChatMarkupPart& part : parsed.Parts()) {
    const std::string& field = part.isTag ? part.tag.name : part.text;
    if (ChatMarkup::UnescapeField(ChatMarkup::EscapeField(field)) != field) std::abort();
  }
  return 0;
}
