/*
 * Converts framed chat protobuf messages to flat binary records and back. Bytes passed to Feed go
 * through the base filter's FeedFrames into Scan, which cuts out one frame at a time, has
 * ConvertBody build its record and delivers it before looking at the next. The decoder reuses one
 * message object and one output area, so a record and the payload pointer inside it hold only
 * until the next conversion. EncodeChatPacket uses no decoder state: it picks the body message by
 * net type and writes one whole frame into the caller's buffer.
 */
#include "network/session/ChatCodec.h"

#include <algorithm>
#include <cstring>

#include "ChatProtobuf.pb.h"
#include "EnumField.h"
#include "ProtobufFrame.h"

namespace network::session {

using com::quorvane::uc::protobuf::ChatPackets;
using com::quorvane::uc::protobuf::ChatPackets_ChatPacketType;
using com::quorvane::uc::protobuf::ChatPackets_ChatPacketType_IsValid;

ChatConferProtobufDecoder::ChatConferProtobufDecoder()
    : output_(new char[kOutputAreaSize]), message_(std::make_unique<ChatPackets>()) {}

ChatConferProtobufDecoder::~ChatConferProtobufDecoder() = default;

void ChatConferProtobufDecoder::Feed(const char* data, int len) { FeedFrames(data, len); }

IPacketFilter::ScanResult ChatConferProtobufDecoder::Scan(const char* data, size_t len) {
  size_t pos = 0;
  // The unsigned subtraction cannot wrap: Locate reports a complete frame only when it fits in the
  // bytes offered, so pos never passes len.
  while (len - pos >= frame::kMinimumExamined) {
    const frame::Located found = frame::Locate(data + pos, len - pos);
    if (found.status == frame::Located::kNeedMore) break;
    if (found.status == frame::Located::kMalformed) return {ScanStatus::kError, pos};
    const int recordLength = ConvertBody(found.body, found.bodyLength);
    if (recordLength < 0) return {ScanStatus::kError, pos};
    // False means that Reset ran during the delivery, so the scan stops and FeedFrames leaves its
    // held bytes alone.
    if (!DeliverFrame(output_.get(), recordLength)) return {ScanStatus::kAborted, pos};
    pos += found.frameLength;
  }
  return {ScanStatus::kOk, pos};
}

int ChatConferProtobufDecoder::ConvertBody(const char* body, int len) {
  // Whatever parsed is used: a message with missing required fields still
  // yields a record, judged by the session by its netType.
  message_->ParsePartialFromArray(body, len);
  const ChatPackets& message = *message_;
  char* const area = output_.get();

  if (message.has_chatnetpacket()) {
    const auto& chat = message.chatnetpacket();
    const std::string& payload = chat.payload();
    // The payload is stored right behind the struct in the same area, with one byte kept for the
    // closing zero.
    constexpr size_t kRoom = kOutputAreaSize - sizeof(_ChatNetPacket) - 1;
    if (payload.size() > kRoom) return -1;
    char* const text = area + sizeof(_ChatNetPacket);
    std::memcpy(text, payload.data(), payload.size());
    text[payload.size()] = '\0';
    auto* record = reinterpret_cast<_ChatNetPacket*>(area);
    record->netType = message.nettype();
    // The length counts the record head and the payload, not the closing zero: 10 payload bytes
    // give kChatRecordHeadLength + 10.
    record->length = static_cast<int32_t>(payload.size()) + kChatRecordHeadLength;
    record->chatType = chat.chattype();
    record->channel = static_cast<uint16_t>(chat.channel());
    record->seq = chat.seq();
    record->timeStamp = chat.timestamp();
    record->payload = text;
    return record->length;
  }

  if (message.has_nonrealconfervalid()) {
    const auto& valid = message.nonrealconfervalid();
    _ConferValidPacket record{};
    record.netType = message.nettype();
    record.length = sizeof(_ConferValidPacket);
    record.sessionID = static_cast<int32_t>(static_cast<uint32_t>(valid.sessionid()));
    // Going through uint16_t keeps the bit pattern, so a received 65535 becomes -1.
    record.channel = static_cast<int16_t>(static_cast<uint16_t>(valid.channel()));
    // A longer password does not fit the record: it is cut to 128 bytes.
    const std::string& pass = valid.conferpass();
    std::memcpy(record.conferPass, pass.data(),
                std::min(pass.size(), static_cast<size_t>(kConferPassMaxLength)));
    std::memcpy(area, &record, sizeof record);
    return sizeof record;
  }

  // Without a known body message the record is just the head, and the receiver still sees the net
  // type.
  const _NetHeadPacket record{message.nettype(), sizeof(_NetHeadPacket)};
  std::memcpy(area, &record, sizeof record);
  return sizeof record;
}

bool EncodeChatPacket(const void* record, char* buffer, int* outLength, char** outData) {
  // Both results are cleared first, so each failing return leaves a length of 0 and a null
  // pointer.
  if (outLength != nullptr) *outLength = 0;
  if (outData != nullptr) *outData = nullptr;
  if (record == nullptr || buffer == nullptr) return false;

  int32_t netType;
  // The net type is read before the record's type is known, so each record must begin with it.
  std::memcpy(&netType, record, sizeof netType);
  ChatPackets message;
  message.set_nettype(netType);

  if (IsValidationNetType(netType)) {
    _ConferValidPacket valid;
    std::memcpy(&valid, record, sizeof valid);
    auto* body = message.mutable_nonrealconfervalid();
    body->set_sessionid(static_cast<uint32_t>(valid.sessionID));
    body->set_channel(valid.channel);
    body->set_conferpass(valid.conferPass, strnlen(valid.conferPass, kConferPassMaxLength));
  } else if (netType == Chat_Action || netType == Chat_Actived || netType == Chat_History) {
    const auto* chat = static_cast<const _ChatNetPacket*>(record);
    auto* body = message.mutable_chatnetpacket();
    SetEnumField(*body, ChatPackets::ChatNetPacket::kChatTypeFieldNumber, chat->chatType,
                 ChatPackets_ChatPacketType_IsValid(chat->chatType), [&](int32_t v) {
                   body->set_chattype(static_cast<ChatPackets_ChatPacketType>(v));
                 });
    body->set_channel(chat->channel);
    body->set_seq(chat->seq);
    body->set_timestamp(chat->timeStamp);
    if (netType == Chat_History) {
      // A history payload has a fixed length and may contain zero bytes, so the caller must supply
      // all kChatHistoryPayloadLength bytes.
      if (chat->payload == nullptr) return false;
      body->set_payload(chat->payload, kChatHistoryPayloadLength);
    } else if (chat->payload != nullptr) {
      const size_t size = strnlen(chat->payload, kFrameBufferSize);
      // Reaching the bound means no closing zero was found, and the payload is refused instead of
      // being cut.
      if (size == static_cast<size_t>(kFrameBufferSize)) return false;
      body->set_payload(chat->payload, size);
    }
  }

  // Called for its side effect: frame::Write reads the size cached here, so the message must not
  // change in between.
  message.ByteSizeLong();
  const size_t length = frame::Write(frame::ChatHead(), message, buffer);
  if (length == 0) return false;
  if (outLength != nullptr) *outLength = static_cast<int>(length);
  if (outData != nullptr) *outData = buffer;
  return true;
}

}  // namespace network::session
