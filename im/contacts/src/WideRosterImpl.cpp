/*
 * Builds UTF-16 copies of a gloox roster and sorts them into display groups. Refill turns each
 * roster entry into an item that holds its own strings and resources, so later reads do not touch
 * gloox objects. Setters on an item change that copy and also record the value in UTF-8 in a
 * RosterEdits object, which copied snapshots share. Take empties that record for whoever sends the
 * edits on.
 */
#include "WideRosterImpl.h"

#include "im/Types.h"

namespace im::contacts {

int PresenceValue(gloox::Presence::PresenceType presence) {
  switch (presence) {
    case gloox::Presence::Available:
      return 1;
    case gloox::Presence::Chat:
      return 2;
    case gloox::Presence::Away:
      return 3;
    case gloox::Presence::DND:
      return 4;
    case gloox::Presence::XA:
      return 5;
    case gloox::Presence::Unavailable:
      return 6;
    default:
      return 0;
  }
}

void RosterEdits::SetName(const std::string& jid, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Creates the entry on first use and leaves the other field unset, so a name edit alone is
  // distinguishable from one that also replaces the groups.
  edits_[jid].name = name;
}

void RosterEdits::SetGroups(const std::string& jid, const std::list<std::string>& groups) {
  std::lock_guard<std::mutex> lock(mutex_);
  edits_[jid].groups = groups;
}

bool RosterEdits::Has(const std::string& jid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return edits_.count(jid) != 0;
}

std::map<std::string, RosterEdits::Edit> RosterEdits::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::map<std::string, Edit> taken;
  // Swapping under the lock hands over each edit exactly once; one made after this point waits for
  // the next Take.
  taken.swap(edits_);
  return taken;
}

WideRosterItemImpl::WideRosterItemImpl(const gloox::RosterItem& entry,
                                       std::shared_ptr<RosterEdits> edits)
    : edits_(std::move(edits)),
      jid_(entry.jidJID().bare()),
      name_(Utf8ToWide(entry.name())),
      subscription_(static_cast<int>(entry.subscription())),
      changed_(entry.changed()) {
  for (const std::string& group : entry.groups()) groups_.push_back(Utf8ToWide(group));
  for (const auto& [name, resource] : entry.resources()) {
    if (resource == nullptr) continue;
    resources_[name] = new WideResourceImpl(resource->priority(), Utf8ToWide(resource->message()),
                                            PresenceValue(resource->presence()));
  }
}

WideRosterItemImpl::WideRosterItemImpl(const WideRosterItemImpl& other)
    : WideRosterItem(other),
      edits_(other.edits_),
      jid_(other.jid_),
      name_(other.name_),
      subscription_(other.subscription_),
      groups_(other.groups_),
      changed_(other.changed_) {
  // The destructor deletes the resources, so a copy needs its own objects: sharing the pointers
  // would free them twice. The cast holds because both constructors store only WideResourceImpl.
  for (const auto& [name, resource] : other.resources_) {
    resources_[name] = new WideResourceImpl(*static_cast<WideResourceImpl*>(resource));
  }
}

WideRosterItemImpl::~WideRosterItemImpl() {
  for (auto& entry : resources_) delete entry.second;
}

void WideRosterItemImpl::setName(const std::u16string& name) {
  name_ = name;
  if (edits_) edits_->SetName(jid_, WideToUtf8(name));
}

void WideRosterItemImpl::setGroups(const std::list<std::u16string>& groups) {
  groups_ = groups;
  std::list<std::string> narrow;
  for (const std::u16string& group : groups) narrow.push_back(WideToUtf8(group));
  if (edits_) edits_->SetGroups(jid_, narrow);
}

// Goes back to false after Take, unless the entry was already marked as changed when it was
// copied. An edit made through one snapshot also shows in the others that share the record.
bool WideRosterItemImpl::changed() { return changed_ || (edits_ && edits_->Has(jid_)); }

WideResource* WideRosterItemImpl::resource(const std::string& name) {
  const auto found = resources_.find(name);
  return found == resources_.end() ? nullptr : found->second;
}

WideRosterImpl::WideRosterImpl(const gloox::Roster& roster, std::shared_ptr<RosterEdits> edits) {
  Refill(roster, std::move(edits));
}

WideRosterImpl::WideRosterImpl(const WideRosterImpl& other) : WideRoster(other) {
  // Keeps a Refill of the source from destroying its items during the copy. The new object needs
  // no lock of its own, as no other thread knows it yet.
  std::lock_guard<std::mutex> lock(other.mutex_);
  for (const auto& [key, item] : other.items_) {
    if (item) items_[key] = std::make_unique<WideRosterItemImpl>(*item);
  }
}

void WideRosterImpl::Refill(const gloox::Roster& roster, std::shared_ptr<RosterEdits> edits) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Destroys the items, so pointers that an earlier GetGroups handed out are invalid from here on.
  items_.clear();
  for (const auto& [jid, entry] : roster) {
    if (entry == nullptr) continue;
    items_[Utf8ToWide(jid)] = std::make_unique<WideRosterItemImpl>(*entry, edits);
  }
}

size_t WideRosterImpl::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_.size();
}

void WideRosterImpl::GetGroups(std::map<std::u16string, std::list<WideRosterItem*>>& groups) {
  std::lock_guard<std::mutex> lock(mutex_);
  groups.clear();
  // Indexing alone creates the entry, so the empty name is present even for an empty roster.
  groups[std::u16string()];
  for (const auto& [key, item] : items_) {
    switch (item->subscription()) {
      case gloox::S10nTo:
      case gloox::S10nToIn:
      case gloox::S10nBoth:
        // A contact without a named group is shown under the empty name,
        // as one whose group was removed.
        if (item->groups().empty()) groups[std::u16string()].push_back(item.get());
        // A contact in two groups is listed in both, as the same pointer. The lists own nothing;
        // the items live as long as this snapshot keeps them.
        for (const std::u16string& group : item->groups()) groups[group].push_back(item.get());
        break;
      case gloox::S10nFrom:
      case gloox::S10nFromOut:
        // The contact's own group names are ignored here: an entry with subscription "from" in
        // "Friends" appears only among the strangers.
        groups[kStrangersGroup].push_back(item.get());
        break;
      // The remaining states, such as no subscription with a request pending, are left out of
      // every group although size() counts them.
      default:
        break;
    }
  }
}

}  // namespace im::contacts
