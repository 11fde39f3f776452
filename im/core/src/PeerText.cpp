// Text between wide strings and the UTF-8 of XML stanzas.
#include "imcore/PeerText.h"

#include <utf8.h>

#include <iterator>

#include "im/Types.h"

namespace im {

// Converts text between UTF-8 and wide strings without failing on bad input: what cannot be
// represented becomes U+FFFD. Incoming bytes are checked first, so only malformed text needs a
// repaired copy; outgoing text is filtered to the characters XML 1.0 allows before it is encoded.
std::u16string WideFromPeer(const std::string& utf8) {
  if (utf8::is_valid(utf8.begin(), utf8.end())) return Utf8ToWide(utf8);
  std::string repaired;
  utf8::replace_invalid(utf8.begin(), utf8.end(), std::back_inserter(repaired));
  return Utf8ToWide(repaired);
}

namespace {

bool IsXmlChar(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

}  // namespace

std::string Utf8ForXml(const std::u16string& wide) {
  constexpr char16_t kReplacement = u'\uFFFD';
  std::u16string clean;
  clean.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    const char16_t unit = wide[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
        clean.push_back(unit);
        // The increment consumes the low half, so the next turn does not take it for a lone
        // surrogate.
        clean.push_back(wide[++i]);
      } else {
        clean.push_back(kReplacement);
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      clean.push_back(kReplacement);
    } else {
      // Surrogates are handled above, so unit is a whole code point: 0x01 is replaced, a tab
      // passes.
      clean.push_back(IsXmlChar(unit) ? unit : kReplacement);
    }
  }
  return WideToUtf8(clean);
}

}  // namespace im
