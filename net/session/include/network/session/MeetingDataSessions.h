// The two kinds of non-real-time session: the meeting chat and the meeting
// whiteboard in the conference hall (the whiteboard also over a
// peer-to-peer channel). Chat records travel as ChatPackets frames,
// whiteboard records as WBPackets frames, in both modes and both ways.
//
// Threads: the send operations run on the callers' threads; SignalRecvChat,
// SignalChatActive and SignalWBData fire on the thread that delivers the
// adapter's reads (the socket poll thread or a transport thread). Receivers
// copy what they keep: records point into the decoder's buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/session/NonRealSession.h"
#include "network/session/WireRecords.h"

namespace network::session {

class ChatSession : public NonRealSession {
 public:
  static constexpr int kMaxTextLength = 5000;

  explicit ChatSession(network::base::MessageQueue* queue = nullptr,
                       network::base::Clock* clock = nullptr,
                       SocketMaker maker = SocketMaker::FromBaseSingletons());
  ~ChatSession() override;

  // To the room when `target` is 0, else to that member's channel. `length`
  // on success; -1 for a null text, a length outside 1..5000 or a refused or
  // partial send; 0 without a writable connection.
  int SendChat(const char* text, int length, unsigned short target, int64_t time_stamp);
  // Asks the hall for the stored chat: exactly the 16 bytes at `value`.
  // False without a writable connection or when the request did not go out.
  bool RequestHistory(const char* value);

  qvsigslot::signal2<ChatSession*, _RecvChatPacket&> SignalRecvChat;
  qvsigslot::signal1<ChatSession*> SignalChatActive;

 protected:
  void OnPacket(const char* data, int len, int* handled) override;
  bool EncodeRecord(const void* record, std::vector<char>* frame) override;
  IPacketFilter* CreatePacketFilter() override;
};

class WBSession : public NonRealSession {
 public:
  static constexpr int kMaxRecordLength = 5000;

  // Hall mode.
  explicit WBSession(network::base::MessageQueue* queue = nullptr,
                     network::base::Clock* clock = nullptr,
                     SocketMaker maker = SocketMaker::FromBaseSingletons());
  // Channel mode over `adapter` (owned): the same frames as in the hall.
  WBSession(IChannelAdapter* adapter, network::base::MessageQueue* queue = nullptr,
            network::base::Clock* clock = nullptr);
  ~WBSession() override;

  // Writes E_DRAW_DATA into the record's type field and sends it. `length`
  // when the whole frame went, -1 otherwise (also for a null record, a
  // length outside 1..5000 or no connection).
  int SendWBData(char* record, int length);

  // (session, record, length) for every validated record.
  qvsigslot::signal3<WBSession*, char*, int> SignalWBData;

 protected:
  std::string channel_name() const override { return "wb"; }
  void OnPacket(const char* data, int len, int* handled) override;
  void OnChannelPacket(const char* data, int len, int* handled) override;
  void OnWritableChanged(bool writable) override;
  bool EncodeRecord(const void* record, std::vector<char>* frame) override;
  IPacketFilter* CreatePacketFilter() override;
};

}  // namespace network::session
