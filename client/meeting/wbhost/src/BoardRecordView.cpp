/*
 * Converts between the 16 binary GUID bytes in a record and GUID text; bytes outside the record
 * give empty text, and text that doesn't parse leaves the target untouched.
 */
#include "wbhost/BoardRecordView.h"

#include "network/session/GuidText.h"
#include "os/Guid.h"

namespace wbhost {

std::string BoardRecordView::GuidText(size_t offset) const {
  if (!Holds(offset, 16)) return {};
  return GuidToText(bytes_ + offset);
}

std::string GuidToText(const uint8_t* guid16) {
  return os::GuidToString(network::session::GuidFromBinary(guid16));
}

bool TextToGuid(const std::string& text, uint8_t* guid16) {
  const std::optional<os::Guid> guid = os::GuidFromString(text);
  if (!guid) return false;
  network::session::GuidToBinary(*guid, guid16);
  return true;
}

}  // namespace wbhost
