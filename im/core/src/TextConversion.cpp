// UTF-16 <-> UTF-8 conversion of the API's wide strings and the wire's text.
#include <utf8.h>

#include "im/Types.h"

namespace {

constexpr uint32_t kLeadSurrogateMin = 0xD800;
constexpr uint32_t kLeadSurrogateMax = 0xDBFF;
constexpr uint32_t kTrailSurrogateMin = 0xDC00;
constexpr uint32_t kTrailSurrogateMax = 0xDFFF;

bool IsLead(uint32_t unit) { return unit >= kLeadSurrogateMin && unit <= kLeadSurrogateMax; }
bool IsTrail(uint32_t unit) { return unit >= kTrailSurrogateMin && unit <= kTrailSurrogateMax; }

}  // namespace

// utfcpp's own UTF-16 reader reports an unpaired surrogate as invalid_utf16;
// the library's callers expect invalid_code_point for it, so the pairs are
// joined here and every code point goes through the checked append.
std::string WideToUtf8(const std::u16string& wide) {
  std::string out;
  out.reserve(wide.size());
  auto it = std::back_inserter(out);
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t cp = wide[i];
    if (IsLead(cp)) {
      if (i + 1 >= wide.size() || !IsTrail(wide[i + 1])) throw utf8::invalid_code_point(cp);
      cp = 0x10000 + ((cp - kLeadSurrogateMin) << 10) + (wide[i + 1] - kTrailSurrogateMin);
      ++i;
    } else if (IsTrail(cp)) {
      throw utf8::invalid_code_point(cp);
    }
    it = utf8::append(cp, it);
  }
  return out;
}

std::u16string Utf8ToWide(const std::string& text) {
  std::u16string out;
  if (text.empty()) return out;
  out.reserve(text.size());
  utf8::utf8to16(text.begin(), text.end(), std::back_inserter(out));
  return out;
}
