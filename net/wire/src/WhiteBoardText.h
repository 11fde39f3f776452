// Internal: narrow texts of whiteboard records are UTF-8 in the record and
// GBK on the wire; these convert at that boundary and cut texts to a limit
// without splitting a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace network::session::wbtext {

// Record (UTF-8) to wire (GBK), at most wireLimit bytes. `out` views either the
// input (pure ASCII) or `scratch`. False when the text is not UTF-8 or has a
// character without a GBK form.
bool ToWire(std::string_view utf8, size_t wireLimit, std::string& scratch, std::string_view& out);

// Wire (GBK, cut to wireLimit bytes first) to record (UTF-8, at most
// recordLimit bytes). False when the bytes are not GBK.
bool ToRecord(std::string_view gbk, size_t wireLimit, size_t recordLimit, std::string& scratch,
              std::string_view& out);

// Longest prefix of at most limit bytes that ends on a character boundary.
size_t CutGbk(std::string_view gbk, size_t limit);
size_t CutUtf8(std::string_view utf8, size_t limit);

}  // namespace network::session::wbtext
