// Construction, start, handler registration, the request machinery, the
// answer dispatch and the account events of the group manager.
#include "GroupManagerImpl.h"

#include <gloox/jid.h>

#include <cassert>
#include <chrono>

#include "GroupMessageSession.h"
#include "GroupProtocol.h"
#include "StanzaErrors.h"
#include "imcore/Logging.h"
#include "xmpp/IMClient.h"

namespace im {

using namespace groupproto;

namespace {

// The message kinds the group session takes: chat, error, group chat, normal.
constexpr int kGroupSessionTypes = 0x17000;

}  // namespace

// Registers nothing with the client, so a null client is accepted here and refused later by
// Initialize.
GroupManagerImpl::GroupManagerImpl(IMClient* client, std::string serviceHost)
    : logger_(logging::LoggerConfig::GetLogger("GroupManagerImpl")),
      client_(client),
      serviceHost_(std::move(serviceHost)) {}

// Stop does nothing on a second call, so destroying a manager that was already stopped is fine.
GroupManagerImpl::~GroupManagerImpl() { Stop(); }

int GroupManagerImpl::Initialize() {
  // A second call without a Stop in between is refused, which keeps the handlers and the session
  // from being set up twice.
  if (initialised_) return kConflict;
  if (client_ == nullptr) return kBadArgument;
  client_->registerPresenceHandler(gloox::JID(serviceHost_), this);
  session_ = new GroupMessageSession(client_, gloox::JID(serviceHost_), kGroupSessionTypes);
  session_->registerMessageHandler(this);
  AddGroupListHandler(this);
  // Set last, so Ready() cannot report true before the handlers and the session are in place.
  initialised_ = true;
  return kOk;
}

void GroupManagerImpl::Stop() {
  // The exchange lets only one caller do the teardown. It also guards client_, which cannot be
  // null once Initialize has succeeded.
  if (!initialised_.exchange(false)) return;
  client_->removePresenceHandler(gloox::JID(serviceHost_), this);
  client_->removeIDHandler(this);
  if (session_ != nullptr) {
    // The handler is detached before the session goes back to the client that owns it; the pointer
    // is then cleared because it must not be used again.
    session_->removeMessageHandler();
    client_->disposeMessageSession(session_);
    session_ = nullptr;
  }
  tree_.RemoveListener(this);
}

int GroupManagerImpl::AddHandler(GroupManagerHandler* handler) {
  if (handler == nullptr) return kBadArgument;
  return handlers_.Add(handler) ? kOk : kAlreadyRegistered;
}

int GroupManagerImpl::RemoveHandler(GroupManagerHandler* handler) {
  if (handler == nullptr) return kBadArgument;
  return handlers_.Remove(handler) ? kOk : kNotFound;
}

int GroupManagerImpl::AddGroupListHandler(GroupListHandler* handler) {
  if (handler == nullptr) return kBadArgument;
  return tree_.AddListener(handler) ? kOk : kAlreadyRegistered;
}

int GroupManagerImpl::RemoveGroupListHandler(GroupListHandler* handler) {
  if (handler == nullptr) return kFailed;
  return tree_.RemoveListener(handler) ? kOk : kNotFound;
}

std::string GroupManagerImpl::GroupJid(const GID& gid) const {
  return gid.ToString() + "@" + serviceHost_;
}

// Group 7 and user "bob" on host "h" give "7@h/bob", the form SplitAddress takes apart on arrival.
std::string GroupManagerImpl::OccupantJid(const GID& gid, const std::string& userName) const {
  return GroupJid(gid) + "/" + userName;
}

UID GroupManagerImpl::OwnUser() const {
  // OnLogin writes the user on another thread, so readers take a copy under the lock.
  os::PlainMutexLock lock(mutex_);
  return ownUser_;
}

std::string GroupManagerImpl::OwnResource() const { return client_->jid().resource(); }

bool GroupManagerImpl::IsSelf(const std::string& userName) const {
  // The empty test matters before a login, when the own name may be empty too and would otherwise
  // match.
  return !userName.empty() && userName == OwnUser().UserName();
}

// The stanza must already carry its id, which links the request, the client's tracking and the
// waiting entry.
int GroupManagerImpl::SendTracked(int context, gloox::Tag* stanza, void* out, int ms) {
  if (stanza == nullptr) return kBadArgument;
  const std::string id = stanza->findAttribute("id");
  // Tracking comes before sending, or a quick answer could arrive while its id is still unknown.
  client_->trackID(this, id, context);
  // The answer still reaches handleIqID and can update the cache; there is just no entry in
  // pending_ to signal.
  if (ms == 0) {
    client_->send(stanza);
    return kOk;
  }
  // Only the parse thread delivers answers: a wait there could never end.
  assert(!OnParseThread() && "a waiting group request on the parse thread");
  // With asserts compiled out this branch takes over: the request goes out but the call gives up
  // at once instead of blocking the thread that would deliver the answer.
  if (OnParseThread()) {
    client_->send(stanza);
    client_->removeIDHandler(id);  // nobody waits for its answer
    return kTimeout;
  }
  // The entry lives on this stack frame and the maps hold only its address, so the function must
  // not return while either map still refers to it.
  Pending pending;
  pending.out = out;
  {
    os::PlainMutexLock lock(mutex_);
    pending_[id] = &pending;
  }
  client_->send(stanza);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  {
    os::PlainMutexLock lock(mutex_);
    // All waiters share cv_, so a wake-up may be meant for another request; only this entry's done
    // flag ends the wait normally.
    while (!pending.done) {
      if (!lock.WaitUntil(cv_, deadline)) {
        if (pending.done) break;
        // Still in pending_ means nobody has taken the entry, so erasing it makes a late answer
        // find nothing. If it is gone but not done, Claim moved it, and leaving now would destroy
        // an entry Finish is about to write.
        auto it = pending_.find(id);
        if (it != pending_.end()) {
          pending_.erase(it);
          break;
        }
        // A delivery has claimed the entry and is finishing it outside the
        // lock: its result is moments away.
        while (!pending.done) lock.Wait(cv_);
      }
    }
    if (pending.done) return pending.result;
  }
  // Given up: its answer, should it still come, is not delivered, and the
  // client forgets the request.
  client_->removeIDHandler(id);
  return kTimeout;
}

bool GroupManagerImpl::Deliver(const std::string& id, int result,
                               const std::function<bool(void*)>& fill) {
  os::PlainMutexLock lock(mutex_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return false;
  Pending* pending = it->second;
  pending_.erase(it);
  // fill may reject the answer by returning false, and the caller then gets kFailed instead of the
  // given result. The lock keeps the waiter, and so its out object, in place meanwhile.
  pending->result = fill(pending->out) ? result : kFailed;
  pending->done = true;
  cv_.notify_all();
  return true;
}

// Moves the entry to claimed_, which stops the waiter from timing out. Each successful Claim
// therefore needs a Finish, or the caller waits forever.
bool GroupManagerImpl::Claim(const std::string& id, void** out) {
  os::PlainMutexLock lock(mutex_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return false;
  *out = it->second->out;
  claimed_[id] = it->second;
  pending_.erase(it);
  return true;
}

void GroupManagerImpl::Finish(const std::string& id, int result) {
  os::PlainMutexLock lock(mutex_);
  auto it = claimed_.find(id);
  if (it == claimed_.end()) return;
  it->second->result = result;
  it->second->done = true;
  claimed_.erase(it);
  cv_.notify_all();
}

int GroupManagerImpl::ErrorCode(const gloox::Tag* stanza) {
  const gloox::Tag* error = stanza->findChild("error");
  if (error == nullptr) return kServiceError;
  // Whatever the namespace: the first element that names a condition.
  for (const gloox::Tag* child : error->children()) {
    // An unknown name gives 0 and the walk goes on, so a text element before the condition does no
    // harm. A condition numbered 5 returns kServiceError + 5.
    if (const int number = StanzaConditionNumber(child->name())) return kServiceError + number;
  }
  return kServiceError;
}

bool GroupManagerImpl::handleIq(gloox::Tag*) { return false; }

bool GroupManagerImpl::handleIqID(gloox::Tag* stanza, int context) {
  NoteParseThread();
  const std::string id = stanza->findAttribute("id");
  const std::string type = stanza->findAttribute("type");
  // An error only informs the waiting caller; the answer handlers below are skipped, so the cache
  // keeps its state.
  if (type == "error") {
    const int code = ErrorCode(stanza);
    Deliver(id, code, [&](void* out) {
      // A refused creation can state a limit, returned in the caller's map under "max". "20" is
      // stored; "0", a negative number or plain text leaves the map unchanged.
      if (context == kCtxCreate && code == kForbidden && out != nullptr) {
        const gloox::Tag* error = stanza->findChild("error");
        const gloox::Tag* text = error ? error->findChild("text") : nullptr;
        const gloox::Tag* max = text ? text->findChild("max") : nullptr;
        if (max != nullptr) {
          try {
            const long long limit = std::stoll(max->cdata());
            if (limit > 0) {
              (*static_cast<std::map<std::string, std::string>*>(out))["max"] =
                  std::to_string(limit);
            }
          } catch (...) {
          }
        }
      }
      return true;
    });
    return true;
  }
  if (type != "result") return true;
  switch (context) {
    case kCtxGroupListOnce:
      OnGroupListOnce(stanza);
      break;
    case kCtxGroupList:
      OnGroupList(stanza);
      break;
    case kCtxJoinedIds: {
      // The list holds pointers into the stanza, which is still alive while Deliver runs fill. An
      // answer without a query counts as an empty list, not as a failure.
      const gloox::TagList items = stanza->findChild("query")
                                       ? stanza->findChild("query")->findChildren("item")
                                       : gloox::TagList();
      Deliver(id, kOk, [&](void* out) {
        if (out == nullptr) return false;
        auto* ids = static_cast<std::list<std::string>*>(out);
        for (const gloox::Tag* item : items) {
          const std::string jid = item->findAttribute("jid");
          if (!jid.empty()) ids->push_back(gloox::JID(jid).username());
        }
        return true;
      });
      break;
    }
    case kCtxGroupInfo:
    case kCtxGroupRefreshOnly:
    case kCtxGroupRefresh:
    case kCtxFetchGroup:
      OnGroupInfo(stanza, context);
      break;
    case kCtxCreate:
      OnCreateAnswer(stanza);
      break;
    case kCtxMemberList:
      OnMemberList(stanza);
      break;
    case kCtxMemberListRefresh:
      OnMemberList(stanza);
      break;
    case kCtxMemberInfo:
    case kCtxMemberInfoRefresh:
      OnMemberInfo(stanza, context);
      break;
    case kCtxModifyMember: {
      void* out = nullptr;
      // The member to store is the waiting caller's own object, valid only while he waits. Claim
      // keeps him there, so the cache can be updated without holding mutex_.
      if (Claim(id, &out)) {
        tree_.SetMember(*static_cast<GroupMember*>(out));
        Finish(id, kOk);
      }
      break;
    }
    case kCtxLeave:
      // The group leaves the cache even if nobody waits, and before Deliver, so a waiting caller
      // returns to an up-to-date cache.
      tree_.RemoveGroup(GID(gloox::JID(stanza->findAttribute("from")).username()));
      Deliver(id, kOk);
      break;
    case kCtxSearch:
      OnSearchAnswer(stanza);
      break;
    default:
      // Contexts such as kCtxKick and kCtxDestroy only report success here; the cache follows when
      // the service's presence about the change arrives.
      Deliver(id, kOk);
      break;
  }
  return true;
}

void GroupManagerImpl::OnLogin(const UID& uid, const std::string&, const std::string&,
                               const std::string&) {
  {
    os::PlainMutexLock lock(mutex_);
    ownUser_ = uid;
    ownUser_.SetResource(OwnResource());
  }
  // Set once ownUser_ is in place, so code that sees Ready() as true also finds the new user.
  loggedIn_ = true;
  gloox::Tag* iq = MakeIq("get", client_->getID(), serviceHost_, kNsItems);
  QueryOf(iq)->addAttribute("node", "member");
  // Nobody waits for this list; OnGroupListOnce processes it when it comes.
  SendTracked(kCtxGroupListOnce, iq, nullptr, 0);
  RequestPendingInvitations();
  RequestPendingApprovals();
  RequestPendingNotices();
}

void GroupManagerImpl::OnLogout() {
  tree_.Clear();
  loggedIn_ = false;
}

// A lost connection is treated like a logout: the cached groups are dropped, and the next OnLogin
// requests the list again.
void GroupManagerImpl::OnDisconnect(bool, int) {
  tree_.Clear();
  loggedIn_ = false;
}

void GroupManagerImpl::OnPresenceChanged(OnlineStatus status, const std::u16string& statusText,
                                         const std::string& resource) {
  std::list<GID> ids;
  // The ids are copied out first, so the sending loop does not walk the cache itself. If the list
  // cannot be read, nothing is announced.
  if (tree_.GetGroupIds(ids) != GroupTree::kOk) return;
  for (const GID& gid : ids) SendGroupPresence(gid, status, statusText, resource);
}

}  // namespace im
