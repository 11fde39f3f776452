/*
 * Keeps the account's contacts and their online sessions in step with the server. fill asks for
 * the delimiter and the full roster; the answers come through handleIqID, later changes through
 * handleIq as pushes, and both roster paths end in ExtractItems. Presence stanzas update the
 * sessions of a contact, of the account itself (self_) or of a stranger (others_). The calls that
 * edit contacts only send stanzas: roster_ changes when the server's push comes back. mutex_
 * guards roster_, the delimiter and the mode, and is released before listeners are called.
 */
#include "managers/RosterManager.h"

#include <chrono>
#include <vector>

#include "StanzaErrors.h"
#include "im/ResultCodes.h"
#include "xmpp/IMClient.h"

namespace gloox {
inline namespace quorvane {
namespace {

const char* const kNsRoster = "jabber:iq:roster";
const char* const kNsPrivate = "jabber:iq:private";
const char* const kNsDelimiter = "roster:delimiter";

// The type unavailable overrides a show element. A missing show or an unknown text in it counts as
// plain Available.
Presence::PresenceType PresenceOf(const Tag* stanza) {
  if (stanza->findAttribute("type") == "unavailable") return Presence::Unavailable;
  const Tag* show = stanza->findChild("show");
  if (!show) return Presence::Available;
  const std::string& text = show->cdata();
  if (text == "chat") return Presence::Chat;
  if (text == "away") return Presence::Away;
  if (text == "dnd") return Presence::DND;
  if (text == "xa") return Presence::XA;
  return Presence::Available;
}

std::string StatusOf(const Tag* stanza) {
  const Tag* status = stanza->findChild("status");
  return status ? status->cdata() : std::string();
}

// std::stoi throws on empty, non-numeric or out-of-range text, and the catch turns that into 0,
// the XMPP default. For example, "5" gives 5 and "high" gives 0.
int PriorityOf(const Tag* stanza) {
  const Tag* priority = stanza->findChild("priority");
  if (!priority) return 0;
  try {
    return std::stoi(priority->cdata());
  } catch (...) {
    return 0;
  }
}

}  // namespace

// Going offline removes the resource instead of storing it as unavailable, so resources() lists
// only online sessions. handlePresence and nonRosterSessions rely on this when they take an empty
// list to mean offline.
void RosterEntry::applyPresence(const std::string& resource, Presence::PresenceType presence,
                                const std::string& status, int priority) {
  if (presence == Presence::Unavailable) {
    removeResource(resource);
    return;
  }
  setPresence(resource, presence);
  setStatus(resource, status);
  setPriority(resource, priority);
}

// Replaces the sessions of this entry by copies of the other's, so the other item can be deleted
// afterwards.
void RosterEntry::takeSessions(const RosterItem& other) {
  clearSessions();
  for (const auto& [name, session] : other.resources()) {
    if (session == nullptr) continue;
    applyPresence(name, session->presence(), session->message(), session->priority());
  }
}

void RosterEntry::clearSessions() {
  // The names are collected first because removeResource changes the very map that resources()
  // exposes, which would break a loop running over it.
  std::vector<std::string> names;
  for (const auto& entry : resources()) names.push_back(entry.first);
  for (const std::string& name : names) removeResource(name);
}

// The client is used but not owned; it must be non-null and outlive this object, since the
// destructor still calls it.
RosterManager::RosterManager(im::IMClient* client) : client_(client) {
  client_->registerIqHandler(this, kNsRoster);
  client_->registerPresenceHandler(this);
  client_->registerSubscriptionHandler(this);
  self_ = std::make_unique<RosterEntry>(client_->jid().bare());
}

// The handlers are taken off before the items are deleted, so that no new stanza is directed at a
// roster being torn down. removeIDHandler does the same for requests still waiting for an answer.
RosterManager::~RosterManager() {
  client_->removeIqHandler(kNsRoster);
  client_->removePresenceHandler(this);
  client_->removeSubscriptionHandler(this);
  client_->removeIDHandler(this);
  ClearRoster();
}

// roster_ owns its items through raw pointers. Swapping the map out under the lock leaves readers
// an empty roster at once, and the deletes run without holding them up.
void RosterManager::ClearRoster() {
  Roster old;
  {
    os::PlainMutexLock lock(mutex_);
    old.swap(roster_);
  }
  for (auto& entry : old) delete entry.second;
}

// With subscriptionMode set, handleSubscription acts on the listener's return values itself;
// without it they are ignored and the application has to answer by its own calls.
void RosterManager::registerRosterListener(RosterListener* listener, bool subscriptionMode) {
  {
    os::PlainMutexLock lock(mutex_);
    subscription_mode_ = subscriptionMode;
  }
  listener_.Replace(listener);
}

void RosterManager::removeRosterListener() {
  {
    os::PlainMutexLock lock(mutex_);
    subscription_mode_ = false;
  }
  listener_.Clear();
}

// Starts both requests and returns without waiting. The delimiter is asked for first, and each
// answer finds its way by its own context. A non-empty rosterId becomes the id of the roster
// request, so the caller can recognise the answer through rosterAnswerId; an empty one is replaced
// by a generated id.
void RosterManager::fill(const std::string& rosterId) {
  {
    os::PlainMutexLock lock(mutex_);
    self_ = std::make_unique<RosterEntry>(client_->jid().bare());
  }
  // The delimiter, from private XML storage.
  {
    const std::string id = client_->getID();
    Tag* iq = new Tag("iq");
    iq->addAttribute("type", "get");
    iq->addAttribute("id", id);
    Tag* query = new Tag(iq, "query");
    query->setXmlns(kNsPrivate);
    Tag* roster = new Tag(query, "roster");
    roster->setXmlns(kNsDelimiter);
    client_->trackID(this, id, kDelimiterGet);
    client_->send(iq);
  }
  const std::string id = rosterId.empty() ? client_->getID() : rosterId;
  Tag* iq = new Tag("iq");
  iq->addAttribute("type", "get");
  iq->addAttribute("id", id);
  Tag* query = new Tag(iq, "query");
  query->setXmlns(kNsRoster);
  client_->trackID(this, id, kRosterGet);
  client_->send(iq);
}

// Blocks until the server answers or kAddTimeoutMs has passed. Returns 0, the code taken from the
// error stanza, im::kResultTimeout, or im::kResultInvalidArgument for an address without a server.
// It must not run on the thread that delivers stanzas: handleIqID could not be called there and
// the wait would always time out.
int RosterManager::add(const JID& jid, const std::string& name, const StringList& groups) {
  if (jid.server().empty()) return im::kResultInvalidArgument;
  const std::string id = client_->getID();
  Tag* iq = new Tag("iq");
  iq->addAttribute("type", "set");
  iq->addAttribute("id", id);
  Tag* query = new Tag(iq, "query");
  query->setXmlns(kNsRoster);
  Tag* item = new Tag(query, "item");
  item->addAttribute("jid", jid.bare());
  if (!name.empty()) item->addAttribute("name", name);
  for (const std::string& group : groups) new Tag(item, "group", group);

  // There is only one add_wait_ slot, so this lock is held for the whole wait. A second caller may
  // therefore wait for the first one's timeout before its own stanza is sent.
  std::lock_guard<std::mutex> serial(add_serial_);
  {
    std::lock_guard<std::mutex> lock(add_mutex_);
    // The slot has to carry the id before the stanza goes out; otherwise a quick answer would find
    // no match in handleIqID and be dropped.
    add_wait_ = AddWait{id, false, 0};
  }
  client_->trackID(this, id, kAdd);
  client_->send(iq);
  std::unique_lock<std::mutex> lock(add_mutex_);
  // The predicate covers both a spurious wakeup and an answer that arrived before the wait began.
  const bool answered = add_cv_.wait_for(lock, std::chrono::milliseconds(kAddTimeoutMs),
                                         [&] { return add_wait_.answered; });
  const int result = answered ? add_wait_.result : im::kResultTimeout;
  // A late answer must not wake the next add.
  add_wait_ = AddWait{};
  if (!answered) client_->removeIDHandler(id);
  return result;
}

void RosterManager::SendPresence(const JID& to, const char* type, const std::string& msg) {
  Tag* presence = new Tag("presence");
  presence->addAttribute("type", type);
  // Subscriptions belong to accounts, not to single resources, hence the bare address.
  presence->addAttribute("to", to.bare());
  if (!msg.empty()) new Tag(presence, "status", msg);
  client_->send(presence);
}

// The contact is stored first, with its name and groups, and only then asked for its presence. If
// add fails, its code is returned and no request is sent.
int RosterManager::subscribe(const JID& jid, const std::string& name, const StringList& groups,
                             const std::string& msg) {
  const int result = add(jid, name, groups);
  if (result != 0) return result;
  Tag* presence = new Tag("presence");
  presence->addAttribute("type", "subscribe");
  presence->addAttribute("to", jid.bare());
  presence->addAttribute("from", client_->jid().full());
  if (!msg.empty()) new Tag(presence, "status", msg);
  client_->send(presence);
  return 0;
}

void RosterManager::unsubscribe(const JID& jid, const std::string& msg) {
  SendPresence(jid, "unsubscribe", msg);
}

// The opposite direction of unsubscribe: this withdraws the contact's permission to see our
// presence, while unsubscribe gives up our view of theirs.
void RosterManager::cancel(const JID& jid, const std::string& msg) {
  SendPresence(jid, "unsubscribed", msg);
}

// The answer is not tracked and roster_ is left alone. The item disappears when the server pushes
// it back with subscription "remove" and ExtractItems deletes it.
void RosterManager::remove(const JID& jid) {
  Tag* iq = new Tag("iq");
  iq->addAttribute("type", "set");
  iq->addAttribute("id", client_->getID());
  Tag* query = new Tag(iq, "query");
  query->setXmlns(kNsRoster);
  Tag* item = new Tag(query, "item");
  item->addAttribute("jid", jid.bare());
  item->addAttribute("subscription", "remove");
  client_->send(iq);
}

void RosterManager::ackSubscriptionRequest(const JID& to, bool ack) {
  SendPresence(to, ack ? "subscribed" : "unsubscribed", std::string());
}

void RosterManager::setDelimiter(const std::string& delimiter) {
  {
    os::PlainMutexLock lock(mutex_);
    // The local copy changes at once, without waiting for the server. The answer is merely
    // consumed in handleIqID.
    delimiter_ = delimiter;
  }
  const std::string id = client_->getID();
  Tag* iq = new Tag("iq");
  iq->addAttribute("type", "set");
  iq->addAttribute("id", id);
  Tag* query = new Tag(iq, "query");
  query->setXmlns(kNsPrivate);
  Tag* roster = new Tag(query, "roster", delimiter);
  roster->setXmlns(kNsDelimiter);
  client_->trackID(this, id, kDelimiterSet);
  client_->send(iq);
}

void RosterManager::SetRosterAnswerId(const std::string& id) {
  os::PlainMutexLock lock(mutex_);
  roster_answer_id_ = id;
}

std::string RosterManager::rosterAnswerId() const {
  os::PlainMutexLock lock(mutex_);
  return roster_answer_id_;
}

std::string RosterManager::delimiter() const {
  os::PlainMutexLock lock(mutex_);
  return delimiter_;
}

// The item stays owned by roster_ and the lock covers only the lookup. A removal push or a new
// full roster deletes it, so the pointer must not be kept; rosterJids and subscriptionOf give
// copies instead.
RosterItem* RosterManager::getRosterItem(const JID& jid) {
  os::PlainMutexLock lock(mutex_);
  const auto found = roster_.find(jid.bare());
  return found == roster_.end() ? nullptr : found->second;
}

std::vector<std::string> RosterManager::rosterJids() const {
  os::PlainMutexLock lock(mutex_);
  std::vector<std::string> jids;
  for (const auto& entry : roster_) jids.push_back(entry.first);
  return jids;
}

// Splits the combined state into the two roster attributes: S10nFromOut gives "from" with ask
// true, S10nToIn gives "to" with ask false. ask reports only our own unanswered request, not one
// from the contact. For an unknown contact both outputs stay untouched.
bool RosterManager::subscriptionOf(const JID& jid, std::string& subscription, bool& ask) const {
  os::PlainMutexLock lock(mutex_);
  const auto found = roster_.find(jid.bare());
  if (found == roster_.end()) return false;
  switch (found->second->subscription()) {
    case S10nNone:
    case S10nNoneOut:
    case S10nNoneIn:
    case S10nNoneOutIn:
      subscription = "none";
      break;
    case S10nTo:
    case S10nToIn:
      subscription = "to";
      break;
    case S10nFrom:
    case S10nFromOut:
      subscription = "from";
      break;
    case S10nBoth:
      subscription = "both";
      break;
  }
  const SubscriptionType type = found->second->subscription();
  ask = type == S10nNoneOut || type == S10nNoneOutIn || type == S10nFromOut;
  return true;
}

bool RosterManager::PushSenderAllowed(const Tag* stanza) const {
  const std::string from = stanza->findAttribute("from");
  // A push without a sender comes from the user's own server on behalf of the account.
  if (from.empty()) return true;
  // Only the own bare address may push (RFC 6121 2.1.6): not the server's
  // domain, not another resource of the account.
  return JID(from).full() == client_->jid().bare();
}

// Applies each item to roster_ and reports it. With push false, added and updated items are not
// announced one by one, because TakeFullRoster follows up with a single handleRoster.
void RosterManager::ExtractItems(const Tag* query, bool push) {
  for (const Tag* item : query->findChildren("item")) {
    const JID jid(item->findAttribute("jid"));
    if (jid.bare().empty()) continue;
    StringList groups;
    for (const Tag* group : item->findChildren("group")) groups.push_back(group->cdata());
    const std::string subscription = item->findAttribute("subscription");
    const std::string ask = item->findAttribute("ask");
    const std::string name = item->findAttribute("name");
    // The outcome is noted under the lock and reported after its release, so a listener can call
    // the locking getters. It stays kNothing when a removal names a contact that is not in the
    // roster.
    enum { kNothing, kAdded, kUpdated, kRemoved } change = kNothing;
    {
      os::PlainMutexLock lock(mutex_);
      const auto found = roster_.find(jid.bare());
      if (found != roster_.end()) {
        if (subscription == "remove") {
          delete found->second;
          roster_.erase(found);
          change = kRemoved;
        } else {
          // The existing object is kept, and with it the contact's online sessions; name,
          // subscription and groups are replaced by what the server sent.
          auto* entry = static_cast<RosterEntry*>(found->second);
          entry->setName(name);
          entry->setSubscription(subscription, ask);
          entry->setGroups(groups);
          entry->setSynchronized();
          change = kUpdated;
        }
      } else if (subscription != "remove") {
        auto* fresh = new RosterEntry(jid.bare(), name);
        fresh->setSubscription(subscription, ask);
        fresh->setGroups(groups);
        fresh->setSynchronized();
        roster_[jid.bare()] = fresh;
        change = kAdded;
      }
    }
    listener_.Notify([&](RosterListener* listener) {
      if (change == kRemoved) listener->handleItemRemoved(jid);
      if (push && change == kUpdated) listener->handleItemUpdated(jid);
      if (push && change == kAdded) listener->handleItemAdded(jid);
    });
  }
}

bool RosterManager::handleIq(Tag* stanza) {
  const std::string type = stanza->findAttribute("type");
  const Tag* query = stanza->findChild("query");
  if (!query) return false;
  // Private storage is dealt with only as a tracked answer in handleIqID, never as an incoming
  // request.
  if (query->xmlns() == kNsPrivate) return false;
  if (type == "set") {
    if (!PushSenderAllowed(stanza)) {
      // Only the own account may change the roster (RFC 6121 2.1.6).
      Tag* error = new Tag("iq");
      error->addAttribute("type", "error");
      error->addAttribute("id", stanza->findAttribute("id"));
      error->addAttribute("to", stanza->findAttribute("from"));
      Tag* condition = new Tag(error, "error");
      condition->addAttribute("type", "cancel");
      new Tag(condition, "forbidden", "xmlns", "urn:ietf:params:xml:ns:xmpp-stanzas");
      client_->send(error);
      return true;
    }
    // The change is applied, and listeners have been told, before the push is acknowledged.
    ExtractItems(query, /*push=*/true);
    Tag* result = new Tag("iq");
    result->addAttribute("type", "result");
    result->addAttribute("id", stanza->findAttribute("id"));
    client_->send(result);
    return true;
  }
  // The full roster comes only as the answer to fill (handleIqID), whose
  // sender the client has checked.
  return false;
}

// Contacts keep their names, groups and subscriptions, but count as offline until presence arrives
// again. Strangers are known only by their sessions, so they are dropped altogether.
void RosterManager::startSession() {
  os::PlainMutexLock lock(mutex_);
  for (auto& entry : roster_) static_cast<RosterEntry*>(entry.second)->clearSessions();
  self_->clearSessions();
  others_.clear();
}

// Replaces the whole roster but carries over sessions already known, since presence may come
// before the roster. If the old roster held A, online with one resource, and B, and the new one
// holds A and C, then A keeps its session, B is deleted and C starts offline. A null query leaves
// the roster empty and is still reported.
void RosterManager::TakeFullRoster(const Tag* query) {
  Roster old;
  {
    os::PlainMutexLock lock(mutex_);
    old.swap(roster_);
  }
  if (query) ExtractItems(query, /*push=*/false);
  {
    os::PlainMutexLock lock(mutex_);
    for (auto& [jid, item] : roster_) {
      const auto before = old.find(jid);
      if (before != old.end()) static_cast<RosterEntry*>(item)->takeSessions(*before->second);
    }
  }
  // The old items can go only now, after takeSessions has read from them.
  for (auto& entry : old) delete entry.second;
  listener_.Notify([&](RosterListener* listener) { listener->handleRoster(ParseThreadRoster()); });
  client_->rosterReceived();
}

bool RosterManager::handleIqID(Tag* stanza, int context) {
  const bool error = im::IsIqType(stanza, "error");
  switch (context) {
    case kAdd: {
      {
        std::lock_guard<std::mutex> lock(add_mutex_);
        // An answer to an add that has already timed out carries another id than the slot. It is
        // consumed here without waking the current waiter.
        if (add_wait_.id != stanza->findAttribute("id")) return true;
        add_wait_.answered = true;
        add_wait_.result = error ? im::StanzaErrorCode(stanza) : 0;
      }
      add_cv_.notify_all();
      return true;
    }
    case kDelimiterGet: {
      const Tag* roster = stanza->findTag("iq/query/roster");
      // On an error, or if the element is missing, the delimiter keeps its previous value.
      if (!error && roster) {
        os::PlainMutexLock lock(mutex_);
        delimiter_ = roster->cdata();
      }
      return true;
    }
    case kRosterGet:
      // Recorded before the listeners run, so that rosterAnswerId already fits the roster or error
      // they are told about.
      SetRosterAnswerId(stanza->findAttribute("id"));
      if (error) {
        listener_.Notify([&](RosterListener* listener) { listener->handleRosterError(stanza); });
        // The login goes on without a roster.
        client_->rosterReceived();
        return true;
      }
      TakeFullRoster(stanza->findChild("query", "xmlns", kNsRoster));
      return true;
    case kDelimiterSet:
      return true;
    default:
      return false;
  }
}

void RosterManager::handlePresence(Tag* stanza) {
  const std::string type = stanza->findAttribute("type");
  // Neither type says anything about availability, so sessions stay as they are.
  if (type == "error" || type == "probe") return;
  const JID from(stanza->findAttribute("from"));
  const Presence::PresenceType presence = PresenceOf(stanza);
  enum { kNone, kRosterItem, kSelf } who = kNone;
  RosterItem* item = nullptr;
  const std::string status = StatusOf(stanza);
  const int priority = PriorityOf(stanza);
  {
    os::PlainMutexLock lock(mutex_);
    // The roster is searched first, so if the account's own address is listed as a contact, its
    // presence goes to that item and not to self_.
    const auto found = roster_.find(from.bare());
    if (found != roster_.end()) {
      item = found->second;
      static_cast<RosterEntry*>(item)->applyPresence(from.resource(), presence, status, priority);
      who = kRosterItem;
    } else if (from.bare() == client_->jid().bare()) {
      item = self_.get();
      self_->applyPresence(from.resource(), presence, status, priority);
      who = kSelf;
    }
  }
  if (who == kNone) {
    // Creates the entry on first sight, even for an unavailable presence; the cleanup at the end
    // removes it again if no session is left.
    std::unique_ptr<RosterEntry>& other = others_[from.bare()];
    if (!other) other = std::make_unique<RosterEntry>(from.bare());
    other->applyPresence(from.resource(), presence, status, priority);
  }
  // Items are changed and deleted only on this thread, so the reference
  // stays valid during the call.
  listener_.Notify([&](RosterListener* listener) {
    if (who == kRosterItem) {
      listener->handleRosterPresence(*item, from.resource(), presence, StatusOf(stanza));
    } else if (who == kSelf) {
      listener->handleSelfPresence(*item, from.resource(), presence, StatusOf(stanza));
    } else {
      listener->handleNonrosterPresence(stanza);
    }
  });
  if (who == kNone) {
    // Keeps others_ from growing with everyone who ever sent a presence: when a stranger's last
    // resource goes offline, the entry is erased. It is looked up afresh because listeners have
    // run in between.
    const auto other = others_.find(from.bare());
    if (other != others_.end() && other->second->resources().empty()) others_.erase(other);
  }
}

// Returns null for an address with no online session. others_ is read here without mutex_, so call
// this on the thread that runs handlePresence, and do not keep the pointer past the next stanza.
const RosterItem* RosterManager::nonRosterSessions(const JID& jid) const {
  const auto found = others_.find(jid.bare());
  return found == others_.end() || found->second->resources().empty() ? nullptr
                                                                      : found->second.get();
}

void RosterManager::handleSubscription(Tag* stanza) {
  // With no listener nobody can decide, so the stanza gets no reply at all.
  if (listener_.Empty()) return;
  bool mode;
  {
    os::PlainMutexLock lock(mutex_);
    mode = subscription_mode_;
  }
  const std::string type = stanza->findAttribute("type");
  const JID from(stanza->findAttribute("from"));
  const std::string status = StatusOf(stanza);
  if (type == "subscribe") {
    listener_.Notify([&](RosterListener* listener) {
      const bool answer = listener->handleSubscriptionRequest(from, status);
      // Outside this mode the request stays open until the application calls
      // ackSubscriptionRequest.
      if (mode) ackSubscriptionRequest(from, answer);
    });
  } else if (type == "subscribed") {
    listener_.Notify([&](RosterListener* listener) { listener->handleItemSubscribed(from); });
  } else if (type == "unsubscribe") {
    // The contact's withdrawal is confirmed whatever the listener thinks of it. The listener's
    // answer decides only whether the contact is also removed from our roster, and that only in
    // subscription mode.
    SendPresence(from, "unsubscribed", std::string());
    listener_.Notify([&](RosterListener* listener) {
      const bool answer = listener->handleUnsubscriptionRequest(from, status);
      if (mode && answer) remove(from);
    });
  } else if (type == "unsubscribed") {
    listener_.Notify([&](RosterListener* listener) { listener->handleItemUnsubscribed(from); });
  }
}

}  // namespace quorvane
}  // namespace gloox
