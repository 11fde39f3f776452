// What happens to each top-level element the parser delivers, the handler
// registries and IQ tracking.
#include <algorithm>
#include <array>
#include <functional>
#include <thread>

#include "Redact.h"
#include "xmpp/ClientBase.h"
#include "xmpp/MessageSession.h"

namespace gloox {
inline namespace quorvane {
namespace {

const char* const kStreamNamespace = "http://etherx.jabber.org/streams";
const char* const kStreamErrorNamespace = "urn:ietf:params:xml:ns:xmpp-streams";

// Stream error conditions, numbered from 1 in the order RFC 3920 lists them.
constexpr std::array<const char*, 24> kStreamErrorConditions = {"bad-format",
                                                                "bad-namespace-prefix",
                                                                "conflict",
                                                                "connection-timeout",
                                                                "host-gone",
                                                                "host-unknown",
                                                                "improper-addressing",
                                                                "internal-server-error",
                                                                "invalid-from",
                                                                "invalid-id",
                                                                "invalid-namespace",
                                                                "invalid-xml",
                                                                "not-authorized",
                                                                "policy-violation",
                                                                "remote-connection-failed",
                                                                "resource-constraint",
                                                                "restricted-xml",
                                                                "see-other-host",
                                                                "system-shutdown",
                                                                "undefined-condition",
                                                                "unsupported-encoding",
                                                                "unsupported-stanza-type",
                                                                "unsupported-version",
                                                                "xml-not-well-formed"};

// Runs a function when it goes out of scope.
template <typename F>
class AtExit {
 public:
  explicit AtExit(F f) : f_(std::move(f)) {}
  ~AtExit() { f_(); }
  // A copy would run the function a second time.
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;

 private:
  F f_;
};

// A copy of a handler list taken under the registry lock, kept on the stack
// while the list is short (no allocation for each stanza).
template <typename T, size_t kInline = 8>
class HandlerSnapshot {
 public:
  template <typename List>
  void Assign(const List& list) {
    // Resetting both stores lets one snapshot be filled twice, as notifyMessageHandlers() does.
    size_ = 0;
    more_.clear();
    for (const T& item : list) {
      if (size_ < kInline) {
        inline_[size_++] = item;
      } else {
        // With the default size the ninth item moves the list to the vector: the eight inline
        // items are copied over first, then the ninth is appended. From then on more_ holds the
        // whole list in order, and a non-empty more_ is what tells begin() and end() where to
        // look.
        if (more_.empty()) more_.assign(inline_.begin(), inline_.end());
        more_.push_back(item);
      }
    }
  }
  const T* begin() const { return more_.empty() ? inline_.data() : more_.data(); }
  const T* end() const { return more_.empty() ? inline_.data() + size_ : more_.data() + more_.size(); }

 private:
  std::array<T, kInline> inline_{};
  size_t size_ = 0;
  std::vector<T> more_;
};

template <typename List, typename T>
bool Contains(const List& list, const T& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool IsAnswerType(const std::string& type) { return type == "result" || type == "error"; }

bool IsSubscriptionType(const std::string& type) {
  return type == "subscribe" || type == "subscribed" || type == "unsubscribe" ||
         type == "unsubscribed";
}

}  // namespace

// --- Handler calls and removal -------------------------------------------------

template <typename Registered, typename Call>
bool ClientBase::CallIfRegistered(const void* handler, Registered registered, Call call) {
  {
    // Checking and marking under one lock settles the race with a removal: either the handler is
    // already gone and is not called, or the call is marked and WaitForCallsOn() waits for it. The
    // call itself runs without the lock, so a handler may take its time without holding up the
    // registries.
    std::lock_guard<std::recursive_mutex> lock(registry_mutex_);
    if (!registered()) return false;
    calls_.Begin(handler);
  }
  // Ends the mark even if the call throws; a mark left behind would make a later removal wait
  // forever.
  AtExit end([this, handler] { EndCall(handler); });
  call();
  return true;
}

void ClientBase::EndCall(const void* handler) { calls_.End(handler); }

// Expects the handler to be off its list already, or new calls could start during the wait. The
// caller must hold the recursive lock exactly once, as a single unlock() would otherwise not
// release it. Other threads may change the registries during the wait, so iterators taken before
// it must not be used afterwards.
void ClientBase::WaitForCallsOn(std::unique_lock<std::recursive_mutex>& lock, const void* handler) {
  if (!handler) return;
  // The registry lock is released while waiting, so the running calls can
  // finish; calls on this thread are the caller's own and are not waited for.
  lock.unlock();
  calls_.WaitForOthers(handler);
  lock.lock();
}

// Accepts a major version up to 1: "1.0" passes, "2.0" does not. An empty version fails.
bool ClientBase::checkStreamVersion(const std::string& version) {
  if (version.empty()) return false;
  const auto dot = version.find('.');
  if (dot != std::string::npos && dot > 0) {
    return std::atoi(version.substr(0, dot).c_str()) <= 1;
  }
  return true;
}

// Takes one complete top-level element from the parser; a null tag stands for the end of the
// stream. The order of the branches matters: stream header and stream error are recognised by name
// and namespace first, then the features, and only what is left is treated as a stanza.
void ClientBase::handleTag(Tag* tag) {
  if (!tag) {
    log_.log(LogLevelDebug, LogAreaClassClientbase, "stream closed");
    NoteServerEnd();
    disconnect(ConnStreamClosed);
    return;
  }
  // Serialising a whole stanza costs as much as parsing it: only for a
  // listener.
  if (log_.wants(LogLevelDebug, LogAreaXmlIncoming)) {
    log_.log(LogLevelDebug, LogAreaXmlIncoming, RedactCredentials(tag->xml()));
  }
  {
    os::PlainMutexLock lock(state_mutex_);
    // Counts each element, including the stream header and stanzas ignored below.
    ++stats_.totalStanzasReceived;
  }
  const std::string& name = tag->name();
  // Points to the counter of the stanza's kind. It stays null for stream elements and for elements
  // given to tag handlers, which then add only to the total.
  int StatisticsStruct::*counter = nullptr;
  if (name == "stream" && tag->xmlns() == kStreamNamespace) {
    if (!checkStreamVersion(tag->findAttribute("version"))) {
      log_.log(LogLevelDebug, LogAreaClassClientbase,
               "This server is not XMPP-compliant (it does not send a 'version' attribute). "
               "Please fix it or try another one.\n");
      disconnect(ConnStreamVersionError);
      return;
    }
    {
      os::PlainMutexLock lock(state_mutex_);
      stream_id_ = tag->findAttribute("id");
    }
    handleStreamStart();
  } else if (name == "error" && tag->xmlns() == kStreamNamespace) {
    // The details are stored before disconnect(), so they can already be read by whoever learns of
    // the disconnect.
    handleStreamError(tag);
    disconnect(ConnStreamError);
  } else if (!handleStreamFeatures(tag)) {
    // Before the login has completed the stream belongs to no account yet:
    // only answers to the client's own requests (the login's among them)
    // and the server's own requests (its pings) are handled, never a
    // message, presence or request of anybody else.
    if (!authed() && (name == "message" || name == "presence" ||
                      (name == "iq" && !IsAnswerType(tag->findAttribute("type")) &&
                       !FromTheServer(tag->findAttribute("from"))))) {
      log_.log(LogLevelWarning, LogAreaClassClientbase,
               "ignored a " + name + " stanza received before the login completed");
      ReportStatistics();
      return;
    }
    // Each kind is counted once its handlers have run, in one step with the
    // report below.
    if (name == "iq") {
      notifyIqHandlers(tag);
      counter = &StatisticsStruct::iqStanzasReceived;
    } else if (name == "message") {
      notifyMessageHandlers(tag);
      counter = &StatisticsStruct::messageStanzasReceived;
    } else if (name == "presence" && IsSubscriptionType(tag->findAttribute("type"))) {
      notifySubscriptionHandlers(tag);
      counter = &StatisticsStruct::s10nStanzasReceived;
    } else if (name == "presence") {
      notifyPresenceHandlers(tag);
      counter = &StatisticsStruct::presenceStanzasReceived;
    } else {
      std::vector<TagHandlerEntry> handlers;
      {
        // Works on a copy, because handlers run without the lock and may change the list. Each one
        // is looked up again just before its call, since an earlier handler may have removed it.
        std::lock_guard<std::recursive_mutex> lock(registry_mutex_);
        handlers.assign(tag_handlers_.begin(), tag_handlers_.end());
      }
      for (const auto& entry : handlers) {
        // Both must match exactly, so a handler registered with an empty xmlns gets only elements
        // whose xmlns() is empty.
        if (entry.tag != name || entry.xmlns != tag->xmlns()) continue;
        CallIfRegistered(
            entry.handler,
            [&] {
              return std::any_of(tag_handlers_.begin(), tag_handlers_.end(),
                                 [&](const TagHandlerEntry& live) {
                                   return live.handler == entry.handler && live.tag == entry.tag &&
                                          live.xmlns == entry.xmlns;
                                 });
            },
            [&] { entry.handler->handleTag(tag); });
      }
    }
  }
  ReportStatistics(counter);
}

// Only the server's domain itself counts: with the own server "host", a sender "host" passes,
// while "user@host" and "host/res" do not.
bool ClientBase::FromTheServer(const std::string& from) const {
  return from.empty() || from == jid().server();
}

// Collects everything into locals and publishes it in one locked step at the end, so a reader
// holding the lock never sees parts of two errors. Without a known condition the number stored is
// 0.
void ClientBase::handleStreamError(Tag* tag) {
  int condition = 0;
  std::map<std::string, std::string> texts;
  std::string cdata;
  std::unique_ptr<Tag> app;
  for (const Tag* child : tag->children()) {
    const std::string& name = child->name();
    const auto found =
        std::find(kStreamErrorConditions.begin(), kStreamErrorConditions.end(), name);
    // The position plus one is the condition number: "bad-format" at index 0 gives 1, "conflict"
    // at index 2 gives 3. A known name in another namespace is ignored and is not taken for the
    // application's own element either.
    if (found != kStreamErrorConditions.end()) {
      if (child->xmlns() == kStreamErrorNamespace) {
        condition = static_cast<int>(found - kStreamErrorConditions.begin()) + 1;
        if (name == "see-other-host") cdata = child->cdata();
      }
    } else if (name == "text") {
      const std::string lang = child->findAttribute("xml:lang");
      texts[lang.empty() ? "default" : lang] = child->cdata();
    } else {
      // Cloned because the parent tag keeps its children; of several such elements the last one
      // stays.
      app.reset(child->clone());
    }
  }
  os::PlainMutexLock lock(state_mutex_);
  stream_error_ = condition;
  stream_error_text_ = std::move(texts);
  stream_error_cdata_ = std::move(cdata);
  stream_error_app_ = std::move(app);
}

// --- IQ ---------------------------------------------------------------------

void ClientBase::registerIqHandler(IqHandler* handler, const std::string& xmlns) {
  if (!handler || xmlns.empty()) return;
  std::lock_guard<std::recursive_mutex> lock(registry_mutex_);
  // There is one handler for each namespace; registering again replaces the earlier one.
  iq_handlers_[xmlns] = handler;
}

void ClientBase::removeIqHandler(const std::string& xmlns) {
  if (xmlns.empty()) return;
  std::unique_lock<std::recursive_mutex> lock(registry_mutex_);
  const auto it = iq_handlers_.find(xmlns);
  if (it == iq_handlers_.end()) return;
  // Kept for the wait, as erasing invalidates the iterator. The wait covers the handler's running
  // calls for other namespaces too.
  IqHandler* removed = it->second;
  iq_handlers_.erase(it);
  WaitForCallsOn(lock, removed);
}

void ClientBase::trackID(IqHandler* handler, const std::string& id, int context) {
  if (!handler || id.empty()) return;
  os::PlainMutexLock lock(track_mutex_);
  // The target is still empty here. RecordSentIq() fills it in from the request, and only for ids
  // already tracked, so trackID() has to come first. Tracking an id again overwrites its entry.
  tracked_[id] = TrackedIq{handler, context, false, std::string()};
}

void ClientBase::removeIDHandler(IqHandler* handler) {
  if (!handler) return;
  {
    // Released before the registry lock is taken: notifyIqHandlers() locks the registry first and
    // this mutex second, and the opposite order here could deadlock.
    os::PlainMutexLock lock(track_mutex_);
    for (auto it = tracked_.begin(); it != tracked_.end();) {
      it = it->second.handler == handler ? tracked_.erase(it) : std::next(it);
    }
  }
  // An answer already claimed is being handled: wait for that call.
  std::unique_lock<std::recursive_mutex> lock(registry_mutex_);
  WaitForCallsOn(lock, handler);
}

// Only drops the entry; unlike the overload for a handler, it does not wait for a call already
// running.
void ClientBase::removeIDHandler(const std::string& id) {
  os::PlainMutexLock lock(track_mutex_);
  tracked_.erase(id);
}

size_t ClientBase::TrackedRequestCount() {
  os::PlainMutexLock lock(track_mutex_);
  return tracked_.size();
}

void ClientBase::RecordSentIq(const Tag* tag) {
  if (tag->name() != "iq") return;
  const std::string type = tag->findAttribute("type");
  // Answers are skipped, since their id was chosen by the other side and could equal one tracked
  // here.
  if (type != "get" && type != "set") return;
  os::PlainMutexLock lock(track_mutex_);
  const auto it = tracked_.find(tag->findAttribute("id"));
  if (it == tracked_.end()) return;
  it->second.sent = true;
  it->second.to = tag->findAttribute("to");
}

// Decides whether an answer's sender is the one that was asked. A matching id alone is not enough,
// because another entity can send a result with the same id.
bool ClientBase::AnswerComesFromRequestTarget(const std::string& from,
                                              const std::string& to) const {
  // The same text is the same address: no normalising needed (it costs more
  // than the rest of handling the answer).
  if (!to.empty() && from == to) return true;
  const JID own = jid();
  const JID sender(from);
  if (to.empty()) {
    // A request without "to" goes to the own account: the server answers
    // without "from", or from the account's bare address or the domain.
    return from.empty() || sender.bare() == own.bare() ||
           (sender.username().empty() && sender.resource().empty() &&
            sender.server() == own.server());
  }
  const JID target(to);
  const bool to_own_domain =
      target.username().empty() && target.resource().empty() && target.server() == own.server();
  const bool to_own_account =
      !target.username().empty() && target.resource().empty() && target.bare() == own.bare();
  // The server may leave out "from" when it answers for itself or for the own account; for any
  // other target an answer without a sender is refused.
  if (from.empty()) return to_own_domain || to_own_account;
  // Compared after parsing, so spellings that JID normalises to the same address match. The
  // resource counts: an answer from another resource of the same user is refused.
  return sender.full() == target.full();
}

// Offers the stanza first to the handlers of its children's namespaces, then, if it is an answer,
// to the handler that tracks its id. A request nobody handled is answered with an error.
void ClientBase::notifyIqHandlers(Tag* tag) {
  std::vector<std::pair<std::string, IqHandler*>> handlers;
  {
    std::lock_guard<std::recursive_mutex> lock(registry_mutex_);
    handlers.assign(iq_handlers_.begin(), iq_handlers_.end());
  }
  bool handled = false;
  for (const auto& entry : handlers) {
    const TagList& children = tag->children();
    const bool matches = std::any_of(children.begin(), children.end(), [&](const Tag* child) {
      return child->xmlns() == entry.first;
    });
    if (!matches) continue;
    CallIfRegistered(
        entry.second,
        [&] {
          const auto it = iq_handlers_.find(entry.first);
          return it != iq_handlers_.end() && it->second == entry.second;
        },
        [&] {
          // One true is enough to suppress the error reply; the remaining matching handlers are
          // still called.
          if (entry.second->handleIq(tag)) handled = true;
        });
  }

  const std::string type = tag->findAttribute("type");
  if (type == "result" || type == "error") {
    IqHandler* handler = nullptr;
    int context = 0;
    bool foreign = false;
    {
      // Claimed and marked as being called in one step, so that a removal
      // of the handler either drops the answer or waits for its call.
      std::lock_guard<std::recursive_mutex> registry(registry_mutex_);
      os::PlainMutexLock lock(track_mutex_);
      const auto it = tracked_.find(tag->findAttribute("id"));
      if (it != tracked_.end()) {
        if (AnswerComesFromRequestTarget(tag->findAttribute("from"), it->second.to)) {
          handler = it->second.handler;
          context = it->second.context;
          // Erased before the call, so a repeated answer finds no entry and the handler may track
          // the same id again.
          tracked_.erase(it);
          // Marked by hand, as the right to this call comes from the tracked entry and not from a
          // registry that CallIfRegistered() could check. The AtExit below ends the mark.
          calls_.Begin(handler);
        } else {
          // The entry stays, so the real answer can still arrive.
          foreign = true;
        }
      }
    }
    if (foreign) {
      log_.log(LogLevelWarning, LogAreaClassClientbase,
               "ignored an IQ answer from " + tag->findAttribute("from") +
                   ", the request went elsewhere");
    }
    if (handler) {
      AtExit end([this, handler] { EndCall(handler); });
      if (handler->handleIqID(tag, context)) return;
    }
  }

  // XMPP requires a reply to each get or set. Answers never get one, or two sides could exchange
  // errors without end.
  if (!handled && (type == "get" || type == "set")) {
    Tag* reply = new Tag("iq");
    reply->addAttribute("type", "error");
    reply->addAttribute("id", tag->findAttribute("id"));
    const std::string from = tag->findAttribute("from");
    if (!from.empty()) reply->addAttribute("to", from);
    Tag* error = new Tag(reply, "error");
    error->addAttribute("type", "cancel");
    Tag* condition = new Tag(error, "service-unavailable");
    condition->setXmlns("urn:ietf:params:xml:ns:xmpp-stanzas");
    send(reply);
  }
}

// --- Presence, subscription, messages, other elements ----------------------

void ClientBase::registerPresenceHandler(PresenceHandler* handler) {
  if (!handler) return;
  std::lock_guard<std::recursive_mutex> lock(registry_mutex_);
  // Not checked for duplicates: a handler registered twice is called twice, and one removal drops
  // both.
  presence_handlers_.push_back(handler);
}

void ClientBase::registerPresenceHandler(const JID& jid, PresenceHandler* handler) {
  if (!handler || jid.server().empty()) return;
  std::lock_guard<std::recursive_mutex> lock(registry_mutex_);
  // The resource is dropped, so the registration covers all resources of the user.
  jid_presence_handlers_.push_back(JidPresenceHandler{JID(jid.bare()), handler});
}

void ClientBase::removePresenceHandler(PresenceHandler* handler) {
  // Touches the general list only; registrations for an address are removed by the overload below.
  std::unique_lock<std::recursive_mutex> lock(registry_mutex_);
  presence_handlers_.remove(handler);
  WaitForCallsOn(lock, handler);
}

void ClientBase::removePresenceHandler(const JID& jid, PresenceHandler* handler) {
  std::unique_lock<std::recursive_mutex> lock(registry_mutex_);
  // Waiting releases the lock, which must not happen while the list is being walked, so the
  // handlers are collected first. A null handler removes all registrations for the address.
  std::vector<PresenceHandler*> removed;
  jid_presence_handlers_.remove_if([&](const JidPresenceHandler& entry) {
    const bool hit = entry.jid.bare() == jid.bare() && (!handler || entry.handler == handler);
    if (hit) removed.push_back(entry.handler);
    return hit;
  });
  for (PresenceHandler* gone : removed) WaitForCallsOn(lock, gone);
}

// Registrations for an address take precedence: the general handlers get the presence only if none
// of them matches.
void ClientBase::notifyPresenceHandlers(Tag* tag) {
  std::vector<JidPresenceHandler> by_jid;
  std::vector<PresenceHandler*> general;
  {
    std::lock_guard<std::recursive_mutex> lock(registry_mutex_);
    by_jid.assign(jid_presence_handlers_.begin(), jid_presence_handlers_.end());
    general.assign(presence_handlers_.begin(), presence_handlers_.end());
  }
  bool matched = false;
  // Address parsing is costly (stringprep): only when a registration needs it.
  const JID from(by_jid.empty() ? std::string() : tag->findAttribute("from"));
  for (const auto& entry : by_jid) {
    // A registration for a host (no user part) covers every address on it;
    // one for a user covers only that user.
    const bool hit = entry.jid.username().empty() ? entry.jid.server() == from.server()
                                                  : entry.jid.bare() == from.bare();
    if (!hit) continue;
    matched = true;
    CallIfRegistered(
        entry.handler,
        [&] {
          // The address is compared too, as the handler may have dropped this registration and
          // kept another.
          return std::any_of(jid_presence_handlers_.begin(), jid_presence_handlers_.end(),
                             [&](const JidPresenceHandler& live) {
                               return live.handler == entry.handler &&
                                      live.jid.bare() == entry.jid.bare();
                             });
        },
        [&] { entry.handler->handlePresence(tag); });
  }
  if (matched) return;
  for (PresenceHandler* handler : general) {
    CallIfRegistered(
        handler, [&] { return Contains(presence_handlers_, handler); },
        [&] { handler->handlePresence(tag); });
  }
}

void ClientBase::registerSubscriptionHandler(SubscriptionHandler* handler) {
  if (!handler) return;
  std::lock_guard<std::recursive_mutex> lock(registry_mutex_);
  subscription_handlers_.push_back(handler);
}

void ClientBase::removeSubscriptionHandler(SubscriptionHandler* handler) {
  std::unique_lock<std::recursive_mutex> lock(registry_mutex_);
  subscription_handlers_.remove(handler);
  WaitForCallsOn(lock, handler);
}

void ClientBase::notifySubscriptionHandlers(Tag* tag) {
  std::vector<SubscriptionHandler*> handlers;
  {
    std::lock_guard<std::recursive_mutex> lock(registry_mutex_);
    handlers.assign(subscription_handlers_.begin(), subscription_handlers_.end());
  }
  for (SubscriptionHandler* handler : handlers) {
    CallIfRegistered(
        handler, [&] { return Contains(subscription_handlers_, handler); },
        [&] { handler->handleSubscription(tag); });
  }
}

void ClientBase::registerMessageHandler(MessageHandler* handler) {
  if (!handler) return;
  std::lock_guard<std::recursive_mutex> lock(registry_mutex_);
  message_handlers_.push_back(handler);
}

void ClientBase::removeMessageHandler(MessageHandler* handler) {
  std::unique_lock<std::recursive_mutex> lock(registry_mutex_);
  message_handlers_.remove(handler);
  WaitForCallsOn(lock, handler);
}

void ClientBase::registerMessageSession(MessageSession* session) {
  if (!session) return;
  std::lock_guard<std::recursive_mutex> lock(registry_mutex_);
  // Takes ownership: the session is deleted with its last shared pointer, so the caller must
  // neither delete it nor register it twice, which would create two independent owners.
  message_sessions_.push_back(std::shared_ptr<MessageSession>(session));
}

// Removes the session from the list that owns it. A message being routed holds its own shared
// pointer, so the object can outlive this call. A pointer that is not in the list is ignored.
void ClientBase::disposeMessageSession(MessageSession* session) {
  std::shared_ptr<MessageSession> last;  // deleted after the lock is released
  std::unique_lock<std::recursive_mutex> lock(registry_mutex_);
  for (auto it = message_sessions_.begin(); it != message_sessions_.end(); ++it) {
    if (it->get() == session) {
      last = std::move(*it);
      message_sessions_.erase(it);
      break;
    }
  }
  // Its message handler may go with it once this returns.
  if (last) WaitForCallsOn(lock, session);
}

void ClientBase::registerMessageSessionHandler(MessageSessionHandler* handler, int types) {
  std::unique_lock<std::recursive_mutex> lock(registry_mutex_);
  std::vector<MessageSessionHandler*> replaced;
  for (int bit : {MessageSession::kChat, MessageSession::kGroupchat, MessageSession::kHeadline,
                  MessageSession::kNormal}) {
    // With types 0 all four kinds are set; otherwise only those whose bit is in the mask, so kChat
    // | kNormal leaves the group chat and headline slots untouched.
    if (types != 0 && !(types & bit)) continue;
    MessageSessionHandler*& slot = session_handlers_[bit];
    if (slot && slot != handler) replaced.push_back(slot);
    slot = handler;
  }
  // Registering over a handler (or null) is how one is removed.
  for (MessageSessionHandler* gone : replaced) {
    // Looked up again for each one, because the wait before it released the lock. A handler that
    // still serves another type stays registered, so there is no removal to wait for.
    const bool still_used = std::any_of(session_handlers_.begin(), session_handlers_.end(),
                                        [&](const auto& entry) { return entry.second == gone; });
    if (!still_used) WaitForCallsOn(lock, gone);
  }
}

void ClientBase::registerMUCInvitationHandler(MUCInvitationHandler* handler) {
  std::lock_guard<std::recursive_mutex> lock(registry_mutex_);
  muc_invitation_handler_ = handler;
  // Announced through disco, so that other entities can see that invitations are understood.
  if (disco_ && handler) disco_->addFeature("http://jabber.org/protocol/muc#user");
}

void ClientBase::removeMUCInvitationHandler() {
  std::unique_lock<std::recursive_mutex> lock(registry_mutex_);
  MUCInvitationHandler* removed = muc_invitation_handler_;
  muc_invitation_handler_ = nullptr;
  if (disco_) disco_->removeFeature("http://jabber.org/protocol/muc#user");
  WaitForCallsOn(lock, removed);
}

namespace {

// A missing type counts as normal, as the protocol demands. "chat" has no line of its own: it and
// unknown types end in the last return.
int MessageTypeBit(const std::string& type) {
  if (type == "groupchat") return MessageSession::kGroupchat;
  if (type == "headline") return MessageSession::kHeadline;
  if (type == "normal" || type.empty()) return MessageSession::kNormal;
  if (type == "error") return 8192;
  return MessageSession::kChat;
}

}  // namespace

// Returns true if a session took the message. A session closed between the copy and its call is
// skipped, and the search goes on with the next one.
bool ClientBase::RouteToMessageSession(Tag* tag, int type_bit) {
  std::vector<std::shared_ptr<MessageSession>> sessions;
  {
    std::lock_guard<std::recursive_mutex> lock(registry_mutex_);
    if (message_sessions_.empty()) return false;
    // The shared pointers keep the sessions alive after the lock is released.
    sessions.assign(message_sessions_.begin(), message_sessions_.end());
  }
  const JID from(tag->findAttribute("from"));
  const Tag* thread_tag = tag->findChild("thread");
  const std::string thread = thread_tag ? thread_tag->cdata() : std::string();
  // A thread mismatch only counts if both sides have a thread: a session with thread "a" takes
  // messages without one and those of "a", but not those of "b".
  const auto fits = [&](const MessageSession& session) {
    return (session.types() == 0 || (session.types() & type_bit)) &&
           (thread.empty() || session.threadID().empty() || session.threadID() == thread);
  };
  const auto still_open = [&](const std::shared_ptr<MessageSession>& session) {
    return std::any_of(message_sessions_.begin(), message_sessions_.end(),
                       [&](const auto& live) { return live == session; });
  };
  // First the session of exactly that address ...
  for (const auto& session : sessions) {
    if (fits(*session) && session->target().full() == from.full() &&
        CallIfRegistered(
            session.get(), [&] { return still_open(session); },
            [&] { session->handleMessage(tag); })) {
      return true;
    }
  }
  // ... then one for the sender's host (a target without a user part covers
  // the whole host) or for the sender's bare address. A session for one user
  // never takes the messages of other users of the same domain.
  for (const auto& session : sessions) {
    const JID target = session->target();
    // A sender "user@host/res" matches the target "host" and also the target "user@host", whatever
    // its resource. "other@host" matches only the first of the two.
    const bool hit =
        target.username().empty() ? target.server() == from.server() : target.bare() == from.bare();
    if (fits(*session) && hit &&
        CallIfRegistered(
            session.get(), [&] { return still_open(session); },
            [&] { session->handleMessage(tag); })) {
      return true;
    }
  }
  return false;
}

// Offers the message in a fixed order: invitation handler, open sessions, new-session handler,
// general handlers. The first of the earlier stages that takes it ends the search, while the
// general handlers all get it.
void ClientBase::notifyMessageHandlers(Tag* tag) {
  const int type_bit = MessageTypeBit(tag->findAttribute("type"));
  // What the common case needs is read in one step: the invitation handler,
  // whether any session is open or a new-session handler is set for the
  // type, and the general handlers (each call below still checks its handler
  // is registered).
  MUCInvitationHandler* muc;
  bool sessions_open;
  bool session_handler_set;
  HandlerSnapshot<MessageHandler*> handlers;
  {
    std::lock_guard<std::recursive_mutex> lock(registry_mutex_);
    muc = muc_invitation_handler_;
    sessions_open = !message_sessions_.empty();
    const auto it = session_handlers_.find(type_bit);
    session_handler_set = it != session_handlers_.end() && it->second != nullptr;
    handlers.Assign(message_handlers_);
  }
  if (muc) {
    const Tag* x = tag->findChild("x", "xmlns", "http://jabber.org/protocol/muc#user");
    if (const Tag* invite = x ? x->findChild("invite") : nullptr) {
      const Tag* reason = invite->findChild("reason");
      const Tag* body = tag->findChild("body");
      const Tag* password = x->findChild("password");
      CallIfRegistered(
          muc, [&] { return muc_invitation_handler_ == muc; },
          [&] {
            muc->handleMUCInvitation(
                JID(tag->findAttribute("from")), JID(invite->findAttribute("from")),
                reason ? reason->cdata() : std::string(), body ? body->cdata() : std::string(),
                password ? password->cdata() : std::string(), invite->hasChild("continue"));
          });
      // An invitation ends here even if the handler was removed meanwhile.
      return;
    }
  }

  if (sessions_open && RouteToMessageSession(tag, type_bit)) return;

  MessageSessionHandler* session_handler = nullptr;
  if (session_handler_set) {
    // Read again, because routing ran without the lock and the handler may have changed since.
    std::lock_guard<std::recursive_mutex> lock(registry_mutex_);
    const auto it = session_handlers_.find(type_bit);
    if (it != session_handlers_.end()) session_handler = it->second;
  }
  if (session_handler) {
    auto* session = new MessageSession(this, JID(tag->findAttribute("from")), type_bit);
    // The new session is announced before its first message is delivered, so the handler can set
    // it up in time.
    const bool opened = CallIfRegistered(
        session_handler,
        [&] {
          const auto it = session_handlers_.find(type_bit);
          return it != session_handlers_.end() && it->second == session_handler;
        },
        [&] { session_handler->handleMessageSession(session); });
    if (opened) {
      // Kept alive through the call even if its handler disposes of it there.
      std::shared_ptr<MessageSession> keep;
      // The handler may already have disposed of it.
      CallIfRegistered(
          session,
          [&] {
            // Setting keep inside the check ties the lookup to the lock: the session is either
            // found and kept alive, or gone. The raw pointer is only compared here, as it may no
            // longer point to an object.
            for (const auto& s : message_sessions_) {
              if (s.get() == session) keep = s;
            }
            return keep != nullptr;
          },
          [&] { keep->handleMessage(tag); });
      return;
    }
    // The handler was removed meanwhile: the general handlers get the message.
    disposeMessageSession(session);
    // Taken only after disposeMessageSession(): its wait must be able to release the lock, which
    // it could not if this thread already held it here. The list is copied again since the first
    // copy may be out of date.
    std::lock_guard<std::recursive_mutex> lock(registry_mutex_);
    handlers.Assign(message_handlers_);
  }

  for (MessageHandler* handler : handlers) {
    CallIfRegistered(
        handler, [&] { return Contains(message_handlers_, handler); },
        [&] { handler->handleMessage(tag, nullptr); });
  }
}

void ClientBase::registerTagHandler(TagHandler* handler, const std::string& tag,
                                    const std::string& xmlns) {
  if (!handler || tag.empty()) return;
  std::lock_guard<std::recursive_mutex> lock(registry_mutex_);
  tag_handlers_.push_back(TagHandlerEntry{handler, tag, xmlns});
}

void ClientBase::removeTagHandler(TagHandler* handler, const std::string& tag,
                                  const std::string& xmlns) {
  std::unique_lock<std::recursive_mutex> lock(registry_mutex_);
  // Only the exact combination goes; the handler's other registrations stay, though the wait
  // covers their running calls as well.
  tag_handlers_.remove_if([&](const TagHandlerEntry& entry) {
    return entry.handler == handler && entry.tag == tag && entry.xmlns == xmlns;
  });
  WaitForCallsOn(lock, handler);
}

// --- Connection listeners ----------------------------------------------------

void ClientBase::registerConnectionListener(ConnectionListener* listener) {
  connection_listeners_.Add(listener);
}

void ClientBase::removeConnectionListener(ConnectionListener* listener) {
  connection_listeners_.Remove(listener);
}

// The function returns true to go on to the next listener. The notifications below do so
// throughout, except for the certificate check.
void ClientBase::ForEachConnectionListener(const std::function<bool(ConnectionListener*)>& call) {
  connection_listeners_.NotifyWhile(call);
}

void ClientBase::notifyOnConnect() {
  ForEachConnectionListener([](ConnectionListener* l) {
    l->onConnect();
    return true;
  });
}

void ClientBase::notifyOnDisconnect(ConnectionError reason) {
  ForEachConnectionListener([reason](ConnectionListener* l) {
    l->onDisconnect(reason);
    return true;
  });
}

void ClientBase::notifyOnResourceBindError(int error) {
  ForEachConnectionListener([error](ConnectionListener* l) {
    l->onResourceBindError(error);
    return true;
  });
}

void ClientBase::notifyOnSessionCreateError(int error) {
  ForEachConnectionListener([error](ConnectionListener* l) {
    l->onSessionCreateError(error);
    return true;
  });
}

void ClientBase::notifyStreamEvent(int event) {
  ForEachConnectionListener([event](ConnectionListener* l) {
    l->onStreamEvent(event);
    return true;
  });
}

bool ClientBase::notifyOnTLSConnect(const CertInfo& info) {
  bool accepted = true;
  ForEachConnectionListener([&](ConnectionListener* l) {
    // The first refusal decides: returning false ends the walk, so later listeners are not asked.
    if (!l->onCertificateCheck(info)) accepted = false;
    return accepted;
  });
  os::PlainMutexLock lock(state_mutex_);
  stats_.encryption = accepted;
  return accepted;
}

// --- Statistics ----------------------------------------------------------------

void ClientBase::registerStatisticsHandler(StatisticsHandler* handler) {
  if (!handler) return;
  os::PlainMutexLock lock(state_mutex_);
  statistics_handler_ = handler;
}

void ClientBase::removeStatisticsHandler() {
  StatisticsHandler* removed;
  {
    // Released before the registry lock is taken, as ReportStatistics() locks the registry first
    // and this mutex inside it; nesting them the other way round could deadlock.
    os::PlainMutexLock lock(state_mutex_);
    removed = statistics_handler_;
    statistics_handler_ = nullptr;
  }
  std::unique_lock<std::recursive_mutex> lock(registry_mutex_);
  WaitForCallsOn(lock, removed);
}

// Counts the stanza and copies the figures under one lock, so a report includes the stanza just
// handled. Counting goes on without a handler.
void ClientBase::ReportStatistics(int StatisticsStruct::*counter) {
  StatisticsHandler* handler;
  // The handler gets this copy and runs without state_mutex_, so it may call methods that lock it.
  StatisticsStruct copy;
  {
    os::PlainMutexLock lock(state_mutex_);
    if (counter) ++(stats_.*counter);
    handler = statistics_handler_;
    if (!handler) return;
    copy = stats_;
  }
  CallIfRegistered(
      handler,
      [&] {
        os::PlainMutexLock lock(state_mutex_);
        return statistics_handler_ == handler;
      },
      [&] { handler->handleStats(copy); });
}

}  // namespace quorvane
}  // namespace gloox
