// Group voice of a discussion group: every member with the group voice on
// talks to every other such member over a peer-to-peer voice session of
// its own (a full mesh, one session per pair). This side holds one group
// channel of the media engine for sending while the voice is on, and per
// other member an engine voice channel bound to that member's session by a
// DGSessionTransport. Sessions are negotiated with the requests of DGP2P
// under the profile ".../DGVoiceSession" with the group id as session id;
// both sides of a pair name the session localId × remoteId, each side's id
// being a 15-bit number from the voice session manager.
//
// At most one group has its voice on. The object keeps its own copy of
// that group's id and members, so the discussion groups may drop their
// record at any time. Requests are taken only from members of the group
// (the member check the discussion groups give). A closed session is
// renegotiated with a reconnect request, one exchange per member at a time.
//
// Threads: request events on "ClientBase::ParseThread"; reconnections as
// tasks on the "AlmightyThread" pool; the other operations on the caller's
// thread; transports' engine and session callbacks on the engine's and the
// network layer's threads. The callback is called under the callback lock,
// never under the link lock. Transports are deleted with no lock held.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>

#include "DGP2P.h"
#include "P2PVoiceImpl.h"
#include "PeerMediaTransport.h"
#include "im/Records.h"
#include "imcore/TaskPool.h"
#include "media/Engine.h"
#include "network/session/P2PSession.h"
#include "network/session/SessionManager.h"

namespace p2p {

class DGVoice;

// Events of the group voice, called under the callback lock.
class DGVoiceCallback {
 public:
  virtual void OnVoiceQueried(std::list<im::UID> members, const std::string& groupId) = 0;
  virtual void OnVoiceJoined(im::UID member, const std::string& groupId) = 0;
  virtual void OnVoiceLeft(im::UID member, const std::string& groupId) = 0;

 protected:
  ~DGVoiceCallback() = default;
};

// One member's engine voice channel bound to its peer-to-peer voice session,
// with the engine's settings of that channel. Threads: see PeerMediaTransport.
class DGSessionTransport : public PeerMediaTransport {
 public:
  DGSessionTransport(DGVoice* owner, const im::UID& peer, int channel,
                     network::session::IP2PVoiceSession* session);

  // Engine voice settings 1, 2, 3, 5, 6, 7, 8, 9 of the channel: 0, or 7
  // when the engine refuses.
  int VoiceSetting1(int value);
  int VoiceSetting2(int value);
  int VoiceSetting3(int value);
  int VoiceSetting4(int* result);
  int VoiceSetting5(float value);
  int VoiceSetting6(int value);
  int VoiceSetting7(int value);
  int VoiceSetting8(int value);
};

class DGVoice : public DGP2P, public PeerMediaOwner, public im::HasATFunction {
 public:
  // Whether `user` is a member of group `group_id` (as the discussion
  // groups hold it).
  using MemberCheck = std::function<bool(const std::string& group_id, const im::UID& user)>;
  // A query nobody finishes is given up after this long (a new query may start).
  static constexpr std::chrono::seconds kQueryTimeout{10};
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  DGVoice(gloox::ClientBase* client, CallMedia media = {});
  ~DGVoice() override;

  // 0, or 2 without the voice session manager.
  int Start(DGVoiceCallback* callback);
  int Stop();
  void SetMemberCheck(MemberCheck check);
  // The clock that ages voice queries (default: the steady clock).
  void SetClock(Clock clock);

  // 3 while a query runs; else asks every other member, 0.
  int QueryVoice(const DGEntity& group);
  // 9 when a group voice is on already.
  int StartVoice(const DGEntity& group);
  int StopVoice();
  int GetQuality();
  int VoiceSetting1(const im::UID& member, int value);
  int VoiceSetting2(const im::UID& member, int value);
  int VoiceSetting3(const im::UID& member, int value);
  int VoiceSetting4(int* result, const im::UID& member);
  int VoiceSetting5(const im::UID& member, float value);
  int VoiceSetting6(const im::UID& member, int value);
  // Engine settings of the whole voice: 4 → 7 when refused; 8 and 9 with
  // channel -1 → 5 when refused.
  int EngineVoiceSetting4(int value);
  int EngineVoiceSetting(int which, int value);

  // The member went offline: its link goes.
  void OnUserLogout(const im::UID& user);
  // The group whose voice is on ("" when off).
  std::string current_group();

