/*
 * Parses four-part version text and orders versions. ParseVersionText takes one number at a time
 * from ReadNumber, which moves a shared position forward.
 */
#include "update/Version.h"

#include <cctype>
#include <limits>

namespace update {

namespace {

// One "%d": blanks, sign, digits. False when no digit was found or the
// number does not fit into 32 bits.
bool ReadNumber(std::string_view text, size_t& pos, int32_t& out) {
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  int64_t value = 0;
  size_t digits = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    // One more than the maximum passes here so that "-2147483648" can be read; without the minus
    // sign it is refused below.
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return false;
    ++pos;
    ++digits;
  }
  if (digits == 0) return false;
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int32_t>(value);
  return true;
}

}  // namespace

bool ParseVersionText(std::string_view text, Version& out) {
  if (text.empty()) return false;
  size_t pos = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    int32_t number = 0;
    if (!ReadNumber(text, pos, number)) return false;
    out[i] = number;
  }
  return true;
}

bool IsVersionNewer(const Version& a, const Version& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return a[i] > b[i];
  }
  return false;
}

}  // namespace update
