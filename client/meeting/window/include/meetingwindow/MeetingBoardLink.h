// The whiteboard host's road through the running meeting: MeetingBoardLink
// sends the host's packets with the meeting manager's whiteboard
// operations, and MeetingBoardData hands the meeting's incoming whiteboard
// data (the join request's WBDataHandler) to the host.
//
//   MeetingBoardLink link(services.withManager);
//   wbhost::EBoardHost host(pane, link, history, options);
//   MeetingBoardData data([&](const std::string& mid, const uint8_t* p, int n) {
//     host.OnWBData(mid, p, n);
//   });
//   request.wbDataHandler = &data;   // the join
//
// Threads: the link is called on the host's sender and answering workers;
// the data handler on the whiteboard session's network thread (it only
// hands the bytes on, valid for the call).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "meeting/Meeting.h"
#include "wbhost/EBoardHost.h"

class MeetingBoardLink : public wbhost::BoardLink {
 public:
  using ManagerUse = std::function<void(const std::function<void(meeting::MeetingManager*)>& call)>;
  explicit MeetingBoardLink(ManagerUse use) : use_(std::move(use)) {}

  // The bytes accepted (the packet's length when whole), -1 without a
  // manager or a running meeting.
  int SendWBPacket(const std::string& meeting_id, uint8_t* packet, int length) override;
  int SendWBPacketTo(const std::string& meeting_id, const std::string& member, uint8_t* packet,
                     int length) override;
  int RequestWBHistory(const std::string& meeting_id, const std::string& member, uint8_t* packet,
                       int length) override;

 private:
  ManagerUse use_;
};

class MeetingBoardData : public meeting::WBDataHandler {
 public:
  using Sink = std::function<void(const std::string& meetingId, const uint8_t* packet, int size)>;
  explicit MeetingBoardData(Sink sink) : sink_(std::move(sink)) {}
  void OnWBData(const meeting::MID& mid, const im::UID& sender, const char* data,
                int32_t length) override;

 private:
  Sink sink_;
};
