// The contact manager's callback registries, roster snapshot and events,
// chat messages and answer dispatch.
#include "ContactManagerImpl.h"

#include <vector>

#include "ChatStanza.h"
#include "ShownPresence.h"
#include "StanzaErrors.h"
#include "im/ResultCodes.h"
#include "imcore/Logging.h"
#include "imcore/PeerText.h"
#include "imcore/Protocol.h"

namespace im::contacts {
namespace {

const char* const kNsContact = "quorvane:iq:contact";

// Gives the word for the debug line in handleRosterPresence; values without a word of their own,
// such as 2 and 5, share the default.
const char* StateWord(int presence) {
  switch (presence) {
    case 1:
      return "上线";
    case 6:
      return "下线";
    case 3:
      return "离开";
    case 4:
      return "忙碌";
    default:
      return "其他";
  }
}

}  // namespace

// The function given to chat_ runs later, when a message is finally given up. The registrations
// stand in the body, after the members are built, because events may come from then on.
ContactManagerImpl::ContactManagerImpl(IMClient* client, ManagerBase* root, AccountManager* account,
                                       gloox::RosterManager* roster)
    : client_(client),
      root_(root),
      account_(account),
      roster_(roster),
      chat_(client,
            [this](const PendingChat& chat) {
              LOG4CPLUS_WARN(logger_, "a chat message was not delivered");
              const UID to(chat.to);
              callbacks_.Notify([&](ContactManagerCallback* callback) {
                callback->OnChatMessageUndelivered(to, chat.text, chat.markup, chat.time);
              });
            }),
      search_(client) {
  // The manager answers subscription requests itself.
  roster_->registerRosterListener(this, /*subscriptionMode=*/false);
  client_->registerMessageHandler(this);
  client_->registerIqHandler(this, kNsContact);
  if (account_ != nullptr) account_->AddCallBack(this);
}

ContactManagerImpl::~ContactManagerImpl() {
  // No transfer event may reach the manager while it goes.
  disconnect_all();
  // Sessions are gathered under the lock and disposed of after its release; null entries (a
  // download still starting, no upload) are passed over by DisposeSession.
  std::vector<network::session::IAvatarSession*> sessions;
  {
    std::lock_guard<std::mutex> lock(transfer_mutex_);
    for (auto& [id, session] : downloads_) sessions.push_back(session);
    downloads_.clear();
    sessions.push_back(upload_);
    upload_ = nullptr;
  }
  for (auto* session : sessions) DisposeSession(session);
  // From here the manager is taken off the event sources that the constructor registered it with,
  // and its tracked ids are dropped, so that none of them calls a manager that is gone.
  if (account_ != nullptr) account_->RemoveCallBack(this);
  client_->removeIqHandler(kNsContact);
  client_->removeIDHandler(this);
  client_->removeMessageHandler(this);
  roster_->removeRosterListener();
  std::lock_guard<std::mutex> lock(snapshot_mutex_);
  cached_roster_.reset();
}

void ContactManagerImpl::DropCachedRoster() {
  std::lock_guard<std::mutex> lock(snapshot_mutex_);
  cached_roster_.reset();
  MarkRosterChanged();
}

// Gives the first unmet condition: running, then connected, then logged in. Success must stay 0,
// as callers test the result as a truth value. It holds for the moment only: the link may be lost
// right after.
int ContactManagerImpl::StateCheck() const {
  if (!root_->IsRunning()) return kResultNotRunning;
  if (!root_->IsConnected()) return kResultNotConnected;
  if (!client_->authed()) return kResultNotLoggedIn;
  return kResultSuccess;
}

// User you on server host gives you@host. Without a user name the result is empty, which
// SendMessage refuses as an invalid argument.
std::string ContactManagerImpl::BareJid(const UID& uid) const {
  // UID::Server gives the IM domain for an id without a server.
  if (uid.UserName().empty()) return std::string();
  return uid.UserName() + "@" + uid.Server();
}

// --- Callback registries ------------------------------------------------------

int ContactManagerImpl::AddCallback(ContactManagerCallback* callback) {
  // A null callback would crash the first event: refused like a duplicate.
  return callbacks_.Add(callback) ? kResultSuccess : kResultCallbackRegistration;
}

int ContactManagerImpl::RemoveCallback(ContactManagerCallback* callback) {
  return callbacks_.Remove(callback) ? kResultSuccess : kResultCallbackRegistration;
}

int ContactManagerImpl::AddAvatarCallback(ContactAvatarCallback* callback) {
  if (callback == nullptr) return kResultInvalidArgument;
  return avatar_callbacks_.Add(callback) ? kResultSuccess : kResultAvatarDuplicate;
}

int ContactManagerImpl::RemoveAvatarCallback(ContactAvatarCallback* callback) {
  if (callback == nullptr) return kResultInvalidArgument;
  return avatar_callbacks_.Remove(callback) ? kResultSuccess : kResultAvatarUploadBusy;
}

// --- Roster snapshot ----------------------------------------------------------

WideRoster* ContactManagerImpl::GetRoster() {
  // The lock keeps the shared snapshot from being refilled or dropped while it is copied. The
  // caller owns the returned copy and gives it back through ReleaseRoster.
  std::lock_guard<std::mutex> lock(snapshot_mutex_);
  // The flag is cleared before the roster is read, so a change that comes during the refill sets
  // it again and the next call refills once more. Clearing it afterwards would lose that change.
  if (!cached_roster_ || roster_changed_.exchange(false, std::memory_order_acq_rel)) {
    if (!cached_roster_) cached_roster_ = std::make_unique<WideRosterImpl>();
    roster_->visitRoster(
        [&](const gloox::Roster& roster) { cached_roster_->Refill(roster, edits_); });
  }
  return new WideRosterImpl(*cached_roster_);
}

void ContactManagerImpl::ReleaseRoster(WideRoster* roster) { delete roster; }

int ContactManagerImpl::RefreshRoster(int ms) {
  if (const int state = StateCheck()) return state;
  const std::string id = client_->getID();
  // Only the answer to this request completes this call: a removal push or
  // the late answer of an earlier refresh does not.
  auto waiter = requests_.Open(id, nullptr);
  // The waiter is opened before the request goes out, so an answer that comes before Wait still
  // finds it.
  roster_->fill(id);
  return requests_.Wait(waiter, ms);
}

// --- Roster events (parse thread) ----------------------------------------------

void ContactManagerImpl::NotifySubscription(const gloox::JID& jid, int kind,
                                            const std::u16string& message) {
  // kind is 1 for a request, 2 for subscribed and 3 for unsubscribed, as the handlers below pass
  // it.
  const UID uid(jid.bare());
  callbacks_.Notify([&](ContactManagerCallback* callback) {
    int value = kind;
    callback->OnSubscription(uid, value, message);
  });
}

// Counts roster pushes by contact and wakes those waiting on push_cv_. It is a count and not a
// flag, so a second push for the same contact still changes the value. The bare JID makes all
// resources of a contact one key.
void ContactManagerImpl::CountPush(const gloox::JID& jid) {
  {
    std::lock_guard<std::mutex> lock(push_mutex_);
    ++pushes_[jid.bare()];
  }
  push_cv_.notify_all();
}

void ContactManagerImpl::handleItemAdded(const gloox::JID& jid) {
  // Marked before waiters are woken, so that a GetRoster after the wait refills the snapshot.
  MarkRosterChanged();
  CountPush(jid);
}

void ContactManagerImpl::handleItemUpdated(const gloox::JID& jid) {
  MarkRosterChanged();
  CountPush(jid);
}

void ContactManagerImpl::handleItemSubscribed(const gloox::JID& jid) {
  MarkRosterChanged();
  NotifySubscription(jid, 2, std::u16string());
}

void ContactManagerImpl::handleItemUnsubscribed(const gloox::JID& jid) {
  MarkRosterChanged();
  NotifySubscription(jid, 3, std::u16string());
}

void ContactManagerImpl::handleItemRemoved(const gloox::JID& jid) {
  MarkRosterChanged();
  CountPush(jid);
  // Delivered also while a refresh waits: only the roster answer ends it.
  const UID uid(jid.bare());
  callbacks_.Notify([&](ContactManagerCallback* callback) { callback->OnContactRemoved(uid); });
}

void ContactManagerImpl::handleRoster(const gloox::Roster&) {
  MarkRosterChanged();
  // Ends RefreshRoster's wait with a plain code, as its waiter was opened without a reader. The
  // waiting thread may go on before the callbacks below have run.
  requests_.Fail(roster_->rosterAnswerId(), kResultSuccess);
  callbacks_.Notify([&](ContactManagerCallback* callback) {
    // Each callback gets its own snapshot, freed when it returns, so it must copy what it wants to
    // keep.
    std::unique_ptr<WideRoster> snapshot(GetRoster());
    callback->OnRosterReceived(snapshot.get());
  });
}

void ContactManagerImpl::handleRosterError(gloox::Tag*) {
  MarkRosterChanged();
  requests_.Fail(roster_->rosterAnswerId(), kResultRosterRefused);
}

void ContactManagerImpl::handleSelfPresence(const gloox::RosterItem&, const std::string&,
                                            gloox::Presence::PresenceType, const std::string&) {}

// True when the request is answered here, false when it is passed on to the callbacks as kind 1.
// Subscription "to" or "both" means that the user already gets the requester's presence; with
// "from" or "none" the decision is left to the callbacks.
bool ContactManagerImpl::handleSubscriptionRequest(const gloox::JID& jid, const std::string& msg) {
  MarkRosterChanged();
  std::string subscription;
  bool ask = false;
  if (roster_->subscriptionOf(jid, subscription, ask) &&
      (subscription == "to" || subscription == "both")) {
    // The user already sees the requester: accepted without asking.
    roster_->ackSubscriptionRequest(jid, true);
    return true;
  }
  NotifySubscription(jid, 1, WideFromPeer(msg));
  return false;
}

bool ContactManagerImpl::handleUnsubscriptionRequest(const gloox::JID&, const std::string&) {
  MarkRosterChanged();
  return false;
}

void ContactManagerImpl::handleRosterPresence(const gloox::RosterItem& item,
                                              const std::string& resource,
                                              gloox::Presence::PresenceType presence,
                                              const std::string& /*msg*/) {
  MarkRosterChanged();
  // The live item changes only on this thread, so it is copied safely here.
  WideRosterItemImpl wide(item, edits_);
  if (logger_.isEnabledFor(log4cplus::DEBUG_LOG_LEVEL)) {
    LOG4CPLUS_DEBUG(logger_, "联系人在线状态改变[UID="
                                 << item.jidJID().username() << "，终端=" << resource
                                 << "，状态=" << StateWord(PresenceValue(presence)) << "]");
  }
  // The contact is shown as his most available session: one session going
  // leaves him online while another remains.
  const ShownPresence shown = ShownPresenceOf(item.resources(), resource);
  // The log line above names the session that changed, while the callbacks get the shown one, so
  // shown.resource can differ from resource.
  const int value = PresenceValue(shown.presence);
  const std::u16string status = WideFromPeer(shown.status);
  callbacks_.Notify([&](ContactManagerCallback* callback) {
    callback->OnRosterPresence(wide, shown.resource, value, status);
  });
}

void ContactManagerImpl::handleNonrosterPresence(gloox::Tag* stanza) {
  MarkRosterChanged();
  const gloox::JID from(stanza->findAttribute("from"));
  const gloox::RosterItem* sessions = roster_->nonRosterSessions(from);
  const ShownPresence shown = ShownPresenceOf(
      sessions != nullptr ? sessions->resources() : gloox::RosterItem::ResourceMap(),
      from.resource());
  const int value = PresenceValue(shown.presence);
  const std::u16string text = WideFromPeer(shown.status);
  callbacks_.Notify([&](ContactManagerCallback* callback) {
    callback->OnNonRosterPresence(UID(from.bare()), shown.resource, value, text);
  });
}

// --- Chat messages --------------------------------------------------------------

int ContactManagerImpl::SendMessage(const UID& uid, const std::u16string& text,
                                    const std::u16string& markup, int64_t time) {
  if (const int state = StateCheck()) return state;
  const std::string to = BareJid(uid);
  if (to.empty()) return kResultInvalidArgument;
  // Success means that the message was taken over, not that it arrived; if it is given up later,
  // OnChatMessageUndelivered tells of it.
  chat_.Send(to, text, markup, time);
  return kResultSuccess;
}

void ContactManagerImpl::handleMessage(gloox::Tag* stanza, gloox::MessageSession* session) {
  if (session != nullptr) return;
  ChatMessage message;
  if (!chat_.HandleMessage(stanza, &message)) return;
  const UID sender(message.sender);
  callbacks_.Notify([&](ContactManagerCallback* callback) {
    callback->OnChatMessage(sender, message.text, message.markup, message.time);
  });
}

// --- IQ answers -------------------------------------------------------------------

bool ContactManagerImpl::handleIq(gloox::Tag*) { return false; }

// Sends an IQ and blocks until handleIqID ends the wait or ms runs out. The stanza must carry its
// id already. Not to be called on the thread that delivers the answers: it would wait for an
// answer that it keeps from coming.
int ContactManagerImpl::Request(gloox::Tag* iq, int context, RequestTable::Reader reader, int ms) {
  const std::string id = iq->findAttribute("id");
  auto waiter = requests_.Open(id, std::move(reader));
  // Waiter and tracking are in place before the send, so that a fast answer finds both.
  client_->trackID(this, id, context);
  client_->send(iq);
  const int result = requests_.Wait(waiter, ms);
  // A late answer is then no longer dispatched to this manager.
  if (result == kResultTimeout) client_->removeIDHandler(id);
  return result;
}

// Sorts answers by the context that was given to trackID. An asynchronous vCard goes to the
// callback stored under its id; the other known contexts end a wait in requests_, with an error
// code or with the stanza for the reader.
bool ContactManagerImpl::handleIqID(gloox::Tag* stanza, int context) {
  const std::string id = stanza->findAttribute("id");
  const bool error = IsIqType(stanza, "error");
  if (!error && !IsIqType(stanza, "result")) return false;
  switch (context) {
    case kVCardAsync: {
      VCardFetch fetch;
      {
        std::lock_guard<std::mutex> lock(vcard_mutex_);
        const auto found = vcard_callbacks_.find(id);
        if (found == vcard_callbacks_.end()) return true;
        fetch = found->second;
        vcard_callbacks_.erase(found);
        if (error) {
          LOG4CPLUS_DEBUG(logger_, "ContactActionRefreshVcard failed.");
          return true;
        }
        // The callback runs without vcard_mutex_ held. Meanwhile these two fields show which
        // callback is running and on which thread, and vcard_done_ tells when it is over.
        vcard_calling_ = fetch.callback;
        vcard_calling_thread_ = std::this_thread::get_id();
      }
      const WideVCard card(stanza->findChild("vCard", "xmlns", "vcard-temp"));
      // The server answers for the own account without "from": the id
      // asked for names the card (the client checked the answer's sender).
      fetch.callback->OnVCard(fetch.uid, card);
      {
        std::lock_guard<std::mutex> lock(vcard_mutex_);
        vcard_calling_ = nullptr;
      }
      vcard_done_.notify_all();
      return true;
    }
    case kPhoneBook:
    case kAvatarAddress:
    case kAvatarStamps:
    case kVCardSync:
    case kRosterWrite:
      if (error) {
        requests_.Fail(id, StanzaErrorCode(stanza));
      } else {
        requests_.Complete(id, stanza);
      }
      return true;
    default:
      return false;
  }
}

// --- Account events -----------------------------------------------------------------

void ContactManagerImpl::OnLogin(const UID& uid, const std::string&, const std::string&,
                                 const std::string&) {
  // The same bare form that ChatMessaging::Send gives ChatDelivery as the account, so that this
  // account's messages are sent again instead of given up.
  chat_.OnLogin(BareJid(uid));
}

void ContactManagerImpl::OnLogout() {
  {
    // Released before chat_.OnLogout, which may call the callbacks with undelivered messages.
    std::lock_guard<std::mutex> lock(avatar_mutex_);
    avatar_servers_.clear();
  }
  chat_.OnLogout();
}

void ContactManagerImpl::OnDisconnect(bool, int) {
  {
    std::lock_guard<std::mutex> lock(avatar_mutex_);
    avatar_servers_.clear();
  }
  // Nothing is given up here: unsettled messages wait for OnLogin or OnLogout.
  chat_.OnLinkLost();
}

void ContactManagerImpl::OnPresenceChanged(OnlineStatus, const std::u16string&,
                                           const std::string&) {}

}  // namespace im::contacts
