/*
 * Orders and compares session keys by local JID, name and the text of the id, not its number, so
 * both forms must be set together.
 */
#include "network/session/SessionKey.h"

#include <tuple>

namespace network::session {

void SessionKey::SetId(int32_t value) {
  id = value;
  id_text = std::to_string(value);
}

bool SessionKey::operator<(const SessionKey& other) const {
  // Ids compare as text, so "10" sorts before "9".
  return std::tie(local_jid, name, id_text) < std::tie(other.local_jid, other.name, other.id_text);
}

bool SessionKey::operator==(const SessionKey& other) const {
  return local_jid == other.local_jid && name == other.name && id_text == other.id_text;
}

}  // namespace network::session
