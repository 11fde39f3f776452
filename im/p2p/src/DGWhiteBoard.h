// The shared whiteboard of a discussion group: per open group one
// DGWBTransport, which keeps per other member one peer-to-peer whiteboard
// session, negotiated with the requests of DGP2P under the profile
// ".../DGWhiteBoard" with the group id as session id. Records go to all
// members, to the nearest one (smallest round trip under 3000 ms) or to one
// member; received records and member changes go to the callback. The
// bytes are the caller's.
//
// Requests are taken only from members of the group (the member check the
// discussion groups give, else the open group's member list). A session
// that closes is replaced by a task (never inside its own signal) that
// renegotiates it with a reconnect request.
//
// Threads: request events on "ClientBase::ParseThread"; session signals on
// the network layer's threads; sends on the caller's thread; replacements
// on the "AlmightyThread" pool. The board lock guards only the map of open
// groups (transports are shared, so a caller keeps its transport alive
// without the lock); each transport's lock guards its peers; sessions are
// deleted with neither lock held, after their signals are disconnected.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "DGP2P.h"
#include "P2PVoiceImpl.h"
#include "im/Records.h"
#include "imcore/TaskPool.h"
#include "net/base/Sigslot.h"
#include "network/session/P2PSession.h"
#include "network/session/SessionManager.h"

namespace p2p {

class DGWhiteBoard;

// Events of the group whiteboards; threads: see DGWhiteBoard.
class DGWhiteBoardCallback {
 public:
  virtual void OnWhiteBoardData(const DGEntity& group, im::UID from, const char* data,
                                int length) = 0;
  virtual void OnWhiteBoardMember(const std::string& groupGuid, const im::UID& member,
                                  bool connected, int connectedCount) = 0;

 protected:
  ~DGWhiteBoardCallback() = default;
};

class DGWBTransport : public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  DGWBTransport(DGWhiteBoard* board, const DGEntity& group);
  ~DGWBTransport() override;
  DGWBTransport(const DGWBTransport&) = delete;
  DGWBTransport& operator=(const DGWBTransport&) = delete;

  const DGEntity& group() const { return group_; }
  bool HasMember(const im::UID& user) const;

  // Records the peer with a new own id and no session; the own id.
  uint16_t AddPeer(const im::UID& user);
  bool OnInquire(const im::UID& from, gloox::Tag* sessionid, std::unique_ptr<gloox::Tag>* reply);
  void OnAnswer(const im::UID& from, gloox::Tag* sessionid, bool accepted);
  void OnQuit(const im::UID& from);
  void AddRemoteCandidate(const im::UID& from, const std::string& address, int type, int protocol);
  // Replaces the peer's session `closed` (a task after it closed).
  void Renegotiate(const im::UID& peer, network::session::IP2PWBSession* closed);

  int SendToAll(const char* data, int length);
  bool SendToNearest(const char* data, int length);
  // -1 when the member has no session, else the session's result.
  int SendToMember(const im::UID& member, const char* data, int length);
  int WritableCount();
  std::list<im::UID> ConnectedMembers();

 private:
  struct Peer {
    uint32_t session_id = 0;                             // own id << 16 | the peer's id
    network::session::IP2PWBSession* session = nullptr;  // owned
  };

  // A session for (peer, number) with its signals connected; null when it
  // cannot be made (`existed`: the session layer holds it already).
  network::session::IP2PWBSession* MakeSession(const im::UID& peer, int number, bool* existed);
  void Discard(network::session::IP2PWBSession* session);
  // Makes the session for own × peer id and stores it in the peer's entry;
  // the reply element when `reply` is given. False when nothing was made.
  bool Negotiated(const im::UID& from, uint16_t own_id, uint16_t peer_id, bool connect,
                  std::unique_ptr<gloox::Tag>* reply);
  bool PeerOf(network::session::IP2PWBSession* session, im::UID* peer);  // lock taken
  bool Writable(const network::session::IP2PWBSession* session);

