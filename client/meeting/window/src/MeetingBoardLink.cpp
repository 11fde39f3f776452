#include "meetingwindow/MeetingBoardLink.h"

namespace {
// The session writes into the packet (its network type), so the buffer the
// host hands over goes as it is.
network::session::_WhiteBoardPacket* AsPacket(uint8_t* packet) {
  return reinterpret_cast<network::session::_WhiteBoardPacket*>(packet);
}
}  // namespace

int MeetingBoardLink::SendWBPacket(const std::string& meeting_id, uint8_t* packet, int length) {
  int sent = -1;
  use_([&](meeting::MeetingManager* m) {
    if (m != nullptr) sent = m->SendWBData(meeting::MID(meeting_id), AsPacket(packet), length);
  });
  return sent;
}

int MeetingBoardLink::SendWBPacketTo(const std::string& meeting_id, const std::string& member,
                                     uint8_t* packet, int length) {
  int sent = -1;
  use_([&](meeting::MeetingManager* m) {
    if (m != nullptr)
      sent = m->SendWBData2(meeting::MID(meeting_id), im::UID(member), AsPacket(packet), length);
  });
  return sent;
}

int MeetingBoardLink::RequestWBHistory(const std::string& meeting_id, const std::string& member,
                                       uint8_t* packet, int length) {
  int sent = -1;
  use_([&](meeting::MeetingManager* m) {
    if (m != nullptr)
      sent = m->SyncWBHistory(meeting::MID(meeting_id), im::UID(member), AsPacket(packet), length);
  });
  return sent;
}

void MeetingBoardData::OnWBData(const meeting::MID& mid, const im::UID&, const char* data,
                                int32_t length) {
  // The sender is always empty: the host never relies on it.
  if (data == nullptr || length <= 0 || !sink_) return;
  sink_(std::to_string(mid.GetID()), reinterpret_cast<const uint8_t*>(data), length);
}
