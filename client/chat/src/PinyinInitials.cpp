/*
 * Turns a text into a key of letters and digits. Full-width digits and letters become ASCII, the
 * small ones as capitals; ASCII letters keep their case, ideographs give their table initial, and
 * anything else, ASCII digits included, is left out.
 */
#include "chat/PinyinInitials.h"

#include "shell/TextConvert.h"

namespace {

#include "PinyinTable.inc"

// InitialOf indexes the table without another check, so a missing entry must stop the build.
static_assert(sizeof(kPinyinInitials) - 1 == kPinyinLast - kPinyinFirst + 1,
              "one initial for every ideograph of the table's range");

char InitialOf(char16_t c) {
  if (c < kPinyinFirst || c > kPinyinLast) {
    return 0;
  }
  const char initial = kPinyinInitials[c - kPinyinFirst];
  // '-' marks an ideograph without an initial.
  return initial == '-' ? 0 : initial;
}

}  // namespace

size_t GetPinyinInitials(std::string text, std::string& out) {
  std::string key;
  for (char16_t c : AnsiToWide(text)) {
    if (c >= u'\uFF10' && c <= u'\uFF19') {  // full-width digits
      key.push_back(static_cast<char>('0' + (c - u'\uFF10')));
    } else if (c >= u'\uFF21' && c <= u'\uFF3A') {  // full-width capitals
      key.push_back(static_cast<char>('A' + (c - u'\uFF21')));
    } else if (c >= u'\uFF41' && c <= u'\uFF5A') {  // full-width small letters become capitals
      key.push_back(static_cast<char>('A' + (c - u'\uFF41')));
    } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
      key.push_back(static_cast<char>(c));
    } else if (const char initial = InitialOf(c); initial != 0) {
      key.push_back(initial);
    }
  }
  out = std::move(key);
  return out.size();
}