  void OnData(network::session::IP2PWBSession* session, const char* data, int32_t length);
  void OnClosed(network::session::IP2PWBSession* session, int32_t state);
  void OnCandidateReady(network::session::IP2PWBSession* session, std::string name,
                        const network::transport::Candidate& candidate);
  void OnWritableStatus(network::session::IP2PWBSession* session, bool writable);

  DGWhiteBoard* const board_;
  const DGEntity group_;

  mutable std::shared_mutex lock_;
  std::map<im::UID, Peer> peers_;  // lock

  // Whether each session is writable, as it last reported. Kept apart from
  // the peers: a session signals with its channel's lock held, and a send
  // holds the peers' lock while it waits for that channel's lock.
  std::mutex flags_lock_;
  std::map<const network::session::IP2PWBSession*, bool> writable_;  // flags lock
};

class DGWhiteBoard : public DGP2P, public im::HasATFunction {
 public:
  using MemberCheck = std::function<bool(const std::string& group_id, const im::UID& user)>;
  static constexpr int kNearestRttLimitMs = 3000;

  DGWhiteBoard(gloox::ClientBase* client, CallMedia media = {});
  ~DGWhiteBoard() override;

  // 0, or 2 without the whiteboard session manager.
  int Start(DGWhiteBoardCallback* callback);
  int Stop();
  void SetMemberCheck(MemberCheck check);

  // 9 when open already; else 0 with an inquiry to every other member.
  int Open(const DGEntity& group);
  // 9 when not open.
  int Close(const std::string& group_id);
  void CloseAll();
  int SendToAll(const std::string& group_id, const char* data, int length);
  bool SendTo(const std::string& group_id, const im::UID* member, const char* data, int length);
  bool SendToNearest(const std::string& group_id, const char* data, int length);
  int SendToMember(const std::string& group_id, const im::UID& member, const char* data,
                   int length);
  // The member left every whiteboard (went offline).
  void RemoveUser(const im::UID& member);
  bool IsOpen(const std::string& group_id);
  // Test and driver view: members whose session is writable.
  std::list<im::UID> ConnectedMembers(const std::string& group_id);

  // ---- for the transports ----
  uint16_t NewId();
  network::session::SessionManagerHandle* sessions() { return handle_.load(); }
  DGWhiteBoardCallback* callback() { return callback_.load(); }
  void PostRenegotiate(const std::string& group_id, const im::UID& peer,
                       network::session::IP2PWBSession* closed);

 protected:
  bool OnInquire(const im::UID& from, const std::string& sid, gloox::Tag* sessionid,
                 std::unique_ptr<gloox::Tag>* reply) override;
  void OnAnswer(const im::UID& from, const std::string& sid, gloox::Tag* sessionid,
                bool accepted) override;
  void OnQuit(const im::UID& from, const std::string& sid) override;
  bool OnReconnectCmd(const im::UID& from, const std::string& sid, gloox::Tag* sessionid,
                      std::unique_ptr<gloox::Tag>* reply) override;
  void OnReconnectAnswer(const im::UID& from, const std::string& sid, bool accepted,
                         gloox::Tag* sessionid) override;
  bool OnCandidate(const im::UID& from, const std::string& sid, const std::string& session_type,
                   int type, const std::string& address, int protocol) override;
  bool AcceptsSender(const im::UID& from, const std::string& sid) override;

 private:
  std::shared_ptr<DGWBTransport> Find(const std::string& group_id);
  void Renegotiate(std::string group_id, im::UID peer, network::session::IP2PWBSession* closed);

  const CallMedia media_;
  std::atomic<bool> running_{false};
  std::atomic<DGWhiteBoardCallback*> callback_{nullptr};
  std::atomic<network::session::SessionManagerHandle*> handle_{nullptr};

  std::mutex check_lock_;
  MemberCheck member_check_;  // check lock

  std::recursive_mutex lock_;
  std::map<std::string, std::shared_ptr<DGWBTransport>> groups_;  // lock
};

}  // namespace p2p
