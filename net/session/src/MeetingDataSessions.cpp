/*
 * Carries chat and whiteboard records over NonRealSession, turning records into wire frames and
 * received packets into signals. Outgoing calls check their arguments, encode the record with
 * EncodeRecord and pass the frame to the base class to send. Incoming bytes are cut into records
 * by the filter from CreatePacketFilter, and OnPacket then emits them. A whiteboard session can
 * also run on a ready-made channel adapter, which gets the same kind of filter and leads to the
 * same signal. Destructors halt delivery before they disconnect the signals that delivery emits.
 */
#include "network/session/MeetingDataSessions.h"

#include <cstring>
#include <memory>

#include "network/session/ChatCodec.h"
#include "network/session/WhiteBoardCodec.h"
#include "network/session/WhiteBoardRecord.h"

namespace network::session {

// ---- chat -------------------------------------------------------------------

ChatSession::ChatSession(network::base::MessageQueue* queue, network::base::Clock* clock,
                         SocketMaker maker)
    : NonRealSession(queue, clock, std::move(maker)) {}

ChatSession::~ChatSession() {
  Shutdown(network::base::kHandlerShutdownWaitMs);
  Stop();
  SignalRecvChat.disconnect_all();
  SignalChatActive.disconnect_all();
}

// The encoder writes straight into the frame, which starts at kFrameBufferSize and is cut to the
// reported length. On failure the frame keeps its full size, so its contents must not be sent.
bool ChatSession::EncodeRecord(const void* record, std::vector<char>* frame) {
  frame->resize(kFrameBufferSize);
  int length = 0;
  char* data = nullptr;
  if (!EncodeChatPacket(record, frame->data(), &length, &data) || length <= 0) return false;
  frame->resize(static_cast<size_t>(length));
  return true;
}

IPacketFilter* ChatSession::CreatePacketFilter() { return new ChatConferProtobufDecoder(); }

// Returns the text length on success, not the frame size; 0 when the session is not writable; and
// -1 for refused text, a failed encoding or a frame that was not sent whole.
int ChatSession::SendChat(const char* text, int length, unsigned short target, int64_t time_stamp) {
  if (text == nullptr || length < 1 || length > kMaxTextLength) return -1;
  // The wire carries the text up to a zero byte: refuse what it would cut.
  if (std::memchr(text, 0, static_cast<size_t>(length)) != nullptr) return -1;
  if (!IsWritable()) return 0;
  // The encoder copies the text up to its zero byte.
  std::string payload(text, static_cast<size_t>(length));
  _ChatNetPacket record{};
  record.netType = Chat_Action;
  // The length covers head and text together; OnPacket subtracts the same constant to get the text
  // length back.
  record.length = length + kChatRecordHeadLength;
  // Target 0 addresses the whole room, any other value a single receiver.
  record.chatType = target != 0 ? E_ROOM_SINGLE_MESSAGE : E_ROOM_MESSAGE;
  record.channel = target;
  record.timeStamp = time_stamp;
  record.payload = payload.c_str();
  std::vector<char> frame;
  if (!EncodeRecord(&record, &frame)) return -1;
  const int size = static_cast<int>(frame.size());
  return Send(frame.data(), size) == size ? length : -1;
}

// The record length is fixed, whatever the length of the value. True means that the whole frame
// was sent.
bool ChatSession::RequestHistory(const char* value) {
  if (value == nullptr || !IsWritable()) return false;
  _ChatNetPacket record{};
  record.netType = Chat_History;
  record.length = kChatRecordHeadLength + kChatHistoryPayloadLength;
  record.chatType = E_ROOM_SINGLE_MESSAGE;
  record.payload = value;
  std::vector<char> frame;
  if (!EncodeRecord(&record, &frame)) return false;
  const int size = static_cast<int>(frame.size());
  return SendAll(frame.data(), size) == size;
}

void ChatSession::OnPacket(const char* data, int len, int*) {
  if (data == nullptr || len < 4) return;
  int32_t type;
  // Copied out rather than read through a cast, as the buffer need not be aligned for an int32_t.
  std::memcpy(&type, data, sizeof type);
  if (type != Chat_Action && type != Chat_Actived) return;
  // A chat record is the decoder's struct (payload length + 26 long).
  if (len < kChatRecordHeadLength) return;
  _ChatNetPacket record;
  std::memcpy(&record, data, sizeof record);
  if (record.netType == Chat_Action) {
    _RecvChatPacket packet{};
    // Only the pointer is taken over, not the text, so a slot that needs the text later should
    // copy it.
    packet.payload = record.payload;
    packet.length = record.length - kChatRecordHeadLength;
    packet.channel = record.channel;
    packet.chatType = record.chatType;
    packet.timeStamp = record.timeStamp;
    // A record length smaller than the head gives a negative text length and is dropped; a length
    // equal to the head is delivered as empty text.
    if (packet.length < 0 || packet.payload == nullptr) return;
    SignalRecvChat.emit(this, packet);
  } else if (record.netType == Chat_Actived) {
    SignalChatActive.emit(this);
  }
}

// ---- whiteboard -------------------------------------------------------------

WBSession::WBSession(network::base::MessageQueue* queue, network::base::Clock* clock,
                     SocketMaker maker)
    : NonRealSession(queue, clock, std::move(maker)) {}

WBSession::WBSession(IChannelAdapter* adapter, network::base::MessageQueue* queue,
                     network::base::Clock* clock)
    : NonRealSession(adapter, queue, clock) {
  // Both ends send WBPackets frames, so both cut the stream the same way.
  if (adapter != nullptr) adapter->SetPacketFilter(new WBProtobufDecoder());
}

WBSession::~WBSession() {
  Shutdown(network::base::kHandlerShutdownWaitMs);
  // The adapter goes first: a delivery still running must not reach this
  // half-destroyed object.
  Close();
  SignalWBData.disconnect_all();
}

bool WBSession::EncodeRecord(const void* record, std::vector<char>* frame) {
  int length = 0;
  char* data = nullptr;
  if (!EncodeWBPacket(record, &length, &data) || data == nullptr) return false;
  // The encoder allocates the buffer. Ownership is taken before the copy, so it is freed even if
  // assign throws.
  std::unique_ptr<char[]> owned(data);
  frame->assign(data, data + length);
  return true;
}

IPacketFilter* WBSession::CreatePacketFilter() { return new WBProtobufDecoder(); }

// The record is changed in place: from four bytes up, its first four are overwritten with
// E_DRAW_DATA, so the buffer must be writable and any type the caller put there is lost. Success
// returns the record length, not the frame size.
int WBSession::SendWBData(char* record, int length) {
  if (record == nullptr || length < 1 || length > kMaxRecordLength) return -1;
  if (length >= 4) {
    const int32_t type = E_DRAW_DATA;
    std::memcpy(record, &type, sizeof type);
  }
  std::vector<char> frame;
  if (!EncodeRecord(record, &frame)) return -1;
  const int size = static_cast<int>(frame.size());
  return Send(frame.data(), size) == size ? length : -1;
}

void WBSession::OnPacket(const char* data, int len, int*) {
  SignalWBData.emit(this, const_cast<char*>(data), len);
}

// Emits the same signal as OnPacket, so slots need not know which path brought the record.
void WBSession::OnChannelPacket(const char* data, int len, int*) {
  SignalWBData.emit(this, const_cast<char*>(data), len);
}

// Loss is reported through SignalFailed; this method never emits SignalWritable with false.
void WBSession::OnWritableChanged(bool writable) {
  if (writable) {
    SignalWritable.emit(this, true);
  } else {
    SignalFailed.emit(this, 0);
  }
}

}  // namespace network::session
