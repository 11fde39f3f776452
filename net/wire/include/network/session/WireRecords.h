// The flat records that the codecs exchange with the network sessions, and
// the message kinds (netType values) of the wire schemas.
//
// Records that are byte layouts are packed and little-endian; every record
// begins with its int32 netType. The chat packet record carries a pointer and
// never leaves the process, so it is a plain C++ struct.
#pragma once

#include <cstdint>

namespace network::session {

// Address exchange (UDPPackets).
inline constexpr int32_t NetUDP_Request_MeetServer = 20001;
inline constexpr int32_t NetUDP_GoodBye = 20002;
inline constexpr int32_t NetUDP_Single_Address = 20003;
inline constexpr int32_t NetUDP_Double_Address = 20004;

// Validation with the hall (ChatPackets and WBPackets).
inline constexpr int32_t CONFER_VALID = 30001;
inline constexpr int32_t CONFER_VALID_PASS = 30002;
inline constexpr int32_t CONFER_VALID_PACKET_ERROR = 30005;
inline constexpr int32_t CONFER_VALID_ERROR = 30006;
inline constexpr int32_t CONFER_VALID_PASSWORD_ERROR = 30007;
inline constexpr int32_t CONFER_VALID_USER_NOT_IN_CONFER = 30008;

// Meeting chat (ChatPackets).
inline constexpr int32_t Chat_Action = 50001;
inline constexpr int32_t Chat_History = 50002;
inline constexpr int32_t Chat_Actived = 50003;

// Keep-alive (every schema but UDPPackets).
inline constexpr int32_t CONFER_PING = 90001;

// ChatPackets.ChatPacketType.
inline constexpr int32_t E_ROOM_MESSAGE = 10;
inline constexpr int32_t E_ROOM_SINGLE_MESSAGE = 20;

// True for the validation kinds that carry a validation body.
constexpr bool IsValidationNetType(int32_t netType) {
  return netType == CONFER_VALID || netType == CONFER_VALID_PASS ||
         (netType >= CONFER_VALID_PACKET_ERROR && netType <= CONFER_VALID_USER_NOT_IN_CONFER);
}

// A meeting chat packet (netType 50001 to 50003). `length` is the payload size
// + kChatRecordHeadLength. In a decoded record the payload lives in the
// decoder's output area, followed by one zero byte; for 50002 it is 16 bytes.
struct _ChatNetPacket {
  int32_t netType;
  int32_t length;
  int32_t chatType;
  uint16_t channel;
  int32_t seq;
  int64_t timeStamp;
  const char* payload;
};
inline constexpr int32_t kChatRecordHeadLength = 26;
inline constexpr int32_t kChatHistoryPayloadLength = 16;

// A received meeting chat message as the chat session hands it on; it lives
// for one call, and so does the payload it points to.
struct _RecvChatPacket {
  const char* payload;
  int32_t length;    // payload bytes
  uint16_t channel;  // the sender's channel
  int32_t chatType;  // E_ROOM_MESSAGE or E_ROOM_SINGLE_MESSAGE
  int64_t timeStamp;
};

#pragma pack(push, 1)

// Conference validation (netType 30001 to 30008), 143 bytes.
struct _ConferValidPacket {
  int32_t netType;
  int32_t length;  // 143
  int32_t sessionID;
  int16_t channel;
  char conferPass[129];  // at most 128 bytes of text, a zero byte, zero padding
};
static_assert(sizeof(_ConferValidPacket) == 143);
inline constexpr int kConferPassMaxLength = 128;

// A record with no body (for instance 30002 and 90001), 8 bytes.
struct _NetHeadPacket {
  int32_t netType;
  int32_t length;  // 8
};
static_assert(sizeof(_NetHeadPacket) == 8);

// Address request (20001), 22 bytes.
struct _UDPRequestPacket {
  int32_t netType;
  uint32_t sessionID;
  int64_t meetID;
  uint16_t channelID;
  int32_t timeStamp;
};
static_assert(sizeof(_UDPRequestPacket) == 22);

// One address of a non-real-time session (20003), 24 bytes.
struct _NonRealAddressPacket {
  int32_t netType;
  uint32_t sessionID;
  uint32_t ip;  // IPv4 as the hall sends it
  uint16_t port;
  uint8_t reserved[6];
  uint32_t timeStamp;  // the request's time stamp, echoed
};
static_assert(sizeof(_NonRealAddressPacket) == 24);

// Listening address and two ports of a media session (20004), 28 bytes.
struct _MediaAddressPacket {
  int32_t netType;
  uint32_t sessionID;
  uint16_t channel;
  uint32_t listenIp;
  uint16_t port[2];
  uint8_t reserved[6];
  uint32_t timeStamp;  // the request's time stamp, echoed
};
static_assert(sizeof(_MediaAddressPacket) == 28);

// Any other address-exchange kind, 4 bytes.
struct _UDPHeadPacket {
  int32_t netType;
};

#pragma pack(pop)

}  // namespace network::session
