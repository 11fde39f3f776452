// The narrow texts of whiteboard records (shape texts, text changes, user
// names) are GBK bytes, as on the wire and in board files; the whiteboard
// converts them here, and only here, where it draws and edits text.
//
// Header only, over the code page helpers of platform/os.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "network/session/WhiteBoardRecord.h"
#include "os/CodePage.h"

namespace network::session::wb {

// The longest prefix of at most `limit` bytes that ends on a GBK character
// boundary (a lead byte 0x81-0xFE takes the next byte with it).
inline size_t CutGbk(std::string_view gbk, size_t limit) {
  size_t i = 0;
  while (i < gbk.size()) {
    const auto byte = static_cast<unsigned char>(gbk[i]);
    const size_t step = (byte >= 0x81 && byte <= 0xFE) ? 2 : 1;
    if (i + step > limit || i + step > gbk.size()) break;
    i += step;
  }
  return i;
}

// A record text as UTF-8, to draw or to put into an editor. Never fails: a
// byte that starts no GBK character shows as U+FFFD.
inline std::string RecordTextToUtf8(std::string_view gbk) {
  std::string utf8;
  while (!gbk.empty()) {
    try {
      utf8 += os::GbkToUtf8(gbk);
      break;
    } catch (const os::CodePageError& error) {
      const size_t bad = std::min(error.offset(), gbk.size() - 1);
      utf8 += os::GbkToUtf8(gbk.substr(0, bad));
      utf8 += "\xEF\xBF\xBD";
      gbk.remove_prefix(bad + 1);
    }
  }
  return utf8;
}

// An edited UTF-8 text as a record text: GBK, cut on a character boundary to
// at most `limit` bytes (the shape and text-change layouts hold
// kMaxTextBytes). A character that GBK lacks becomes '?', as it would on a
// Windows peer; invalid UTF-8 becomes '?' as well.
inline std::string Utf8ToRecordText(std::string_view utf8,
                                    size_t limit = static_cast<size_t>(kMaxTextBytes)) {
  std::string gbk = os::Utf8ToGbkLossy(utf8);
  gbk.resize(CutGbk(gbk, limit));
  return gbk;
}

}  // namespace network::session::wb
