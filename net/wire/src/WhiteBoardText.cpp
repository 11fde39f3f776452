/*
 * Checks and shortens the texts of whiteboard records without copying: each result is a view into
 * the caller's bytes. Names are cut first and then tested as GBK, while object texts are passed
 * whole or refused.
 */
#include "WhiteBoardText.h"

#include <algorithm>

#include "network/session/WhiteBoardRecordText.h"
#include "os/CodePage.h"

namespace network::session::wbtext {
namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

// The text cut to `limit` on a character boundary; false when it is not GBK.
bool CutGbkText(std::string_view gbk, size_t limit, std::string_view& out) {
  gbk = gbk.substr(0, wb::CutGbk(gbk, limit));
  // Plain ASCII is valid GBK and skips the conversion.
  if (!IsAscii(gbk)) {
    try {
      // Called only for the exception it throws on bad bytes; the converted text is dropped.
      os::GbkToUtf8(gbk);
    } catch (const os::CodePageError&) {
      return false;
    }
  }
  out = gbk;
  return true;
}

}  // namespace

bool ToWire(std::string_view record, size_t wireLimit, std::string_view& out) {
  return CutGbkText(record, wireLimit, out);
}

bool ToRecord(std::string_view wire, size_t limit, std::string_view& out) {
  return CutGbkText(wire, limit, out);
}

bool Opaque(std::string_view bytes, size_t limit, std::string_view& out) {
  if (bytes.size() > limit) return false;
  out = bytes;
  return true;
}

}  // namespace network::session::wbtext
