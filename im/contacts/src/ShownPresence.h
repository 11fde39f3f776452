// What the contact list shows of a person logged in from several places:
// the most available of his sessions. He is offline only when none is left.
#pragma once

#include <gloox/presence.h>
#include <gloox/rosteritem.h>

#include <string>

namespace im::contacts {

struct ShownPresence {
  std::string resource;  // the session shown
  gloox::Presence::PresenceType presence = gloox::Presence::Unavailable;
  std::string status;
};

// The session of `sessions` to show: available (or free to chat) before
// away, busy and extended away; among equals the higher priority, then the
// lower resource name, so that the choice does not flicker. With no session
// left the person is unavailable, shown with `departed` (the session whose
// presence was just handled).
ShownPresence ShownPresenceOf(const gloox::RosterItem::ResourceMap& sessions,
                              const std::string& departed);

}  // namespace im::contacts
