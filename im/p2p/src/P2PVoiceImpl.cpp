/*
 * Runs voice calls on top of P2PBase: signalling events become callbacks to the program and voice
 * transports to the peers. The session map holds what the parts share: no entry means the user is
 * not in the call, an empty one that its session id is being settled, a filled one that media can
 * flow. Accepting a call makes the entry, OnSessionID fills it, and hanging up, a cancellation or
 * a removed member takes it away. Transports leave the map under the session lock and are deleted
 * after it is released. Run supplies the session manager and engine that transports need.
 */
#include "P2PVoiceImpl.h"

#include <algorithm>
#include <utility>

#include "network/session/SessionContext.h"
#include "network/session/SessionEntry.h"

namespace p2p {

namespace {

// The session type of this object's session-id requests; OnSessionID ignores requests of other
// types.
constexpr char kVoiceType[] = "voice";

}  // namespace

P2PVoiceImpl::P2PVoiceImpl(const std::string& profile, gloox::ClientBase* client,
                           std::function<bool()> connected, CallMedia media)
    : P2PBase(profile, client, std::move(connected)), media_(media) {}

P2PVoiceImpl::~P2PVoiceImpl() {
  // Tasks use the callback list and the session map.
  WaitForPendingTasks();
  std::map<std::string, SessionTransport*> left;
  {
    // The map is emptied in one step under the lock and the transports are deleted outside it. For
    // a video object it is already empty here, as that destructor releases them itself.
    std::unique_lock lock(session_lock_);
    left.swap(sessions_);
  }
  for (auto& [peer, transport] : left) delete transport;
}

// Gives 2 when there is no session manager and changes nothing then. The running flag is set last,
// so whoever sees it finds the handle and the engine already stored.
int P2PVoiceImpl::Run() {
  if (running_.load()) return 0;
  network::session::SessionManagerHandle* handle =
      media_.voice_sessions != nullptr ? media_.voice_sessions
                                       : network::session::VoiceSessionManager::GetInstance();
  if (handle == nullptr || handle->manager == nullptr) return 2;
  handle_.store(handle);
  engine_.store(media_.engine != nullptr ? media_.engine : CallEngineWrapper());
  running_.store(true);
  return 0;
}

int P2PVoiceImpl::Stop() {
  // The exchange lets one caller through, so a repeated stop does nothing. Transports stay in the
  // map; only the making of new ones ends.
  if (running_.exchange(false)) {
    engine_.store(nullptr);
    handle_.store(nullptr);
  }
  return 0;
}

// ---- callbacks ----------------------------------------------------------------------

int P2PVoiceImpl::AddCallback(P2PCallback* callback) {
  std::lock_guard lock(callback_lock_);
  // Null and a callback already in the list give 6, so none is told twice. The list holds plain
  // pointers and never deletes them; the caller keeps the object alive until it is removed.
  if (callback == nullptr ||
      std::find(callbacks_.begin(), callbacks_.end(), callback) != callbacks_.end()) {
    return 6;
  }
  callbacks_.push_back(callback);
  return 0;
}

int P2PVoiceImpl::RemoveCallback(P2PCallback* callback) {
  std::lock_guard lock(callback_lock_);
  auto it = std::find(callbacks_.begin(), callbacks_.end(), callback);
  if (it == callbacks_.end()) return 6;
  callbacks_.erase(it);
  return 0;
}

// Gives a copy, so callbacks run without the list's lock and may add or remove callbacks
// themselves. A round already under way can still reach one that was removed meanwhile.
std::vector<P2PCallback*> P2PVoiceImpl::Callbacks() {
  std::lock_guard lock(callback_lock_);
  return {callbacks_.begin(), callbacks_.end()};
}

// Holds the lock for the whole round, so a removal on another thread waits until it is over. The
// function passed in must not change the list, since it runs inside the loop over it.
void P2PVoiceImpl::ForEachCallbackLocked(const std::function<void(P2PCallback*)>& call) {
  std::lock_guard lock(callback_lock_);
  for (P2PCallback* callback : callbacks_) call(callback);
}

void P2PVoiceImpl::NotifyConnectFailed(bool video, im::UID user) {
  for (P2PCallback* callback : Callbacks()) callback->OnConnectFailed(video, user);
}

void P2PVoiceImpl::NotifyConnectionLost(bool video, im::UID user) {
  for (P2PCallback* callback : Callbacks()) callback->OnConnectionLost(video, user);
}

// The callbacks run on a pool thread instead of the caller's. The task uses this object, which is
// why the destructor waits for pending tasks.
void P2PVoiceImpl::PostConnectFailed(bool video, const im::UID& user) {
  im::AlmightyThreadPool::Instance()->Post(this, &P2PVoiceImpl::NotifyConnectFailed, video, user);
}

void P2PVoiceImpl::PostConnectionLost(bool video, const im::UID& user) {
  im::AlmightyThreadPool::Instance()->Post(this, &P2PVoiceImpl::NotifyConnectionLost, video, user);
}

// As a task the removal runs outside the caller's stack, so a transport that asks for its own
// removal is not deleted in the middle of its own call.
void P2PVoiceImpl::PostRemoveTransport(const im::UID& user) {
  im::AlmightyThreadPool::Instance()->Post(this, &P2PVoiceImpl::NotifyRemoveTransport, user);
}

// ---- call operations ------------------------------------------------------------------

int P2PVoiceImpl::Invite(const im::UID& peer, const std::string& callId) {
  return P2PBase::Invite(peer, callId, std::string()) ? 0 : 4;
}

int P2PVoiceImpl::Cancel(const im::UID& peer) { return P2PBase::Cancel(peer) ? 0 : 4; }

int P2PVoiceImpl::Accept() {
  if (state() != CallState::kInvited) return 4;
  // The entry is made before the answer goes: the inviter's session-id
  // request may come back before this call returns.
  const std::string key = KeyOf(inviter());
  // Tells whether this call made the entry. If the answer cannot be sent, only an entry made here
  // is removed; one that was there before stays with its transport.
  bool added;
  {
    std::unique_lock lock(session_lock_);
    added = sessions_.emplace(key, nullptr).second;
  }
  if (P2PBase::Accept()) return 0;
  if (added) delete TakeTransport(im::UID(key), false);
  return 4;
}

int P2PVoiceImpl::Refuse(std::u16string reason) { return P2PBase::Refuse(reason) ? 0 : 4; }

int P2PVoiceImpl::Hangup() {
  if (!P2PBase::Hangup()) {
    // An invitation that could not be ended through the base is dropped locally, so the object
    // does not stay invited. Other states are left alone, and the result is -1 in each case.
    if (state() == CallState::kInvited) Reset();
    return -1;
  }
  ReleaseAllTransports();
  if (engine_.load() != nullptr) engine_.load()->VoiceSetting8(-1, 0);
  return 0;
}

void P2PVoiceImpl::DropInvitationFrom(const im::UID& user) {
  std::lock_guard lock(P2PBase::lock());
  // Test and reset form one step under the base's lock. A running call is never reset, even if
  // this user was its inviter.
  if (state() != CallState::kActive && inviter() == user) Reset();
}

void P2PVoiceImpl::DropPendingInvitation() {
  std::lock_guard lock(P2PBase::lock());
  if (state() != CallState::kActive) Reset();
}

bool P2PVoiceImpl::DropMemberOnClose(const im::UID& peer, bool* now_idle) {
  return RemoveMember(peer, now_idle);
}

// The base takes the protocol before the address, the reverse of the order here.
bool P2PVoiceImpl::SendPeerCandidate(const im::UID& peer, const std::string& name, int type,
                                     const std::string& address, int protocol) {
  return SendCandidate(peer, name, type, protocol, address);
}

// ---- settings -------------------------------------------------------------------------

SessionTransport* P2PVoiceImpl::Find(const im::UID& peer) {
  // The caller must hold the session lock, shared at least, for as long as it uses the result.
  // Null means either no entry or one whose transport is not made yet; where the difference
  // matters, look in the map.
  auto it = sessions_.find(KeyOf(peer));
  return it != sessions_.end() ? it->second : nullptr;
}

// Each of these holds the shared lock through the transport's call, so the transport cannot be
// taken and deleted meanwhile; without a transport the result is 4.
#define QV_PEER_SETTING(name, call)                           \
  int P2PVoiceImpl::name(const im::UID& peer, int value) {    \
    std::shared_lock lock(session_lock_);                     \
    SessionTransport* transport = Find(peer);                 \
    return transport != nullptr ? transport->call(value) : 4; \
  }
// The second name is the transport's own method. From VoiceSetting5 on its numbers are one lower,
// because VoiceSetting4 here concerns the engine and not a peer: 7 here is 6 there.
QV_PEER_SETTING(VoiceSetting1, VoiceSetting1)
QV_PEER_SETTING(VoiceSetting2, VoiceSetting2)
QV_PEER_SETTING(VoiceSetting3, VoiceSetting3)
QV_PEER_SETTING(VoiceSetting7, VoiceSetting6)
QV_PEER_SETTING(VoiceSetting8, VoiceSetting7)
QV_PEER_SETTING(VoiceSetting9, VoiceSetting8)
#undef QV_PEER_SETTING

int P2PVoiceImpl::VoiceSetting6(const im::UID& peer, float value) {
  // Written out because its value is a float, while the macro makes methods that take an int.
  std::shared_lock lock(session_lock_);
  SessionTransport* transport = Find(peer);
  return transport != nullptr ? transport->VoiceSetting5(value) : 4;
}

int P2PVoiceImpl::VoiceSetting4(int value) {
  engine::EngineWrapper* engine = engine_.load();
  return engine == nullptr || engine->VoiceSetting4(value) != 0 ? 7 : 0;
}

int P2PVoiceImpl::VoiceSetting5(int* result, const im::UID& peer) {
  {
    std::shared_lock lock(session_lock_);
    // With a transport the peer's own value is read; otherwise the engine is asked with -1 in
    // place of a channel, and a missing engine or a failure gives 7.
    if (SessionTransport* transport = Find(peer)) return transport->VoiceSetting4(result);
  }
  engine::EngineWrapper* engine = engine_.load();
  return engine == nullptr || engine->VoiceSetting5(result, -1) != 0 ? 7 : 0;
}

// ---- transports -----------------------------------------------------------------------

bool P2PVoiceImpl::HasEntry(const im::UID& peer) {
  // True also for an entry without a transport, which is the usual state when a session id
  // arrives.
  std::shared_lock lock(session_lock_);
  return sessions_.count(KeyOf(peer)) != 0;
}

// The lock ends with this call, so the pointer is good only while nobody takes the transport from
// the map and deletes it.
SessionTransport* P2PVoiceImpl::TransportOf(const im::UID& peer) {
  std::shared_lock lock(session_lock_);
  return Find(peer);
}

// Hands the transport to the caller, who must delete it; null is a normal result and may be
// deleted as well. Keeping the entry says that the peer is still in the call and awaits a new
// transport, erasing it that the peer has left.
SessionTransport* P2PVoiceImpl::TakeTransport(const im::UID& peer, bool keep_entry) {
  std::unique_lock lock(session_lock_);
  auto it = sessions_.find(KeyOf(peer));
  if (it == sessions_.end()) return nullptr;
  SessionTransport* transport = it->second;
  if (keep_entry) {
    it->second = nullptr;
  } else {
    sessions_.erase(it);
  }
  return transport;
}

void P2PVoiceImpl::ReleaseAllTransports() {
  // Takes one entry per round and looks at the map afresh each time, so entries added meanwhile go
  // too.
  for (;;) {
    SessionTransport* transport = nullptr;
    {
      std::unique_lock lock(session_lock_);
      if (sessions_.empty()) return;
      transport = sessions_.begin()->second;
      sessions_.erase(sessions_.begin());
    }
    delete transport;
  }
}

void P2PVoiceImpl::RemoveTransport(im::UID peer) {
  delete TakeTransport(peer, false);
  if (engine_.load() != nullptr) engine_.load()->VoiceSetting8(-1, 0);
}

network::session::VoiceSessionManager* P2PVoiceImpl::voice_manager() {
  network::session::SessionManagerHandle* handle = handle_.load();
  return handle != nullptr ? dynamic_cast<network::session::VoiceSessionManager*>(handle->manager)
                           : nullptr;
}

// Gives 0 when the object is not running or the handle holds a manager of another type.
int P2PVoiceImpl::NewSessionId() {
  network::session::VoiceSessionManager* manager = voice_manager();
  return manager != nullptr ? manager->NewSessionId() : 0;
}

SessionTransport* P2PVoiceImpl::CreateVoiceTransport(const im::UID& peer, int session_id) {
  engine::EngineWrapper* engine = engine_.load();
  network::session::SessionManagerHandle* handle = handle_.load();
  if (engine == nullptr || handle == nullptr) return nullptr;
  bool existed = false;
  network::session::IP2PVoiceSession* session =
      network::session::CreateP2PVoiceSession(handle, peer.ToString(), &existed, session_id, 0);
  // Runs even when no session was made; the lines after the return undo whichever of session and
  // channel exists. On success both belong to the new transport.
  engine->Init(0);
  const int channel = engine->CreateVoiceChannel(1);
  if (session != nullptr && channel != -1)
    return new SessionTransport(this, peer, channel, session);
  delete session;
  network::session::SessionContext* context = network::session::SessionContext::Instance();
  if (context != nullptr && context->GetTransportContext() != nullptr) {
    context->GetTransportContext()->StopAllPortAllocators();
  }
  if (channel != -1) engine->DeleteVoiceChannel(channel);
  return nullptr;
}

// ---- events -----------------------------------------------------------------------------

bool P2PVoiceImpl::OnInvite(const im::UID& from, gloox::Tag* media, const std::string& call_id,
                            const std::string& request_id) {
  // The base decides whether the invitation counts; if not, the callbacks hear nothing. Their
  // first argument is false for a voice object, the last because no video is wanted.
  if (!P2PBase::OnInvite(from, media, call_id, request_id)) return false;
  for (P2PCallback* callback : Callbacks()) callback->OnInvite(false, from, false);
  return true;
}

bool P2PVoiceImpl::OnCancel(const im::UID& from, bool answered_elsewhere) {
  if (!P2PBase::OnCancel(from, answered_elsewhere)) return false;
  for (P2PCallback* callback : Callbacks()) {
    if (answered_elsewhere) {
      callback->OnAnsweredElsewhere(false);
    } else {
      callback->OnCancel(false);
    }
  }
  ReleaseAllTransports();
  return true;
}

bool P2PVoiceImpl::OnAccept(const im::UID& from) {
  if (!P2PBase::OnAccept(from)) return false;
  for (P2PCallback* callback : Callbacks()) callback->OnAccept(false, from);
  {
    std::unique_lock lock(session_lock_);
    // Made before the session id goes out, since OnSessionID ignores an answer from a user without
    // an entry. A transport already stored is kept.
    sessions_.emplace(KeyOf(from), nullptr);
  }
  SendSessionID(from, NewSessionId(), kVoiceType, true);
  return true;
}

bool P2PVoiceImpl::OnRefuse(const im::UID& from, const std::u16string& reason) {
  if (!P2PBase::OnRefuse(from, reason)) return false;
  for (P2PCallback* callback : Callbacks()) callback->OnRefuse(false, from, reason);
  EndIfNoMembers();
  return true;
}

// Members are read under the base's lock, which is held through the engine call. With members
// left, the engine is not touched.
void P2PVoiceImpl::EndIfNoMembers() {
  std::lock_guard lock(P2PBase::lock());
  if (members().empty() && engine_.load() != nullptr) engine_.load()->VoiceSetting8(-1, 0);
}

void P2PVoiceImpl::OnAddUser(const im::UID& from, gloox::Tag* media) {
  P2PBase::OnAddUser(from, media);
  for (P2PCallback* callback : Callbacks()) callback->OnAddUser(false, from);
}

void P2PVoiceImpl::OnDelUser(const im::UID& from, gloox::Tag* media) {
  P2PBase::OnDelUser(from, media);
  for (const gloox::Tag* joiner : media->findChildren("joiner")) {
    const im::UID user(joiner->findAttribute("jid"));
    for (P2PCallback* callback : Callbacks()) callback->OnConnectFailed(false, user);
    // Erases the entry as well, so a session id that comes late from this user is ignored.
    delete TakeTransport(user, false);
  }
  EndIfNoMembers();
}

void P2PVoiceImpl::OnStatus(const im::UID& from, gloox::Tag* media) {
  P2PBase::OnStatus(from, media);
  for (P2PCallback* callback : Callbacks()) callback->OnStatus(false, from);
  if (state() != CallState::kActive) return;
  // A member the sender reports in the running call: an entry for it, and a
  // session id offered to the member that reported it.
  for (const gloox::Tag* joiner : media->findChildren("joiner")) {
    const im::UID user(joiner->findAttribute("jid"));
    // Joiners without a user name and this program's own user get no entry.
    if (user.UserName().empty() || user == own_user()) continue;
    {
      std::unique_lock lock(session_lock_);
      sessions_.emplace(KeyOf(user), nullptr);
    }
    SendSessionID(from, NewSessionId(), kVoiceType, true);
  }
}

void P2PVoiceImpl::OnSessionID(const im::UID& from, int session_id, const std::string& session_type,
                               bool need_reply) {
  if (session_type != kVoiceType || !HasEntry(from)) return;
  // The entry stays while the new transport is made; if it is gone afterwards, the call ended in
  // between.
  delete TakeTransport(from, true);
  int final_id = session_id;
  if (need_reply) {
    // The larger id wins: remote 4 and local 7 give 7, which goes back to the peer, and the peer
    // uses it unchanged. The comparison is unsigned, so an id with the top bit set counts as large
    // and not as negative.
    final_id = static_cast<int>(
        std::max(static_cast<uint32_t>(session_id), static_cast<uint32_t>(NewSessionId())));
  }
  SessionTransport* transport = CreateVoiceTransport(from, final_id);
  {
    std::unique_lock lock(session_lock_);
    auto it = sessions_.find(KeyOf(from));
    if (it == sessions_.end()) {
      // The call ended meanwhile.
      lock.unlock();
      delete transport;
      return;
    }
    // Null is stored when the transport could not be made, so the peer keeps its place and a later
    // session id can try again.
    it->second = transport;
  }
  // The answer goes out once the transport can be found, as the peer's candidates may follow it at
  // once and OnCandidate drops those without a transport.
  if (need_reply) SendSessionID(from, final_id, kVoiceType, false);
  if (transport != nullptr) transport->Connect();
}

void P2PVoiceImpl::OnCandidate(const im::UID& from, const std::string& session_type, int type,
                               const std::string& address, int protocol) {
  // Shared access is enough because the map is not changed, and it keeps the transport from being
  // taken and deleted during the call.
  std::shared_lock lock(session_lock_);
  if (SessionTransport* transport = Find(from)) {
    transport->AddRemoteCandidate(session_type, type, address, protocol);
  }
}

}  // namespace p2p
