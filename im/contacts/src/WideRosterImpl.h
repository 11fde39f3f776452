// The wide roster snapshot: UTF-16 copies of the roster entries, made under
// the roster manager's lock, so that a snapshot stays readable while the
// parse thread changes the roster. Names and group lists set through an
// item are kept as edits that ContactManager::Synchronize sends to the server.
#pragma once

#include <gloox/rosteritem.h>

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "im/Contacts.h"
#include "managers/RosterManager.h"

namespace im::contacts {

// XMPP presence values as the contact interfaces number them (0 unknown,
// 1 available … 6 unavailable).
int PresenceValue(gloox::Presence::PresenceType presence);

// Roster edits made through snapshot items, by bare JID; shared by the
// manager and every snapshot (any thread).
class RosterEdits {
 public:
  struct Edit {
    std::optional<std::string> name;               // UTF-8
    std::optional<std::list<std::string>> groups;  // UTF-8
  };
  void SetName(const std::string& jid, const std::string& name);
  void SetGroups(const std::string& jid, const std::list<std::string>& groups);
  bool Has(const std::string& jid) const;
  // Takes every edit made so far.
  std::map<std::string, Edit> Take();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Edit> edits_;
};

class WideResourceImpl : public WideResource {
 public:
  WideResourceImpl(int priority, std::u16string status, int presence)
      : priority_(priority), status_(std::move(status)), presence_(presence) {}
  int priority() override { return priority_; }
  std::u16string status() override { return status_; }
  int presence() override { return presence_; }

 private:
  int priority_;
  std::u16string status_;
  int presence_;
};

class WideRosterItemImpl : public WideRosterItem {
 public:
  // Copies `entry`; call where the entry cannot change meanwhile (under the
  // roster manager's lock, or on the parse thread).
  WideRosterItemImpl(const gloox::RosterItem& entry, std::shared_ptr<RosterEdits> edits);
  WideRosterItemImpl(const WideRosterItemImpl& other);
  ~WideRosterItemImpl() override;
  WideRosterItemImpl& operator=(const WideRosterItemImpl&) = delete;

  void setName(const std::u16string& name) override;
  std::u16string name() override { return name_; }
  const std::string& jid() override { return jid_; }
  int subscription() override { return subscription_; }
  void setGroups(const std::list<std::u16string>& groups) override;
  std::list<std::u16string>& groups() override { return groups_; }
  bool changed() override;
  bool online() override { return !resources_.empty(); }
  const std::map<std::string, WideResource*>& resources() override { return resources_; }
  WideResource* resource(const std::string& name) override;

 private:
  std::shared_ptr<RosterEdits> edits_;
  std::string jid_;
  std::u16string name_;
  int subscription_ = 0;
  std::list<std::u16string> groups_;
  bool changed_ = false;
  std::map<std::string, WideResource*> resources_;  // owned
};

class WideRosterImpl : public WideRoster {
 public:
  WideRosterImpl() = default;
  WideRosterImpl(const gloox::Roster& roster, std::shared_ptr<RosterEdits> edits);
  WideRosterImpl(const WideRosterImpl& other);
  WideRosterImpl& operator=(const WideRosterImpl&) = delete;
  ~WideRosterImpl() override = default;

  // Replaces the content with copies of `roster`'s entries.
  void Refill(const gloox::Roster& roster, std::shared_ptr<RosterEdits> edits);
  void GetGroups(std::map<std::u16string, std::list<WideRosterItem*>>& groups) override;
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  // By the bare JID's wide text.
  std::map<std::u16string, std::unique_ptr<WideRosterItemImpl>> items_;
};

}  // namespace im::contacts
