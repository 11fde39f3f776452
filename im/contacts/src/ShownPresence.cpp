/*
 * Picks one session from a contact's resource map in a single pass and copies its name, presence
 * and message. Rank orders the presence types and priority settles equal ranks. Null and
 * unavailable sessions never compete, and without a winner the status is empty.
 */
#include "ShownPresence.h"

#include <gloox/resource.h>

namespace im::contacts {
namespace {

// Smaller is more available.
int Rank(gloox::Presence::PresenceType presence) {
  switch (presence) {
    case gloox::Presence::Available:
    case gloox::Presence::Chat:
      return 0;
    case gloox::Presence::Away:
      return 1;
    case gloox::Presence::DND:
      return 2;
    case gloox::Presence::XA:
      return 3;
    default:
      return 4;
  }
}

}  // namespace

ShownPresence ShownPresenceOf(const gloox::RosterItem::ResourceMap& sessions,
                              const std::string& departed) {
  const gloox::Resource* best = nullptr;
  const std::string* best_name = nullptr;
  // The map is ordered by name: a later session wins only when it is better.
  for (const auto& [name, session] : sessions) {
    if (session == nullptr || session->presence() == gloox::Presence::Unavailable) continue;
    // Both comparisons are strict, so a full tie keeps the earlier name: Away at priority 5 under
    // "a" is not replaced by Away at 5 under "b".
    if (best == nullptr || Rank(session->presence()) < Rank(best->presence()) ||
        (Rank(session->presence()) == Rank(best->presence()) &&
         session->priority() > best->priority())) {
      best = session;
      best_name = &name;
    }
  }
  if (best == nullptr) return ShownPresence{departed, gloox::Presence::Unavailable, {}};
  return ShownPresence{*best_name, best->presence(), best->message()};
}

}  // namespace im::contacts
