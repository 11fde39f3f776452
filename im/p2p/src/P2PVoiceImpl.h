// The voice call object: the voice calls of the public interface over the
// call signalling, the registered callbacks, and per peer one peer-to-peer
// voice session bridged to an engine voice channel by a SessionTransport.
//
// Threads: signalling events and the session-id exchange on
// "ClientBase::ParseThread"; the public operations on the caller's thread;
// the events of closed and dropped sessions as tasks on the
// "AlmightyThread" pool. Callbacks are called on a copy of the list taken
// under its lock (render events under the lock itself). Transports are
// deleted with the session lock released.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "P2PBase.h"
#include "SessionTransport.h"
#include "imcore/TaskPool.h"
#include "media/Engine.h"
#include "network/session/SessionManager.h"
#include "p2p/P2P.h"

namespace p2p {

// The engine SetCallMediaEngine gave (null without one).
engine::Interface* CallEngineInterface();
engine::EngineWrapper* CallEngineWrapper();

// What the call objects make media with; nullptr members are the process's
// own (the voice and video session managers, the engine SetCallMediaEngine
// gave).
struct CallMedia {
  network::session::SessionManagerHandle* voice_sessions = nullptr;
  // Discussion groups and free meetings only.
  network::session::SessionManagerHandle* wb_sessions = nullptr;
  network::session::SessionManagerHandle* video_sessions = nullptr;
  engine::EngineWrapper* engine = nullptr;
  engine::Interface* engine_interface = nullptr;
};

class P2PVoiceImpl : public P2PVoice, public P2PBase, public im::HasATFunction {
 public:
  P2PVoiceImpl(const std::string& profile, gloox::ClientBase* client,
               std::function<bool()> connected, CallMedia media = {});
  ~P2PVoiceImpl() override;

  // P2PVoice.
  int AddCallback(P2PCallback* callback) override;
  int RemoveCallback(P2PCallback* callback) override;
  int Invite(const im::UID& peer, const std::string& callId) override;
  int Cancel(const im::UID& peer) override;
  int Accept() override;
  int Refuse(std::u16string reason) override;
  int Hangup() override;
  int VoiceSetting1(const im::UID& peer, int value) override;
  int VoiceSetting2(const im::UID& peer, int value) override;
  int VoiceSetting3(const im::UID& peer, int value) override;
  int VoiceSetting4(int value) override;
  int VoiceSetting5(int* result, const im::UID& peer) override;
  int VoiceSetting6(const im::UID& peer, float value) override;
  int VoiceSetting7(const im::UID& peer, int value) override;
  int VoiceSetting8(const im::UID& peer, int value) override;
  int VoiceSetting9(const im::UID& peer, int value) override;

  // 0, or 2 without the network layer's voice session manager.
  virtual int Run();
  virtual int Stop();
  // Removes the peer's transport (a closed session's task).
  virtual void RemoveTransport(im::UID peer);

  // From the P2P manager: forget a pending (not answered) invitation, of
  // `user` or of anybody. No callback is told.
  void DropInvitationFrom(const im::UID& user);
  void DropPendingInvitation();

  // ---- for the transports ----
  engine::EngineWrapper* engine() { return engine_.load(); }
  engine::Interface* engine_interface() const {
    return media_.engine_interface != nullptr ? media_.engine_interface : CallEngineInterface();
  }
  std::vector<P2PCallback*> Callbacks();
  // Calls `call` on every callback with the list's lock held.
  void ForEachCallbackLocked(const std::function<void(P2PCallback*)>& call);
  void PostConnectFailed(bool video, const im::UID& user);
  void PostConnectionLost(bool video, const im::UID& user);
  void PostRemoveTransport(const im::UID& user);
  // A peer's session closed: out of the member table; true when it was a
  // member. An empty table ends the call and `*now_idle` says so.
  bool DropMemberOnClose(const im::UID& peer, bool* now_idle);
  // The text shown over remote pictures (none for voice calls).
  virtual std::wstring OverlayText() { return {}; }
  // Sends a candidate request to the peer; true when sent.
  bool SendPeerCandidate(const im::UID& peer, const std::string& name, int type,
                         const std::string& address, int protocol);

  // Test view: whether the peer has an entry, and a transport in it.
  bool HasEntry(const im::UID& peer);
  SessionTransport* TransportOf(const im::UID& peer);

 protected:
  bool OnInvite(const im::UID& from, gloox::Tag* media, const std::string& call_id,
                const std::string& request_id) override;
  bool OnCancel(const im::UID& from, bool answered_elsewhere) override;
  bool OnAccept(const im::UID& from) override;
  bool OnRefuse(const im::UID& from, const std::u16string& reason) override;
  void OnSessionID(const im::UID& from, int session_id, const std::string& session_type,
                   bool need_reply) override;
  void OnCandidate(const im::UID& from, const std::string& session_type, int type,
                   const std::string& address, int protocol) override;
  void OnAddUser(const im::UID& from, gloox::Tag* media) override;
  void OnDelUser(const im::UID& from, gloox::Tag* media) override;
  void OnStatus(const im::UID& from, gloox::Tag* media) override;

  SessionTransport* CreateVoiceTransport(const im::UID& peer, int session_id);
  // Takes the peer's transport out of the map (the entry stays when
  // `keep_entry`); the caller deletes it outside the session lock.
  SessionTransport* TakeTransport(const im::UID& peer, bool keep_entry);
  void ReleaseAllTransports();
  int NewSessionId();
  network::session::VoiceSessionManager* voice_manager();
  network::session::SessionManagerHandle* voice_handle() { return handle_.load(); }
  void NotifyConnectFailed(bool video, im::UID user);
  void NotifyConnectionLost(bool video, im::UID user);
  void NotifyRemoveTransport(im::UID user) { RemoveTransport(user); }
  void EndIfNoMembers();
  bool running() const { return running_.load(); }
  const CallMedia& media() const { return media_; }

  SessionTransport* Find(const im::UID& peer);  // session lock held
  static std::string KeyOf(const im::UID& user) { return user.ToString(); }

  std::shared_mutex session_lock_;
  std::map<std::string, SessionTransport*> sessions_;  // session lock: bare id text

 private:
  const CallMedia media_;
  std::atomic<bool> running_{false};
  std::atomic<engine::EngineWrapper*> engine_{nullptr};
  std::atomic<network::session::SessionManagerHandle*> handle_{nullptr};

  std::recursive_mutex callback_lock_;
  std::list<P2PCallback*> callbacks_;  // callback lock
};

}  // namespace p2p
