// How the IM library reaches the session layer: start-up and shut-down, the
// local JID and carrier, the process-wide managers and task pools, and the
// factories of the avatar and file sessions.
//
// Order: InitializeNetwork when the library starts; SetLocalJID after the
// log-in; ShutdownSingletons when the library stops; on destruction of the
// library's root object ShutdownNetwork (shut-down flag, DeleteSessionManagers,
// then the session context). These run on the thread that starts or ends the
// library; the handles are made on first use by the meeting and P2P layers.
#pragma once

#include <string>

#include "net/base/SocketAddress.h"
#include "network/session/AvatarSession.h"
#include "network/session/FileSession.h"
#include "network/session/P2PSession.h"
#include "network/session/SessionManager.h"

namespace network::session {

// Makes the session context, its transport context and its message thread
// pool and clears the shut-down flag; false when any cannot be made.
bool InitializeNetwork();
// Every session key made from now on carries this JID.
void SetLocalJID(const std::string& full_jid);
// 0 ChinaTelecom, 1 ChinaUnicom, 2 ChinaMobile, 255 for any other address.
int GetNetworkCarrier(const std::string& ip_text);
// A STUN server of the server's list: appended to the transport context's
// list (its first entry is the one ports use) and offered to the relay
// registry as its default (which keeps the first one given).
void AddStunServer(const network::base::SocketAddress& server);
// A relay server of the server's list for `carrier` (0 ChinaTelecom,
// 1 ChinaUnicom, 2 ChinaMobile, 255 other): the relay registry keeps the
// last one given.
void AddTurnServer(int carrier, const network::base::SocketAddress& server);
// Once the server lists are in (and before a peer-to-peer voice session is
// built): the local networks are listed again, so that the allocators'
// next passes see them. Nothing after the transport was shut down.
void StartTransport();
// Frees the four manager handles (not the managers), deletes the file task
// manager and the avatar task pool (after their queued tasks) and their
// handles. Safe to call more than once.
void ShutdownSingletons();
// Deletes the chat, video, voice and whiteboard managers in that order (each
// deletes its remaining sessions) and forgets them.
void DeleteSessionManagers();
// The root object's destruction: sets the shut-down flag, deletes the
// managers, then the session context and the layer's memory pool.
void ShutdownNetwork();

// The cells GetInstance hands out; callers only pass them on.
struct AsyncFileTaskManagerHandle {
  AsyncFileTaskManager* manager = nullptr;
};
struct AvatarTaskPoolHandle {
  AvatarTaskPool* pool = nullptr;
};

// A new session over the pool or manager of the handle (the caller owns it);
// nullptr without a handle.
IAvatarSession* CreateAvatarSession(AvatarTaskPoolHandle* handle);
IFileSession* CreateFileSession(AsyncFileTaskManagerHandle* handle);

// A peer-to-peer voice (video) session with `peer` under `session_id` from
// the manager of `handle` (the caller owns it); the voice factory lists the
// local networks again first. Flags bit 0: channels without relay ports.
// Null for id 0, when the channels cannot be made, and when the manager
// already holds a session for (peer, id) — then `existed` is true.
IP2PVoiceSession* CreateP2PVoiceSession(SessionManagerHandle* handle, std::string peer,
                                        bool* existed, int session_id, uint8_t flags);
IP2PVideoSession* CreateP2PVideoSession(SessionManagerHandle* handle, std::string peer,
                                        bool* existed, int session_id, uint8_t flags);
// The same for whiteboard records over one reliable channel from the
// whiteboard manager of `handle`.
IP2PWBSession* CreateP2PWBSession(SessionManagerHandle* handle, std::string peer, bool* existed,
                                  int session_id, uint8_t flags);

}  // namespace network::session
