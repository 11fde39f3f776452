// The live sessions of one kind: numbered, found by key or by name, removed
// (then deleted on the dispose thread) and sent to together. One manager per
// kind: chat, voice, video and whiteboard, reached through their handles.
//
// Threads: any thread. The map is guarded by one recursive lock, so a
// session operation called while it is held may call back into the manager
// on the same thread. Sessions handed out by Find are not pinned: they stay
// valid until Remove or CloseAll (Remove defers the deletion to the dispose
// thread so that calls already running on the session can finish).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "net/base/MessageQueue.h"
#include "network/session/PeerChannels.h"
#include "network/session/Session.h"
#include "network/session/SessionKey.h"

namespace network::session {

class ChatSession;
class VoiceSession;
class VideoSession;
class WBSession;

class SessionManager : public network::base::MessageHandler {
 public:
  // Ids handed out: 1 to 32767.
  static constexpr uint16_t kMaxSessionId = 32767;

  // `dispose_queue` gets the dispose messages of removed sessions (nullptr:
  // the session context's message thread pool, asked at each removal).
  explicit SessionManager(network::base::MessageQueue* dispose_queue = nullptr);
  // Shuts the handler down and deletes the remaining sessions.
  ~SessionManager() override;

  void OnMessage(network::base::Message*) override {}

  // Stores the session under its key, giving it a new id first when its id
  // text is "0". A null session, or one whose key is already taken, is
  // refused (false): the caller still owns it.
  virtual bool Add(ISession* session);
  // Erases the session, disconnects its signals and deletes it later on the
  // dispose thread. A session that is not here is left alone.
  virtual void Remove(ISession* session);
  // First session in key order whose name is `name`, else nullptr.
  virtual ISession* FindByName(const std::string& name);
  virtual ISession* Find(const SessionKey& key);
  // Empties the map and deletes every session at once on this thread.
  virtual void CloseAll();
  virtual void SendToAll(const char* data, int len);
  virtual void SendToAllExcept(const std::string& name, const char* data, int len);
  virtual void SendToAllExcept(ISession* except, const char* data, int len);
  virtual void OnAdded(ISession*) {}

  // An id from 1 to 32767 that no session of this manager holds; ids are
  // handed out in turn, so one comes back only after it was removed and the
  // others were used. 0 when all are taken.
  uint16_t NewSessionId();

  size_t size();

 private:
  void MarkId(int32_t id, bool used);  // map lock held

  network::base::MessageQueue* const dispose_queue_;
  std::recursive_mutex map_lock_;
  std::map<SessionKey, ISession*> sessions_;
  std::mutex id_lock_;
  uint16_t last_id_ = 0;
  std::vector<bool> ids_in_use_ = std::vector<bool>(kMaxSessionId + 1, false);  // map lock
};

// The cell that a manager's GetInstance hands out; callers only pass it on.
struct SessionManagerHandle {
  SessionManager* manager = nullptr;
};

class ChatSessionManager : public SessionManager {
 public:
  static SessionManagerHandle* GetInstance();
  // A new conference ChatSession (hall mode) for the logged-in user, added under
  // a new id; nullptr when it cannot be added.
  ChatSession* CreateSession();
};

// The voice and video managers also build the peer-to-peer sessions: the
// session for (name, local JID, id), found or made over a new channel pair
// from the manager's channel maker (the transport context's unless set).
// `existed` tells whether it was found; null for id 0 or when a channel
// cannot be made. Option bit 0 asks for channels without relay ports.
class VoiceSessionManager : public SessionManager {
 public:
  static SessionManagerHandle* GetInstance();
  // A new conference VoiceSession (hall mode) for the logged-in user, added under
  // a new id; nullptr when it cannot be added.
  VoiceSession* CreateSession();
  VoiceSession* CreateP2PSession(const std::string& name, bool* existed, int32_t id,
                                 uint8_t options);
  void SetChannelMaker(PeerChannelMaker maker);

 private:
  std::mutex maker_lock_;
  PeerChannelMaker maker_ = PeerChannelMaker::FromTransportContext();  // maker lock
};

class VideoSessionManager : public SessionManager {
 public:
  static SessionManagerHandle* GetInstance();
  // A new conference VideoSession (hall mode) for the logged-in user, added under
  // a new id; nullptr when it cannot be added.
  VideoSession* CreateSession();
  VideoSession* CreateP2PSession(const std::string& name, bool* existed, int32_t id,
                                 uint8_t options);
  void SetChannelMaker(PeerChannelMaker maker);

 private:
  std::mutex maker_lock_;
  PeerChannelMaker maker_ = PeerChannelMaker::FromTransportContext();  // maker lock
};

class WBSessionManager : public SessionManager {
 public:
  static SessionManagerHandle* GetInstance();
  // A new conference WBSession (hall mode) for the logged-in user, added under
  // a new id; nullptr when it cannot be added.
  WBSession* CreateSession();
  // The peer-to-peer whiteboard session for (name, local JID, id): found,
  // or made in channel mode over a new reliable whiteboard channel from the
  // manager's channel maker (the transport context's unless set). Null for
  // id 0 or without a channel. Option bit 0: no relay ports; bit 1: a
  // channel without the reliable stream.
  WBSession* CreateP2PSession(const std::string& name, bool* existed, int32_t id, uint8_t options);
  void SetChannelMaker(PeerChannelMaker maker);

 private:
  std::mutex maker_lock_;
  PeerChannelMaker maker_ = PeerChannelMaker::FromTransportContext();  // maker lock
};

}  // namespace network::session
