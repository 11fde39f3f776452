// Internal: texts of whiteboard records. Names are GBK, in the record as on
// the wire; ToWire/ToRecord check them and cut them to a layout's limit
// without splitting a character. Object texts (a shape's text, a changed
// string) are whatever bytes the whiteboard put there (it compresses them),
// carried unchanged: Opaque never cuts them, since a cut would corrupt them.
#pragma once

#include <cstddef>
#include <string_view>

namespace network::session::wbtext {

// A record text for the wire: at most wireLimit bytes of it. False when the
// bytes are not GBK.
bool ToWire(std::string_view record, size_t wireLimit, std::string_view& out);

// A wire text for the record: at most `limit` bytes of it, the record
// layout's limit. False when the bytes are not GBK.
bool ToRecord(std::string_view wire, size_t limit, std::string_view& out);

// Object text bytes unchanged; false when they exceed `limit`.
bool Opaque(std::string_view bytes, size_t limit, std::string_view& out);

}  // namespace network::session::wbtext
