/*
 * Converts flat address records to and from UDPPackets frames. Encoding picks the body message by
 * the record's netType and builds the frame in the codec's scratch buffer; decoding picks the
 * record by which body message is present and does not touch that buffer. Both directions hold the
 * codec's lock while they convert, and both hand the caller a fresh array to free with delete[].
 */
#include "network/session/AddressCodec.h"

#include <cstring>

#include "EnumField.h"
#include "ProtobufFrame.h"
#include "UDPAddrReqProtobuf.pb.h"
#include "network/session/PacketFilter.h"
#include "network/session/Varint.h"

namespace network::session {

using com::quorvane::uc::protobuf::UDPPackets;
using com::quorvane::uc::protobuf::UDPPackets_NetType;
using com::quorvane::uc::protobuf::UDPPackets_NetType_IsValid;

UDPAddressCodec::UDPAddressCodec() : scratch_(new char[kFrameBufferSize]) {}

UDPAddressCodec::~UDPAddressCodec() = default;

namespace {

// Copying avoids any demand on the alignment of the caller's pointer. No length comes with it, so
// the caller must supply at least sizeof(Record) bytes for the netType it states.
template <typename Record>
Record ReadRecord(const void* record) {
  Record value;
  std::memcpy(&value, record, sizeof value);
  return value;
}

char* NewCopy(const void* bytes, size_t size) {
  char* copy = new char[size];
  std::memcpy(copy, bytes, size);
  return copy;
}

}  // namespace

bool EncodeUDPAddressRequest(UDPAddressCodec* codec, const void* record, int* outLength,
                             char** outData) {
  // The outputs are cleared before the first check, so each false return leaves null and 0. Either
  // output pointer may itself be null.
  if (outLength != nullptr) *outLength = 0;
  if (outData != nullptr) *outData = nullptr;
  if (codec == nullptr || record == nullptr) return false;
  int32_t netType;
  // Just four bytes are read until the kind is known, since a record may consist of the netType
  // alone.
  std::memcpy(&netType, record, sizeof netType);
  if (netType == 0) return false;

  std::lock_guard lock(codec->lock_);
  UDPPackets message;
  SetEnumField(message, UDPPackets::kNetTypeFieldNumber, netType,
               UDPPackets_NetType_IsValid(netType),
               [&](int32_t v) { message.set_nettype(static_cast<UDPPackets_NetType>(v)); });
  if (netType == NetUDP_Request_MeetServer) {
    const auto request = ReadRecord<_UDPRequestPacket>(record);
    auto* body = message.mutable_netudprequest();
    body->set_sessionid(request.sessionID);
    body->set_meetid(request.meetID);
    body->set_channelid(request.channelID);
    // A negative stamp travels as its unsigned 32-bit pattern: -1 is passed on as 4294967295, and
    // the casts in the decoder turn it back into -1.
    body->set_timestamp(static_cast<uint32_t>(request.timeStamp));
  } else if (netType == NetUDP_Single_Address) {
    const auto single = ReadRecord<_NonRealAddressPacket>(record);
    auto* body = message.mutable_netnonrealudpresponse();
    body->set_sessionid(single.sessionID);
    body->set_ip(single.ip);
    body->set_port(single.port);
    body->set_timestamp(single.timeStamp);
  } else if (netType == NetUDP_Double_Address) {
    const auto media = ReadRecord<_MediaAddressPacket>(record);
    auto* body = message.mutable_netmediaudpresponse();
    body->set_sessionid(media.sessionID);
    body->set_channel(media.channel);
    body->set_listenip(media.listenIp);
    // Both ports are added even when they are 0, because the decoder tells them apart by position.
    body->add_port(media.port[0]);
    body->add_port(media.port[1]);
    body->set_timestamp(media.timeStamp);
  }

  // Called for the sizes that protobuf caches inside the message, not for the result; setting a
  // field after this point would make them stale.
  message.ByteSizeLong();
  const size_t length = frame::Write(frame::AddressHead(), message, codec->scratch_.get());
  if (length == 0) return false;
  // The copy must be made while the lock is held, as the next encode on this codec overwrites the
  // scratch buffer.
  if (outData != nullptr) *outData = NewCopy(codec->scratch_.get(), length);
  if (outLength != nullptr) *outLength = static_cast<int>(length);
  return true;
}

// The caller's variables are replaced only at the very end, so a refused frame leaves them as they
// were. On success *data no longer points to the input, so a caller that has to free the input
// must keep its own pointer to it.
bool DecodeUDPAddressResponse(UDPAddressCodec* codec, char** data, int* length) {
  if (codec == nullptr || data == nullptr || length == nullptr) return false;
  if (*data == nullptr || *length <= 0) return false;
  const char* const begin = *data;
  const char* const end = begin + *length;

  std::lock_guard lock(codec->lock_);
  // Every length is checked against the datagram before it is used.
  const char* cursor = begin;
  int32_t headLength = 0;
  if (ReadVarint(cursor, end, headLength) != VarintStatus::kComplete) return false;
  if (headLength < 1 || headLength > kMaxFrameLength) return false;
  // Equality is refused too, because at least one byte must remain for the body length: a head of
  // 10 bytes needs 11 or more bytes left.
  if (headLength >= end - cursor) return false;
  // The head is stepped over without being parsed.
  cursor += headLength;
  int32_t bodyLength = 0;
  if (ReadVarint(cursor, end, bodyLength) != VarintStatus::kComplete) return false;
  // A body length of 0 is accepted and ends in the 4-byte record below. Bytes behind the body are
  // ignored.
  if (bodyLength < 0 || bodyLength > end - cursor) return false;

  UDPPackets message;
  message.ParsePartialFromArray(cursor, bodyLength);

  char* result = nullptr;
  int resultLength = 0;
  // The first body message present in this order decides the layout, giving 28, 24, 22 or 4 bytes.
  // The netType is copied from the message and plays no part in the choice.
  if (message.has_netmediaudpresponse()) {
    const auto& media = message.netmediaudpresponse();
    // The braces zero the reserved bytes, which no later line sets before the whole struct is
    // copied out.
    _MediaAddressPacket record{};
    record.netType = message.nettype();
    record.sessionID = static_cast<uint32_t>(media.sessionid());
    record.channel = static_cast<uint16_t>(media.channel());
    record.listenIp = static_cast<uint32_t>(media.listenip());
    // A missing port becomes 0, and ports after the second are dropped.
    record.port[0] = media.port_size() > 0 ? static_cast<uint16_t>(media.port(0)) : 0;
    record.port[1] = media.port_size() > 1 ? static_cast<uint16_t>(media.port(1)) : 0;
    record.timeStamp = static_cast<uint32_t>(media.timestamp());
    result = NewCopy(&record, sizeof record);
    resultLength = sizeof record;
  } else if (message.has_netnonrealudpresponse()) {
    const auto& single = message.netnonrealudpresponse();
    _NonRealAddressPacket record{};
    record.netType = message.nettype();
    record.sessionID = static_cast<uint32_t>(single.sessionid());
    record.ip = static_cast<uint32_t>(single.ip());
    record.port = static_cast<uint16_t>(single.port());
    record.timeStamp = static_cast<uint32_t>(single.timestamp());
    result = NewCopy(&record, sizeof record);
    resultLength = sizeof record;
  } else if (message.has_netudprequest()) {
    const auto& request = message.netudprequest();
    _UDPRequestPacket record{};
    record.netType = message.nettype();
    record.sessionID = static_cast<uint32_t>(request.sessionid());
    record.meetID = request.meetid();
    record.channelID = static_cast<uint16_t>(request.channelid());
    record.timeStamp = static_cast<int32_t>(static_cast<uint32_t>(request.timestamp()));
    result = NewCopy(&record, sizeof record);
    resultLength = sizeof record;
  } else {
    const _UDPHeadPacket record{message.nettype()};
    result = NewCopy(&record, sizeof record);
    resultLength = sizeof record;
  }
  *data = result;
  *length = resultLength;
  return true;
}

}  // namespace network::session
