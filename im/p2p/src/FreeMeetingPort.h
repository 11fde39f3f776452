// Free meetings: meetings without a media server, in which every member
// keeps direct voice, video and whiteboard sessions with every other
// member. The port speaks the requests of DGP2P under the profile
// ".../FreeMeeting" with the meeting id as session id, keeps one record per
// member with its three transports, and renegotiates a medium whose session
// closed.
//
// A meeting is opened with its id (and, when given, the users allowed in
// it); members are brought in with Join, which sends this side's ids. Until
// a meeting is open every request is refused. Requests of another meeting
// id, answers and quits from users without a record, and requests from
// users not allowed are refused or ignored.
//
// Session ids: per medium each side takes a 16-bit id from the medium's
// session manager; a member's id is (own << 16) | peer, and the pair's
// session number is own × peer on both sides.
//
// Threads: requests and answers on "ClientBase::ParseThread"; renegotiation
// as tasks on the "AlmightyThread" pool; Open, Join, Leave and the sends on
// the caller's thread; transports' signals on the network layer's threads.
// The listener is called under the listener lock; member records are
// deleted with the members lock released.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>

#include "DGP2P.h"
#include "FreeMeetingTransports.h"
#include "P2PVoiceImpl.h"
#include "imcore/TaskPool.h"
#include "network/session/SessionManager.h"

namespace p2p {

// Implemented by whoever holds a free meeting.
class FreeMeetingListener {
 public:
  virtual void OnWhiteBoardData(const im::UID& member, const std::string& meetingId,
                                const char* data, int length) = 0;
  virtual void OnMemberJoined(const im::UID& member) = 0;

 protected:
  ~FreeMeetingListener() = default;
};

class FreeMeetingPort : public DGP2P, public PeerMediaOwner, public im::HasATFunction {
 public:
  FreeMeetingPort(gloox::ClientBase* client, CallMedia media = {});
  ~FreeMeetingPort() override;

  // Takes the engine (initialised) and the session managers.
  int Run();
  // Ends a running meeting and lets go of the engine; 0.
  int Stop();

  // Opens meeting `meeting_id` (9 when one is open; 2 when not running).
  // `allowed` empty: any user who knows the id may join.
  int Open(const std::string& meeting_id, FreeMeetingListener* listener,
           std::set<im::UID> allowed = {});
  // Brings `member` in: a record with this side's ids and an inquiry. 4
  // when the member has a record or is not allowed, 9 without a meeting.
  int Join(const im::UID& member);
  // Ends the meeting: every member is told and dropped.
  int Leave();
  // One whiteboard record to a member: its length, or -1.
  int SendWhiteBoard(const im::UID& member, const char* data, int length);
  // The engine's level of the member's voice (0..100): 0, or 7 without a
  // voice transport.
  int VoiceLevel(const im::UID& member, int* level);
  // Drops the member's session of a medium as a lost connection would.
  bool DropSession(const im::UID& member, SessionType medium);
  std::string meeting_id();
  std::set<im::UID> Members();
  void SetRenderTexts(const std::wstring& text, const std::wstring& timeout_text);

  // PeerMediaOwner (and the same for the whiteboard transports).
  engine::EngineWrapper* engine() override { return engine_.load(); }
  bool SendsVideo() override { return send_video_.load(); }
  void SendLocalCandidate(const im::UID& member, const std::string& name, int type,
                          const std::string& address, int protocol) override;
  // A transport's session closed: that medium is renegotiated (a task).
  void OnSessionClosed(const im::UID& member, bool video, uint64_t serial) override;
  void OnBoardClosed(const im::UID& member, uint64_t serial);
  void DeliverWhiteBoard(const im::UID& member, const char* data, int length);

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
  struct Member {
    std::unique_ptr<FMVoiceTransport> voice;
    std::unique_ptr<FMVideoTransport> video;
    std::unique_ptr<FMWBTransport> whiteboard;
    uint32_t ids[3] = {0, 0, 0};  // voice, video, whiteboard: own << 16 | peer
    void ConnectAll();
  };

  bool InMeeting(const std::string& sid);
  uint16_t NewId(SessionType medium);
  network::session::SessionManagerHandle* Handle(SessionType medium);
  // A "sessionid" element with a new own id per medium, stored in `member`.
  std::unique_ptr<gloox::Tag> OwnIds(Member* member);
  static void ReadPeerIds(const gloox::Tag* sessionid, Member* member);
  // Makes the member's transports of `medium` (all three for -1).
  void CreateTransports(const im::UID& peer, Member* member, int medium);
  void ResetTransport(Member* member, SessionType medium);
  void Reconnect(im::UID member, int medium, uint64_t serial);
  void RemoveMember(const im::UID& member);
  void EndMeeting();
  template <class Call>
  void WithListener(Call call);

  const CallMedia media_;
  std::atomic<bool> running_{false};
  std::atomic<bool> send_video_{false};
  std::atomic<engine::EngineWrapper*> engine_{nullptr};

  std::mutex listener_lock_;
  FreeMeetingListener* listener_ = nullptr;  // listener lock

  std::mutex state_lock_;
  std::string meeting_id_;                          // state lock
  std::set<im::UID> allowed_;                       // state lock
  std::wstring render_text_, render_timeout_text_;  // state lock
  int local_voice_channel_ = -1;                    // state lock
  int local_video_channel_ = -1;                    // state lock

  std::shared_mutex members_lock_;
  std::map<im::UID, std::unique_ptr<Member>> members_;  // members lock
};

}  // namespace p2p