  // Test and driver view: members with a link / with a writable session.
  std::list<im::UID> LinkedMembers();
  std::list<im::UID> ConnectedMembers();
  // Drops the member's session as a lost connection would; false without one.
  bool DropSession(const im::UID& member);
  // The serial of the member's transport (see NewTransportSerial), 0 without one.
  uint64_t TransportSerial(const im::UID& member);

  // PeerMediaOwner.
  engine::EngineWrapper* engine() override { return engine_.load(); }
  void SendLocalCandidate(const im::UID& peer, const std::string& name, int type,
                          const std::string& address, int protocol) override;
  void OnSessionClosed(const im::UID& member, bool video, uint64_t serial) override;

 protected:
  bool OnInquire(const im::UID& from, const std::string& sid, gloox::Tag* sessionid,
                 std::unique_ptr<gloox::Tag>* reply) override;
  bool OnAsk(const im::UID& from, const std::string& sid) override;
  void OnAnswer(const im::UID& from, const std::string& sid, gloox::Tag* sessionid,
                bool accepted) override;
  void OnAskAnswer(const im::UID& from, const std::string& sid, bool accepted) override;
  void OnQuit(const im::UID& from, const std::string& sid) override;
  bool OnReconnectCmd(const im::UID& from, const std::string& sid, gloox::Tag* sessionid,
                      std::unique_ptr<gloox::Tag>* reply) override;
  void OnReconnectAnswer(const im::UID& from, const std::string& sid, bool accepted,
                         gloox::Tag* sessionid) override;
  bool OnCandidate(const im::UID& from, const std::string& sid, const std::string& session_type,
                   int type, const std::string& address, int protocol) override;
  bool AcceptsSender(const im::UID& from, const std::string& sid) override;

 private:
  struct VoiceLink {
    uint16_t remote_id = 0;
    uint16_t local_id = 0;
    DGSessionTransport* transport = nullptr;  // owned
  };

  void Reconnect(im::UID member, uint64_t serial);
  // A transport for the pair's session `number`; null when it cannot be
  // made (`existed`: the session layer holds that session already).
  DGSessionTransport* CreateVoiceTransport(const im::UID& member, int number, bool* existed);
  // Makes the transport of an answered inquire or reconnect for the pair
  // (local, remote), stores it in the member's link and connects it; a
  // transport it replaced, or one the link no longer wants, is deleted.
  void StoreAnswered(const im::UID& member, uint16_t local_id, uint16_t remote_id);
  // Whether another member's link has the session number `number`. The
  // number is the channels' id on the wire, and every member's voice shares
  // this end's ports: two sessions with one number there would take each
  // other's datagrams and address moves.
  bool NumberTakenByOther(const im::UID& member, int number);
  // Starts the member's pair over with a new own id (an inquire), as the
  // answered pair (local, remote) would clash with another member's.
  void InquireAgain(const im::UID& member, uint16_t local_id, uint16_t remote_id);
  // Makes the transport for a received inquire or reconnect; the reply
  // carries the own id. False when no transport could be made.
  bool AnswerWithTransport(const im::UID& from, uint16_t local_id, uint16_t remote_id,
                           std::unique_ptr<gloox::Tag>* reply);
  bool VoiceOnFor(const std::string& sid);
  uint16_t NewId();
  void FinishQueryIfDone();
  void ClearReconnecting(const im::UID& member);
  std::chrono::steady_clock::time_point Now();
  template <class Call>
  void WithCallback(Call call);
  template <class Call>
  int WithTransport(const im::UID& member, Call call);

  const CallMedia media_;
  std::atomic<bool> running_{false};
  std::atomic<engine::EngineWrapper*> engine_{nullptr};
  std::atomic<network::session::SessionManagerHandle*> handle_{nullptr};

  std::mutex callback_lock_;
  DGVoiceCallback* callback_ = nullptr;  // callback lock
  MemberCheck member_check_;             // callback lock
  Clock clock_;                          // callback lock

  std::recursive_mutex state_lock_;
  std::string group_id_;                                 // state lock: "" while the voice is off
  std::list<im::UID> group_members_;                     // state lock
  int send_channel_ = -1;                                // state lock
  std::string query_group_;                              // state lock
  std::list<im::UID> query_pending_;                     // state lock
  std::list<im::UID> query_positive_;                    // state lock
  std::chrono::steady_clock::time_point query_started_;  // state lock
  std::set<im::UID> reconnecting_;                       // state lock

  std::shared_mutex links_lock_;
  std::map<im::UID, VoiceLink> links_;  // links lock
};

}  // namespace p2p
