/*
 * Creates peer-to-peer voice, video and whiteboard sessions and wraps each in the object its user
 * holds. A factory has the matching manager build an inner session over new channels and register
 * it under a key of name, local JID and id. The wrapper passes the inner session's signals on and,
 * when destroyed, hands that session back to the manager. A key that is already registered gives
 * no second wrapper, so each inner session has one user.
 */
#include "network/session/P2PSession.h"

#include <memory>
#include <utility>

#include "P2PSessionImpl.h"
#include "net/transport/MediaChannels.h"
#include "net/transport/TransportContext.h"
#include "network/session/ChannelAdapter.h"
#include "network/session/PeerChannels.h"
#include "network/session/SessionContext.h"
#include "network/session/SessionEntry.h"

namespace network::session {

using network::transport::kChannelNoRelay;
using network::transport::kChannelPortsKinds1To5;

// ---- the implementations ----------------------------------------------------------

template <class Interface>
P2PMediaSessionImpl<Interface>::P2PMediaSessionImpl(MediaSession* inner, SessionManager* manager)
    : inner_(inner), manager_(manager) {
  inner_->SignalConnectResult.connect(this, &P2PMediaSessionImpl::OnConnectResult);
  inner_->SignalReconnected.connect(this, &P2PMediaSessionImpl::OnReconnected);
  inner_->SignalCandidate.connect(this, &P2PMediaSessionImpl::OnCandidate);
  inner_->SignalWritable.connect(this, &P2PMediaSessionImpl::OnWritable);
  inner_->SignalDisconnected.connect(this, &P2PMediaSessionImpl::OnDisconnected);
  // Media data does not come through the signals above: the inner session delivers it by calling
  // this object directly.
  inner_->SetMediaChannel(this);
}

template <class Interface>
P2PMediaSessionImpl<Interface>::~P2PMediaSessionImpl() {
  // The inner session lives on until the dispose thread deletes it: it
  // must not reach this object any more.
  inner_->SetMediaChannel(nullptr);
  // Cut before Remove, so that no signal raised while the inner session is being given up arrives
  // in a half-destroyed object.
  disconnect_all();
  manager_->Remove(inner_);
}

template <class Interface>
bool P2PMediaSessionImpl<Interface>::Close() {
  // Closes the inner session but leaves it registered, so inner_ stays usable until the destructor
  // hands it back.
  inner_->Close();
  return false;
}

P2PWBSessionImpl::P2PWBSessionImpl(WBSession* inner, SessionManager* manager)
    : inner_(inner), manager_(manager) {
  inner_->SignalCandidate.connect(this, &P2PWBSessionImpl::OnCandidate);
  inner_->SignalWritable.connect(this, &P2PWBSessionImpl::OnWritable);
  inner_->SignalWBData.connect(this, &P2PWBSessionImpl::OnData);
  inner_->SignalFailed.connect(this, &P2PWBSessionImpl::OnFailed);
}

P2PWBSessionImpl::~P2PWBSessionImpl() {
  // Data also arrives by signal here, so cutting the signals is enough and there is no media
  // channel to detach.
  disconnect_all();
  manager_->Remove(inner_);
}

bool P2PWBSessionImpl::Close() {
  inner_->Close();
  return false;
}

// The template's longer members are defined in this source file, so they must be instantiated here
// for other files to link against them. A further interface needs its own line.
template class P2PMediaSessionImpl<IP2PVoiceSession>;
template class P2PMediaSessionImpl<IP2PVideoSession>;

// ---- the managers' creation operations ----------------------------------------------

namespace {

// Returns the session already registered under the key, with *existed true, or builds and
// registers a new one. Null with *existed false means failure: an id of 0, no maker, an incomplete
// channel pair or a refusal by the manager.
template <class Session>
Session* CreatePeerMediaSession(SessionManager* manager, const PeerChannelMaker& maker, bool audio,
                                const std::string& name, bool* existed, int32_t id,
                                uint8_t options) {
  if (existed != nullptr) *existed = false;
  if (id == 0) return nullptr;
  SessionContext* context = SessionContext::Instance();
  SessionKey key;
  key.name = name;
  key.local_jid = context != nullptr ? context->GetLocalJID() : std::string();
  key.SetId(id);
  if (ISession* found = manager->Find(key)) {
    if (existed != nullptr) *existed = true;
    // The cast gives null if the key belongs to a session of another kind, while *existed stays
    // true.
    return dynamic_cast<Session*>(found);
  }
  if (!maker.make_pair) return nullptr;
  // Bit 0 of the options rules out relays; the port kinds are requested either way.
  const int flags =
      (options & 0x01) != 0 ? (kChannelPortsKinds1To5 | kChannelNoRelay) : kChannelPortsKinds1To5;
  PeerChannelPair pair = maker.make_pair(audio, flags);
  if (!pair.first || !pair.second) return nullptr;
  const std::string channel_key = key.local_jid + ":" + name + ":" + key.id_text;
  pair.first->Identify(id, name, channel_key);
  // RTP and RTCP share the channel key and differ in id: session 100 uses 100 for RTP and 102 for
  // RTCP.
  pair.second->Identify(id + 2, name, channel_key);
  auto* rtp = new BaseChannelAdapter(pair.first.release());
  auto* rtcp = new BaseChannelAdapter(pair.second.release());
  auto session = std::make_unique<Session>(rtp, rtcp, maker);
  session->BindAdapters();
  // Set before Add, which is given only the session and no separate key.
  session->key() = key;
  // Until this succeeds the unique_ptr owns the session and deletes it on refusal. Afterwards the
  // manager keeps it, and the returned pointer is only borrowed.
  if (!manager->Add(session.get())) return nullptr;
  return session.release();
}

}  // namespace

// Affects sessions created afterwards; a creation already running works on its own copy of the
// maker.
void VoiceSessionManager::SetChannelMaker(PeerChannelMaker maker) {
  std::lock_guard lock(maker_lock_);
  maker_ = std::move(maker);
}

VoiceSession* VoiceSessionManager::CreateP2PSession(const std::string& name, bool* existed,
                                                    int32_t id, uint8_t options) {
  PeerChannelMaker maker;
  {
    // Copied under the lock and called outside it, so that creating channels does not hold up
    // SetChannelMaker.
    std::lock_guard lock(maker_lock_);
    maker = maker_;
  }
  return CreatePeerMediaSession<VoiceSession>(this, maker, true, name, existed, id, options);
}

void VideoSessionManager::SetChannelMaker(PeerChannelMaker maker) {
  std::lock_guard lock(maker_lock_);
  maker_ = std::move(maker);
}

VideoSession* VideoSessionManager::CreateP2PSession(const std::string& name, bool* existed,
                                                    int32_t id, uint8_t options) {
  PeerChannelMaker maker;
  {
    std::lock_guard lock(maker_lock_);
    maker = maker_;
  }
  return CreatePeerMediaSession<VideoSession>(this, maker, false, name, existed, id, options);
}

void WBSessionManager::SetChannelMaker(PeerChannelMaker maker) {
  std::lock_guard lock(maker_lock_);
  maker_ = std::move(maker);
}

// Follows the same steps as the media sessions, but with a single channel, which takes the session
// id unchanged.
WBSession* WBSessionManager::CreateP2PSession(const std::string& name, bool* existed, int32_t id,
                                              uint8_t options) {
  if (existed != nullptr) *existed = false;
  if (id == 0) return nullptr;
  PeerChannelMaker maker;
  {
    std::lock_guard lock(maker_lock_);
    maker = maker_;
  }
  SessionContext* context = SessionContext::Instance();
  SessionKey key;
  key.name = name;
  key.local_jid = context != nullptr ? context->GetLocalJID() : std::string();
  key.SetId(id);
  if (ISession* found = Find(key)) {
    if (existed != nullptr) *existed = true;
    return dynamic_cast<WBSession*>(found);
  }
  if (!maker.make_whiteboard) return nullptr;
  // Reliable unless bit 1 of the options is set; bit 0 rules out relays. Options of 3 therefore
  // leave the port kinds and no-relay flags, without the reliable one.
  int flags = kChannelPortsKinds1To5 | network::transport::kChannelReliable;
  if ((options & 0x01) != 0) flags |= kChannelNoRelay;
  if ((options & 0x02) != 0) flags &= ~network::transport::kChannelReliable;
  std::unique_ptr<ChannelTransport> link = maker.make_whiteboard(flags);
  if (!link) return nullptr;
  link->Identify(id, name, key.local_jid + ":" + name + ":" + key.id_text);
  auto session = std::make_unique<WBSession>(new BaseChannelAdapter(link.release()));
  session->key() = key;
  // On refusal the unique_ptr deletes the session together with its key; on success the manager
  // keeps it.
  if (!Add(session.get())) return nullptr;
  return session.release();
}

// ---- the factories ------------------------------------------------------------------

IP2PVoiceSession* CreateP2PVoiceSession(SessionManagerHandle* handle, std::string peer,
                                        bool* existed, int session_id, uint8_t flags) {
  // Written before the first check, so the caller reads a defined value on every early return.
  if (existed != nullptr) *existed = false;
  if (handle == nullptr || handle->manager == nullptr) return nullptr;
  // A handle made for another kind of session holds a different manager; the cast then gives null
  // and nothing is created.
  auto* manager = dynamic_cast<VoiceSessionManager*>(handle->manager);
  if (manager == nullptr) return nullptr;
  StartTransport();
  bool found = false;
  VoiceSession* inner = manager->CreateP2PSession(peer, &found, session_id, flags);
  if (existed != nullptr) *existed = found;
  // A session that exists already has its user: a second one over it
  // would be left with a dangling session once the first hands it back.
  if (inner == nullptr || found) return nullptr;
  // The caller owns this object and deletes it to give the inner session back.
  return new P2PVoiceSessionImpl(inner, manager);
}

IP2PVideoSession* CreateP2PVideoSession(SessionManagerHandle* handle, std::string peer,
                                        bool* existed, int session_id, uint8_t flags) {
  if (existed != nullptr) *existed = false;
  if (handle == nullptr || handle->manager == nullptr) return nullptr;
  auto* manager = dynamic_cast<VideoSessionManager*>(handle->manager);
  if (manager == nullptr) return nullptr;
  // A local flag, because the caller may pass null for `existed` while the decision below still
  // needs the answer.
  bool found = false;
  VideoSession* inner = manager->CreateP2PSession(peer, &found, session_id, flags);
  if (existed != nullptr) *existed = found;
  if (inner == nullptr || found) return nullptr;
  return new P2PVideoSessionImpl(inner, manager);
}

IP2PWBSession* CreateP2PWBSession(SessionManagerHandle* handle, std::string peer, bool* existed,
                                  int session_id, uint8_t flags) {
  if (existed != nullptr) *existed = false;
  if (handle == nullptr || handle->manager == nullptr) return nullptr;
  auto* manager = dynamic_cast<WBSessionManager*>(handle->manager);
  if (manager == nullptr) return nullptr;
  bool found = false;
  WBSession* inner = manager->CreateP2PSession(peer, &found, session_id, flags);
  if (existed != nullptr) *existed = found;
  // In both cases the caller gets null; *existed tells a session already in use from a failed
  // creation.
  if (inner == nullptr || found) return nullptr;
  return new P2PWBSessionImpl(inner, manager);
}

}  // namespace network::session
