// What the meeting layer holds of a meeting in the conference hall: one
// interface per medium (chat, voice, video, whiteboard), each wrapping one
// session that belongs to its session manager, and the factories that make
// them.
//
// Each operation forwards to the inner session on the caller's thread. The
// public signals re-emit the inner session's signals without the sender, on
// the thread that raised them (a message thread for timers, the socket poll
// thread for received data and connection failures); handlers run inside
// the emission and copy what they keep.
//
// Deleting an interface disconnects it from its session at once and hands
// the session back to its manager, which disposes of it later. Close cuts
// only SignalSessionClose: after Close it is not emitted again for that
// session, even after a new Start.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "net/base/Sigslot.h"
#include "net/base/SocketAddress.h"
#include "network/session/MediaSession.h"
#include "network/session/SessionManager.h"
#include "network/session/WhiteBoardRecord.h"
#include "network/session/WireRecords.h"

namespace network::session {

using HallServerList = std::list<network::base::SocketAddress>;

// A hall session of one medium, voice or video.
class IMediaSession {
 public:
  virtual ~IMediaSession() = default;
  // Where received media go instead of SignalRecvRTP/RTCP; null detaches.
  // Whoever sets a channel clears it before the channel object goes.
  virtual void SetMediaChannel(MediaNetWorkChannel* channel) = 0;
  virtual void StartChannel() = 0;
  // The full stop; always false.
  virtual bool Close() = 0;
  // Begins the hall discovery; an empty list reports SignalSessionResult
  // (1, false) before it returns.
  virtual void Start(const HallServerList& servers, uint32_t session_id, int64_t meeting_id,
                     std::string conference_pass) = 0;
  // False until the discovery has found the hall and while the channel id is 0.
  virtual bool Login() = 0;
  // len when sent whole; 0 when not logged in, above 1496 bytes or refused.
  virtual int32_t SendRTP(uint16_t channel, const char* data, int32_t len) = 0;
  // The same on the RTCP socket; also 0 while receiving is paused.
  virtual int32_t SendRTCP(uint16_t channel, const char* data, int32_t len) = 0;
  virtual void ResumeReceive() = 0;
  virtual void PauseReceive() = 0;
  // 0 when the hall answered within timeout_ms, -1 otherwise; member 0 ends
  // the exclusive mode.
  virtual int32_t RequestExclusive(int32_t member, int32_t timeout_ms) = 0;
  virtual void SetChannelId(uint16_t channel) = 0;
  virtual int32_t GetRecvBytes() = 0;
  virtual int32_t GetSentBytes() = 0;
  virtual void ResetRecvBytes() = 0;
  virtual void ResetSentBytes() = 0;

  // (code, ok): 1 with the first login result; 0/false when the discovery
  // or the login attempts ran out.
  sigslot::signal2<uint16_t, bool> SignalSessionResult;
  // (data, len, channel of the sender)
  sigslot::signal3<char*, int32_t, uint16_t> SignalRecvRTP;
  sigslot::signal3<char*, int32_t, uint16_t> SignalRecvRTCP;
  sigslot::signal1<int32_t> SignalSessionClose;
  sigslot::signal0<> SignalSessionReconnected;
};

class IVoiceSession : public IMediaSession {};
class IVideoSession : public IMediaSession {};

class IChatSession {
 public:
  virtual ~IChatSession() = default;
  // False without the hall's session id or address; else (re)opens the hall
  // connection and sends the validation.
  virtual bool Login() = 0;
  // Always 0.
  virtual int32_t Close() = 0;
  virtual void Start(const HallServerList& servers, uint32_t session_id, int64_t meeting_id,
                     std::string conference_pass) = 0;
  // Asks for the stored chat with exactly the 16 bytes at `value`; false
  // without a writable connection.
  virtual bool SendHistory(const char* value) = 0;
  // To the room (target 0) or one member's channel. len when sent; -1 for a
  // null text, len outside 1..5000 or a refused or partial send; 0 without
  // a writable connection.
  virtual int32_t SendMessage(const char* text, int32_t len, uint16_t target,
                              int64_t time_stamp) = 0;
  virtual void SetChannelId(uint16_t channel) = 0;
  virtual int32_t GetRecvBytes() = 0;
  virtual int32_t GetSentBytes() = 0;
  virtual void ResetRecvBytes() = 0;
  virtual void ResetSentBytes() = 0;

  sigslot::signal2<uint16_t, bool> SignalSessionResult;
  sigslot::signal0<> SignalSessionReconnected;
  // The message lives for the emission only.
  sigslot::signal1<_RecvChatPacket&> SignalChatMessage;
  sigslot::signal0<> SignalChatActive;
  // The first failure of an episode.
  sigslot::signal1<int32_t> SignalSessionDisconnected;
  // The session gave up on the connection (it still reconnects).
  sigslot::signal1<int32_t> SignalSessionClose;
};

class IWBSession {
 public:
  virtual ~IWBSession() = default;
  // Always false.
  virtual bool Close() = 0;
  // The session validates itself once its hall connection is up.
  virtual void Start(const HallServerList& servers, uint32_t session_id, int64_t meeting_id,
                     std::string conference_pass) = 0;
  virtual void SetChannelId(uint16_t channel) = 0;
  // E_DRAW_DATA is written into the packet's type field (the buffer must be
  // writable). len when sent whole; -1 otherwise (null packet, len outside
  // 1..5000, no connection, partial send).
  virtual int32_t SendData(_WhiteBoardPacket* packet, int32_t len) = 0;
  virtual int32_t GetRecvBytes() = 0;
  virtual int32_t GetSentBytes() = 0;
  virtual void ResetRecvBytes() = 0;
  virtual void ResetSentBytes() = 0;

  sigslot::signal2<uint16_t, bool> SignalSessionResult;
  // (record, length); the record lives for the emission only.
  sigslot::signal2<const char*, int32_t> SignalWBData;
  sigslot::signal1<int32_t> SignalSessionDisconnected;
  sigslot::signal1<int32_t> SignalSessionClose;
  sigslot::signal0<> SignalSessionReconnected;
};

// A new conference session of the handle's manager wrapped in its
// interface (the caller owns and deletes it); nullptr without a handle or
// manager.
IChatSession* CreateChatSession(SessionManagerHandle* handle);
IVoiceSession* CreateVoiceSession(SessionManagerHandle* handle);
IVideoSession* CreateVideoSession(SessionManagerHandle* handle);
IWBSession* CreateWBSession(SessionManagerHandle* handle);

}  // namespace network::session
