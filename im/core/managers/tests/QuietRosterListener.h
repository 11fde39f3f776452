// A roster listener for tests, which override only what they watch.
#pragma once

#include <string>

#include "managers/RosterManager.h"

namespace managertest {

// A roster listener that ignores everything; tests override what they watch.
class QuietRosterListener : public gloox::RosterListener {
 public:
  void handleItemAdded(const gloox::JID&) override {}
  void handleItemSubscribed(const gloox::JID&) override {}
  void handleItemRemoved(const gloox::JID&) override {}
  void handleItemUpdated(const gloox::JID&) override {}
  void handleItemUnsubscribed(const gloox::JID&) override {}
  void handleRoster(const gloox::Roster&) override {}
  void handleRosterPresence(const gloox::RosterItem&, const std::string&,
                            gloox::Presence::PresenceType, const std::string&) override {}
  void handleSelfPresence(const gloox::RosterItem&, const std::string&,
                          gloox::Presence::PresenceType, const std::string&) override {}
  bool handleSubscriptionRequest(const gloox::JID&, const std::string&) override { return false; }
  bool handleUnsubscriptionRequest(const gloox::JID&, const std::string&) override { return false; }
  void handleNonrosterPresence(gloox::Tag*) override {}
  void handleRosterError(gloox::Tag*) override {}
};

}  // namespace managertest
