// Friend requests, removal, roster groups and the synchronisation of roster
// edits made through snapshot items.
#include <algorithm>

#include "ContactManagerImpl.h"
#include "im/ResultCodes.h"

namespace im::contacts {

// Copies what is needed during the visit, so callers can change the list and write it back
// afterwards without touching the live item. When the contact is not found, both outputs keep
// their old values. Pass a null name when only the groups matter.
bool ContactManagerImpl::GroupsOf(const std::string& jid, std::list<std::string>* groups,
                                  std::string* name) const {
  bool found = false;
  roster_->visitRoster([&](const gloox::Roster& roster) {
    const auto entry = roster.find(jid);
    if (entry == roster.end() || entry->second == nullptr) return;
    found = true;
    const gloox::StringList live = entry->second->groups();
    groups->assign(live.begin(), live.end());
    if (name != nullptr) *name = entry->second->name();
  });
  return found;
}

// Sends name and groups together as the complete new state of the item, which is why callers that
// change one of them first read the other with GroupsOf.
int ContactManagerImpl::WriteRosterItem(const std::string& jid, const std::string& name,
                                        const std::list<std::string>& groups) {
  // A strict server refuses empty and repeated group names in a roster item.
  gloox::StringList clean;
  // Keeps the first of each name in order: "A", "", "B", "A" becomes "A", "B". Callers rely on
  // this and may pass lists with blanks or repeats.
  for (const std::string& group : groups) {
    if (group.empty() || std::find(clean.begin(), clean.end(), group) != clean.end()) continue;
    clean.push_back(group);
  }
  MarkRosterChanged();
  uint64_t before;
  {
    std::lock_guard<std::mutex> lock(push_mutex_);
    // Read before the write is sent, so that a push arriving ahead of the answer also counts as a
    // change. A contact not seen before starts at 0.
    before = pushes_[jid];
  }
  const int result = roster_->add(gloox::JID(jid), name, clean);
  if (result != kResultSuccess) return result;
  // Callers read the roster right after a write: let the push land first.
  std::unique_lock<std::mutex> lock(push_mutex_);
  // Returns at once if the push has already come. Running out of time is not an error, since the
  // server has accepted the write by then.
  push_cv_.wait_for(lock, std::chrono::milliseconds(kRosterPushWaitMs),
                    [&] { return pushes_[jid] != before; });
  return kResultSuccess;
}

int ContactManagerImpl::AddContact(const UID& uid, const std::u16string& name,
                                   const std::u16string& group, const std::u16string& message) {
  if (const int state = StateCheck()) return state;
  const std::string jid = BareJid(uid);
  if (jid.empty()) return kResultInvalidArgument;
  // The user's own account cannot be added as a contact.
  if (jid == client_->jid().bare()) return kResultRosterRefused;
  // The conditional yields a temporary string in both cases, and binding it to the const reference
  // keeps it alive to the end of the method.
  const std::u16string& chosen = group.empty() ? std::u16string(kDefaultGroup) : group;
  // The subscription request goes out only once the roster holds the contact.
  return roster_->subscribe(gloox::JID(jid), WideToUtf8(name), {WideToUtf8(chosen)},
                            WideToUtf8(message));
}

int ContactManagerImpl::AcceptRequest(const UID& uid, const std::u16string& name,
                                      const std::u16string& group) {
  if (const int state = StateCheck()) return state;
  const std::string jid = BareJid(uid);
  if (jid.empty()) return kResultInvalidArgument;
  const std::u16string& chosen = group.empty() ? std::u16string(kDefaultGroup) : group;
  // The contact is stored first and the request acknowledged after. If the write fails, the
  // request stays unanswered and can be accepted again.
  if (const int result = WriteRosterItem(jid, WideToUtf8(name), {WideToUtf8(chosen)})) {
    return result;
  }
  roster_->ackSubscriptionRequest(gloox::JID(jid), true);
  return kResultSuccess;
}

int ContactManagerImpl::RefuseRequest(const UID& uid) {
  if (const int state = StateCheck()) return state;
  const std::string jid = BareJid(uid);
  if (jid.empty()) return kResultInvalidArgument;
  roster_->ackSubscriptionRequest(gloox::JID(jid), false);
  return kResultSuccess;
}

// Takes the contact out of one group, or out of the roster when that would leave it without any.
// From "A" and "B", removing "A" writes back "B".
int ContactManagerImpl::RemoveContact(const UID& uid, const std::u16string& group) {
  if (const int state = StateCheck()) return state;
  const std::string jid = BareJid(uid);
  if (jid.empty()) return kResultInvalidArgument;
  std::list<std::string> groups;
  std::string name;
  // With no roster item to edit, only the subscription is cancelled.
  if (!GroupsOf(jid, &groups, &name)) {
    roster_->unsubscribe(gloox::JID(jid));
    return kResultSuccess;
  }
  // With at most one group the whole contact goes, and the group argument is not consulted.
  if (groups.size() < 2) {
    MarkRosterChanged();
    roster_->remove(gloox::JID(jid));
    return kResultSuccess;
  }
  const std::string narrow = WideToUtf8(group);
  const size_t before = groups.size();
  groups.remove(narrow);
  // An unchanged size means the contact is not in the named group, so nothing is written.
  if (groups.size() == before) return kResultRosterRefused;
  return WriteRosterItem(jid, name, groups);
}

// The server is told contact by contact, so a rename costs one roster write for each member of the
// group. A group without members gives 0 and sends nothing.
int ContactManagerImpl::RenameGroup(const std::u16string& oldName, const std::u16string& newName) {
  if (const int state = StateCheck()) return state;
  const std::string from = WideToUtf8(oldName);
  const std::string to = WideToUtf8(newName);
  struct Change {
    std::string jid, name;
    std::list<std::string> groups;
  };
  std::vector<Change> changes;
  // Only collects the changes. The writes come after the visit because each one waits for a push
  // that alters the roster being walked.
  roster_->visitRoster([&](const gloox::Roster& roster) {
    for (const auto& [jid, item] : roster) {
      if (item == nullptr) continue;
      const gloox::StringList live = item->groups();
      if (std::find(live.begin(), live.end(), from) == live.end()) continue;
      Change change{jid, item->name(), {}};
      // The new name takes the old one's place. If the contact is already in the target group, the
      // name appears twice here and WriteRosterItem drops the repeat.
      for (const std::string& group : live) change.groups.push_back(group == from ? to : group);
      changes.push_back(std::move(change));
    }
  });
  // Removing a group (an empty new name) takes the group off its contacts,
  // which stay in the roster outside any named group.
  int result = 0;
  for (const Change& change : changes) {
    const int written = WriteRosterItem(change.jid, change.name, change.groups);
    // The first error is the one reported, but the remaining contacts are still written, so a
    // failed rename may be partly done.
    if (result == 0) result = written;
  }
  return result;
}

int ContactManagerImpl::RemoveGroup(const std::u16string& name) {
  return RenameGroup(name, std::u16string());
}

int ContactManagerImpl::MoveContact(const std::u16string& fromGroup, const std::u16string& toGroup,
                                    const UID& uid) {
  // Without a source group there is nothing to leave, so this becomes a plain addition, which
  // makes its own state check.
  if (fromGroup.empty()) return AddContactToGroup(toGroup, uid);
  if (const int state = StateCheck()) return state;
  const std::string jid = BareJid(uid);
  std::list<std::string> groups;
  std::string name;
  if (jid.empty() || !GroupsOf(jid, &groups, &name)) return kResultRosterRefused;
  const std::string from = WideToUtf8(fromGroup);
  // A contact that is not in the source group is left as it is, and this counts as success.
  if (std::find(groups.begin(), groups.end(), from) == groups.end()) return kResultSuccess;
  // Moving from "A" to "B" a contact in both gives "B", "B", which is written as a single "B". An
  // empty target just takes the contact out of the source group.
  std::replace(groups.begin(), groups.end(), from, WideToUtf8(toGroup));
  return WriteRosterItem(jid, name, groups);
}

// Keeps the present groups and appends the new one; a group the contact already has is sent once.
int ContactManagerImpl::AddContactToGroup(const std::u16string& group, const UID& uid) {
  if (const int state = StateCheck()) return state;
  const std::string jid = BareJid(uid);
  std::list<std::string> groups;
  std::string name;
  if (jid.empty() || !GroupsOf(jid, &groups, &name)) return kResultRosterRefused;
  groups.push_back(WideToUtf8(group));
  return WriteRosterItem(jid, name, groups);
}

int ContactManagerImpl::Synchronize() {
  for (auto& [jid, edit] : edits_->Take()) {
    std::list<std::string> groups;
    std::string name;
    // A contact that has left the roster since the edit is skipped, as writing it would add it
    // again.
    if (!GroupsOf(jid, &groups, &name)) continue;
    // A field that was not edited takes its live value: an edit of the name alone is sent with the
    // current groups, which the write would otherwise clear.
    WriteRosterItem(jid, edit.name.value_or(name), edit.groups.value_or(groups));
  }
  return kResultSuccess;
}

}  // namespace im::contacts
