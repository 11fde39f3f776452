// The user's roster (the contact list kept by the XMPP server) and the
// subscription traffic, turned into calls on one RosterListener.
//
//   gloox::RosterManager roster(&client);
//   roster.registerRosterListener(&contacts, /*subscriptionMode=*/false);
//   client.setRosterRequest([&] { roster.fill(); });   // after each login
//   int result = roster.add(JID("10002@example.org"), "Bob", {"Friends"});
//
// Threads: every listener call, and every change of the roster map, happens
// on "ClientBase::ParseThread". add, subscribe and remove may be called on
// any other thread (never on the parse thread: add waits for an answer that
// only that thread handles).
//
// Destroy the manager only while the client dispatches nothing (after the
// link was closed and waitForParsingCompleted returned): a stanza already
// being dispatched may still reach it otherwise.
//
// Roster pushes are taken only from the user's own account (no "from", the
// own bare JID or the own server); a push from anyone else is refused.
#pragma once

#include <gloox/jid.h>
#include <gloox/presence.h>
#include <gloox/rosteritem.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "os/ListenerList.h"
#include "os/Sync.h"
#include "xmpp/ClientBase.h"

namespace im {
class IMClient;
}

namespace gloox {
inline namespace quorvane {

using Roster = std::map<const std::string, RosterItem*>;

// The roster item the manager keeps: the XMPP library's item with its
// presence setters open to the manager. It holds one entry per session
// (resource) of the contact that is available.
class RosterEntry : public RosterItem {
 public:
  using RosterItem::RosterItem;
  using RosterItem::setPresence;
  using RosterItem::setPriority;
  using RosterItem::setStatus;
  using RosterItem::setSynchronized;

  // The presence of one of the contact's sessions: an unavailable one takes
  // that session away and leaves the others (RFC 6121 4.4), any other sets
  // its presence, status and priority (adding it when it is new).
  void applyPresence(const std::string& resource, Presence::PresenceType presence,
                     const std::string& status, int priority);
  // The sessions `other` knew (the same contact before the roster was read
  // again), in place of this item's.
  void takeSessions(const RosterItem& other);
  // Forgets every session (a new login: the server sends them again).
  void clearSessions();
};

// Implemented by the contact manager; every call on "ClientBase::ParseThread".
class RosterListener {
 public:
  virtual ~RosterListener() = default;
  virtual void handleItemAdded(const JID& jid) = 0;
  virtual void handleItemSubscribed(const JID& jid) = 0;
  virtual void handleItemRemoved(const JID& jid) = 0;
  virtual void handleItemUpdated(const JID& jid) = 0;
  virtual void handleItemUnsubscribed(const JID& jid) = 0;
  virtual void handleRoster(const Roster& roster) = 0;
  virtual void handleRosterPresence(const RosterItem& item, const std::string& resource,
                                    Presence::PresenceType presence, const std::string& msg) = 0;
  virtual void handleSelfPresence(const RosterItem& item, const std::string& resource,
                                  Presence::PresenceType presence, const std::string& msg) = 0;
  virtual bool handleSubscriptionRequest(const JID& jid, const std::string& msg) = 0;
  virtual bool handleUnsubscriptionRequest(const JID& jid, const std::string& msg) = 0;
  // The sender's available sessions, as far as they are known, are
  // RosterManager::nonRosterSessions(sender) during the call.
  virtual void handleNonrosterPresence(Tag* stanza) = 0;
  virtual void handleRosterError(Tag* stanza) = 0;
};

class RosterManager : public IqHandler, public PresenceHandler, public SubscriptionHandler {
 public:
  // How long add waits for the server's answer.
  static constexpr int kAddTimeoutMs = 3000;

  explicit RosterManager(im::IMClient* client);
  ~RosterManager() override;
  RosterManager(const RosterManager&) = delete;
  RosterManager& operator=(const RosterManager&) = delete;

  // One listener at a time: registering replaces the previous one. Any
  // thread; when removeRosterListener returns on a thread other than the
  // parse thread, no call into the listener is running, so it may be
  // destroyed at once (from inside a listener call it does not wait).
  void registerRosterListener(RosterListener* listener, bool subscriptionMode = true);
  void removeRosterListener();

  // Parse thread, after a login: what the items knew of the contacts'
  // sessions belongs to the previous link and is forgotten; the server
  // sends every available session's presence again.
  void startSession();
  // Asks for the group delimiter and the whole roster; the old items are
  // dropped when the new roster arrives, the sessions known for a contact
  // carried over to its new item (the server does not send them again).
  // `id` is the roster request's IQ id (a fresh one when empty), so that a
  // caller can tell its own answer: rosterAnswerId() names it while the
  // listener hears of the answer.
  void fill(const std::string& id = std::string());
  // Parse thread, during handleRoster or handleRosterError: the IQ id of the
  // roster answer being handled.
  std::string rosterAnswerId() const;
  // Adds or changes an item and waits for the server (at most 3000 ms):
  // 0 stored, 4 no answer in time, 31..53 / -1 the server's error, 7 a JID
  // without a server part (nothing sent).
  int add(const JID& jid, const std::string& name, const StringList& groups);
  // add, then asks the contact for a subscription. Returns add's result; the
  // request is sent only when the add succeeded.
  int subscribe(const JID& jid, const std::string& name, const StringList& groups,
                const std::string& msg = "");
  void unsubscribe(const JID& jid, const std::string& msg = "");
  void cancel(const JID& jid, const std::string& msg = "");
  void remove(const JID& jid);
  void ackSubscriptionRequest(const JID& to, bool ack);
  void setDelimiter(const std::string& delimiter);
  std::string delimiter() const;

  // Parse thread: the item of the bare JID, or null; the roster map.
  RosterItem* getRosterItem(const JID& jid);
  // Parse thread, during handleNonrosterPresence: the available sessions of
  // that sender outside the roster (with the presence just handled), or
  // null when it has none.
  const RosterItem* nonRosterSessions(const JID& jid) const;
  const Roster* roster() const { return &ParseThreadRoster(); }
  // Any thread: calls `visit` with the roster map under the manager's lock
  // (keep it short: the parse thread waits for it to change the roster).
  template <typename Visit>
  void visitRoster(Visit&& visit) const {
    os::PlainMutexLock lock(mutex_);
    visit(static_cast<const Roster&>(roster_));
  }
  // Any thread: the bare JIDs in the roster, and one item's subscription.
  std::vector<std::string> rosterJids() const;
  bool subscriptionOf(const JID& jid, std::string& subscription, bool& ask) const;

  bool handleIq(Tag* stanza) override;
  bool handleIqID(Tag* stanza, int context) override;
  void handlePresence(Tag* stanza) override;
  void handleSubscription(Tag* stanza) override;

 private:
  enum Context { kAdd = 0, kDelimiterGet = 1, kRosterGet = 2, kDelimiterSet = 3 };
  struct AddWait {
    std::string id;
    bool answered = false;
    int result = 0;
  };

  // The roster map as the parse thread, its only writer, reads it: without
  // the lock, which guards it against readers on other threads.
  const Roster& ParseThreadRoster() const NO_THREAD_SAFETY_ANALYSIS { return roster_; }
  void ExtractItems(const Tag* query, bool push);
  void TakeFullRoster(const Tag* query);
  bool PushSenderAllowed(const Tag* stanza) const;
  void SendPresence(const JID& to, const char* type, const std::string& msg);
  void ClearRoster();
  void SetRosterAnswerId(const std::string& id);

  im::IMClient* client_;
  // Changes of the roster map and the self item happen on the parse thread
  // under the lock; that thread also reads them without it.
  mutable os::PlainMutex mutex_;
  Roster roster_ GUARDED_BY(mutex_);
  std::unique_ptr<RosterEntry> self_ GUARDED_BY(mutex_);
  // The sessions of senders outside the roster that are available, by bare
  // JID; changed and read on the parse thread only.
  std::map<std::string, std::unique_ptr<RosterEntry>> others_;
  std::string delimiter_ GUARDED_BY(mutex_);
  std::string roster_answer_id_ GUARDED_BY(mutex_);
  bool subscription_mode_ GUARDED_BY(mutex_) = true;
  // At most one; fires on "ClientBase::ParseThread".
  os::ListenerList<RosterListener> listener_;

  std::mutex add_serial_;  // one add at a time
  std::mutex add_mutex_;
  std::condition_variable add_cv_;
  AddWait add_wait_;
};

}  // namespace quorvane
}  // namespace gloox
