#include "WhiteBoardText.h"

#include <algorithm>

#include "os/CodePage.h"

namespace network::session::wbtext {
namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

}  // namespace

size_t CutGbk(std::string_view gbk, size_t limit) {
  size_t i = 0;
  while (i < gbk.size()) {
    const auto byte = static_cast<unsigned char>(gbk[i]);
    const size_t step = (byte >= 0x81 && byte <= 0xFE) ? 2 : 1;
    if (i + step > limit || i + step > gbk.size()) break;
    i += step;
  }
  return i;
}

size_t CutUtf8(std::string_view utf8, size_t limit) {
  size_t end = std::min(utf8.size(), limit);
  // Step back to the lead byte of the last character that starts before end.
  size_t lead = end;
  while (lead > 0 && end - lead < 4 &&
         (static_cast<unsigned char>(utf8[lead - 1]) & 0xC0) == 0x80) {
    --lead;
  }
  if (lead == 0) return end;
  --lead;
  const auto byte = static_cast<unsigned char>(utf8[lead]);
  const size_t length = byte < 0x80    ? 1
                        : byte >= 0xF0 ? 4
                        : byte >= 0xE0 ? 3
                        : byte >= 0xC0 ? 2
                                       : 1;
  // Keep the last character only when it is whole.
  return lead + length <= end ? end : lead;
}

bool ToWire(std::string_view utf8, size_t wireLimit, std::string& scratch, std::string_view& out) {
  if (IsAscii(utf8)) {
    out = utf8.substr(0, wireLimit);
    return true;
  }
  try {
    scratch = os::Utf8ToGbk(utf8);
  } catch (const os::CodePageError&) {
    return false;
  }
  out = std::string_view(scratch).substr(0, CutGbk(scratch, wireLimit));
  return true;
}

bool ToRecord(std::string_view gbk, size_t wireLimit, size_t recordLimit, std::string& scratch,
              std::string_view& out) {
  gbk = gbk.substr(0, CutGbk(gbk, wireLimit));
  if (IsAscii(gbk)) {
    out = gbk.substr(0, recordLimit);
    return true;
  }
  try {
    scratch = os::GbkToUtf8(gbk);
  } catch (const os::CodePageError&) {
    return false;
  }
  out = std::string_view(scratch).substr(0, CutUtf8(scratch, recordLimit));
  return true;
}

}  // namespace network::session::wbtext
